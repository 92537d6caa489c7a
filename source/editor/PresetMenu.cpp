// The preset window: its menu (the factory presets, the user's own, saving and loading preset
// files), and the name it shows.

#include "../PluginEditor.h"

#include "../presets/FactoryPresets.h"
#include "../presets/PresetFiles.h"
#include "DesignMapping.h"
#include "PanelLayout.h"

namespace
{
const juce::Colour& nameColour = gritlantern::palette::print;
const juce::Colour& dimColour = gritlantern::palette::printDim;
// Caps the user part of the menu, so its items use at most 200 ids, from firstUserPresetItemId up
// to firstUserPresetItemId + 199.
constexpr int maxListedUserPresets = 200;
} // namespace

// Builds the menu anew from the current state, and refills listedUserPresets on the way:
// presetMenuChosen looks the chosen file up there.
juce::PopupMenu CobblewortAudioProcessorEditor::presetMenu()
{
    const auto current = processor.presetName();
    // Once edited, the sound is no longer that of the named preset, so no item is ticked.
    const bool edited = processor.isPresetEdited();

    juce::PopupMenu menu;
    menu.addSectionHeader("Factory presets");
    const auto& factory = presets::factory();
    for (int i = 0; i < static_cast<int>(factory.size()); ++i)
    {
        const juce::String name = factory[static_cast<std::size_t>(i)].name;
        menu.addItem(firstFactoryPresetItemId + i, name, true, !edited && name == current);
    }

    // Kept in a member because the choice arrives after this method has returned. It must index
    // the list the user saw, even if the folder has changed since.
    listedUserPresets = presets::userPresets();
    // removeRange clips to the array: of 250 files the last 50 go, and with 30 files nothing is
    // removed.
    listedUserPresets.removeRange(maxListedUserPresets, listedUserPresets.size());
    if (!listedUserPresets.isEmpty())
    {
        menu.addSectionHeader("Your presets");
        for (int i = 0; i < listedUserPresets.size(); ++i)
        {
            const auto name = presets::nameOf(listedUserPresets[i]);
            menu.addItem(firstUserPresetItemId + i, name, true, !edited && name == current);
        }
    }
    menu.addSeparator();
    menu.addItem(savePresetItemId, "Save preset...");
    menu.addItem(loadPresetItemId, "Load preset file...");
    return menu;
}

void CobblewortAudioProcessorEditor::showPresetMenu()
{
    auto menu = presetMenu();
    menu.setLookAndFeel(&profileComboLookAndFeel);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(&presetSelector)
                             .withMinimumWidth(presetSelector.getWidth())
                             .withMaximumNumColumns(1);
    // Returns at once; the callback runs when the menu closes, with id 0 if nothing was chosen.
    // The editor may be gone by then, which turns the SafePointer null.
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<CobblewortAudioProcessorEditor>(this)](int id)
                       {
                           if (safe != nullptr)
                               safe->presetMenuChosen(id);
                       });
}

// Turns an id back into an index by subtracting the base presetMenu added:
// firstFactoryPresetItemId + 2 gives i = 2, the third factory preset. Factory ids are tested
// first, so their range must end before firstUserPresetItemId or they would hide user presets. An
// id outside both ranges changes nothing.
void CobblewortAudioProcessorEditor::presetMenuChosen(int itemId)
{
    const auto& factory = presets::factory();
    if (itemId == savePresetItemId)
        choosePresetFileToSave();
    else if (itemId == loadPresetItemId)
        choosePresetFileToLoad();
    else if (const int i = itemId - firstFactoryPresetItemId;
             juce::isPositiveAndBelow(i, static_cast<int>(factory.size())))
    {
        const auto& preset = factory[static_cast<std::size_t>(i)];
        // A factory preset is turned into state bytes first, so it goes through the same
        // applyPreset as a preset read from disk.
        const auto state = presets::stateOf(preset, processor.parameters);
        processor.applyPreset(preset.name, state.getData(), state.getSize());
    }
    else if (const int u = itemId - firstUserPresetItemId;
             juce::isPositiveAndBelow(u, listedUserPresets.size()))
        loadPresetFile(listedUserPresets[u]);
    repaint();
}

void CobblewortAudioProcessorEditor::loadPresetFile(const juce::File& file)
{
    const auto bytes = presets::read(file);
    // Bytes reach applyPreset only if the read gave no error. A false result from it means the
    // contents were refused, which gets its own note. The preset is named after its file.
    if (bytes.error.isNotEmpty())
        showPresetNote(bytes.error);
    else if (!processor.applyPreset(presets::nameOf(file), bytes.data.getData(), bytes.data.getSize()))
        showPresetNote(file.getFileName() + " is not a GRITLANTERN preset");
    repaint();
}

void CobblewortAudioProcessorEditor::savePresetFile(const juce::File& file)
{
    // A name typed without the extension gets it here. The test ignores case, so a file whose
    // extension is in capitals keeps its name.
    const auto target =
        file.hasFileExtension(presets::fileExtension) ? file : file.withFileExtension(presets::fileExtension);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // A failed write returns before applyPreset, so the preset playing keeps its name and its
    // edited mark.
    if (const auto error = presets::write(target, state); error.isNotEmpty())
    {
        showPresetNote(error);
        return;
    }
    // What was saved is now the preset playing, under the name it was saved as.
    processor.applyPreset(presets::nameOf(target), state.getData(), state.getSize());
    repaint();
}

void CobblewortAudioProcessorEditor::choosePresetFileToLoad()
{
    launchPresetChooser("Load preset file", presets::userFolder(),
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        &CobblewortAudioProcessorEditor::loadPresetFile);
}

void CobblewortAudioProcessorEditor::choosePresetFileToSave()
{
    const auto folder = presets::userFolder();
    // Made before the chooser opens, so that it has a folder to start in; an existing folder is
    // left as it is.
    folder.createDirectory();
    const auto name =
        processor.presetName().isNotEmpty() ? processor.presetName() : juce::String("My preset");
    // A preset name may hold characters a file name cannot, and these are dropped: "Clean/Wide" is
    // offered as "CleanWide".
    launchPresetChooser("Save preset",
                        folder.getChildFile(juce::File::createLegalFileName(name) + presets::fileExtension),
                        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting,
                        &CobblewortAudioProcessorEditor::savePresetFile);
}

// Shared by loading and saving: modes decides which kind of dialog opens, and use is the member
// function that receives the chosen file.
void CobblewortAudioProcessorEditor::launchPresetChooser(
    const juce::String& title, const juce::File& start, int modes,
    void (CobblewortAudioProcessorEditor::*use)(const juce::File&))
{
    // The chooser must live as long as its dialog, which outlasts this call, so a member owns it.
    // The next launch replaces it.
    presetChooser =
        std::make_unique<juce::FileChooser>(title, start, juce::String("*") + presets::fileExtension);
    presetChooser->launchAsync(modes,
                               [safe = juce::Component::SafePointer<CobblewortAudioProcessorEditor>(this),
                                use](const juce::FileChooser& chooser)
                               {
                                   const auto file = chooser.getResult();
                                   // A cancelled dialog gives an empty File, which must not reach
                                   // use.
                                   if (safe != nullptr && file != juce::File())
                                       (safe.getComponent()->*use)(file);
                               });
}

// Nothing is cleared here: the note stays stored, and presetDisplayText stops showing it once it
// is messageMilliseconds old. A newer note replaces it and restarts the time.
void CobblewortAudioProcessorEditor::showPresetNote(const juce::String& text)
{
    presetNote = text;
    presetNotePostedAt = juce::Time::getMillisecondCounter();
    repaint();
}

juce::String CobblewortAudioProcessorEditor::presetDisplayText() const
{
    // The age is the time now less the time of posting: a note posted at 5000 and read at 5400 is
    // 400 ms old. While it is fresh it takes the place of the name.
    if (presetNote.isNotEmpty() &&
        juce::Time::getMillisecondCounter() - presetNotePostedAt < messageMilliseconds)
        return presetNote;
    const auto name = processor.presetName();
    if (name.isEmpty())
        return "No preset";
    return processor.isPresetEdited() ? name + " *" : name;
}

void CobblewortAudioProcessorEditor::drawPresetName(juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto text = presetDisplayText();
    // Comparing with presetNote tells a note from a name, so both a note and "No preset" are drawn
    // dim.
    const bool dim = processor.presetName().isEmpty() || text == presetNote;
    g.setColour(dim ? dimColour : nameColour);
    g.setFont(getFont(michromaTypeface, 12.5f));
    // One line only: a long name is squeezed to no less than 80% of its width, then cut short with
    // an ellipsis.
    g.drawFittedText(text, area, juce::Justification::centredLeft, 1, 0.8f);
}
