/*
 * Finds, names, reads and writes preset files in a per-user folder. Failures come back as text to
 * show the user, and an empty string means success.
 */
#include "PresetFiles.h"

namespace presets
{
juce::File userFolder()
{
    // Only builds the path; write creates the folder when it is needed.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("GRITLANTERN")
        .getChildFile("Presets");
}

juce::Array<juce::File> userPresets()
{
    auto files = userFolder().findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension);
    struct ByName
    {
        static int compareElements(const juce::File& a, const juce::File& b)
        {
            // Natural order puts "Lead 2" before "Lead 10".
            return nameOf(a).compareNatural(nameOf(b));
        }
    } order;
    files.sort(order);
    return files;
}

juce::String nameOf(const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

FileBytes read(const juce::File& file)
{
    FileBytes result;
    // The size is checked before loading, so an oversized file is never read into memory. The
    // limit itself, 48 << 20 or 50331648 bytes, is still accepted.
    if (!file.existsAsFile())
        result.error = "No preset file at " + file.getFullPathName();
    else if (file.getSize() > maxFileBytes)
        result.error = file.getFileName() + " is too large to be a preset";
    else if (!file.loadFileAsData(result.data))
        result.error = "Cannot read " + file.getFileName();
    return result;
}

juce::String write(const juce::File& file, const juce::MemoryBlock& state)
{
    // Refused before the disk is touched, so an empty state cannot replace an existing preset.
    if (state.isEmpty())
        return "Nothing to save";
    if (!file.getParentDirectory().createDirectory())
        return "Cannot create the folder " + file.getParentDirectory().getFullPathName();
    // Written beside the old file and moved over it, so a failed save leaves the old preset whole.
    juce::TemporaryFile temporary(file);
    // The move is tried only after the data has been written in full.
    if (!temporary.getFile().replaceWithData(state.getData(), state.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
        return "Cannot write " + file.getFullPathName();
    return {};
}
} // namespace presets
