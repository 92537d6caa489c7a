#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's parameter tree and threads expect an initialised message system.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
