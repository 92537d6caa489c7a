#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Components, fonts and the image cache need JUCE's GUI side initialised; the test thread
// becomes the message thread, so attachments update controls synchronously.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
