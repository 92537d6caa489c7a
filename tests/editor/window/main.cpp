// The editor in a real window on an X display: menus open as desktop windows of their own, so
// these tests need a display (CTest gives them a virtual one).

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr)
    {
        std::fprintf(stderr, "editor_window_tests: no X display; run under xvfb-run\n");
        return 1;
    }
    // A window manager would own these; on a bare display, requests naming its atoms fail
    // harmlessly, and Xlib's default handler would end the process for them. The display is
    // opened first, so that JUCE's own handler is the one replaced.
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return 1;
    juce::X11Symbols::getInstance()->xSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    return RUN_ALL_TESTS();
}
