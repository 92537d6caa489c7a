// The pedals' and the preset window's menus, opened by mouse clicks on the editor in a real
// window and closed every way a user closes them: each opens again on the next click.

#include <functional>

#include <gtest/gtest.h>

#include "../EditorTestSupport.h"

namespace juce
{
// The message loop's step, from JUCE's Linux messaging (modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Editor = CobblewortAudioProcessorEditor;

// Runs the message loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue(true);
        juce::Thread::sleep(2);
    }
    return true;
}

void pump(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

// How a user leaves a menu.
enum class Close
{
    escape,
    clickOutside,
    chooseFirstItem,
    chooseLastItem,
};
const Close everyWay[] = {Close::escape, Close::clickOutside, Close::chooseFirstItem, Close::chooseLastItem};

class WindowFixture : public EditorFixture
{
  protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setTopLeftPosition(40, 40);
        editor->addToDesktop(0);
        editor->setVisible(true);
        // The display's own pointer rests in a corner, off every menu.
        juce::Desktop::setMousePosition({1270, 1010});
        pump(300);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump(100);
        editor->removeFromDesktop();
        EditorFixture::TearDown();
    }

    // The open menu's window: the one desktop window that is not the editor or a tooltip.
    juce::Component* menuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent(i);
            if (c != editor.get() && c->isShowing() && dynamic_cast<juce::TooltipWindow*>(c) == nullptr &&
                dynamic_cast<juce::ResizableWindow*>(c) == nullptr) // a file dialog
                return c;
        }
        return nullptr;
    }

    // A press and release of the left button at a point of the editor, through its window's
    // peer: the path a click from the display takes, modal menus and mouse listeners included.
    void click(juce::Point<int> point)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        const auto at = point.toFloat();
        const auto now = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource;
        peer->handleMouseEvent(Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                               Source::defaultPressure, Source::defaultOrientation, now);
        peer->handleMouseEvent(Source::InputSourceType::mouse, at, juce::ModifierKeys(),
                               Source::defaultPressure, Source::defaultOrientation, now + 60);
        pump(50);
    }

    // A click at the control's centre; true once a menu is on screen.
    bool clickOpensMenu(juce::Component& control)
    {
        click(editor_test::centreOf(control, *editor));
        return pumpUntil([this] { return menuWindow() != nullptr; });
    }

    // A click on bare panel, away from every control and menu.
    void clickOutside() { click({950, 40}); }

    bool menuCloses()
    {
        return pumpUntil([this] { return menuWindow() == nullptr; });
    }

    void press(int keyCode)
    {
        if (auto* window = menuWindow())
            window->keyPressed(juce::KeyPress(keyCode));
        pump(50);
    }

    // Leaves the open menu as a user would; the last item's file dialog is closed unused.
    void closeMenu(Close how)
    {
        switch (how)
        {
        case Close::escape:
            press(juce::KeyPress::escapeKey);
            break;
        case Close::clickOutside:
            clickOutside();
            break;
        case Close::chooseFirstItem:
            press(juce::KeyPress::downKey);
            press(juce::KeyPress::returnKey);
            break;
        case Close::chooseLastItem:
            press(juce::KeyPress::upKey);
            press(juce::KeyPress::returnKey);
            break;
        }
        ASSERT_TRUE(menuCloses());
        if (how == Close::chooseLastItem)
        {
            ASSERT_TRUE(pumpUntil([this] { return EditorTestAccess::hasFileChooser(*editor); }));
        }
        pump(50);
        EditorTestAccess::closeFileChoosers(*editor);
    }
};

} // namespace

TEST_F(WindowFixture, EachPedalsMenuOpensAgainHoweverItWasClosed)
{
    for (auto* box :
         {&EditorTestAccess::pedalAProfileBox(*editor), &EditorTestAccess::pedalBProfileBox(*editor)})
        for (const auto close : everyWay)
        {
            SCOPED_TRACE(box == &EditorTestAccess::pedalAProfileBox(*editor) ? "pedal A" : "pedal B");
            SCOPED_TRACE(static_cast<int>(close));
            ASSERT_TRUE(clickOpensMenu(*box));
            closeMenu(close); // the last item is "Load capture file..."
            if (HasFatalFailure())
                return;
            EXPECT_FALSE(box->isPopupActive());
            // The very next click opens the menu again.
            ASSERT_TRUE(clickOpensMenu(*box));
            press(juce::KeyPress::escapeKey);
            ASSERT_TRUE(menuCloses());
        }
}

TEST_F(WindowFixture, ThePresetWindowOpensItsMenuOnEveryClick)
{
    auto& selector = EditorTestAccess::presetSelector(*editor);
    for (const auto close : everyWay)
    {
        SCOPED_TRACE(static_cast<int>(close));
        ASSERT_TRUE(clickOpensMenu(selector));
        closeMenu(close); // the first item is the first factory preset, the last "Load preset file..."
        if (HasFatalFailure())
            return;
        if (close == Close::chooseFirstItem)
        {
            EXPECT_EQ(processor->presetName(), "Clean sparkle");
        }
    }
    ASSERT_TRUE(clickOpensMenu(selector));
}
