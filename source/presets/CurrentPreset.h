#pragma once

#include <vector>

#include <juce_core/juce_core.h>

// Which preset is playing and whether anything has moved since it was chosen. Read by the editor
// and written by the state calls, which some hosts make off the message thread: hence the lock
// (never taken on the audio thread).
class CurrentPreset
{
  public:
    // What the settings are: every parameter's normalised value, and each pedal's capture name.
    struct Snapshot
    {
        std::vector<float> values;
        juce::StringArray captures;
        bool operator==(const Snapshot& other) const;
    };

    // A preset was chosen, and these are the settings it gave.
    void choose(const juce::String& name, Snapshot settings);
    // A session restored this preset's name; `edited` says it had been changed before it was saved.
    void restore(const juce::String& name, bool edited, Snapshot settings);
    void clear();

    // Empty when no preset has been chosen.
    juce::String name() const;
    // True once the settings differ from the chosen preset's (or differed when the session was saved).
    bool isEdited(const Snapshot& now) const;

  private:
    mutable juce::CriticalSection lock;
    juce::String presetName;
    Snapshot chosen;
    bool editedBeforeRestore = false;
};
