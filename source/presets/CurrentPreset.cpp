/*
 * Remembers the chosen preset's name and settings, and tells whether the current settings have
 * moved away from them. Choosing and clearing both go through restore, the one place that writes
 * the shared state.
 */
#include "CurrentPreset.h"

#include <cmath>

bool CurrentPreset::Snapshot::operator==(const Snapshot& other) const
{
    if (values.size() != other.values.size() || captures != other.captures)
        return false;
    // A value set through text or a host's own float may come back a rounding step away.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::abs(values[i] - other.values[i]) > 1.0e-5f)
            return false;
    return true;
}

void CurrentPreset::choose(const juce::String& name, Snapshot settings)
{
    restore(name, false, std::move(settings));
}

void CurrentPreset::restore(const juce::String& name, bool edited, Snapshot settings)
{
    // One lock covers all three fields, so a reader cannot pair a new name with old settings.
    const juce::ScopedLock guard(lock);
    presetName = name;
    chosen = std::move(settings);
    editedBeforeRestore = edited;
}

void CurrentPreset::clear()
{
    restore({}, false, {});
}

juce::String CurrentPreset::name() const
{
    const juce::ScopedLock guard(lock);
    return presetName;
}

bool CurrentPreset::isEdited(const Snapshot& now) const
{
    const juce::ScopedLock guard(lock);
    // An edit made before the restore keeps this true even when the settings match.
    return presetName.isNotEmpty() && (editedBeforeRestore || !(now == chosen));
}
