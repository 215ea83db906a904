// The player on the real Media Session, source resolver, topology, audio renderer (into the bench's
// PulseAudio null sink) and video renderer, as far as Wine 8 carries them:
//  - sound: started, paused, stopped, sought, started again, ended, stopped, closed, in that order,
//    with the volume and mute set on the real audio renderer;
//  - uncompressed YUY2 video (the only video Wine 8's renderer takes): its native size, and the
//    current image after a pause compared with ffmpeg's own decode of the clip;
//  - H.264, which Wine 8 cannot build a topology for: the failure is reported and closing does not
//    wait for a closed event that cannot come;
//  - the view with its panel playing a clip, saved as a picture.
// What Wine 8 does not do (and these tests therefore leave out): start again after a pause of
// video (the session never reports started and waits there for good), and seek while playing (it
// plays on from where it was without a new started event).
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/DIB.h"
#include "plugin/TrelmoApp.h"
#include "plugin/support/TestMedia.h"
#include "support/FakeMediaSession.h"
#include "support/PlayerTestSupport.h"
#include "support/WindowTestSupport.h"
#include "viewer/MMFViewer.h"
#include "viewer/MSPlayer.h"
#include "viewer/MainViewer.h"

using Microsoft::WRL::ComPtr;

namespace {

const char* EventName(MediaEventType type)
{
    switch (type) {
    case MESessionTopologySet: return "TopologySet";
    case MESessionStarted: return "Started";
    case MESessionPaused: return "Paused";
    case MESessionStopped: return "Stopped";
    case MESessionClosed: return "Closed";
    case MESessionEnded: return "Ended";
    case MESessionCapabilitiesChanged: return "CapabilitiesChanged";
    case MESessionTopologyStatus: return "TopologyStatus";
    case MESessionNotifyPresentationTime: return "NotifyPresentationTime";
    case MEEndOfPresentation: return "EndOfPresentation";
    case MEError: return "Error";
    default: return "other";
    }
}

// The events that say what the session did, in order (the others carry no state change).
std::vector<MediaEventType> StateEvents(CRecordingHandler& handler)
{
    std::vector<MediaEventType> out;
    for (MediaEventType type : handler.Types())
        if (type == MESessionStarted || type == MESessionPaused || type == MESessionStopped ||
            type == MESessionEnded || type == MESessionClosed)
            out.push_back(type);
    return out;
}

class RealSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        FakeMediaSession::Uninstall();
        window = ::CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                                   nullptr, nullptr);
        player = CMSPlayer::Create(&handler);
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        if (player != nullptr) {
            player->Shutdown();
            player->DetachEventHandler();
            player->Release();
        }
        std::printf("events:");
        for (MediaEventType type : handler.Types())
            std::printf(" %s", EventName(type));
        std::printf("\n");
        if (window != nullptr)
            ::DestroyWindow(window);
    }
    // Opens a clip and waits for the topology to be ready.
    void OpenReady(const wchar_t* name)
    {
        std::wstring clip = ClipPath(name);
        ASSERT_FALSE(clip.empty()) << "generated media missing";
        ASSERT_EQ(player->OpenURL(window, clip.c_str()), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return player->Capabilities() != 0; }))
            << "the topology never became ready (for sound the bench's PulseAudio server must be running)";
    }
    // Runs a command and waits for the session to report the event it leads to; answers whether it
    // came.
    bool Expect(HRESULT result, MediaEventType type, int count)
    {
        EXPECT_EQ(result, S_OK);
        const bool reported = PumpUntil([&] { return handler.Count(type) >= count; });
        EXPECT_TRUE(reported) << "no " << EventName(type) << " event number " << count;
        return reported;
    }

    HWND window = nullptr;
    CRecordingHandler handler;
    CMSPlayer* player = nullptr;
};

TEST_F(RealSessionTest, SoundClipReportsStartedPausedStoppedSoughtEndedAndClosedInOrder)
{
    OpenReady(L"tone.wav");
    ASSERT_TRUE(player->HasAudioVolume()) << "no audio renderer: is the bench's sound server running?";
    EXPECT_FALSE(player->HasDisplayControl());
    LONGLONG duration = 0;
    player->GetDuration(&duration);
    EXPECT_NEAR(static_cast<double>(duration), 30000000.0, 200000.0);
    BOOL canSeek = FALSE;
    player->CanSeek(&canSeek);
    EXPECT_TRUE(canSeek);

    // The volume and mute reach the real audio renderer's volume service.
    ComPtr<IMFSimpleAudioVolume> volume;
    ASSERT_EQ(MFGetService(player->SessionForTesting().Get(), MR_POLICY_VOLUME_SERVICE, IID_PPV_ARGS(&volume)), S_OK);
    EXPECT_EQ(player->SetVolume(0.3f), S_OK);
    float level = 0.0f;
    EXPECT_EQ(volume->GetMasterVolume(&level), S_OK);
    EXPECT_NEAR(level, 0.3f, 0.001f);
    EXPECT_EQ(player->SetMute(TRUE), S_OK);
    BOOL muted = FALSE;
    EXPECT_EQ(volume->GetMute(&muted), S_OK);
    EXPECT_TRUE(muted);
    player->SetMute(FALSE);

    Expect(player->Start(), MESessionStarted, 1);
    // Plays until the presentation clock has moved on, however slowly the machine runs it.
    ASSERT_TRUE(PumpUntil([&] {
        LONGLONG at = 0;
        return SUCCEEDED(player->GetPresentationTime(&at)) && at > 0;
    })) << "the presentation clock did not run";
    Expect(player->Pause(), MESessionPaused, 1);
    LONGLONG pausedAt = -1;
    player->GetPresentationTime(&pausedAt);
    EXPECT_GT(pausedAt, 0);
    Expect(player->Stop(), MESessionStopped, 1);
    // A seek while stopped starts at the position and pauses there.
    Expect(player->Seek(24000000), MESessionPaused, 2);
    EXPECT_EQ(handler.Count(MESessionStarted), 2);
    LONGLONG seekedTo = -1;
    player->GetPresentationTime(&seekedTo);
    EXPECT_NEAR(static_cast<double>(seekedTo), 24000000.0, 1000000.0);
    // Playing on from there reaches the end within the 0.6 s left.
    Expect(player->Start(), MESessionEnded, 1);
    Expect(player->Stop(), MESessionStopped, 2);
    EXPECT_EQ(player->Shutdown(), S_OK);
    EXPECT_TRUE(handler.WaitFor(MESessionClosed));
    const std::vector<MediaEventType> expected = {MESessionStarted, MESessionPaused, MESessionStopped,
                                                  MESessionStarted, MESessionPaused, MESessionStarted,
                                                  MESessionEnded,   MESessionStopped, MESessionClosed};
    EXPECT_EQ(StateEvents(handler), expected);
}

TEST_F(RealSessionTest, VideoClipHasItsSizeAndItsCurrentImageIsTheFrameShown)
{
    OpenReady(L"playable.avi");
    ASSERT_TRUE(player->HasDisplayControl());
    SIZE size = {0, 0};
    EXPECT_EQ(player->GetNativeVideoSize(&size), S_OK);
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 240);
    Expect(player->Start(), MESessionStarted, 1);
    // Plays until the presentation clock has passed the third frame (0.3 s at 10 frames a second):
    // a wait on the session's own clock, however slowly the machine runs it.
    ASSERT_TRUE(PumpUntil(
        [&] {
            LONGLONG at = 0;
            return SUCCEEDED(player->GetPresentationTime(&at)) && at >= 3000000;
        },
        60000))
        << "the presentation clock did not run";
    Expect(player->Pause(), MESessionPaused, 1);

    CDIBPtr image;
    ASSERT_EQ(player->GetCurrentImage(image), S_OK);
    ASSERT_FALSE(image.IsNull());
    ASSERT_EQ(image->GetWidth(), 320);
    ASSERT_EQ(image->GetHeight(), 240);
    ASSERT_EQ(image->GetBitCount(), 24);
    // As 32-bit rows from the top (memory row 0 of the bitmap is the bottom line), to compare with
    // ffmpeg's decode of every frame of the clip.
    const uint32_t stride = image->GetStride();
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * 240);
    ASSERT_TRUE(image->CopyBitsTo(rows.data()));
    // Wine 8's renderer also leaves the colours in video range (black 16, white 235): such a
    // picture is stretched to full range for the comparison.
    uint8_t lowest = 255, highest = 0;
    for (uint8_t value : rows) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    const bool videoRange = lowest > 5 && highest < 250;
    std::printf("current image: values %u to %u%s\n", lowest, highest, videoRange ? ", video range" : "");
    auto picture = [&](bool bottomUp) {
        std::vector<uint8_t> out(320 * 240 * 4);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                for (int c = 0; c < 3; ++c) {
                    int value = rows[static_cast<size_t>(bottomUp ? 239 - y : y) * stride + x * 3 + c];
                    if (videoRange)
                        value = std::clamp((value - 16) * 255 / 219, 0, 255);
                    out[(static_cast<size_t>(y) * 320 + x) * 4 + c] = static_cast<uint8_t>(value);
                }
        return out;
    };
    ReferenceFrames references = LoadReferenceFrames(L"playable.avi", 0, 29, 320, 240);
    ASSERT_FALSE(references.frames.empty()) << "reference decode missing";
    ReferenceMatch asStated = BestReferenceMatch(references, picture(true).data());
    ReferenceMatch flipped = BestReferenceMatch(references, picture(false).data());
    std::printf("current image: as a bottom-up bitmap closest to frame %d (mean difference %.2f); turned over, "
                "frame %d (%.2f)\n",
                asStated.frame, asStated.difference, flipped.frame, flipped.difference);
    // The pixels are the frame shown: one of the two row orders matches a frame of the clip closely
    // and every other frame clearly less. Wine 8's renderer states a bottom-up picture (a positive
    // height) but fills it top row first, so under Wine it is the turned-over one; the row order
    // the player makes of what a renderer states is tested against the session double.
    const ReferenceMatch& best = asStated.difference < flipped.difference ? asStated : flipped;
    EXPECT_LT(best.difference, 4.0);
    EXPECT_GT(best.worst, best.difference + 20.0);
    {
        Capture shot;
        shot.width = 320;
        shot.height = 240;
        std::vector<uint8_t> shown = picture(&best == &asStated);
        for (size_t i = 0; i < shown.size(); i += 4)
            shot.rgb.insert(shot.rgb.end(), {shown[i + 2], shown[i + 1], shown[i]});
        WritePng(ArtifactFolder() + L"\\player_current_image.png", shot);
    }

    // A stop of the paused video that never reports back has deadlocked in Wine 8's renderer, whose
    // lock stays held for good: the seek's repaint would wait on it for ever, so the test ends here.
    if (!Expect(player->Stop(), MESessionStopped, 1))
        return;
    Expect(player->Seek(20000000), MESessionPaused, 2);
    // The close waits for the session's closed event a minute here instead of the player's five
    // seconds, which a loaded machine can pass. A close still unanswered then has deadlocked in
    // Wine 8's video renderer after the seek (the player gives up with E_UNEXPECTED): nothing more
    // of this test can run.
    CMSPlayer::SetCloseTimeoutForTesting(60000);
    const HRESULT closed = player->Shutdown();
    CMSPlayer::SetCloseTimeoutForTesting(CMSPlayer::kCloseTimeoutMs);
    if (closed == E_UNEXPECTED)
        GTEST_SKIP() << "the session did not close within a minute after the seek: Wine's renderer deadlock";
    EXPECT_EQ(closed, S_OK);
    EXPECT_TRUE(handler.WaitFor(MESessionClosed));
}

TEST_F(RealSessionTest, ClipWithoutAPlayableTopologyFailsAndClosesWithoutWaiting)
{
    std::wstring clip = ClipPath(L"clip.mp4");
    ASSERT_FALSE(clip.empty());
    ASSERT_EQ(player->OpenURL(window, clip.c_str()), S_OK);
    // The session either plays (capabilities) or reports the refused topology (a failed status).
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<HRESULT> statuses = handler.Statuses();
        return player->Capabilities() != 0 ||
               std::any_of(statuses.begin(), statuses.end(), [](HRESULT status) { return FAILED(status); });
    }));
    if (player->Capabilities() != 0)
        GTEST_SKIP() << "this Wine plays H.264: nothing fails here";
    // Wine 8 resolves no branch for the decoded H.264 stream: the topology is refused.
    ASSERT_FALSE(handler.Statuses().empty());
    EXPECT_EQ(handler.Statuses()[0], MF_E_TOPO_CODEC_NOT_FOUND);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(player->Shutdown(), S_OK);
    EXPECT_LT(::GetTickCount() - start, 2000u) << "closing waited for a closed event that cannot come";
}

// ---------------------------------------------------------------------------------------------
// The whole view on the real session

class RealViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        FakeMediaSession::Uninstall();
        WriteSetting(L"MDEAutoPlay", 1);
        WriteSetting(L"MDEMute", 0);
        WriteSetting(L"MDEVolumeLevel", 50);
        DeleteSetting(L"Loop", L"Viewer");
        theApp.LoadSettings(nullptr);
    }
    void TearDown() override { WriteSetting(L"MDEAutoPlay", 0); }
};

// The screen's pixels over the host window: the host, the view and the panel popup laid over it.
Capture CaptureScreenOver(HWND window)
{
    RECT rect;
    ::GetWindowRect(window, &rect);
    HDC screen = ::GetDC(nullptr);
    Capture capture = CaptureDC(screen, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    ::ReleaseDC(nullptr, screen);
    return capture;
}

TEST_F(RealViewTest, ViewPlaysAVideoClipAndIsSavedAsAPicture)
{
    CViewHarness view(640, 480);
    view.Send(kViewSetViewerMode, 0, 1);
    ASSERT_TRUE(view.OpenReady(ClipPath(L"playable.avi")));
    CMMFViewer* media = view.Media();
    EXPECT_EQ(media->m_hasVideo, 1);
    EXPECT_EQ(media->m_hasAudio, 1);
    EXPECT_EQ(media->m_videoWidth, 320);
    EXPECT_EQ(media->m_videoHeight, 240);
    CPlayPanel& panel = view.Panel();
    // Auto-play starts it half a second after it became ready.
    ASSERT_TRUE(PumpUntil([&] { return media->PlayStateValue() == kPlaying; }));
    ASSERT_TRUE(PumpUntil([&] { return media->Player()->IsStarted(); }));
    // Plays until the session's clock has passed 0.3 s and the position timer has shown it.
    ASSERT_TRUE(PumpUntil([&] {
        LONGLONG at = 0;
        return SUCCEEDED(media->Player()->GetPresentationTime(&at)) && at >= 3000000 &&
               panel.PositionSlider().GetPos() > 0.0;
    })) << "the clip did not play on";
    panel.OnPause();
    ASSERT_TRUE(PumpUntil([&] { return media->Player()->IsPaused(); }));
    EXPECT_GT(panel.PositionSlider().GetPos(), 0.0);
    // The panel fully shown over the bottom strip.
    ::RedrawWindow(view.host.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    panel.ShowPanel();
    ASSERT_TRUE(PumpUntil([&] { return panel.Alpha() == 190; }));
    ::SetWindowPos(view.host.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(panel.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::RedrawWindow(panel.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    media->RepaintVideo();
    // The renderer draws the frame on a thread of its own: the screen is read until it shows more
    // than the host's plain colours (a minute at most).
    Capture picture;
    PumpUntil([&] {
        picture = CaptureScreenOver(view.host.m_hWnd);
        return picture.DistinctColours() > 30u;
    });
    std::wstring path = ArtifactFolder() + L"\\player_view_video.png";
    EXPECT_TRUE(WritePng(path, picture));
    std::printf("%ls: %d x %d, %zu colours\n", path.c_str(), picture.width, picture.height, picture.DistinctColours());
    EXPECT_GT(picture.DistinctColours(), 30u);
    ::SetWindowPos(view.host.m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TEST_F(RealViewTest, ViewPlaysASoundClipToItsEnd)
{
    CViewHarness view(480, 320);
    ASSERT_TRUE(view.OpenReady(ClipPath(L"tone.wav")));
    CMMFViewer* media = view.Media();
    EXPECT_EQ(media->m_hasAudio, 1);
    EXPECT_EQ(media->m_hasVideo, 0);
    EXPECT_EQ(view.Panel().TimeText().GetWindowText(), L"0:00 / 0:03");
    ASSERT_TRUE(PumpUntil([&] { return media->PlayStateValue() == kPlaying; }));
    // The position timer follows the real clock and stops the panel at the end.
    ASSERT_TRUE(PumpUntil([&] { return media->PlayStateValue() == kStopped; }));
    EXPECT_TRUE(::IsWindowVisible(view.Panel().PlayButton().m_hWnd));
    Capture picture = CaptureScreenOver(view.host.m_hWnd);
    std::wstring path = ArtifactFolder() + L"\\player_view_sound.png";
    EXPECT_TRUE(WritePng(path, picture));
}

}  // namespace
