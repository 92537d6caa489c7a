// The editor of the real bundle, opened by a host in its own window on an X display and painted
// there: what a user sees when they open the plug-in's window in a DAW.

// The X11 declarations, for reading back the host window's pixels.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "HostingSupport.h"

using namespace hosting;

TEST(HostedEditor, OpensAndPaintsInTheHostsWindow)
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        // CTest runs this suite on a virtual display; by hand it needs one too.
        if (std::getenv("GRITLANTERN_REQUIRE_DISPLAY") != nullptr)
            FAIL() << "no X display";
        GTEST_SKIP() << "no X display";
    }
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 800);

    // A host owns the X error handling of its process (JUCE leaves it to the application). On a
    // display without a window manager, some window-manager atoms do not exist and requests that
    // name them fail: harmless, as every desktop host treats them.
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });

    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    // The plug-in's own window is embedded in the host's and paints from the host's event loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1500);
    auto* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE(display, nullptr);
    const auto window =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle()));
    x11->xSync(display, False);
    XImage* image = x11->xGetImage(display, window, 0, 0, 1000, 800, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->bits_per_pixel, 32);

    // The panel art: thousands of colours. A window left black, or filled with one colour by the
    // host's wrapper, has one.
    std::set<std::uint32_t> colours;
    long brightness = 0;
    for (int y = 0; y < 800; y += 2)
    {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < 1000; x += 2)
        {
            const auto rgb = row[x] & 0xffffffu;
            colours.insert(rgb);
            brightness += static_cast<long>((rgb >> 16) + ((rgb >> 8) & 0xff) + (rgb & 0xff));
        }
    }
    x11->xDestroyImage(image);
    EXPECT_GT(colours.size(), 2000u);
    EXPECT_GT(brightness / (500 * 400 * 3), 20); // not a black window with a few specks

    editor->removeFromDesktop();
    editor.reset();
}
