// The generic progress window with real dialog templates (from a fixture module, as this plug-in
// ships none): template choice, the range and position messages its bar receives, the sub-range,
// the show delay, the owner's state, Cancel, and what the callback does.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/WinUtils.h"
#include "export/ExportResources.h"
#include "export/ProgressWindow.h"
#include "export/support/ExportTestSupport.h"

using namespace exporttest;

namespace {

// A window procedure has no place for a test's own data, so the record is shared by all tests
// here. SetUp empties it, and one bar at a time may be recorded, since there is a single saved
// procedure.
std::vector<std::pair<UINT, LPARAM>> g_barMessages;
WNDPROC g_barProc = nullptr;

// Stands in front of the bar's own procedure, notes the range and position messages and passes
// every message on, so the bar behaves as usual. A position travels in wParam; for a range lParam
// is kept, which holds both 16-bit limits in PBM_SETRANGE and the upper limit in PBM_SETRANGE32.
LRESULT CALLBACK RecordBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == PBM_SETRANGE || message == PBM_SETRANGE32)
        g_barMessages.emplace_back(message, message == PBM_SETRANGE32 ? static_cast<LPARAM>(lParam) : lParam);
    if (message == PBM_SETPOS)
        g_barMessages.emplace_back(message, static_cast<LPARAM>(wParam));
    return CallWindowProcW(g_barProc, window, message, wParam, lParam);
}

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(ProgressTemplatesModule(), nullptr);
        // The owner is created visible and enabled, because many tests read its enabled state to
        // see whether the progress window has taken over.
        m_owner = CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
        g_barMessages.clear();
    }
    void TearDown() override { DestroyWindow(m_owner); }

    // Creates a window with the plain template and, on request, records its bar. Module, owner,
    // delay and style are set before Create, which needs them to find the template and to decide
    // about showing. The recorder is put in after Create, so messages sent while the window is
    // built are not in the record.
    std::unique_ptr<CGenericProgressWindow> Make(uint32_t delay, bool record = false)
    {
        auto window = std::make_unique<CGenericProgressWindow>();
        window->SetResourceModule(ProgressTemplatesModule());
        window->SetOwnerWindow(m_owner);
        window->SetShowDelay(delay);
        window->SetStyle(0, 0, 0);
        EXPECT_EQ(window->Create(), 1);
        if (record) {
            HWND bar = GetDlgItem(window->GetWindow(), IDC_PROGRESS_BAR);
            g_barProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordBar)));
        }
        return window;
    }
    // Calls the window the way a long operation does, through the function pointer with the window
    // as context. The result is 1 to go on and 0 once the window is cancelled.
    static int32_t Call(IProgressWindow& window, int32_t done, int32_t total)
    {
        return window.GetProgressCallback()(static_cast<IProgressWindow*>(&window), done, total);
    }

    HWND m_owner = nullptr;
};

TEST_F(ProgressWindowTest, StyleFlagsChooseTheTemplate)
{
    struct Case {
        int a, b, c;
        UINT id;
    };
    // The third flag picks the second template of each pair. The first flag counts only while the
    // second is 0: {0, 1, 0} and {1, 1, 0} both give 3008.
    const Case cases[] = {{0, 0, 0, 3003}, {0, 0, 1, 3013}, {1, 0, 0, 3007}, {1, 0, 1, 3016},
                          {0, 1, 0, 3008}, {0, 1, 1, 3014}, {1, 1, 0, 3008}, {1, 1, 1, 3014}};
    for (const Case& c : cases) {
        // The window made from the fixture module shows which template it came from: each
        // template's caption is "Progress <number>".
        CGenericProgressWindow window;
        window.SetResourceModule(ProgressTemplatesModule());
        window.SetOwnerWindow(m_owner);
        window.SetStyle(c.a, c.b, c.c);
        ASSERT_EQ(window.Create(), 1) << c.a << c.b << c.c;
        wchar_t caption[64] = {};
        GetWindowTextW(window.GetWindow(), caption, 64);
        EXPECT_EQ(std::wstring(caption), L"Progress " + std::to_wstring(c.id)) << c.a << c.b << c.c;
    }
}

TEST_F(ProgressWindowTest, WithoutTemplatesNothingAppearsAndTheCallbackStillAnswers)
{
    CGenericProgressWindow window;
    // The test program itself has no such templates, so Create fails and gives 0. The calls that
    // follow must cope with a null window, and the owner must not be disabled, as nothing would be
    // there to enable it again.
    window.SetResourceModule(GetModuleHandleW(nullptr));
    window.SetOwnerWindow(m_owner);
    EXPECT_EQ(window.Create(), 0);
    EXPECT_EQ(window.GetWindow(), nullptr);
    window.SetTitle(L"x");
    window.Show();
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    EXPECT_EQ(Call(window, 1, 2), 1);
    window.Cancel();
    EXPECT_EQ(Call(window, 2, 2), 0);
}

TEST_F(ProgressWindowTest, RangeAbove32767UsesThe32BitMessage)
{
    auto window = Make(0, true);
    // PBM_SETRANGE packs each limit into 16 bits, and 32767 is the largest positive signed value
    // that fits. One more has to switch to PBM_SETRANGE32.
    window->SetProgress(1, 32767);
    window->SetProgress(1, 32768);
    std::vector<UINT> ranges;
    for (const auto& m : g_barMessages) {
        if (m.first != PBM_SETPOS)
            ranges.push_back(m.first);
    }
    EXPECT_EQ(ranges, (std::vector<UINT>{PBM_SETRANGE, PBM_SETRANGE32}));
    int32_t position = 0;
    int32_t range = 0;
    EXPECT_EQ(window->GetProgress(&position, &range), 1);
    EXPECT_EQ(range, 32768);
}

TEST_F(ProgressWindowTest, ThemedBarStepsBackToThePosition)
{
    auto window = Make(0, true);
    window->SetProgress(3, 10);
    window->SetProgress(3, 10);  // nothing changed: nothing sent
    window->SetProgress(10, 10);
    std::vector<LPARAM> positions;
    // The first call accounts for 10 and 3, the repeated one for nothing, the last for 10, 9 and
    // 10. A themed bar glides towards a higher value but jumps to a lower one, so the step back
    // makes it show its position at once.
    for (const auto& m : g_barMessages) {
        if (m.first == PBM_SETPOS)
            positions.push_back(m.second);
    }
    if (IsOSVersionAtLeast(6, 0)) {
        // Themed bars (Windows 6.0 on) go to the end first.
        EXPECT_EQ(positions, (std::vector<LPARAM>{10, 3, 10, 9, 10}));
    } else {
        EXPECT_EQ(positions, (std::vector<LPARAM>{3, 10}));
    }
    int32_t position = 0;
    int32_t range = 0;
    EXPECT_EQ(window->GetProgress(&position, &range), 10);
    EXPECT_EQ(range, 10);
}

TEST_F(ProgressWindowTest, SubRangeMapsOntoPartOfTheBar)
{
    auto window = Make(0);
    // The part from 10 to 20 of a bar of 100 stands for the whole job, so 50 of 100 lands at 10 +
    // 10 * 50 / 100 = 15. After ClearSubRange the numbers are taken as they are: 50 of 200.
    window->SetSubRange(10, 20, 100);
    window->SetProgress(50, 100);
    int32_t position = 0;
    int32_t range = 0;
    EXPECT_EQ(window->GetProgress(&position, &range), 15);
    EXPECT_EQ(range, 100);
    window->ClearSubRange();
    window->SetProgress(50, 200);
    EXPECT_EQ(window->GetProgress(&position, &range), 50);
    EXPECT_EQ(range, 200);
}

TEST_F(ProgressWindowTest, DelayedWindowStaysHiddenUntilItsTimer)
{
    auto window = Make(500);
    HWND dialog = window->GetWindow();
    ASSERT_NE(dialog, nullptr);
    // These calls end long before the 500 ms are over. Even the last, 4 of 4, must not bring the
    // window up, and the owner stays enabled as long as nothing is visible.
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(Call(*window, i, 4), 1);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    // What the save run does for a deep page: the window appears at once.
    SendMessageW(dialog, WM_TIMER, CGenericProgressWindow::kDelayTimer, 0);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsWindowEnabled(m_owner));
    // The owner's state follows the window's: enabled on Hide, disabled again on Show. Destroying
    // the window while it is shown must enable the owner too, or it would stay locked.
    window->Hide();
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_TRUE(IsWindowEnabled(m_owner));
    window->Show();
    EXPECT_FALSE(IsWindowEnabled(m_owner));
    window.reset();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

TEST_F(ProgressWindowTest, WindowWithoutDelayShowsAtOnceWithItsTexts)
{
    auto window = Make(0);
    HWND dialog = window->GetWindow();
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsWindowEnabled(m_owner));
    window->SetTitle(L"Saving frame.jpg...");
    window->SetMessage(L"Writing frame.jpg...");
    window->SetDetail(L"page 1");
    window->SetCancelText(L"Stop");
    wchar_t text[64] = {};
    GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(text, L"Saving frame.jpg...");
    GetDlgItemTextW(dialog, IDC_PROGRESS_MESSAGE, text, 64);
    EXPECT_STREQ(text, L"Writing frame.jpg...");
    GetDlgItemTextW(dialog, IDC_PROGRESS_DETAIL, text, 64);
    EXPECT_STREQ(text, L"page 1");
    GetDlgItemTextW(dialog, IDCANCEL, text, 64);
    EXPECT_STREQ(text, L"Stop");
    window->ShowCancelButton(0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDCANCEL)));
    // Unlike the Cancel button, which is hidden, the bar is checked for being disabled.
    window->ShowProgressBar(0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESS_BAR)));
}

TEST_F(ProgressWindowTest, CancelButtonStopsTheCallbackEvenWhenItDoesNotMoveTheBar)
{
    auto window = Make(0);
    window->EnableProgressCallback(0);
    EXPECT_EQ(Call(*window, 7, 10), 1);
    int32_t position = 0;
    int32_t range = 0;
    EXPECT_EQ(window->GetProgress(&position, &range), 0);  // the bar did not move
    // The click is posted, not sent, so it waits in the queue. The next callback can answer 0 only
    // if it handles waiting messages before it returns, even with its updates of the bar turned
    // off.
    PostMessageW(window->GetWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(Call(*window, 8, 10), 0);
    EXPECT_EQ(window->IsCancelled(), 1);
    EXPECT_FALSE(IsWindowVisible(window->GetWindow()));
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

// Counts the WM_APP messages that reach the helper window, a window apart from the progress
// window.
int g_dispatched = 0;
LRESULT CALLBACK CountMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        ++g_dispatched;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ProgressWindowTest, PumpingLeavesTheQuitMessageToTheThreadsOwnLoop)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CountMessages;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TrelmoPumpCounter";
    RegisterClassW(&windowClass);
    // A message-only window is never shown, but gets posted messages through the thread's queue
    // like any other.
    HWND counter = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
    g_dispatched = 0;
    auto window = Make(500);
    PostMessageW(counter, WM_APP, 0, 0);
    PostMessageW(counter, WM_APP, 0, 0);
    PostQuitMessage(7);
    // Both messages belong to another window, so the pump must not limit itself to its own dialog.
    // It must also return with 1 although a quit is waiting.
    EXPECT_EQ(window->PumpMessages(), 1);
    EXPECT_EQ(g_dispatched, 2);
    MSG message{};
    // The quit message has to be in the queue afterwards with its exit code 7, or the program's
    // main loop would never learn of it. Taking it out here also keeps it from reaching a later
    // test.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
    DestroyWindow(counter);
}

}  // namespace
