// The view as the host embeds it, with the media played by the tests' own session: the host
// protocol, the notifications to the host, the media window's play control, position timer, layout,
// menus and settings, and the play panel's commands.
#include <gtest/gtest.h>

#include <mferror.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "plugin/Exports.h"
#include "plugin/TrelmoApp.h"
#include "support/FakeMediaSession.h"
#include "support/PlayerTestSupport.h"
#include "support/WindowTestSupport.h"
#include "viewer/DpiScale.h"
#include "viewer/MMFViewer.h"
#include "viewer/MainViewer.h"
#include "viewer/RangeSlider.h"

using Microsoft::WRL::ComPtr;

namespace {

// Shared set-up for the tests below. The view and its host live in a harness made on first use,
// and each open plays through a fake session that has to be installed beforehand. Ready does the
// whole sequence, while tests that look at the steps between call NextSession and Open themselves.
// The session field holds just the newest fake, so a test that opens twice and wants to check the
// first one keeps its own reference.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        clip = ClipPath(L"clip.mp4");
        ASSERT_FALSE(clip.empty()) << "generated media missing";
        // The registry is written before LoadSettings, so the registry and the copy in memory
        // agree at the start of each test. Otherwise a volume or mute left by the test before
        // would count as the live value, which an open deliberately keeps.
        WriteSetting(L"MDEAutoPlay", 0);
        WriteSetting(L"MDEVolumeLevel", 50);
        WriteSetting(L"MDEMute", 0);
        theApp.LoadSettings(nullptr);
        // With these values gone the media window uses its defaults, which later tests rely on:
        // zoom mode 4, no looping and the export name Untitled.
        for (const wchar_t* name : {L"ZoomMode", L"Loop", L"ShowFeatureInPreview", L"ExportFN"})
            DeleteSetting(name, L"Viewer");
    }
    void TearDown() override
    {
        // The harness goes first, so a media window that is still open closes under the close
        // timeout the test chose. The standard timeout is put back only afterwards, for the next
        // test.
        harness.reset();
        FakeMediaSession::Uninstall();
        CMSPlayer::SetCloseTimeoutForTesting(CMSPlayer::kCloseTimeoutMs);
    }
    // The next open plays through a new fake session.
    FakeMediaSession* NextSession(const FakeMediaSession::Options& options = FakeMediaSession::Options())
    {
        // The fixture keeps a reference, so the raw pointer returned here stays good until the
        // next call replaces the session.
        session = FakeMediaSession::Create(options);
        FakeMediaSession::InstallNext(session.Get());
        return session.Get();
    }
    CViewHarness& View()
    {
        // Making the harness late lets a test change settings or install a session before the view
        // exists, and tests that build their own host never get a second one.
        if (!harness)
            harness = std::make_unique<CViewHarness>();
        return *harness;
    }
    // A view with the clip open, laid out and ready, through a fake session.
    CMMFViewer* Ready(const FakeMediaSession::Options& options = FakeMediaSession::Options(), SIZE native = {320, 240})
    {
        // The native size is set before the open because the layout done on the way to ready
        // already uses it.
        NextSession(options)->Display()->nativeSize = native;
        // EXPECT, not ASSERT: the fatal form returns without a value and so cannot be used in a
        // function that returns one. Callers may therefore get a null pointer after a failed open.
        EXPECT_TRUE(View().OpenReady(clip));
        return View().Media();
    }
    SessionCall LastStart()
    {
        // Walks the whole call list and keeps the latest match, so the result describes the most
        // recent Start. If none was recorded it is a default-constructed SessionCall, so check the
        // Start count first where that matters.
        SessionCall last;
        for (const SessionCall& call : session->Calls())
            if (call.name == "Start")
                last = call;
        return last;
    }
    // IsWindowVisible also needs the parent windows to be visible. A button can thus report false
    // because its panel is hidden, not because the button itself is.
    static bool Visible(CWnd& window) { return ::IsWindowVisible(window.m_hWnd) != FALSE; }

    std::wstring clip;
    std::unique_ptr<CViewHarness> harness;
    ComPtr<FakeMediaSession> session;
};

// ---------------------------------------------------------------------------------------------
// Creation and the host's callback

TEST_F(ViewTest, CreationAsksTheHostForItsColourCallbackAndMakesAHiddenChild)
{
    CViewHarness& view = View();
    ASSERT_NE(view.view, nullptr);
    ASSERT_EQ(view.host.callbackRequests, 1);
    ASSERT_EQ(view.host.Received(kViewRequestCallback).size(), 1u);
    EXPECT_EQ(view.host.Received(kViewRequestCallback)[0].wParam, reinterpret_cast<WPARAM>(view.host.callbackField));
    EXPECT_EQ(::GetParent(view.view), view.host.m_hWnd);
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(view.view, GWL_STYLE));
    // The mask keeps the comparison to the two bits named: both must be set, and other style bits
    // do not affect the result.
    EXPECT_EQ(style & (WS_CHILD | WS_CLIPCHILDREN), static_cast<DWORD>(WS_CHILD | WS_CLIPCHILDREN));
    // Two different indexes are compared with the colours the fake host hands out. The next test,
    // where the host does not answer, expects the GetSysColor value instead.
    EXPECT_EQ(view.viewer->GetHostColor(COLOR_BTNFACE), ExpectedHostColour(COLOR_BTNFACE));
    EXPECT_EQ(view.viewer->GetHostColor(COLOR_3DDKSHADOW), ExpectedHostColour(COLOR_3DDKSHADOW));
    EXPECT_EQ(view.Send(kViewHasMedia), 0);
}

TEST_F(ViewTest, WithoutAHostCallbackTheSystemColoursAreUsed)
{
    CFakeHostWindow host;
    // This has to be set before the view is made, because the view asks for the callback during
    // its creation.
    host.answerCallback = false;
    ASSERT_TRUE(host.CreateHost(200, 100));
    HWND view = CMainViewer::CreateViewWindow(host.m_hWnd);
    ASSERT_NE(view, nullptr);
    // FromHandlePermanent finds only objects attached to their window for good and never makes a
    // temporary wrapper, so the cast reaches the real viewer object.
    auto* viewer = static_cast<CMainViewer*>(CWnd::FromHandlePermanent(view));
    EXPECT_EQ(viewer->GetHostColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_HIGHLIGHT));
    // Windows destroys child windows along with their parent, so the viewer pointer must not be
    // used after this line.
    host.DestroyWindow();
    EXPECT_FALSE(::IsWindow(view));
}

TEST_F(ViewTest, CreateViewExportFollowsTheRequestRecord)
{
    CFakeHostWindow host;
    ASSERT_TRUE(host.CreateHost(200, 100));
    struct Case {
        uint32_t flags;
        HWND parent;
        int32_t result;
        bool view;
    };
    // Flags 1 and 3 both succeed, so bit 0 decides and bit 1 makes no difference. The last row has
    // the bit but a handle that is no window, so creation itself fails.
    const Case cases[] = {
        {0, host.m_hWnd, -1, false},
        {1, host.m_hWnd, 0, true},
        {3, host.m_hWnd, 0, true},
        {1, reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD0)), -1, false},
    };
    for (const Case& c : cases) {
        // The record is built byte by byte to pin its binary layout: flags at offset 0, the parent
        // handle at 8 and the resulting handle at 16, 24 bytes in all. The 8-byte handles presume
        // a 64-bit build. The 0xEE filling makes a field that was never written recognisable.
        uint8_t record[24];
        std::memset(record, 0xEE, sizeof(record));
        std::memcpy(record, &c.flags, 4);
        std::memcpy(record + 8, &c.parent, 8);
        EXPECT_EQ(IDP_CreateView(reinterpret_cast<DecoderViewRequest*>(record)), c.result) << c.flags;
        HWND made = nullptr;
        std::memcpy(&made, record + 16, 8);
        if (c.flags == 0) {
            // Nothing is written for a request without flag bit 0.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(made), 0xEEEEEEEEEEEEEEEEull);
            continue;
        }
        // For the bad parent this demands a null handle, so the export must have overwritten the
        // 0xEE bytes even though it failed.
        EXPECT_EQ(made != nullptr, c.view);
        if (made != nullptr) {
            EXPECT_EQ(::GetParent(made), host.m_hWnd);
            ::DestroyWindow(made);
        }
    }
    host.DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(ViewTest, OpenMakesAHiddenMediaWindowThatLayoutShowsAndReadyEnables)
{
    NextSession()->Display()->nativeSize = SIZE{320, 240};
    CViewHarness& view = View();
    // Opening and showing are separate steps of the protocol: Open creates the media window
    // hidden, and it appears only with the layout message sent below.
    ASSERT_EQ(view.Open(clip), 0);
    ASSERT_NE(view.Media(), nullptr);
    EXPECT_EQ(view.Send(kViewHasMedia), 1);
    EXPECT_FALSE(::IsWindowVisible(view.Media()->m_hWnd));
    EXPECT_EQ(::GetDlgCtrlID(view.Media()->m_hWnd), 0xE900);
    EXPECT_EQ(view.Send(kViewLayout), 1);
    EXPECT_TRUE(::IsWindowVisible(view.Media()->m_hWnd));
    // The media window takes the whole client area of the view; the play panel gets no space of
    // its own beside it.
    CRect client = view.viewer->GetClientRect();
    CRect media = view.Media()->GetClientRect();
    EXPECT_EQ(media.Width(), client.Width());
    EXPECT_EQ(media.Height(), client.Height());
    ASSERT_TRUE(view.WaitReady());
    CPlayPanel& panel = view.Panel();
    EXPECT_TRUE(panel.PlayButton().IsWindowEnabled());
    EXPECT_TRUE(panel.StopButton().IsWindowEnabled());
    EXPECT_TRUE(panel.MuteButton().IsWindowEnabled());
    EXPECT_EQ(view.Media()->m_hasVideo, 1);
    EXPECT_EQ(view.Media()->m_hasAudio, 1);
    EXPECT_EQ(view.Media()->m_videoWidth, 320);
    EXPECT_EQ(view.Media()->m_videoHeight, 240);
    // The duration is held in milliseconds. Dividing by 100 and cutting the fraction accepts
    // anything from 10000 up to just under 10100, so a clip slightly longer than ten seconds still
    // passes.
    EXPECT_EQ(static_cast<int>(view.Media()->m_duration / 100), 100);  // 10 s
    EXPECT_EQ(panel.TimeText().GetWindowText(), L"0:00 / 0:10");
    EXPECT_DOUBLE_EQ(panel.PositionSlider().GetMax(), static_cast<int>(view.Media()->m_duration));
    // Auto-play is off: no start is on its way (the view arms no auto-play timer) and none came.
    EXPECT_FALSE(::KillTimer(view.Media()->m_hWnd, kAutoPlayTimer)) << "an auto-play timer was set";
    EXPECT_EQ(session->CallCount("Start"), 0);
}

TEST_F(ViewTest, AutoPlayStartsHalfASecondAfterTheMediaIsReady)
{
    // SetUp has already loaded the settings with auto-play off. Writing the registry alone is
    // enough, because an open reads the settings again, apart from the volume and mute.
    WriteSetting(L"MDEAutoPlay", 1);
    CMMFViewer* media = Ready();
    ASSERT_NE(media, nullptr);
    // Being ready does not start playback by itself. The start comes from a timer, which needs the
    // message pump below to run.
    EXPECT_EQ(session->CallCount("Start"), 0);
    ASSERT_TRUE(PumpUntil([&] { return session->CallCount("Start") == 1; }));
    // VT_I8 with 0 is a start at an explicit position. VT_EMPTY would mean carrying on from the
    // current one, as the session does after a pause.
    EXPECT_EQ(LastStart().startType, VT_I8);
    EXPECT_EQ(LastStart().startAt, 0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    EXPECT_EQ(media->PositionTimerId(), kPositionTimer);
    EXPECT_TRUE(Visible(View().Panel().PauseButton()));
    EXPECT_FALSE(Visible(View().Panel().PlayButton()));
}

TEST_F(ViewTest, FailedOpensLeaveNoMediaWindow)
{
    // A media window is opened first so that the failing open has something to close; the change
    // from 1 to 0 in kViewHasMedia shows that it did.
    Ready();
    CViewHarness& view = View();
    ASSERT_EQ(view.Send(kViewHasMedia), 1);
    // A null ANSI path closes the media window and fails.
    EXPECT_EQ(view.Send(kViewOpenAnsi, 0, 0), -1);
    EXPECT_EQ(view.Send(kViewHasMedia), 0);
    EXPECT_EQ(view.Send(kViewOpenWide, 0, 0), -1);
    // A path that does not fit the media window's path field is refused, not cut.
    std::wstring longPath = L"C:\\" + std::wstring(300, L'a') + L".mp4";
    // The path has 3 + 300 + 4 = 307 characters. No media window may be left behind by the refusal
    // either.
    EXPECT_EQ(view.Open(longPath), -1);
    EXPECT_EQ(view.Send(kViewHasMedia), 0);
    // An ANSI path opens.
    NextSession();
    // Each wide character is cut down to one byte, so this works only while the path of the test
    // clip is plain ASCII.
    std::string ansi(clip.begin(), clip.end());
    EXPECT_EQ(view.Send(kViewOpenAnsi, 0, reinterpret_cast<LPARAM>(ansi.c_str())), 0);
    EXPECT_EQ(view.Send(kViewHasMedia), 1);
    EXPECT_STREQ(view.Media()->m_path, clip.c_str());
}

TEST_F(ViewTest, AFileThatCannotBePlayedStillOpensButNeverBecomesReady)
{
    // With no fake installed, the missing file goes through the player's ordinary way of opening.
    FakeMediaSession::Uninstall();
    CViewHarness& view = View();
    std::wstring missing = ClipPath(L"clip.mp4");
    // Both names have eight characters, so only the file name at the end changes and the folder
    // stays one that exists.
    missing.replace(missing.size() - 8, 8, L"none.mp4");
    ASSERT_EQ(view.Open(missing), 0);
    view.Send(kViewLayout);
    // That something does not happen cannot be waited for with a condition, so the messages are
    // pumped for a fixed time in which a late ready notification would have arrived.
    PumpFor(300);
    ASSERT_NE(view.Media(), nullptr);
    EXPECT_EQ(view.Media()->m_timeFormat, -1);
    EXPECT_FALSE(view.Panel().PlayButton().IsWindowEnabled());
    EXPECT_FALSE(view.Panel().StopButton().IsWindowEnabled());
    EXPECT_EQ(view.Media()->m_hasVideo, 0);
    EXPECT_EQ(view.Media()->m_hasAudio, 0);
}

TEST_F(ViewTest, OpeningAnotherFileReplacesTheMediaWindowAndShutsTheOldSessionDown)
{
    Ready();
    // The second Ready replaces the session field. This extra reference keeps the first fake
    // alive, so its calls can still be counted afterwards.
    ComPtr<FakeMediaSession> first = session;
    CMMFViewer* before = View().Media();
    // The count is taken with one player open. After the second open there is again one in use, so
    // equal counts mean that the old player object is really gone. That may happen a little after
    // the open returns, hence the PumpUntil.
    const long players = CMSPlayer::LiveInstancesForTesting();
    Ready();
    EXPECT_NE(View().Media(), nullptr);
    EXPECT_EQ(first->CallCount("Close"), 1);
    EXPECT_EQ(first->CallCount("Shutdown"), 1);
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::LiveInstancesForTesting() == players; }));
    (void)before;
}

// ---------------------------------------------------------------------------------------------
// The host protocol

TEST_F(ViewTest, ProtocolRowsWithoutAMediaWindow)
{
    CViewHarness& view = View();
    // A value that is neither a zoom mode nor the expected answer, so the check below can tell a
    // written -1 from an untouched variable.
    int32_t mode = 77;
    struct Row {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
    };
    // Without a media window the play commands and both zoom messages answer 0, while layout,
    // viewer mode, reload and panel relayout still answer 1. The row with a null wParam must do no
    // more than answer 0.
    const Row rows[] = {
        {kViewLayout, 0, 0, 1},       {kViewHasMedia, 0, 0, 0},   {kViewNothing, 0, 0, 0},
        {kViewPlay, 0, 0, 0},         {kViewPause, 0, 0, 0},      {kViewStop, 0, 0, 0},
        {kViewSetViewerMode, 0, 1, 1}, {kViewReloadSettings, 0, 0, 1}, {kViewMiddleClicked, 0, 0, 0},
        {kViewSetZoomMode, 0, 4, 0},  {kViewRelayoutPanel, 0, 0, 1},
        {kViewGetZoomMode, reinterpret_cast<WPARAM>(&mode), 0, 0},
        {kViewGetZoomMode, 0, 0, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(view.Send(row.message, row.wParam, row.lParam), row.result) << row.message;
    EXPECT_EQ(mode, -1);
    // The view itself keeps the viewer mode, not the media window. That is why other tests can
    // send it before they open a file.
    EXPECT_EQ(view.viewer->ViewerMode(), 1u);
    MSG message = {view.view, kViewPauseCommand, 0, 0};
    // Without a media window the pause message is not consumed and the answer is 0; with one, the
    // same message answers 1.
    EXPECT_EQ(view.Send(kViewRelayHostMessage, 0, reinterpret_cast<LPARAM>(&message)), 0);
    uint32_t offered[2] = {800, 640};
    uint32_t answer[2] = {9, 9};
    // The result is 0, yet the answer is still filled in with 1 by 1 over the 9s, so a host that
    // ignores the result does not read leftovers.
    EXPECT_EQ(view.Send(kViewPreferredSize, reinterpret_cast<WPARAM>(offered), reinterpret_cast<LPARAM>(answer)), 0);
    EXPECT_EQ(answer[0], 1u);
    EXPECT_EQ(answer[1], 1u);
}

TEST_F(ViewTest, ProtocolRowsWithAMediaWindow)
{
    CMMFViewer* media = Ready();
    CViewHarness& view = View();
    EXPECT_EQ(view.Send(kViewNothing), 0);
    EXPECT_EQ(view.Send(kViewMiddleClicked), 0);
    EXPECT_EQ(view.Send(kViewRelayoutPanel), 1);
    // Zoom mode: only 1 to 4.
    int32_t mode = 0;
    // Mode 4 is the default here, since SetUp deleted the stored value.
    EXPECT_EQ(view.Send(kViewGetZoomMode, reinterpret_cast<WPARAM>(&mode)), 1);
    EXPECT_EQ(mode, 4);
    for (LPARAM bad : {LPARAM{0}, LPARAM{5}, LPARAM{-1}})
        EXPECT_EQ(view.Send(kViewSetZoomMode, 0, bad), 0) << bad;
    // The refused values must leave the mode alone, neither clamped nor reset.
    EXPECT_EQ(media->ZoomMode(), 4);
    EXPECT_EQ(view.Send(kViewSetZoomMode, 0, 2), 1);
    EXPECT_EQ(view.Send(kViewGetZoomMode, reinterpret_cast<WPARAM>(&mode)), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(view.Send(kViewGetZoomMode, 0), 0);
    // Play, pause, stop.
    EXPECT_EQ(view.Send(kViewPlay), 0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    EXPECT_EQ(view.Send(kViewPause), 0);
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    EXPECT_EQ(view.Send(kViewStop), 0);
    EXPECT_EQ(media->PlayStateValue(), kStopped);
    // One message makes exactly one call on the session, so nothing on the way through the view
    // and the media window repeats it.
    EXPECT_EQ(session->CallCount("Start"), 1);
    EXPECT_EQ(session->CallCount("Pause"), 1);
    EXPECT_EQ(session->CallCount("Stop"), 1);
    // The viewer-mode flag shows the Loop button.
    EXPECT_FALSE(Visible(view.Panel().LoopButton()));
    EXPECT_EQ(view.Send(kViewSetViewerMode, 0, 1), 1);
    EXPECT_TRUE(Visible(view.Panel().LoopButton()));
    EXPECT_EQ(view.Send(kViewSetViewerMode, 0, 0), 1);
    EXPECT_FALSE(Visible(view.Panel().LoopButton()));
}

TEST_F(ViewTest, PreferredSizeAnswersTheTwoRatios)
{
    struct Case {
        bool video;
        SIZE native;
        uint32_t offeredWidth, offeredHeight;
        LRESULT result;
        uint32_t width, height;
    };
    // The height the play panel takes, scaled for the display. The video is measured against the
    // offered height without this strip.
    const int strip = CDpiScale::ScaleY(40);
    // The answer is two aspect ratios with their fractions cut: first the video's, then that of
    // the offered area less the strip. For 1920 x 1080 in 1200 x 300, 1.77 gives 1 and 4.0 gives
    // 4; for 640 x 200, 3.2 gives 3. A zero native height, a zero offered size or no height left
    // after the strip gives result 0 with 1 by 1, so nothing is divided by zero.
    const Case cases[] = {
        {false, {0, 0}, 800, 640, 1, 1, 1},
        {true, {1920, 1080}, 800, static_cast<uint32_t>(600 + strip), 1, 1, 1},
        {true, {1920, 1080}, 1200, static_cast<uint32_t>(300 + strip), 1, 1, 4},
        {true, {640, 200}, 800, 640, 1, 3, static_cast<uint32_t>(800.0f / static_cast<float>(640 - strip))},
        {true, {1920, 1080}, 800, static_cast<uint32_t>(strip), 0, 1, 1},
        {true, {1920, 0}, 800, 640, 0, 1, 1},
        {true, {1920, 1080}, 0, 640, 0, 1, 1},
        {true, {1920, 1080}, 800, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        FakeMediaSession::Options options;
        options.video = c.video;
        Ready(options, c.native);
        uint32_t offered[2] = {c.offeredWidth, c.offeredHeight};
        // Filled with 7s so that the rows expecting 1 by 1 prove that the answer was written.
        uint32_t answer[2] = {7, 7};
        EXPECT_EQ(View().Send(kViewPreferredSize, reinterpret_cast<WPARAM>(offered), reinterpret_cast<LPARAM>(answer)),
                  c.result)
            << c.native.cx << "x" << c.native.cy << " in " << c.offeredWidth << "x" << c.offeredHeight;
        EXPECT_EQ(answer[0], c.width);
        EXPECT_EQ(answer[1], c.height);
    }
}

TEST_F(ViewTest, DoubleAndMiddleClicksReachTheHostOnlyInViewerMode)
{
    CMMFViewer* media = Ready();
    CViewHarness& view = View();
    // The video area lies over the media window and receives the clicks made on the picture, so
    // both windows have to pass them on.
    for (HWND target : {media->m_hWnd, media->VideoArea().m_hWnd}) {
        // The host's record is emptied for each target. Without that the second round would find
        // the first round's messages and the counts of 1 would fail.
        view.host.Clear();
        view.Send(kViewSetViewerMode, 0, 0);
        ::SendMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
        ::SendMessageW(target, WM_MBUTTONUP, MK_SHIFT, MAKELPARAM(7, 9));
        EXPECT_TRUE(view.host.Received(kViewDoubleClicked).empty());
        EXPECT_TRUE(view.host.Received(kViewMiddleClicked).empty());
        view.Send(kViewSetViewerMode, 0, 1);
        ::SendMessageW(target, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
        ::SendMessageW(target, WM_MBUTTONUP, MK_SHIFT | MK_CONTROL, MAKELPARAM(7, 9));
        ASSERT_EQ(view.host.Received(kViewDoubleClicked).size(), 1u);
        // The double click arrives with wParam 0 although MK_LBUTTON was sent, whereas the middle
        // click keeps its key flags.
        EXPECT_EQ(view.host.Received(kViewDoubleClicked)[0].wParam, 0u);
        ASSERT_EQ(view.host.Received(kViewMiddleClicked).size(), 1u);
        EXPECT_EQ(view.host.Received(kViewMiddleClicked)[0].wParam, static_cast<WPARAM>(MK_SHIFT | MK_CONTROL));
        // The fitted 320 x 240 video fills the 640 x 480 media window, so a point has the same
        // coordinates in either target and one expectation serves both.
        EXPECT_EQ(view.host.Received(kViewMiddleClicked)[0].point.x, 7);
        EXPECT_EQ(view.host.Received(kViewMiddleClicked)[0].point.y, 9);
    }
}

TEST_F(ViewTest, RelayedHostMessagesPauseOrGoToThePanel)
{
    CMMFViewer* media = Ready();
    CViewHarness& view = View();
    // The pause message pauses even when nothing plays, and is consumed.
    MSG pause = {view.view, kViewPauseCommand, 0, 0};
    EXPECT_EQ(view.Send(kViewRelayHostMessage, 0, reinterpret_cast<LPARAM>(&pause)), 1);
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    view.Send(kViewPlay);
    // Through the export, as the host's message loop calls it.
    EXPECT_EQ(IDP_PreTranslateMessage(view.view, &pause), 0);
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    EXPECT_TRUE(Visible(view.Panel().PlayButton()));
    MSG move = {view.Panel().PlayButton().m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3)};
    // Messages other than the pause are passed on without being consumed: the answer is 0, so the
    // host goes on to dispatch them normally.
    EXPECT_EQ(view.Send(kViewRelayHostMessage, 0, reinterpret_cast<LPARAM>(&move)), 0);
    MSG key = {view.view, WM_KEYDOWN, VK_SPACE, 0};
    EXPECT_EQ(view.Send(kViewRelayHostMessage, 0, reinterpret_cast<LPARAM>(&key)), 0);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(ViewTest, VolumeAndMuteSurviveAnOpenButNotASettingsReload)
{
    CMMFViewer* media = Ready();
    media->SetVolume(30);
    media->ToggleMute();
    EXPECT_EQ(theApp.Settings().volumeLevel, 30u);
    EXPECT_EQ(theApp.Settings().mute, 1u);
    // Levels run from 0 to 100 and the session's from 0 to 1, so 30 becomes 0.30. The settings in
    // memory follow at once, without a reload.
    EXPECT_FLOAT_EQ(session->Volume()->volume.load(), 0.30f);
    EXPECT_TRUE(session->Volume()->mute.load());
    // The registry now differs from memory in all three values, so each check below shows which of
    // the two a value was taken from.
    WriteSetting(L"MDEVolumeLevel", 70);
    WriteSetting(L"MDEMute", 0);
    WriteSetting(L"MDEPages", 3);
    // Opening keeps the live volume and mute and takes every other setting from the registry.
    media = Ready();
    EXPECT_EQ(theApp.Settings().volumeLevel, 30u);
    EXPECT_EQ(theApp.Settings().mute, 1u);
    EXPECT_EQ(theApp.Settings().pages, 3u);
    // The new media window starts with them: muted, at 30.
    EXPECT_EQ(media->m_volume, 30);
    EXPECT_EQ(media->m_mute, 1);
    EXPECT_EQ(View().Panel().VolumeSlider().GetPos(), 30);
    EXPECT_TRUE(session->Volume()->mute.load());
    // The ANSI open does the same.
    std::string ansi(clip.begin(), clip.end());
    NextSession();
    EXPECT_EQ(View().Send(kViewOpenAnsi, 0, reinterpret_cast<LPARAM>(ansi.c_str())), 0);
    EXPECT_EQ(theApp.Settings().volumeLevel, 30u);
    // Reloading the settings takes them from the registry, volume and mute included. (Closing the
    // media window above stored 30 and 1 in memory, not in the registry.)
    EXPECT_EQ(View().Send(kViewReloadSettings), 1);
    EXPECT_EQ(theApp.Settings().volumeLevel, 70u);
    EXPECT_EQ(theApp.Settings().mute, 0u);
    // SetUp does not write this value, so the 3 would otherwise stay in the registry for the tests
    // that follow.
    WriteSetting(L"MDEPages", 10);
}

TEST_F(ViewTest, ViewerSettingsAreWrittenWhenTheMediaWindowGoes)
{
    struct Case {
        uint32_t viewerMode;
        DWORD showFeatureInPreview;
        DWORD storedZoom;
        int zoomAfterOpen;   // read only with the full feature set
        int64_t zoomWritten; // written only with it
    };
    // Viewer mode or ShowFeatureInPreview, either one, gives the full feature set. In the first
    // row the stored 3 is read, changed to 2 and written. In the last row neither is on: the
    // window starts at 4, and the stored 3 survives although the mode was set to 2.
    const Case cases[] = {
        {1, 0, 3, 3, 2},
        {0, 1, 1, 1, 2},
        {0, 0, 3, 4, 3},
    };
    for (const Case& c : cases) {
        WriteSetting(L"ZoomMode", c.storedZoom, L"Viewer");
        WriteSetting(L"ShowFeatureInPreview", c.showFeatureInPreview, L"Viewer");
        DeleteSetting(L"Loop", L"Viewer");
        DeleteSetting(L"ExportFN", L"Viewer");
        // Sent before the open, because it decides whether the new media window reads the stored
        // zoom mode at all.
        View().Send(kViewSetViewerMode, 0, c.viewerMode);
        CMMFViewer* media = Ready();
        EXPECT_EQ(media->ZoomMode(), c.zoomAfterOpen);
        EXPECT_EQ(media->m_loop, 0);
        EXPECT_EQ(media->ExportName(), L"Untitled");
        View().Send(kViewSetZoomMode, 0, 2);
        ::SendMessageW(media->m_hWnd, WM_COMMAND, kMenuLoop, 0);
        EXPECT_EQ(media->m_loop, 1);
        EXPECT_EQ(View().Send(kViewOpenWide, 0, 0), -1);  // the media window goes
        EXPECT_EQ(ReadSetting(L"ZoomMode", L"Viewer"), c.zoomWritten);
        // Loop is written in all three cases; unlike the zoom mode it does not depend on the
        // feature set.
        EXPECT_EQ(ReadSetting(L"Loop", L"Viewer"), 1);
        EXPECT_EQ(ReadSetting(L"ShowFeatureInPreview", L"Viewer"), c.showFeatureInPreview);
        wchar_t name[64] = {};
        // RegGetValueW takes and returns the size in bytes, here 128 for 64 characters.
        DWORD size = sizeof(name);
        std::wstring key = std::wstring(theApp.SettingsKey().GetString()) + L"\\Viewer";
        ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ExportFN", RRF_RT_REG_SZ, nullptr, name, &size),
                  ERROR_SUCCESS);
        // The value was deleted before the open, so the default name itself is written back when
        // the window goes.
        EXPECT_STREQ(name, L"Untitled");
    }
}

TEST_F(ViewTest, ExportNameIsReadAndWrittenBackUnchangedAndLoopIsRead)
{
    std::wstring key = std::wstring(theApp.SettingsKey().GetString()) + L"\\Viewer";
    // An array, not a pointer, so that sizeof gives the stored size with the terminator: eight
    // characters, 16 bytes.
    const wchar_t stored[] = L"Holiday";
    ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"ExportFN", REG_SZ, stored, sizeof(stored));
    WriteSetting(L"Loop", 1, L"Viewer");
    CMMFViewer* media = Ready();
    EXPECT_EQ(media->ExportName(), L"Holiday");
    EXPECT_EQ(media->m_loop, 1);
    View().Send(kViewOpenWide, 0, 0);
    wchar_t name[64] = {};
    DWORD size = sizeof(name);
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"ExportFN", RRF_RT_REG_SZ, nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Holiday");
}

// ---------------------------------------------------------------------------------------------
// Play control and the position timer

TEST_F(ViewTest, SecondStartChangesNothingAndStopAlwaysStops)
{
    CMMFViewer* media = Ready();
    media->StartPlay();
    media->StartPlay();
    // StartPlay does nothing while playing, and PausePlay nothing while paused. StopPlay has no
    // such check and reaches the session both times, which is why two stops are expected below.
    EXPECT_EQ(session->CallCount("Start"), 1);
    media->PausePlay();
    media->PausePlay();
    EXPECT_EQ(session->CallCount("Pause"), 1);
    // An id of 0 means no timer is running: pausing ends the position updates too.
    EXPECT_EQ(media->PositionTimerId(), 0u);
    media->StopPlay();
    media->StopPlay();
    EXPECT_EQ(session->CallCount("Stop"), 2);
    EXPECT_EQ(media->PlayStateValue(), kStopped);
}

TEST_F(ViewTest, PositionTimerShowsTheClockAndStopsAtTheEnd)
{
    CMMFViewer* media = Ready();
    // Goes through the panel and not StartPlay, so that the panel's buttons change as well and can
    // be checked at the end.
    View().Panel().OnPlay();
    ASSERT_EQ(media->PlayStateValue(), kPlaying);
    // The session clock counts units of 100 ns, 10000 to the millisecond: 65000000 is 6500 ms on
    // the slider. The text cuts the half second and shows 0:06.
    session->Clock()->time = 65000000;  // 6.5 s
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    EXPECT_EQ(View().Panel().TimeText().GetWindowText(), L"0:06 / 0:10");
    EXPECT_DOUBLE_EQ(View().Panel().PositionSlider().GetPos(), 6500.0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    // At the duration: ended, and without looping the panel stops.
    session->Clock()->time = media->Duration100ns();
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    EXPECT_EQ(media->PlayStateValue(), kStopped);
    EXPECT_EQ(session->CallCount("Stop"), 1);
    EXPECT_TRUE(Visible(View().Panel().PlayButton()));
    EXPECT_EQ(View().Panel().TimeText().GetWindowText(), L"0:00 / 0:10");
    // The next Play starts at the selection start.
    View().Panel().OnPlay();
    // Play has to clear the ended flag, or the next timer tick would take the media for finished
    // again.
    EXPECT_EQ(media->m_ended, 0);
    EXPECT_EQ(LastStart().startType, VT_I8);
    EXPECT_EQ(LastStart().startAt, 0);
}

TEST_F(ViewTest, EndWithLoopRestartsPlaybackOnce)
{
    View().Send(kViewSetViewerMode, 0, 1);
    WriteSetting(L"Loop", 1, L"Viewer");
    CMMFViewer* media = Ready();
    ASSERT_EQ(media->m_loop, 1);
    View().Panel().OnPlay();
    // The test runs the position timer itself: a real tick while it waits would already loop.
    ::KillTimer(media->m_hWnd, kPositionTimer);
    session->Raise(MESessionEnded);
    // The raised event reaches the media window through the message pump. Ticking before the flag
    // is set would not yet find an end.
    ASSERT_TRUE(PumpUntil([&] { return media->m_ended == 1; }));
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    EXPECT_EQ(media->m_ended, 0);
    EXPECT_EQ(session->CallCount("Stop"), 2);  // StopPlay, then Play's stop at the end
    EXPECT_EQ(session->CallCount("Start"), 2);
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    // The restart cleared the ended flag, so the following tick has no reason to start again.
    EXPECT_EQ(session->CallCount("Start"), 2);
}

TEST_F(ViewTest, PositionTimerWaitsWhileASeekIsPending)
{
    CMMFViewer* media = Ready();
    View().Panel().OnPlay();
    // Lets the events of the first start come through before they are held back. From here on, a
    // pending state can only belong to what the test does next.
    ASSERT_TRUE(PumpUntil([&] { return media->StartPending() == 0 && session->Delivered() > 0; }));
    session->Hold(true);
    media->SetInactive();
    session->Clock()->time = 30000000;
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    // The clock stands at 30000000, which is 3 s, but the tick must not show it while a start is
    // pending. Otherwise the display would jump away from where the user is seeking.
    EXPECT_NE(View().Panel().TimeText().GetWindowText(), L"0:03 / 0:10");
    media->Seek(3000.0, 1, 0);
    session->Hold(false);
    ASSERT_TRUE(PumpUntil([&] { return media->StartPending() == 0; }));
    ::SendMessageW(media->m_hWnd, WM_TIMER, kPositionTimer, 0);
    EXPECT_EQ(View().Panel().TimeText().GetWindowText(), L"0:03 / 0:10");
}

// A media window whose playback the test scripts, for what the base window does by itself.
class CScriptedViewer : public CBaseWnd {
public:
    int32_t Close() override { return 0; }
    // Only creates the window; the path is ignored, so no player or session is involved.
    int32_t Open(CMainViewer* owner, const wchar_t*) override { return CreateMediaWindow(owner) ? 0 : -1; }
    // Clearing the flag is part of what the base window's timer relies on. Without it every tick
    // after an end would loop again, whatever the base window did.
    void Play() override
    {
        ++plays;
        m_ended = 0;
    }
    void Pause() override { ++pauses; }
    void GetCurrentImage(CDIBPtr&) override {}
    // Only counts. The ended flag and the position stay as the test set them, so any change seen
    // after a tick comes from the base window or from Play.
    int64_t Stop() override
    {
        ++stops;
        return 0;
    }
    void SetVolume(int level) override { m_volume = level; }
    void ToggleMute() override { m_mute = !m_mute; }
    void Seek(double, int, int) override {}
    void SetVideoRect(const RECT& rect) override { videoRect = rect; }
    double GetPosition() override { return position; }
    int64_t ResetSelection() override { return 0; }
    int plays = 0, pauses = 0, stops = 0;
    double position = 0.0;
    RECT videoRect = {};
};

TEST_F(ViewTest, MediaWithoutADurationDoNotRestartOnEveryTick)
{
    WriteSetting(L"ShowFeatureInPreview", 1, L"Viewer");
    WriteSetting(L"Loop", 1, L"Viewer");
    CScriptedViewer media;
    ASSERT_EQ(media.Open(View().viewer, L""), 0);
    // The setting written above gives the feature set without viewer mode.
    ASSERT_TRUE(media.ShowFeatures());
    ASSERT_EQ(media.m_loop, 1);
    // With a duration of 0 the position of 1200 is past the end at every tick. The timer must
    // therefore ignore a duration of zero, or it would stop and start playback five times here.
    media.m_duration = 0.0;
    media.position = 1200.0;
    media.OnMediaReady();
    media.StartPlay();
    for (int tick = 0; tick < 5; ++tick)
        ::SendMessageW(media.m_hWnd, WM_TIMER, kPositionTimer, 0);
    EXPECT_EQ(media.stops, 0);
    EXPECT_EQ(media.plays, 1);
    // The session's end still loops, once.
    media.m_ended = 1;
    ::SendMessageW(media.m_hWnd, WM_TIMER, kPositionTimer, 0);
    ::SendMessageW(media.m_hWnd, WM_TIMER, kPositionTimer, 0);
    // Two ticks, one loop: the first tick stops and plays, and Play clears the flag before the
    // second.
    EXPECT_EQ(media.stops, 1);
    EXPECT_EQ(media.plays, 2);
    // With a duration, reaching it loops.
    media.m_duration = 1000.0;
    ::SendMessageW(media.m_hWnd, WM_TIMER, kPositionTimer, 0);
    // Now 1200 lies beyond a real duration of 1000, so a single tick adds one stop and one play
    // even though the ended flag is not set.
    EXPECT_EQ(media.stops, 2);
    EXPECT_EQ(media.plays, 3);
    // Destroyed while the object is still complete. Left to the CWnd destructor, the window would
    // go when the overrides of this class no longer apply.
    media.DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(ViewTest, LayoutCentresTheVideoAndPutsThePanelOverTheBottomStrip)
{
    struct Case {
        int zoom;
        SIZE native;
        CRect video;
    };
    // The media window's client area is the host's: 640 x 480.
    const Case cases[] = {
        {4, {320, 240}, CRect(0, 0, 640, 480)},
        {2, {320, 240}, CRect(160, 120, 480, 360)},
        {1, {320, 240}, CRect(240, 180, 400, 300)},
        {3, {320, 240}, CRect(0, 0, 640, 480)},
        {4, {320, 120}, CRect(0, 120, 640, 360)},
    };
    // Modes 1, 2 and 3 show half, native and double size, and 4 fits the window keeping the shape.
    // Half of 320 x 240 is 160 x 120, centred at (640 - 160) / 2 = 240 and (480 - 120) / 2 = 180.
    // Fitting 320 x 120 doubles it to 640 x 240, leaving 120 above and below.
    for (const Case& c : cases) {
        CMMFViewer* media = Ready(FakeMediaSession::Options(), c.native);
        View().Send(kViewSetZoomMode, 0, c.zoom);
        EXPECT_TRUE(EqualRect(&media->VideoRect(), &c.video)) << "zoom " << c.zoom;
        // GetWindowRect gives screen coordinates. They are mapped back as two points, because
        // VideoRect is relative to the media window.
        CRect area = media->VideoArea().GetWindowRect();
        ::MapWindowPoints(nullptr, media->m_hWnd, reinterpret_cast<POINT*>(&area), 2);
        EXPECT_TRUE(EqualRect(&area, &c.video));
        // The renderer draws into the video area and not the media window, so its rectangle starts
        // at that area's own corner and ends at its width and height.
        RECT destination = session->Display()->lastDestination;
        EXPECT_EQ(destination.right, c.video.Width());
        EXPECT_EQ(destination.bottom, c.video.Height());
        const int strip = CDpiScale::ScaleY(40);
        CRect panel = View().Panel().GetWindowRect();
        POINT origin = {0, 0};
        ::ClientToScreen(media->m_hWnd, &origin);
        EXPECT_EQ(panel.left, origin.x);
        // The panel is placed in screen coordinates at the bottom of the 480 pixel client area.
        // The fitted video still has its full height, so the two overlap.
        EXPECT_EQ(panel.top, origin.y + 480 - strip);
        EXPECT_EQ(panel.Width(), 640);
        EXPECT_EQ(panel.Height(), strip);
        EXPECT_EQ(View().Panel().Alpha(), 0);
    }
}

TEST_F(ViewTest, AudioOnlyMediaShowTheFileIconInA32PixelSquareAndGreyTheZoomItems)
{
    View().Send(kViewSetViewerMode, 0, 1);
    FakeMediaSession::Options options;
    options.video = false;
    CMMFViewer* media = Ready(options, SIZE{0, 0});
    media->Layout();
    // The icon square is centred like a video: (640 - 32) / 2 = 304 across and (480 - 32) / 2 =
    // 224 down.
    const CRect centred(304, 224, 336, 256);
    EXPECT_TRUE(EqualRect(&media->VideoRect(), &centred));
    // The loop counts from the first zoom command to the last, so it needs their ids to be
    // consecutive.
    for (UINT command = kMenuZoom50; command <= kMenuZoomFit; ++command)
        EXPECT_TRUE(::GetMenuState(media->ContextMenu(), command, MF_BYCOMMAND) & MF_GRAYED) << command;
    // Without video the Extract button is disabled once playback starts from the timer.
    View().Panel().StartFromTimer(1);
    EXPECT_FALSE(View().Panel().ExtractButton().IsWindowEnabled());
    // The icon is what the video area shows: a print of the area draws it.
    Capture area = PrintClient(media->VideoArea().m_hWnd, RGB(0, 0, 0));
    ASSERT_EQ(area.width, 32);
    ASSERT_EQ(area.height, 32);
    // The icon depends on the system, so only the number of pixels that differ from the black
    // canvas is checked: more than 50 of the 1024.
    int lit = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            lit += area.Pixel(x, y) != RGB(0, 0, 0) ? 1 : 0;
    EXPECT_GT(lit, 50);
}

TEST_F(ViewTest, APrintOfTheVideoAreaShowsTheCurrentImageOverTheWholeArea)
{
    // A 4 x 3 picture, top row first, each pixel its own colour.
    const COLORREF frame[3][4] = {
        {RGB(250, 0, 0), RGB(0, 250, 0), RGB(0, 0, 250), RGB(250, 250, 0)},
        {RGB(0, 250, 250), RGB(250, 0, 250), RGB(120, 60, 30), RGB(30, 60, 120)},
        {RGB(255, 255, 255), RGB(1, 1, 1), RGB(200, 100, 0), RGB(0, 100, 200)},
    };
    struct Case {
        int zoom;
        SIZE native;
        SIZE area;     // the video area the zoom gives in the 640 x 480 media window
        bool topDown;  // the renderer's rows from the top (a negative height)
        WORD bitCount;
    };
    const Case cases[] = {
        {4, {320, 240}, {640, 480}, true, 32},  // stretched 160 times
        {1, {320, 240}, {160, 120}, false, 32},
        {1, {320, 240}, {160, 120}, true, 24},
        {1, {8, 6}, {4, 3}, false, 24},         // pixel for pixel
    };
    // A colour that does not occur in the frame, so a pixel left unpainted is counted as wrong.
    constexpr COLORREF kCanvas = RGB(7, 8, 9);
    for (const Case& c : cases) {
        CMMFViewer* media = Ready(FakeMediaSession::Options(), c.native);
        View().Send(kViewSetZoomMode, 0, c.zoom);
        const int bytesPerPixel = c.bitCount / 8;
        // Bitmap rows are padded to a multiple of four bytes. Four pixels give 16 bytes at 32 bits
        // and 12 at 24 bits.
        const int stride = (4 * bytesPerPixel + 3) & ~3;
        std::vector<uint8_t> bytes(static_cast<size_t>(stride) * 3, 0);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 4; ++x) {
                // A positive height means the bottom row is stored first, so row 0 of the buffer
                // then takes row 2 of the picture. Filling it the same way in both cases would
                // turn one of them upside down.
                const COLORREF colour = frame[c.topDown ? row : 2 - row][x];
                uint8_t* pixel = &bytes[static_cast<size_t>(row) * stride + x * bytesPerPixel];
                // Bitmap pixels are stored as blue, green, red. At 32 bits the fourth byte stays
                // 0.
                pixel[0] = GetBValue(colour);
                pixel[1] = GetGValue(colour);
                pixel[2] = GetRValue(colour);
            }
        BITMAPINFOHEADER header = {sizeof(header), 4, c.topDown ? -3 : 3, 1, c.bitCount};
        session->Display()->SetImage(header, bytes);
        Capture picture = PrintClient(media->VideoArea().m_hWnd, kCanvas);
        ASSERT_EQ(picture.width, c.area.cx) << "zoom " << c.zoom;
        ASSERT_EQ(picture.height, c.area.cy);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                wrong += picture.Pixel(x, y) != frame[y * 3 / picture.height][x * 4 / picture.width] ? 1 : 0;
        EXPECT_EQ(wrong, 0) << "zoom " << c.zoom << ", " << c.bitCount << " bits, top-down " << c.topDown;

        // Without a current image nothing is drawn over the canvas.
        session->Display()->SetImage(header, {}, E_FAIL);
        Capture empty = PrintClient(media->VideoArea().m_hWnd, kCanvas);
        // One single colour, and that the canvas, rules out both a leftover of the previous image
        // and a fill of the area.
        EXPECT_EQ(empty.DistinctColours(), 1u);
        EXPECT_EQ(empty.Pixel(0, 0), kCanvas);
    }
}

// ---------------------------------------------------------------------------------------------
// Menus

TEST_F(ViewTest, MenuLoopPausesAndResumesAndTheCommandsSetLoopAndZoom)
{
    View().Send(kViewSetViewerMode, 0, 1);
    CMMFViewer* media = Ready();
    HMENU menu = media->ContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(::GetMenuState(menu, kMenuZoomFit, MF_BYCOMMAND) & MF_CHECKED);
    media->StartPlay();
    ::SendMessageW(media->m_hWnd, WM_ENTERMENULOOP, TRUE, 0);
    // Opening a menu pauses playback, and closing it resumes only what the menu itself paused. The
    // second round below starts from a pause and must end in one.
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    ::SendMessageW(media->m_hWnd, WM_EXITMENULOOP, TRUE, 0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    // Not playing: the menu changes nothing.
    media->PausePlay();
    ::SendMessageW(media->m_hWnd, WM_ENTERMENULOOP, TRUE, 0);
    ::SendMessageW(media->m_hWnd, WM_EXITMENULOOP, TRUE, 0);
    EXPECT_EQ(media->PlayStateValue(), kPaused);

    ::SendMessageW(media->m_hWnd, WM_COMMAND, kMenuLoop, 0);
    EXPECT_EQ(media->m_loop, 1);
    EXPECT_TRUE(::GetMenuState(menu, kMenuLoop, MF_BYCOMMAND) & MF_CHECKED);
    // The loop state shows in three places: the media window, the menu's check mark and the
    // panel's button. Whichever side changes it, the others have to follow; here the menu does,
    // and next the panel.
    EXPECT_EQ(View().Panel().LoopButton().SendMessage(BM_GETCHECK), BST_CHECKED);
    View().Panel().OnLoop();
    EXPECT_EQ(media->m_loop, 0);
    EXPECT_FALSE(::GetMenuState(menu, kMenuLoop, MF_BYCOMMAND) & MF_CHECKED);

    // Listed in the order of the zoom modes, so mode 1 belongs to index 0. After each command
    // exactly one of the four items may be checked.
    const UINT commands[] = {kMenuZoom50, kMenuZoom100, kMenuZoom200, kMenuZoomFit};
    for (int mode = 1; mode <= 4; ++mode) {
        ::SendMessageW(media->m_hWnd, WM_COMMAND, commands[mode - 1], 0);
        EXPECT_EQ(media->ZoomMode(), mode);
        for (int other = 1; other <= 4; ++other)
            EXPECT_EQ((::GetMenuState(menu, commands[other - 1], MF_BYCOMMAND) & MF_CHECKED) != 0, other == mode);
    }
}

// ---------------------------------------------------------------------------------------------
// The panel's commands

TEST_F(ViewTest, PanelButtonsDriveThePlayerAndSwapPlayAndPause)
{
    CMMFViewer* media = Ready();
    CPlayPanel& panel = View().Panel();
    ::SendMessageW(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(kPanelPlay, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panel.PlayButton().m_hWnd));
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    EXPECT_TRUE(Visible(panel.PauseButton()));
    EXPECT_FALSE(Visible(panel.PlayButton()));
    ::SendMessageW(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(kPanelPause, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panel.PauseButton().m_hWnd));
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    EXPECT_TRUE(Visible(panel.PlayButton()));
    EXPECT_FALSE(Visible(panel.PauseButton()));
    ::SendMessageW(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(kPanelMute, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panel.MuteButton().m_hWnd));
    EXPECT_EQ(media->m_mute, 1);
    EXPECT_EQ(panel.MuteButton().SendMessage(BM_GETCHECK), BST_CHECKED);
    EXPECT_TRUE(session->Volume()->mute.load());
    ::SendMessageW(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(kPanelStop, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panel.StopButton().m_hWnd));
    EXPECT_EQ(media->PlayStateValue(), kStopped);
    EXPECT_FALSE(Visible(panel.StopButton()));  // Stop stays hidden
    // The volume slider: a scroll message sets the volume from the slider's position.
    panel.VolumeSlider().SetPos(80);
    ::SendMessageW(panel.m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 80),
                   reinterpret_cast<LPARAM>(panel.VolumeSlider().m_hWnd));
    EXPECT_EQ(media->m_volume, 80);
    EXPECT_EQ(theApp.Settings().volumeLevel, 80u);
    EXPECT_FLOAT_EQ(session->Volume()->volume.load(), 0.80f);
}

// Asks the panel for a tip the way the tooltip control does, with the control's handle as the id.
// An unanswered request or one without text gives an empty string; the raw result is available
// through answer. The text is copied at once, since lpszText points to memory this function does
// not own.
CStringW TipText(CPlayPanel& panel, HWND control, UINT flags = TTF_IDISHWND, LRESULT* answer = nullptr)
{
    NMTTDISPINFOW info = {};
    info.hdr.hwndFrom = panel.Tooltip().m_hWnd;
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(control);
    info.hdr.code = TTN_GETDISPINFOW;
    info.uFlags = flags;
    LRESULT result = ::SendMessageW(panel.m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    if (answer != nullptr)
        *answer = result;
    return result != 0 && info.lpszText != nullptr ? CStringW(info.lpszText) : CStringW();
}

TEST_F(ViewTest, TooltipTextsFollowTheState)
{
    CMMFViewer* media = Ready();
    CPlayPanel& panel = View().Panel();
    EXPECT_EQ(TipText(panel, panel.PositionSlider().m_hWnd), L"Seek");
    EXPECT_EQ(TipText(panel, panel.VolumeSlider().m_hWnd), L"Volume Level: 50%");
    EXPECT_EQ(TipText(panel, panel.MuteButton().m_hWnd), L"Volume Mute: Off");
    EXPECT_EQ(TipText(panel, panel.LoopButton().m_hWnd), L"Loop: Off");
    panel.OnMute();
    EXPECT_EQ(TipText(panel, panel.MuteButton().m_hWnd), L"Volume Mute: On");
    // Set by hand on the open window. The text must change straight away, so it is made when asked
    // for and not stored when the media become ready.
    media->m_canSeek = 0;
    EXPECT_EQ(TipText(panel, panel.PositionSlider().m_hWnd), L"The media file is unable to seek.");
    // Starts at 5 so that the 0 must come from the panel. The Play button has no tip, and without
    // TTF_IDISHWND the id is not taken for a window handle.
    LRESULT answer = 5;
    TipText(panel, panel.PlayButton().m_hWnd, TTF_IDISHWND, &answer);
    EXPECT_EQ(answer, 0);
    TipText(panel, panel.MuteButton().m_hWnd, 0, &answer);
    EXPECT_EQ(answer, 0);
}

TEST_F(ViewTest, ReleasingThePositionThumbAtTheEndSeeksWithTheEndedFlag)
{
    CMMFViewer* media = Ready();
    CPlayPanel& panel = View().Panel();
    const UINT changed = RangeSliderChangedMessage();
    panel.PositionSlider().SetPos(panel.PositionSlider().GetMax());
    ::SendMessageW(panel.m_hWnd, changed, RANGE_POSITION_CHANGED, 0);
    // Moving the thumb already counts as a pending start, before any seek is sent. This keeps the
    // position timer from pulling the thumb back during the drag.
    EXPECT_EQ(media->StartPending(), 1);
    ::SendMessageW(panel.m_hWnd, changed, RANGE_POSITION_DRAG_ENDED, 0);
    EXPECT_EQ(media->m_ended, 1);
    EXPECT_EQ(LastStart().startType, VT_I8);
    // The seek position passes through whole milliseconds, so the part below one is lost:
    // 100123456 would become 100120000.
    EXPECT_EQ(LastStart().startAt, media->Duration100ns() / 10000 * 10000);
    ASSERT_TRUE(PumpUntil([&] { return media->StartPending() == 0; }));
    // The next Play starts at the selection start.
    panel.OnPlay();
    EXPECT_EQ(media->m_ended, 0);
    EXPECT_EQ(LastStart().startType, VT_EMPTY);  // the seek paused the stopped player: it resumes at 0
    EXPECT_EQ(media->Position100ns(), 0);
    // A release before the end seeks without the flag.
    panel.PositionSlider().SetPos(2500.0);
    ::SendMessageW(panel.m_hWnd, changed, RANGE_POSITION_DRAG_ENDED, 0);
    EXPECT_EQ(media->m_ended, 0);
    // 2500 ms times 10000 gives 25000000 units, and the clock text cuts 2.5 s to 0:02.
    EXPECT_EQ(LastStart().startAt, 25000000);
    EXPECT_EQ(panel.TimeText().GetWindowText(), L"0:02 / 0:10");
}

TEST_F(ViewTest, APositionDragOnMediaThatCannotSeekSnapsBack)
{
    FakeMediaSession::Options options;
    // MFSESSIONCAP_SEEK is left out, which is what makes m_canSeek 0 once the media are ready.
    options.capabilities = MFSESSIONCAP_START | MFSESSIONCAP_PAUSE;
    CMMFViewer* media = Ready(options);
    ASSERT_EQ(media->m_canSeek, 0);
    CPlayPanel& panel = View().Panel();
    const UINT changed = RangeSliderChangedMessage();
    media->m_position = 1000.0;
    panel.PositionSlider().SetPos(6000.0);
    ::SendMessageW(panel.m_hWnd, changed, RANGE_POSITION_CHANGED, 0);
    // The thumb returns to the player's own position, not to the start.
    EXPECT_DOUBLE_EQ(panel.PositionSlider().GetPos(), 1000.0);
    // Nothing waits for a seek that never comes: the position timer keeps going.
    EXPECT_EQ(media->StartPending(), 0);
    panel.PositionSlider().SetPos(6000.0);
    const int starts = session->CallCount("Start");
    ::SendMessageW(panel.m_hWnd, changed, RANGE_POSITION_DRAG_ENDED, 0);
    EXPECT_DOUBLE_EQ(panel.PositionSlider().GetPos(), 1000.0);
    // A seek is a Start with a position, so an unchanged count proves that none was sent.
    EXPECT_EQ(session->CallCount("Start"), starts);
}

TEST_F(ViewTest, SelectionDragPausesPlaybackAndItsEndResumesIt)
{
    CMMFViewer* media = Ready();
    CPlayPanel& panel = View().Panel();
    const UINT changed = RangeSliderChangedMessage();
    panel.OnPlay();
    ::SendMessageW(panel.m_hWnd, changed, RANGE_SELECTION_START_CHANGED, 0);
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    ::SendMessageW(panel.m_hWnd, changed, RANGE_SELECTION_END_CHANGED, 0);
    // The second drag message finds playback already paused. It must not pause again, nor forget
    // that playback is to resume when the drag ends.
    EXPECT_EQ(session->CallCount("Pause"), 1);
    ::SendMessageW(panel.m_hWnd, changed, RANGE_SELECTION_DRAG_ENDED, 0);
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    // The slider's selection was never moved, so the end taken over from it is still the full
    // duration.
    EXPECT_EQ(media->SelectionEnd(), media->Duration100ns());
    // A drag end without a selection drag before it resumes nothing.
    media->PausePlay();
    ::SendMessageW(panel.m_hWnd, changed, RANGE_SELECTION_DRAG_ENDED, 0);
    EXPECT_EQ(media->PlayStateValue(), kPaused);
}

// Cancels every dialog that opens on this thread while it lives: the frame export's save dialog
// answers "Cancel" as soon as it is shown.
class CancelDialogs {
public:
    // The hook covers this thread only. Its handle is static, as the hook procedure gets no object
    // to work with, so only one instance may exist at a time.
    CancelDialogs() { s_hook = ::SetWindowsHookExW(WH_CBT, &Hook, nullptr, ::GetCurrentThreadId()); }
    ~CancelDialogs() { ::UnhookWindowsHookEx(s_hook); }
    static int Cancelled() { return s_cancelled; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // Sent just before a window is activated, with its handle in wParam.
        if (code == HCBT_ACTIVATE) {
            HWND window = reinterpret_cast<HWND>(wParam);
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            // The window class Windows uses for dialogs. The Cancel is posted, not sent, so that
            // it is handled in the dialog's own message loop once the dialog has finished opening.
            if (std::wcscmp(name, L"#32770") == 0) {
                ++s_cancelled;
                ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
        }
        // The next hook's answer is passed on, because a nonzero result here would prevent the
        // activation.
        return ::CallNextHookEx(s_hook, code, wParam, lParam);
    }
    static inline HHOOK s_hook = nullptr;
    static inline int s_cancelled = 0;
};

TEST_F(ViewTest, ExtractWhilePlayingPausesAndResumesAndWhilePausedStaysPaused)
{
    // Has to exist before the first Extract: the save dialog is modal, and the test would hang in
    // it with nobody to press Cancel.
    CancelDialogs cancel;
    CMMFViewer* media = Ready();
    CPlayPanel& panel = View().Panel();
    // Two by two pixels at 32 bits make the 16 bytes below. Extract needs a current image to get
    // as far as the save dialog.
    BITMAPINFOHEADER header = {sizeof(header), 2, 2, 1, 32};
    session->Display()->SetImage(header, std::vector<uint8_t>(16, 0x80));
    panel.OnPlay();
    ::SendMessageW(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(kPanelExtract, BN_CLICKED),
                   reinterpret_cast<LPARAM>(panel.ExtractButton().m_hWnd));
    // SendMessageW returns only after the dialog has been cancelled, so playback must already have
    // resumed here. VT_EMPTY below shows that it went on from where it paused.
    EXPECT_EQ(media->PlayStateValue(), kPlaying);
    EXPECT_EQ(session->CallCount("Pause"), 1);
    EXPECT_EQ(LastStart().startType, VT_EMPTY);
    EXPECT_FALSE(panel.IsExtracting());
    panel.OnPause();
    const int starts = session->CallCount("Start");
    panel.OnExtractFrames();
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    EXPECT_EQ(session->CallCount("Start"), starts);
    // At least, not exactly, two: a dialog that is activated more than once is counted each time.
    EXPECT_GE(CancelDialogs::Cancelled(), 2) << "each Extract with a frame opens the save dialog";
}

// ---------------------------------------------------------------------------------------------
// Teardown

TEST_F(ViewTest, DestroyingTheHostWhileEventsArriveTearsEverythingDown)
{
    const long players = CMSPlayer::LiveInstancesForTesting();
    CMMFViewer* media = Ready();
    ASSERT_NE(media, nullptr);
    // The test pumps no messages between raising these 200 events and destroying the host, so the
    // windows go while notifications may still be on their way.
    for (int i = 0; i < 200; ++i)
        session->Raise(i % 2 ? MESessionStarted : MESessionEnded);
    harness.reset();
    // The fixture's own reference keeps the fake alive after the player is gone, so its calls can
    // still be read.
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::LiveInstancesForTesting() == players; }));
}

TEST_F(ViewTest, ClosingAViewWhoseSessionNeverReportsClosedShutsItDownOnce)
{
    FakeMediaSession::Options options;
    options.closeReportsBack = false;
    Ready(options);
    // Shortened before the window closes, since the close waits this long for a report that never
    // comes. TearDown restores the standard value.
    CMSPlayer::SetCloseTimeoutForTesting(100);
    EXPECT_EQ(View().Send(kViewOpenWide, 0, 0), -1);
    EXPECT_EQ(session->CallCount("Close"), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
}

}  // namespace
