// The numbers of the media window and its panel: zoom sizes, time texts, the panel's layout at
// several screen DPIs and its fade steps.
#include <gtest/gtest.h>

#include <string>

#include "plugin/TrelmoApp.h"
#include "support/FakeMediaSession.h"
#include "support/PlayerTestSupport.h"
#include "viewer/CursorPosition.h"
#include "viewer/DpiScale.h"
#include "viewer/MMFViewer.h"
#include "viewer/MainViewer.h"

using Microsoft::WRL::ComPtr;

namespace {

TEST(ZoomSizeTest, ModesThatFitKeepTheirSizeAndTheRestFitTheArea)
{
    struct Case {
        int vw, vh, aw, ah, mode;
        LONG w, h;
    };
    const Case cases[] = {
        {640, 360, 1000, 700, 3, 1000, 563},  // 200 % does not fit: 0.80357 x 700 + 0.5
        {640, 360, 1000, 700, 2, 640, 360},
        {641, 361, 1000, 700, 1, 321, 181},
        {640, 360, 1280, 720, 3, 1280, 720},  // exactly fits
        {640, 360, 1279, 720, 3, 1279, 719},
        {640, 480, 1000, 500, 4, 667, 500},   // wider area: full height
        {640, 480, 400, 600, 4, 400, 300},    // taller area: full width
        {640, 480, 800, 600, 4, 800, 600},    // same ratio
        {640, 480, 800, 600, 7, 800, 600},    // unknown mode: the area
        {0, 0, 800, 600, 4, 800, 600},        // no size known yet
        {0, 0, 800, 600, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SIZE size = CBaseWnd::ComputeZoomSize(c.vw, c.vh, c.aw, c.ah, c.mode);
        EXPECT_EQ(size.cx, c.w) << c.vw << "x" << c.vh << " in " << c.aw << "x" << c.ah << " mode " << c.mode;
        EXPECT_EQ(size.cy, c.h) << c.vw << "x" << c.vh << " in " << c.aw << "x" << c.ah << " mode " << c.mode;
    }
}

TEST(TimeTextTest, TheDurationChoosesTheFormatAndPositionsFollowIt)
{
    struct Case {
        int64_t ms;
        int mode;
        const wchar_t* text;
        int used;
    };
    const Case cases[] = {
        {3725400, 0, L"1:02:05", 1},
        {65000, 0, L"1:05", 2},
        {450, 0, L"0.4", 3},
        {5000, 1, L"0:00:05", 1},
        {5000, 0, L"0:05", 2},
        {3599999, 0, L"59:59", 2},
        {3600000, 0, L"1:00:00", 1},
        {59999, 3, L"59.9", 3},
        {0, 0, L"0.0", 3},
        {125000, 2, L"2:05", 2},
        {36000000, 0, L"10:00:00", 1},
    };
    for (const Case& c : cases) {
        CStringW text;
        EXPECT_EQ(CBaseWnd::FormatTime(c.ms, c.mode, &text), c.used) << c.ms;
        EXPECT_EQ(text, c.text) << c.ms;
    }
}

class PanelLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        clip = ClipPath(L"clip.mp4");
        ASSERT_FALSE(clip.empty());
        WriteSetting(L"MDEAutoPlay", 0);
        DeleteSetting(L"ShowFeatureInPreview", L"Viewer");
        theApp.LoadSettings(nullptr);
    }
    void TearDown() override
    {
        harness.reset();
        FakeMediaSession::Uninstall();
        CDpiScale::SetDpiForTesting(0, 0);
    }
    CPlayPanel& Open(int dpi, int width, uint32_t viewerMode)
    {
        CDpiScale::SetDpiForTesting(dpi, dpi);
        session = FakeMediaSession::Create(FakeMediaSession::Options());
        session->Display()->nativeSize = SIZE{320, 240};
        FakeMediaSession::InstallNext(session.Get());
        harness = std::make_unique<CViewHarness>(width, 300);
        harness->Send(kViewSetViewerMode, 0, viewerMode);
        EXPECT_TRUE(harness->OpenReady(clip));
        return harness->Panel();
    }
    // A control's rectangle in the panel's client coordinates.
    static CRect Placed(CPlayPanel& panel, CWnd& control)
    {
        CRect rect = control.GetWindowRect();
        ::MapWindowPoints(nullptr, panel.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    static void ExpectAt(CPlayPanel& panel, CWnd& control, CRect expected, bool visible, const char* what, int dpi)
    {
        CRect placed = Placed(panel, control);
        EXPECT_TRUE(EqualRect(&placed, &expected))
            << what << " at " << dpi << " dpi: {" << placed.left << ", " << placed.top << ", " << placed.Width()
            << " x " << placed.Height() << "}, expected {" << expected.left << ", " << expected.top << ", "
            << expected.Width() << " x " << expected.Height() << "}";
        EXPECT_EQ(::IsWindowVisible(control.m_hWnd) != FALSE, visible) << what << " at " << dpi << " dpi";
    }
    static CRect At(int x, int y, int w, int h) { return CRect(x, y, x + w, y + h); }

    std::wstring clip;
    ComPtr<FakeMediaSession> session;
    std::unique_ptr<CViewHarness> harness;
};

TEST_F(PanelLayoutTest, ControlsArePlacedForEachDpi)
{
    // Expected places on a 640-pixel panel, worked out by hand from the 96-dpi layout: proportional
    // for positions and the slider, by the bitmaps' step factor for the button sizes.
    struct Case {
        int dpi;
        int strip;
        CRect play, slider, mute, volume, time;
    };
    const Case cases[] = {
        {96, 40, At(285, 8, 71, 29), At(5, 0, 628, 8), At(540, 10, 23, 20), At(565, 10, 70, 20), At(10, 15, 90, 15)},
        {120, 50, At(277, 10, 88, 36), At(6, 0, 625, 10), At(515, 12, 28, 25), At(547, 12, 87, 25), At(12, 18, 112, 18)},
        {144, 60, At(268, 12, 106, 43), At(7, 0, 622, 12), At(490, 15, 34, 30), At(528, 15, 105, 30), At(15, 22, 135, 22)},
        {168, 70, At(259, 14, 106, 43), At(8, 0, 619, 14), At(465, 17, 34, 30), At(509, 17, 105, 30), At(17, 26, 135, 22)},
        {192, 80, At(250, 16, 142, 58), At(10, 0, 616, 16), At(440, 20, 46, 40), At(490, 20, 140, 40), At(20, 30, 180, 30)},
    };
    for (const Case& c : cases) {
        CPlayPanel& panel = Open(c.dpi, 640, 0);
        CRect client = panel.GetClientRect();
        EXPECT_EQ(client.Width(), 640) << c.dpi;
        EXPECT_EQ(client.Height(), c.strip) << c.dpi;
        ExpectAt(panel, panel.PlayButton(), c.play, true, "Play", c.dpi);
        ExpectAt(panel, panel.PauseButton(), c.play, false, "Pause", c.dpi);
        ExpectAt(panel, panel.PositionSlider(), c.slider, true, "position slider", c.dpi);
        ExpectAt(panel, panel.MuteButton(), c.mute, true, "Mute", c.dpi);
        ExpectAt(panel, panel.VolumeSlider(), c.volume, true, "volume slider", c.dpi);
        ExpectAt(panel, panel.TimeText(), c.time, true, "time text", c.dpi);
        EXPECT_FALSE(::IsWindowVisible(panel.StopButton().m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(panel.LoopButton().m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(panel.ExtractButton().m_hWnd));
    }
}

TEST_F(PanelLayoutTest, TheFullFeatureSetMakesRoomForLoopAndExtract)
{
    struct Case {
        int dpi;
        CRect loop, extract, mute, volume;
    };
    const Case cases[] = {
        {96, At(460, 10, 23, 20), At(420, 10, 23, 20), At(500, 10, 23, 20), At(525, 10, 110, 20)},
        {144, At(370, 15, 34, 30), At(310, 15, 34, 30), At(430, 15, 34, 30), At(468, 15, 165, 30)},
    };
    for (const Case& c : cases) {
        CPlayPanel& panel = Open(c.dpi, 640, 1);
        ExpectAt(panel, panel.LoopButton(), c.loop, true, "Loop", c.dpi);
        ExpectAt(panel, panel.ExtractButton(), c.extract, true, "Extract", c.dpi);
        ExpectAt(panel, panel.MuteButton(), c.mute, true, "Mute", c.dpi);
        ExpectAt(panel, panel.VolumeSlider(), c.volume, true, "volume slider", c.dpi);
    }
}

TEST_F(PanelLayoutTest, ANarrowPanelHidesWhatWouldRunIntoPlay)
{
    struct Case {
        int width;
        uint32_t viewerMode;
        bool mute, volume, time;
    };
    const Case cases[] = {
        {300, 0, true, true, true},    // Play at 115..186; Mute at 200
        {300, 1, false, false, true},  // Mute at 160, volume at 185
        {200, 0, false, false, false}, // Play at 65: the time text (10..100) runs into it
    };
    for (const Case& c : cases) {
        CPlayPanel& panel = Open(96, c.width, c.viewerMode);
        EXPECT_EQ(::IsWindowVisible(panel.MuteButton().m_hWnd) != FALSE, c.mute) << c.width << " " << c.viewerMode;
        EXPECT_EQ(::IsWindowVisible(panel.VolumeSlider().m_hWnd) != FALSE, c.volume) << c.width << " " << c.viewerMode;
        EXPECT_EQ(::IsWindowVisible(panel.TimeText().m_hWnd) != FALSE, c.time) << c.width << " " << c.viewerMode;
        EXPECT_TRUE(::IsWindowVisible(panel.PlayButton().m_hWnd));
    }
}

BYTE AppliedAlpha(CPlayPanel& panel)
{
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    ::GetLayeredWindowAttributes(panel.m_hWnd, &key, &alpha, &flags);
    return alpha;
}

TEST_F(PanelLayoutTest, FadeInAndOutStepByTenIn19Steps)
{
    CPlayPanel& panel = Open(96, 640, 0);
    EXPECT_TRUE(panel.GetExStyle() & WS_EX_LAYERED);
    panel.ResetFade();
    EXPECT_EQ(panel.Alpha(), 0);
    EXPECT_EQ(AppliedAlpha(panel), 0);
    panel.ShowPanel();
    for (int step = 1; step <= 19; ++step) {
        panel.SendMessage(WM_TIMER, kFadeInTimer);
        EXPECT_EQ(panel.Alpha(), 10 * step);
        EXPECT_EQ(AppliedAlpha(panel), 10 * step);
    }
    // The twentieth step ends the fade and starts the auto-hide check.
    panel.SendMessage(WM_TIMER, kFadeInTimer);
    EXPECT_EQ(panel.Alpha(), 190);
    EXPECT_FALSE(::KillTimer(panel.m_hWnd, kFadeInTimer));
    EXPECT_TRUE(::KillTimer(panel.m_hWnd, kAutoHideTimer));

    panel.HidePanel();
    for (int step = 1; step <= 19; ++step) {
        panel.SendMessage(WM_TIMER, kFadeOutTimer);
        EXPECT_EQ(panel.Alpha(), 190 - 10 * step);
    }
    EXPECT_EQ(AppliedAlpha(panel), 0);
    EXPECT_FALSE(::KillTimer(panel.m_hWnd, kFadeOutTimer));
}

// The pointer as the panel sees it: a position the test sets, in the system's place while a
// FakeCursor lives. The real pointer never moves, so nothing another program on the desktop does
// to it (or over it) reaches the test.
POINT g_fakeCursor = {0, 0};

BOOL FakeCursorPos(POINT* point)
{
    *point = g_fakeCursor;
    return TRUE;
}

class FakeCursor {
public:
    FakeCursor() : m_previous(SetCursorPositionSourceForTesting(&FakeCursorPos)) {}
    ~FakeCursor() { SetCursorPositionSourceForTesting(m_previous); }
    FakeCursor(const FakeCursor&) = delete;
    FakeCursor& operator=(const FakeCursor&) = delete;
    void MoveTo(int x, int y) { g_fakeCursor = POINT{x, y}; }

private:
    CursorPositionSource m_previous;
};

TEST_F(PanelLayoutTest, AutoHideWaitsForTheCursorToLeaveAndTheThumbToBeReleased)
{
    FakeCursor cursor;
    CPlayPanel& panel = Open(96, 640, 0);
    // The open handled messages for as long as the machine took, and the panel's own auto-hide
    // timer may have fired meanwhile with the cursor anywhere, starting a fade. This test sends
    // that timer by hand: the real one and any fade it started are stopped first.
    ::KillTimer(panel.m_hWnd, kAutoHideTimer);
    ::KillTimer(panel.m_hWnd, kFadeOutTimer);
    // Cursor over the panel: it stays.
    cursor.MoveTo(panel.GetWindowRect().CenterPoint().x, panel.GetWindowRect().CenterPoint().y);
    panel.SendMessage(WM_TIMER, kAutoHideTimer);
    EXPECT_FALSE(::KillTimer(panel.m_hWnd, kFadeOutTimer));
    // Cursor away, thumb held: it stays.
    cursor.MoveTo(panel.GetWindowRect().left + 5, panel.GetWindowRect().top - 100);
    CRangeSlider& slider = panel.PositionSlider();
    slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 3));
    ASSERT_TRUE(slider.IsDragging());
    panel.SendMessage(WM_TIMER, kAutoHideTimer);
    EXPECT_FALSE(::KillTimer(panel.m_hWnd, kFadeOutTimer));
    slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, 3));
    // Auto-hide off: it stays.
    panel.SetAutoHide(FALSE);
    panel.SendMessage(WM_TIMER, kAutoHideTimer);
    EXPECT_FALSE(::KillTimer(panel.m_hWnd, kFadeOutTimer));
    panel.SetAutoHide(TRUE);
    // Now it fades out, on its own timers.
    panel.SendMessage(WM_TIMER, kAutoHideTimer);
    // (The waits below end on the panel's state; their bound only stops a broken panel.)
    EXPECT_TRUE(PumpUntil([&] { return panel.Alpha() == 0; }, 60000));
    // A mouse move over the media fades it in again. The pointer then rests over the panel, so
    // that the auto-hide which follows the fade-in keeps it shown and the state waited for holds
    // however late the wait looks.
    cursor.MoveTo(panel.GetWindowRect().CenterPoint().x, panel.GetWindowRect().CenterPoint().y);
    ::SendMessageW(harness->Media()->VideoArea().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(40, 40));
    EXPECT_TRUE(PumpUntil([&] { return panel.Alpha() == 190; }, 60000));
}

}  // namespace
