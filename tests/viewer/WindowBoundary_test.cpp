// Exceptions thrown by a window object's handlers stop at the window procedure: the message gets
// its default answer and the window keeps working.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/afx/AfxWin.h"
#include "support/WindowTestSupport.h"

namespace {

constexpr UINT kThrowingMessage = WM_APP + 17;

// A window that throws for chosen messages and otherwise answers as a layer window does.
class CThrowingWindow : public CRecordingParent {
public:
    UINT throwOn = 0;
    bool throwOnDestroy = false;
    int postNcDestroyCalls = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == throwOn)
            throw std::bad_alloc();
        if (message == kThrowingMessage)
            return 55;
        if (message == WM_NCDESTROY && throwOnDestroy)
            throw std::runtime_error("teardown");
        return CRecordingParent::WindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override { ++postNcDestroyCalls; }
};

TEST(WindowBoundary, AThrowingHandlerGetsTheDefaultAnswerAndTheWindowLivesOn)
{
    CThrowingWindow window;
    ASSERT_TRUE(window.CreateTop(120, 80, L"abcd"));
    window.throwOn = WM_GETTEXTLENGTH;
    // DefWindowProcW answers WM_GETTEXTLENGTH with the text's length.
    EXPECT_EQ(window.SendMessage(WM_GETTEXTLENGTH), 4);
    // An application message the handler throws for: DefWindowProcW answers 0.
    window.throwOn = kThrowingMessage;
    EXPECT_EQ(window.SendMessage(kThrowingMessage), 0);
    // The window and its object are still bound.
    window.throwOn = 0;
    EXPECT_EQ(window.SendMessage(kThrowingMessage), 55);
    EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
}

TEST(WindowBoundary, ASubclassedControlFallsBackToItsOwnProcedure)
{
    CRecordingParent parent;
    ASSERT_TRUE(parent.CreateTop(200, 100));
    class CThrowingEdit : public CWnd {
    public:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_GETTEXTLENGTH || message == WM_GETTEXT)
                throw std::runtime_error("edit");
            return CWnd::WindowProc(message, wParam, lParam);
        }
    } edit;
    ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"twelve chars", WS_CHILD | WS_VISIBLE, 5, 5, 150, 24, parent, nullptr));
    // The edit control's own procedure answers in place of the throwing object.
    EXPECT_EQ(edit.SendMessage(WM_GETTEXTLENGTH), 12);
    wchar_t text[32] = {};
    EXPECT_EQ(edit.SendMessage(WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 12);
    EXPECT_STREQ(text, L"twelve chars");
}

TEST(WindowBoundary, AThrowOnTheLastMessageStillUnbindsTheObject)
{
    CThrowingWindow window;
    ASSERT_TRUE(window.CreateTop(120, 80));
    HWND handle = window.m_hWnd;
    window.throwOnDestroy = true;
    EXPECT_TRUE(::DestroyWindow(handle));
    EXPECT_FALSE(::IsWindow(handle));
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_EQ(window.postNcDestroyCalls, 1);
}

}  // namespace
