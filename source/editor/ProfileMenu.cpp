// The pedals' profile menus: the twenty built-in profiles and "Load capture file...", the file
// chooser, and capture files dropped onto a pedal.

#include "../PluginEditor.h"

#include "../ParameterIds.h"
#include "../models/ProfileCatalogue.h"
#include "DesignMapping.h"

juce::PopupMenu CobblewortAudioProcessorEditor::profileMenu(int pedal) const
{
    // The profile playing is ticked; none is while a capture plays.
    const bool capture = processor.captureName(pedal).isNotEmpty();
    const int current = getProfileIndex(parameter_ids::profile[pedal]);
    const auto names = CobblewortAudioProcessor::getProfileNames();

    juce::PopupMenu menu;
    // Ids start at 1 because a dismissed menu answers 0: profile 0 is item 1. profileMenuChosen
    // takes the 1 off again.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 1, names[i], true, !capture && i == current);
    menu.addSeparator();
    // This id must lie outside 1 to names.size(), since profileMenuChosen tests it before the
    // profiles.
    menu.addItem(loadCaptureItemId, "Load capture file...");
    return menu;
}

void CobblewortAudioProcessorEditor::showProfileMenu(int pedal)
{
    auto& box = pedals[static_cast<std::size_t>(pedal)].profileBox;
    auto menu = profileMenu(pedal);
    menu.setLookAndFeel(&box.getLookAndFeel());
    // The list opens scrolled to the parameter's profile, even while a capture plays and nothing
    // is ticked. The + 1 turns the index into an item id.
    const int current = getProfileIndex(parameter_ids::profile[pedal]);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent(&box)
                             .withItemThatMustBeVisible(current + 1)
                             .withMinimumWidth(box.getWidth())
                             .withMaximumNumColumns(1);
    // The menu outlives this call, so the editor and the box are each held by a pointer that turns
    // null if they are deleted, and pedal is copied.
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<CobblewortAudioProcessorEditor>(this),
                        safeBox = juce::Component::SafePointer<ProfileBox>(&box), pedal](int id)
                       {
                           // The box counts its list as open until told otherwise, and opens
                           // nothing while it thinks so: close it first, however the menu ended.
                           if (safeBox != nullptr)
                               safeBox->hidePopup();
                           if (safe != nullptr)
                               safe->profileMenuChosen(pedal, id);
                       });
}

// Sorts the answer into four cases: load a capture, dismissed, the profile the parameter already
// holds, or another profile. Only the last moves the parameter.
void CobblewortAudioProcessorEditor::profileMenuChosen(int pedal, int itemId)
{
    if (itemId == loadCaptureItemId)
    {
        chooseCaptureFile(pedal);
        return;
    }
    const int n = CobblewortAudioProcessor::getProfileNames().size();
    if (itemId < 1 || itemId > n)
        return; // dismissed
    const juce::String parameterID = parameter_ids::profile[pedal];
    const int index = itemId - 1;
    if (index == getProfileIndex(parameterID))
    {
        // The parameter does not move, so nothing else would leave a capture.
        processor.useBuiltInProfile(pedal);
        repaint();
        return;
    }
    // stepChoice is given a distance, not a target: from profile 4, item 10 is index 9 and a step
    // of 5, while item 2 is index 1 and a step of -3.
    stepChoice(parameterID, index - getProfileIndex(parameterID));
}

void CobblewortAudioProcessorEditor::chooseCaptureFile(int pedal)
{
    // Held in a member so that it outlives this call while the dialog is open. Both pedals share
    // it, so a second request replaces the first.
    captureChooser = std::make_unique<juce::FileChooser>(
        "Load capture file", juce::File::getSpecialLocation(juce::File::userHomeDirectory), "*.nam");
    const auto mode = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    captureChooser->launchAsync(mode,
                                [safe = juce::Component::SafePointer<CobblewortAudioProcessorEditor>(this),
                                 pedal](const juce::FileChooser& chooser)
                                {
                                    const auto file = chooser.getResult();
                                    // An empty File means the dialog was cancelled, and the pedal
                                    // keeps what it plays.
                                    if (safe != nullptr && file != juce::File())
                                        safe->processor.loadCaptureFile(pedal, file);
                                });
}

// One capture file among those dragged is enough to accept the drag; filesDropped applies the same
// test to find it.
bool CobblewortAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& path : files)
        if (path.endsWithIgnoreCase(".nam"))
            return true;
    return false;
}

// The dividing line is a design position passed through scaledRect, and a drop exactly on it goes
// to pedal B.
void CobblewortAudioProcessorEditor::filesDropped(const juce::StringArray& files, int x, int)
{
    // The left half of the panel is pedal A, the right half pedal B.
    const int pedal = x < scaledRect(500, 0, 501, 1).getX() ? 0 : 1;
    // A pedal takes one capture, so the first match wins: of "a.txt", "b.NAM" and "c.nam", only
    // "b.NAM" is loaded.
    for (const auto& path : files)
        if (path.endsWithIgnoreCase(".nam"))
        {
            processor.loadCaptureFile(pedal, juce::File(path));
            return;
        }
}

juce::String CobblewortAudioProcessorEditor::profileTooltip(int pedal) const
{
    const auto capture = processor.captureName(pedal);
    // The raw value of a parameter is an atomic float, so the switch is read as on above one half.
    const bool bypassed =
        processor.parameters.getRawParameterValue(parameter_ids::bypass[pedal])->load() > 0.5f;
    juce::String text;
    if (capture.isNotEmpty())
        text = "Capture: " + capture;
    else
    {
        // The index goes unchecked into both tables, so names and descriptions must keep the order
        // and length of the parameter's choices.
        const int index = getProfileIndex(parameter_ids::profile[pedal]);
        text = juce::String(profiles::names[static_cast<std::size_t>(index)]) + ": " +
               profiles::descriptions[static_cast<std::size_t>(index)];
    }
    if (bypassed)
        text << "\n" << parameter_ids::pedalName[pedal] << " is bypassed: press its footswitch to hear it.";
    return text;
}

// Builds both texts on each call but sets a tooltip only when its text differs, so repeated calls
// leave an unchanged box alone.
void CobblewortAudioProcessorEditor::updateTooltips()
{
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        auto& box = pedals[static_cast<std::size_t>(pedal)].profileBox;
        const auto text = profileTooltip(pedal);
        if (box.getTooltip() != text)
            box.setTooltip(text);
    }
}
