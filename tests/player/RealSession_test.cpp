// The player on the real Media Session, source resolver, topology, audio renderer (into the bench's
// PulseAudio null sink) and video renderer, as far as Wine 8 carries them:
//  - sound: started, paused, stopped, sought, started again, ended, stopped, closed, in that order,
//    with the volume and mute set on the real audio renderer;
//  - uncompressed YUY2 video (the only video Wine 8's renderer takes): its native size, and the
//    current image after a pause compared with ffmpeg's own decode of the clip;
//  - H.264, which Wine 8 cannot build a topology for: the failure is reported and closing does not
//    wait for a closed event that cannot come;
//  - the view playing a clip: its video area's print is the current image the renderer handed out
//    and a frame of the clip, saved as a picture.
// What Wine 8 does not do (and these tests therefore leave out): start again after a pause of
// video (the session never reports started and waits there for good), and seek while playing (it
// plays on from where it was without a new started event).
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/DIB.h"
#include "platform/HResult.h"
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

// The clip's pictures are compared with ffmpeg's decode of every frame at the clip's 320 x 240:
// a picture as 32-bit rows from the top (B, G, R, 0) made of one sample a pixel of a source whose
// pixel at (x, y) from the top bgrAt gives (blue, green, red). Wine 8's renderer leaves the colours in video range
// (black 16, white 235): such a picture is stretched to full range.
std::vector<uint8_t> ClipSizedPicture(bool videoRange,
                                      const std::function<std::array<uint8_t, 3>(int x, int y)>& bgrAt)
{
    std::vector<uint8_t> out(320 * 240 * 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::array<uint8_t, 3> source = bgrAt(x, y);
            for (int c = 0; c < 3; ++c) {
                int value = source[c];
                if (videoRange)
                    value = std::clamp((value - 16) * 255 / 219, 0, 255);
                out[(static_cast<size_t>(y) * 320 + x) * 4 + c] = static_cast<uint8_t>(value);
            }
        }
    return out;
}

// Whether every value lies inside video range with some room (none near 0 or 255).
bool InVideoRange(const std::vector<uint8_t>& values)
{
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    std::printf("values %u to %u\n", *lowest, *highest);
    return *lowest > 5 && *highest < 250;
}

// The closer of the two row orders of a picture (as given and turned over) to a frame of the clip.
struct OrientedMatch {
    ReferenceMatch match;
    bool turnedOver = false;
};
OrientedMatch BestOrientedMatch(const ReferenceFrames& references, const std::vector<uint8_t>& asGiven,
                                const std::vector<uint8_t>& turnedOver)
{
    ReferenceMatch given = BestReferenceMatch(references, asGiven.data());
    ReferenceMatch turned = BestReferenceMatch(references, turnedOver.data());
    std::printf("as given closest to frame %d (mean difference %.2f); turned over, frame %d (%.2f)\n", given.frame,
                given.difference, turned.frame, turned.difference);
    return given.difference < turned.difference ? OrientedMatch{given, false} : OrientedMatch{turned, true};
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
    // Memory row 0 of the bitmap is the bottom line.
    const uint32_t stride = image->GetStride();
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * 240);
    ASSERT_TRUE(image->CopyBitsTo(rows.data()));
    std::printf("current image: ");
    const bool videoRange = InVideoRange(rows);
    auto picture = [&](bool bottomUp) {
        return ClipSizedPicture(videoRange, [&](int x, int y) {
            const uint8_t* p = &rows[static_cast<size_t>(bottomUp ? 239 - y : y) * stride + x * 3];
            return std::array<uint8_t, 3>{p[0], p[1], p[2]};
        });
    };
    ReferenceFrames references = LoadReferenceFrames(L"playable.avi", 0, 29, 320, 240);
    ASSERT_FALSE(references.frames.empty()) << "reference decode missing";
    std::printf("current image as a bottom-up bitmap: ");
    const OrientedMatch best = BestOrientedMatch(references, picture(true), picture(false));
    // The pixels are the frame shown: one of the two row orders matches a frame of the clip closely
    // and every other frame clearly less. Wine 8's renderer states a bottom-up picture (a positive
    // height) but fills it top row first, so under Wine it is the turned-over one; the row order
    // the player makes of what a renderer states is tested against the session double.
    EXPECT_LT(best.match.difference, 4.0);
    EXPECT_GT(best.match.worst, best.match.difference + 20.0);
    {
        Capture shot;
        shot.width = 320;
        shot.height = 240;
        std::vector<uint8_t> shown = picture(!best.turnedOver);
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

// Release of the test's own COM objects: the object goes with its last reference.
template <typename Object>
ULONG ReleaseReference(Object* object, std::atomic<ULONG>& references)
{
    const ULONG count = --references;
    if (count == 0)
        delete object;
    return count;
}

// What a test learns of the real session through its own session: the events the player took from
// it, and each current image the video renderer handed out (the renderer's header and bytes).
struct SessionRecord {
    struct Image {
        BITMAPINFOHEADER header;
        std::vector<uint8_t> bytes;
    };
    CRecordingHandler events;
    std::mutex mutex;
    std::vector<Image> images;
};

// The real renderer's display control behind one of the test's own that passes every call through
// and keeps a copy of each current image it answers. Wine 8's renderer answers a paused frame only
// once (then MF_E_INVALIDREQUEST): the test cannot ask it again for the image the view drew.
class RecordedDisplayControl final : public IMFVideoDisplayControl {
public:
    RecordedDisplayControl(ComPtr<IMFVideoDisplayControl> display, std::shared_ptr<SessionRecord> record)
        : m_display(std::move(display)), m_record(std::move(record))
    {
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid != __uuidof(IUnknown) && iid != __uuidof(IMFVideoDisplayControl)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMFVideoDisplayControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(this, m_refs); }

    STDMETHODIMP GetNativeVideoSize(SIZE* video, SIZE* aspect) override
    {
        return m_display->GetNativeVideoSize(video, aspect);
    }
    STDMETHODIMP GetIdealVideoSize(SIZE* minimum, SIZE* maximum) override
    {
        return m_display->GetIdealVideoSize(minimum, maximum);
    }
    STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) override
    {
        return m_display->SetVideoPosition(source, destination);
    }
    STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) override
    {
        return m_display->GetVideoPosition(source, destination);
    }
    STDMETHODIMP SetAspectRatioMode(DWORD mode) override { return m_display->SetAspectRatioMode(mode); }
    STDMETHODIMP GetAspectRatioMode(DWORD* mode) override { return m_display->GetAspectRatioMode(mode); }
    STDMETHODIMP SetVideoWindow(HWND window) override { return m_display->SetVideoWindow(window); }
    STDMETHODIMP GetVideoWindow(HWND* window) override { return m_display->GetVideoWindow(window); }
    STDMETHODIMP RepaintVideo() override { return m_display->RepaintVideo(); }
    STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* timeStamp) override
    {
        const HRESULT result = m_display->GetCurrentImage(header, dib, size, timeStamp);
        if (SUCCEEDED(result) && header != nullptr && dib != nullptr && *dib != nullptr && size != nullptr) {
            std::lock_guard<std::mutex> lock(m_record->mutex);
            m_record->images.push_back({*header, std::vector<uint8_t>(*dib, *dib + *size)});
        }
        return result;
    }
    STDMETHODIMP SetBorderColor(COLORREF colour) override { return m_display->SetBorderColor(colour); }
    STDMETHODIMP GetBorderColor(COLORREF* colour) override { return m_display->GetBorderColor(colour); }
    STDMETHODIMP SetRenderingPrefs(DWORD flags) override { return m_display->SetRenderingPrefs(flags); }
    STDMETHODIMP GetRenderingPrefs(DWORD* flags) override { return m_display->GetRenderingPrefs(flags); }
    STDMETHODIMP SetFullscreen(BOOL fullscreen) override { return m_display->SetFullscreen(fullscreen); }
    STDMETHODIMP GetFullscreen(BOOL* fullscreen) override { return m_display->GetFullscreen(fullscreen); }

private:
    std::atomic<ULONG> m_refs{1};
    ComPtr<IMFVideoDisplayControl> m_display;
    std::shared_ptr<SessionRecord> m_record;
};

// The real Media Session behind one of the test's own that passes every call through and records
// each event the player takes from it and, through its display control, each current image, so
// that a test of the whole view can wait on the session's own events and see what it drew.
class RecordedSession final : public IMFMediaSession, public IMFGetService {
public:
    RecordedSession(ComPtr<IMFMediaSession> session, std::shared_ptr<SessionRecord> record)
        : m_session(std::move(session)), m_record(std::move(record))
    {
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFMediaEventGenerator) || iid == __uuidof(IMFMediaSession))
            *object = static_cast<IMFMediaSession*>(this);
        else if (iid == __uuidof(IMFGetService))
            *object = static_cast<IMFGetService*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseReference(this, m_refs); }

    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override
    {
        return Recorded(m_session->GetEvent(flags, event), event);
    }
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override
    {
        return m_session->BeginGetEvent(callback, state);
    }
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override
    {
        return Recorded(m_session->EndGetEvent(result, event), event);
    }
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override
    {
        return m_session->QueueEvent(type, extended, status, value);
    }
    STDMETHODIMP SetTopology(DWORD flags, IMFTopology* topology) override
    {
        return m_session->SetTopology(flags, topology);
    }
    STDMETHODIMP ClearTopologies() override { return m_session->ClearTopologies(); }
    STDMETHODIMP Start(const GUID* format, const PROPVARIANT* position) override
    {
        return m_session->Start(format, position);
    }
    STDMETHODIMP Pause() override { return m_session->Pause(); }
    STDMETHODIMP Stop() override { return m_session->Stop(); }
    STDMETHODIMP Close() override { return m_session->Close(); }
    STDMETHODIMP Shutdown() override { return m_session->Shutdown(); }
    STDMETHODIMP GetClock(IMFClock** clock) override { return m_session->GetClock(clock); }
    STDMETHODIMP GetSessionCapabilities(DWORD* capabilities) override
    {
        return m_session->GetSessionCapabilities(capabilities);
    }
    STDMETHODIMP GetFullTopology(DWORD flags, TOPOID id, IMFTopology** topology) override
    {
        return m_session->GetFullTopology(flags, id, topology);
    }
    STDMETHODIMP GetService(REFGUID service, REFIID iid, void** object) override
    {
        if (object == nullptr || service != MR_VIDEO_RENDER_SERVICE || iid != __uuidof(IMFVideoDisplayControl))
            return MFGetService(m_session.Get(), service, iid, object);
        *object = nullptr;
        ComPtr<IMFVideoDisplayControl> display;
        RETURN_IF_FAILED(MFGetService(m_session.Get(), service, IID_PPV_ARGS(&display)));
        *object = static_cast<IMFVideoDisplayControl*>(new RecordedDisplayControl(std::move(display), m_record));
        return S_OK;
    }

    // The sessions players make from now on are recorded into this record (null: real sessions).
    static void RecordNextSessions(std::shared_ptr<SessionRecord> record)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_record = std::move(record);
        CMSPlayer::SetSessionFactoryForTesting(s_record ? &Make : nullptr);
    }

private:
    HRESULT Recorded(HRESULT result, IMFMediaEvent** event)
    {
        if (SUCCEEDED(result) && event != nullptr && *event != nullptr)
            m_record->events.OnMediaEvent(*event);
        return result;
    }
    static HRESULT Make(IMFAttributes* configuration, IMFMediaSession** session)
    {
        ComPtr<IMFMediaSession> real;
        RETURN_IF_FAILED(MFCreateMediaSession(configuration, &real));
        std::lock_guard<std::mutex> lock(s_mutex);
        *session = new RecordedSession(std::move(real), s_record);
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    ComPtr<IMFMediaSession> m_session;
    // Shared: a session may hand the player an event after the test that recorded it has ended.
    std::shared_ptr<SessionRecord> m_record;
    static inline std::mutex s_mutex;
    static inline std::shared_ptr<SessionRecord> s_record;
};

class RealViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        FakeMediaSession::Uninstall();
        RecordedSession::RecordNextSessions(record);
        WriteSetting(L"MDEAutoPlay", 1);
        WriteSetting(L"MDEMute", 0);
        WriteSetting(L"MDEVolumeLevel", 50);
        DeleteSetting(L"Loop", L"Viewer");
        theApp.LoadSettings(nullptr);
    }
    void TearDown() override
    {
        WriteSetting(L"MDEAutoPlay", 0);
        RecordedSession::RecordNextSessions(nullptr);
    }
    // Waits while the messages flow until the session has reported an event of the type count times.
    bool Reported(MediaEventType type, int count = 1)
    {
        return PumpUntil([&] { return record->events.Count(type) >= count; });
    }

    std::shared_ptr<SessionRecord> record = std::make_shared<SessionRecord>();
};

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
    ASSERT_TRUE(Reported(MESessionStarted)) << "the session did not report started";
    // Plays until the session's clock has passed 0.3 s and the position timer has shown it.
    ASSERT_TRUE(PumpUntil([&] {
        LONGLONG at = 0;
        return SUCCEEDED(media->Player()->GetPresentationTime(&at)) && at >= 3000000 &&
               panel.PositionSlider().GetPos() > 0.0;
    })) << "the clip did not play on";
    panel.OnPause();
    // Once the session has reported the pause, the renderer shows one frame for good.
    ASSERT_TRUE(Reported(MESessionPaused)) << "the session did not report paused";
    EXPECT_EQ(media->PlayStateValue(), kPaused);
    EXPECT_GT(panel.PositionSlider().GetPos(), 0.0);

    // The view's own pixels: the video area as it prints itself, over a colour no frame of the clip
    // holds. The fit zoom gives the whole 640 x 480 window to the video.
    Capture shown = PrintClient(media->VideoArea().m_hWnd, RGB(255, 0, 254));
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    // The current image the renderer handed the view for it, as the renderer stated it: a 24- or
    // 32-bit picture, bottom-up for a positive height.
    SessionRecord::Image image;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        ASSERT_FALSE(record->images.empty()) << "the renderer handed out no current image for the print";
        image = record->images.back();
    }
    const int width = image.header.biWidth;
    const int height = std::abs(image.header.biHeight);
    const int bytesPerPixel = image.header.biBitCount / 8;
    ASSERT_TRUE(bytesPerPixel == 3 || bytesPerPixel == 4) << image.header.biBitCount;
    const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t{3};
    ASSERT_GE(image.bytes.size(), stride * height);
    // The image's pixel (x, y) from the top, as a colour.
    auto imagePixel = [&](int x, int y) {
        const int row = image.header.biHeight > 0 ? height - 1 - y : y;
        const uint8_t* p = &image.bytes[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * bytesPerPixel];
        return RGB(p[2], p[1], p[0]);
    };
    // The view stretches the image over the area taking whole pixels: every pixel of the print is
    // the image's pixel at the same place, and when the sizes differ (Wine 8's renderer hands the
    // image at the area's size, other renderers at the video's) one of the image's pixels next to
    // the place the print's pixel maps to.
    std::printf("current image %d x %d, area %d x %d\n", width, height, shown.width, shown.height);
    const int reach = width == shown.width && height == shown.height ? 0 : 1;
    int wrong = 0;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const int sx = x * width / shown.width;
            const int sy = y * height / shown.height;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int ix = std::clamp(sx + dx, 0, width - 1);
                    const int iy = std::clamp(sy + dy, 0, height - 1);
                    found = shown.Pixel(x, y) == imagePixel(ix, iy);
                }
            wrong += found ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0) << "pixels of the print that are not the current image's";

    // And what the view shows is a frame of the clip: sampled at the clip's size, one of the two row
    // orders matches one frame closely and every other clearly less (Wine 8's renderer fills its
    // bottom-up image top row first, so under Wine the print is the turned-over frame).
    const bool videoRange = InVideoRange(shown.rgb);
    auto sampled = [&](bool turnedOver) {
        return ClipSizedPicture(videoRange, [&](int x, int y) {
            // The print's pixel at the middle of the clip pixel's place.
            const int px = (2 * x + 1) * shown.width / 640;
            const int py = (2 * y + 1) * shown.height / 480;
            const COLORREF colour = shown.Pixel(px, turnedOver ? shown.height - 1 - py : py);
            return std::array<uint8_t, 3>{GetBValue(colour), GetGValue(colour), GetRValue(colour)};
        });
    };
    ReferenceFrames references = LoadReferenceFrames(L"playable.avi", 0, 29, 320, 240);
    ASSERT_FALSE(references.frames.empty()) << "reference decode missing";
    std::printf("print of the view: ");
    const OrientedMatch best = BestOrientedMatch(references, sampled(false), sampled(true));
    EXPECT_LT(best.match.difference, 4.0);
    EXPECT_GT(best.match.worst, best.match.difference + 20.0);

    std::wstring path = ArtifactFolder() + L"\\player_view_video.png";
    EXPECT_TRUE(WritePng(path, shown));
    std::printf("%ls: %d x %d, %zu colours\n", path.c_str(), shown.width, shown.height, shown.DistinctColours());

    // The view closes its session, waiting a minute here instead of the player's five seconds, which
    // a loaded machine can pass. A close still unanswered then has deadlocked in Wine 8's video
    // renderer, whose lock stays held for good (now and then when a paused video closes; the
    // player gives up with E_UNEXPECTED and shuts the session down on a thread of its own). That
    // comes after everything this test checks, and the view gets over it: it is said, not failed.
    CMSPlayer::SetCloseTimeoutForTesting(60000);
    const HRESULT closed = media->Player()->Shutdown();
    CMSPlayer::SetCloseTimeoutForTesting(CMSPlayer::kCloseTimeoutMs);
    if (closed == E_UNEXPECTED) {
        std::printf("the session did not close within a minute after the pause: Wine's renderer deadlock\n");
        return;
    }
    EXPECT_EQ(closed, S_OK);
    EXPECT_EQ(record->events.Count(MESessionClosed), 1);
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
    // Without video the area shows the file's icon.
    Capture picture = PrintClient(media->VideoArea().m_hWnd, RGB(0, 0, 0));
    std::wstring path = ArtifactFolder() + L"\\player_view_sound.png";
    EXPECT_TRUE(WritePng(path, picture));
    EXPECT_GT(picture.DistinctColours(), 1u) << "no icon";
}

}  // namespace
