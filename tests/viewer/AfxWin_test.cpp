#include "platform/afx/AfxWin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/AfxCtrl.h"
#include "support/WindowTestSupport.h"

namespace {

std::vector<std::string>* g_log = nullptr;

// A control that records what is reflected to it and may claim it.
class CReflectingButton : public CButton {
public:
    BOOL claim = FALSE;
    BOOL OnChildNotify(UINT message, WPARAM, LPARAM, LRESULT* result) override
    {
        g_log->push_back("child " + std::to_string(message));
        *result = 77;
        return claim;
    }
};

class CLoggingParent : public CRecordingParent {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND || message == WM_CTLCOLORBTN || message == WM_HSCROLL)
            g_log->push_back("parent " + std::to_string(message));
        return CRecordingParent::WindowProc(message, wParam, lParam);
    }
};

class AfxWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log = &log;
        ASSERT_TRUE(parent.CreateTop(200, 100));
        ASSERT_TRUE(button.Create(L"b", WS_VISIBLE, CRect(5, 5, 60, 30), parent, 10));
        log.clear();
    }
    void TearDown() override { g_log = nullptr; }
    std::vector<std::string> log;
    CLoggingParent parent;
    CReflectingButton button;
};

TEST_F(AfxWinTest, CommandsAreOfferedToTheControlFirst)
{
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(log, (std::vector<std::string>{"child 273", "parent 273"}));
    log.clear();
    button.claim = TRUE;
    EXPECT_EQ(parent.SendMessage(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), reinterpret_cast<LPARAM>(button.m_hWnd)),
              77);
    EXPECT_EQ(log, (std::vector<std::string>{"child 273"}));
}

TEST_F(AfxWinTest, ColoursAndScrollsReachTheControlAsTheParentsDefault)
{
    button.claim = TRUE;
    EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(button.m_hWnd)), 77);
    parent.SendMessage(WM_HSCROLL, 0, reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(log, (std::vector<std::string>{"parent 309", "child 309", "parent 276", "child 276"}));
    // Not from a child of this window: not reflected.
    log.clear();
    CRecordingParent other;
    ASSERT_TRUE(other.CreateTop(50, 50));
    CReflectingButton stranger;
    ASSERT_TRUE(stranger.Create(L"s", WS_VISIBLE, CRect(0, 0, 20, 20), other, 11));
    parent.SendMessage(WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(stranger.m_hWnd));
    EXPECT_EQ(log, (std::vector<std::string>{"parent 309"}));
}

TEST_F(AfxWinTest, ObjectsFollowTheirWindowsAndGiveThemBack)
{
    HWND window = button.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(window), &button);
    auto buttonProc = reinterpret_cast<WNDPROC>(::GetClassLongPtrW(window, GCLP_WNDPROC));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC)), AfxWndProc);
    EXPECT_EQ(button.UnsubclassWindow(), window);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC)), buttonProc);
    EXPECT_TRUE(button.SubclassWindow(window));

    // Destroying the window unbinds the object; destroying the object destroys its window.
    {
        CButton temporary;
        ASSERT_TRUE(temporary.Create(L"t", WS_VISIBLE, CRect(0, 40, 20, 60), parent, 12));
        HWND made = temporary.m_hWnd;
        ::DestroyWindow(made);
        EXPECT_EQ(temporary.m_hWnd, nullptr);
        ASSERT_TRUE(temporary.Create(L"t", WS_VISIBLE, CRect(0, 40, 20, 60), parent, 12));
        made = temporary.m_hWnd;
        EXPECT_TRUE(::IsWindow(made));
        EXPECT_NE(CWnd::FromHandlePermanent(made), nullptr);
    }
    EXPECT_EQ(::GetDlgItem(parent, 12), nullptr);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WNDPROC g_belowCounting = nullptr;
int g_counted = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 50)
        ++g_counted;
    return ::CallWindowProcW(g_belowCounting, window, message, wParam, lParam);
}

TEST_F(AfxWinTest, ALaterSubclasserKeepsTheChainWhenTheObjectLetsGo)
{
    HWND window = button.m_hWnd;
    g_belowCounting = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
    button.UnsubclassWindow();
    // The button still works through our forwarding procedure.
    ::SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"still a button"));
    wchar_t text[32] = {};
    ::GetWindowTextW(window, text, 32);
    EXPECT_STREQ(text, L"still a button");
    ::SendMessageW(window, WM_USER + 50, 0, 0);
    EXPECT_EQ(g_counted, 1);
    EXPECT_EQ(::SendMessageW(window, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::DestroyWindow(window);
}

TEST_F(AfxWinTest, AnonymousClassesAreSharedBySameParameters)
{
    const wchar_t* a = AfxRegisterWndClass(0);
    const wchar_t* b = AfxRegisterWndClass(0);
    const wchar_t* c = AfxRegisterWndClass(CS_DBLCLKS);
    EXPECT_EQ(a, b);
    EXPECT_STRNE(a, c);
    WNDCLASSEXW info = {sizeof(info)};
    ASSERT_TRUE(::GetClassInfoExW(AfxGetInstanceHandle(), c, &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(info.lpfnWndProc, AfxWndProc);

    // A window of our class sees its very first messages.
    class CFirstMessages : public CWnd {
    public:
        bool sawCreate = false;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_CREATE)
                sawCreate = true;
            return CWnd::WindowProc(message, wParam, lParam);
        }
    } window;
    ASSERT_TRUE(window.Create(nullptr, L"", WS_VISIBLE, CRect(0, 0, 10, 10), parent, 13));
    EXPECT_TRUE(window.sawCreate);
}

}  // namespace
