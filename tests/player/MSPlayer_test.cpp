// The Media Session player against a session of the tests' own that raises its events from a worker
// thread: the commands it gives the session, the state it keeps from the events, the services it
// takes at topology ready, the current image, and its teardown across threads.
#include <gtest/gtest.h>

#include <mfapi.h>
#include <mferror.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "platform/Handles.h"
#include "support/FakeMediaSession.h"
#include "support/PlayerTestSupport.h"
#include "viewer/MSPlayer.h"

using Microsoft::WRL::ComPtr;

namespace {

class MSPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsurePlayerEnvironment();
        clip = ClipPath(L"clip.mp4");
        ASSERT_FALSE(clip.empty()) << "generated media missing";
        window = ::CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
        livePlayers = CMSPlayer::LiveInstancesForTesting();
    }
    void TearDown() override
    {
        if (player != nullptr) {
            player->Shutdown();
            player->DetachEventHandler();
            player->Release();
            player = nullptr;
        }
        FakeMediaSession::Uninstall();
        CMSPlayer::SetCloseTimeoutForTesting(CMSPlayer::kCloseTimeoutMs);
        CMSPlayer::SetSessionShutdownTimeoutForTesting(CMSPlayer::kSessionShutdownTimeoutMs);
        if (window != nullptr)
            ::DestroyWindow(window);
    }

    // A player whose next session is a fake with these options, opened on the clip and ready.
    void OpenReady(const FakeMediaSession::Options& options = FakeMediaSession::Options())
    {
        session = FakeMediaSession::Create(options);
        FakeMediaSession::InstallNext(session.Get());
        player = CMSPlayer::Create(&handler);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->OpenURL(window, clip.c_str()), S_OK);
        ASSERT_TRUE(handler.WaitFor(MESessionTopologyStatus));
        ASSERT_TRUE(session->WaitDelivered());
        ASSERT_TRUE(session->WaitForRequest());
    }
    // Runs a command and waits until the session's answer has gone through the player.
    void Settle()
    {
        ASSERT_TRUE(session->WaitDelivered());
        ASSERT_TRUE(session->WaitForRequest());
    }
    SessionCall LastStart()
    {
        SessionCall last;
        for (const SessionCall& call : session->Calls())
            if (call.name == "Start")
                last = call;
        return last;
    }

    std::wstring clip;
    HWND window = nullptr;
    long livePlayers = 0;
    CRecordingHandler handler;
    ComPtr<FakeMediaSession> session;
    CMSPlayer* player = nullptr;
};

TEST_F(MSPlayerTest, QueryInterfaceAnswersOnlyTheCallbackInterfaces)
{
    CMSPlayer* made = CMSPlayer::Create(&handler);
    ASSERT_NE(made, nullptr);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(made->QueryInterface(__uuidof(IMFAsyncCallback), nullptr), E_POINTER);
    EXPECT_EQ(made->QueryInterface(__uuidof(IMFAsyncCallback), &object), S_OK);
    EXPECT_EQ(object, static_cast<IMFAsyncCallback*>(made));
    EXPECT_EQ(made->QueryInterface(__uuidof(IUnknown), &object), S_OK);
    EXPECT_EQ(made->QueryInterface(__uuidof(IMFMediaSession), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    DWORD flags = 0, queue = 0;
    EXPECT_EQ(made->GetParameters(&flags, &queue), E_NOTIMPL);
    EXPECT_EQ(made->Invoke(nullptr), S_OK);
    // Three references now: the one from Create and two from QueryInterface.
    EXPECT_EQ(made->Release(), 2u);
    EXPECT_EQ(made->Release(), 1u);
    EXPECT_EQ(made->Release(), 0u);
    EXPECT_EQ(CMSPlayer::LiveInstancesForTesting(), livePlayers);
}

TEST_F(MSPlayerTest, TopologyReadyTakesTheServicesCapabilitiesAndDuration)
{
    struct Case {
        bool video, audio;
        DWORD capabilities;
        BOOL canSeek;
    };
    const Case cases[] = {
        {true, true, MFSESSIONCAP_START | MFSESSIONCAP_SEEK, TRUE},
        {true, false, MFSESSIONCAP_START | MFSESSIONCAP_SEEK | MFSESSIONCAP_PAUSE, TRUE},
        {false, true, MFSESSIONCAP_START, FALSE},
        {false, false, MFSESSIONCAP_START | MFSESSIONCAP_PAUSE, FALSE},
    };
    for (const Case& c : cases) {
        FakeMediaSession::Options options;
        options.video = c.video;
        options.audio = c.audio;
        options.capabilities = c.capabilities;
        OpenReady(options);
        EXPECT_EQ(player->HasDisplayControl(), c.video);
        EXPECT_EQ(player->HasAudioVolume(), c.audio);
        EXPECT_EQ(player->Capabilities(), c.capabilities);
        LONGLONG duration = 0;
        player->GetDuration(&duration);
        // The clip is 10 s long: the duration comes from the media source's presentation descriptor.
        EXPECT_NEAR(static_cast<double>(duration), 100000000.0, 500000.0);
        BOOL canSeek = 2;
        EXPECT_EQ(player->CanSeek(&canSeek), S_OK);
        EXPECT_EQ(canSeek, c.canSeek);
        EXPECT_EQ(player->CanSeek(nullptr), E_POINTER);
        EXPECT_EQ(session->CallCount("SetTopology"), 1);
        player->Shutdown();
        player->DetachEventHandler();
        player->Release();
        player = nullptr;
    }
}

TEST_F(MSPlayerTest, StartPositionFollowsPauseStopAndSeek)
{
    OpenReady();
    // Fresh: from position 0.
    ASSERT_EQ(player->Start(), S_OK);
    Settle();
    EXPECT_TRUE(player->IsStarted());
    EXPECT_EQ(LastStart().startType, VT_I8);
    EXPECT_EQ(LastStart().startAt, 0);
    // After Pause: from where it is.
    ASSERT_EQ(player->Pause(), S_OK);
    EXPECT_TRUE(player->IsPaused());
    EXPECT_EQ(session->Display()->repaints.load(), 1);
    ASSERT_EQ(player->Start(), S_OK);
    EXPECT_FALSE(player->IsPaused());
    EXPECT_EQ(LastStart().startType, VT_EMPTY);
    Settle();
    // Stop after Pause keeps paused, so the next Start resumes (VT_EMPTY).
    player->Pause();
    ASSERT_EQ(player->Stop(), S_OK);
    EXPECT_FALSE(player->IsStarted());
    EXPECT_TRUE(player->IsPaused());
    player->Start();
    EXPECT_EQ(LastStart().startType, VT_EMPTY);
    Settle();
    // Stop without a pause: the next Start is from 0 again.
    player->Stop();
    Settle();
    player->Start();
    EXPECT_EQ(LastStart().startType, VT_I8);
    EXPECT_EQ(LastStart().startAt, 0);
    Settle();
}

TEST_F(MSPlayerTest, SeekCommandsByPlayState)
{
    OpenReady();
    // Not started: start at the position, then pause there; a later Start resumes there.
    ASSERT_EQ(player->Seek(30000000), S_OK);
    std::vector<SessionCall> calls = session->Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2].name, "Start");
    EXPECT_EQ(calls[calls.size() - 2].startType, VT_I8);
    EXPECT_EQ(calls[calls.size() - 2].startAt, 30000000);
    EXPECT_EQ(calls.back().name, "Pause");
    EXPECT_TRUE(player->IsPaused());
    Settle();
    player->Start();
    EXPECT_EQ(LastStart().startType, VT_EMPTY);
    Settle();
    ASSERT_TRUE(player->IsStarted());

    // Playing: only the start at the position.
    size_t before = session->Calls().size();
    player->Seek(50000000);
    calls = session->Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().startAt, 50000000);
    Settle();

    // Started and paused: start at the position and pause again.
    player->Pause();
    Settle();
    before = session->Calls().size();
    player->Seek(CMSPlayer::kCurrentPosition);
    calls = session->Calls();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].startType, VT_EMPTY);
    EXPECT_EQ(calls[before + 1].name, "Pause");
    Settle();
}

TEST_F(MSPlayerTest, EndedClearsStartedAndFailedEventsEndTheEventLoop)
{
    OpenReady();
    player->Start();
    Settle();
    ASSERT_TRUE(player->IsStarted());
    session->Raise(MESessionEnded);
    Settle();
    EXPECT_FALSE(player->IsStarted());
    // An event the handler sees although it failed; after it no further event is asked for.
    const int calls = handler.Calls();
    session->Raise(MEError, E_FAIL);
    ASSERT_TRUE(session->WaitDelivered());
    EXPECT_EQ(handler.Calls(), calls + 1);
    EXPECT_EQ(handler.Statuses().back(), E_FAIL);
    EXPECT_FALSE(session->HasPendingRequest());
    // The closed event can no longer arrive: shutting down does not wait for it.
    CMSPlayer::SetCloseTimeoutForTesting(60000);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(player->Shutdown(), S_OK);
    EXPECT_LT(::GetTickCount() - start, 10000u);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
}

TEST_F(MSPlayerTest, ShutdownClosesOnceAndASecondShutdownDoesNothing)
{
    OpenReady();
    EXPECT_EQ(player->Shutdown(), S_OK);
    EXPECT_EQ(session->CallCount("Close"), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    EXPECT_TRUE(handler.WaitFor(MESessionClosed));
    EXPECT_FALSE(player->HasDisplayControl());
    EXPECT_FALSE(player->HasAudioVolume());
    EXPECT_EQ(player->Shutdown(), S_OK);
    EXPECT_EQ(session->CallCount("Close"), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    // Without a session the commands do nothing and succeed.
    EXPECT_EQ(player->Start(), S_OK);
    EXPECT_EQ(player->Stop(), S_OK);
    EXPECT_EQ(player->Seek(0), S_OK);
    EXPECT_EQ(session->CallCount("Start"), 0);
}

TEST_F(MSPlayerTest, CloseThatTimesOutStillShutsTheSessionDownOnce)
{
    FakeMediaSession::Options options;
    options.closeReportsBack = false;
    OpenReady(options);
    CMSPlayer::SetCloseTimeoutForTesting(200);
    EXPECT_EQ(player->Shutdown(), E_UNEXPECTED);
    EXPECT_EQ(session->CallCount("Close"), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    // Nothing is left to close: the teardown the owner runs next shuts nothing down twice.
    EXPECT_EQ(player->Shutdown(), S_OK);
    player->DetachEventHandler();
    player->Release();
    player = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::LiveInstancesForTesting() == livePlayers; }));
    EXPECT_EQ(session->CallCount("Close"), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
}

TEST_F(MSPlayerTest, SessionShutdownThatHangsAfterATimedOutCloseHoldsTheCallerUpOnlyForItsTimeout)
{
    FakeMediaSession::Options options;
    options.closeReportsBack = false;
    options.shutdownReturns = false;
    OpenReady(options);
    CMSPlayer::SetCloseTimeoutForTesting(200);
    CMSPlayer::SetSessionShutdownTimeoutForTesting(300);
    // Lets the session's Shutdown return after 4 s at the latest, so that a player that waits for
    // it without a bound fails here instead of hanging.
    CUniqueKernelHandle letGo(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(letGo);
    std::thread releaser([&] {
        ::WaitForSingleObject(letGo.get(), 4000);
        session->ReleaseShutdown();
    });
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(player->Shutdown(), E_UNEXPECTED);
    const DWORD took = ::GetTickCount() - start;
    EXPECT_LT(took, 3000u) << "the caller waited for a session Shutdown that does not return";
    EXPECT_GE(took, 450u) << "the close and the session Shutdown were not each waited for";
    EXPECT_TRUE(PumpUntil([&] { return session->CallCount("Shutdown") == 1; }));
    EXPECT_EQ(session->ShutdownsReturned(), 0);
    EXPECT_EQ(CMSPlayer::PendingSessionShutdownsForTesting(), 1);
    // The player is done with the session: the owner's teardown closes and shuts down nothing more.
    EXPECT_EQ(player->Shutdown(), S_OK);
    player->DetachEventHandler();
    player->Release();
    player = nullptr;
    EXPECT_EQ(session->CallCount("Close"), 1);
    // When the session's Shutdown returns at last, its thread lets go of the session and ends, and
    // the session's answer to the pending request lets go of the player.
    ::SetEvent(letGo.get());
    releaser.join();
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::PendingSessionShutdownsForTesting() == 0; }));
    EXPECT_EQ(session->ShutdownsReturned(), 1);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::LiveInstancesForTesting() == livePlayers; }));
}

TEST_F(MSPlayerTest, PlayerOutlivesItsOwnerWhileAWorkQueueThreadIsInsideIt)
{
    OpenReady();
    handler.BlockOn(MESessionStarted);
    player->Start();
    ASSERT_TRUE(handler.WaitBlocked());
    // The worker is inside Invoke, so the closed event cannot come: the close times out, the
    // session is shut down, and the owner lets go of the player.
    CMSPlayer::SetCloseTimeoutForTesting(200);
    EXPECT_EQ(player->Shutdown(), E_UNEXPECTED);
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
    EXPECT_GT(player->Release(), 0u);  // the request being answered still holds the player
    CMSPlayer* released = player;
    player = nullptr;
    EXPECT_EQ(CMSPlayer::LiveInstancesForTesting(), livePlayers + 1);
    // The worker finishes the event (the handler is still attached: this test drives the player
    // without an owner that detaches it) and lets go: only then is the player destroyed.
    handler.Unblock();
    EXPECT_TRUE(PumpUntil([&] { return CMSPlayer::LiveInstancesForTesting() == livePlayers; }));
    (void)released;
    EXPECT_EQ(session->CallCount("Shutdown"), 1);
}

TEST_F(MSPlayerTest, DetachWaitsForAHandlerCallAndNoEventReachesTheHandlerAfterIt)
{
    OpenReady();
    handler.BlockOn(MESessionStarted);
    player->Start();
    ASSERT_TRUE(handler.WaitBlocked());
    std::atomic<bool> detached{false};
    HANDLE returned = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(returned, nullptr);
    std::thread detacher([&] {
        player->DetachEventHandler();
        detached = true;
        ::SetEvent(returned);
    });
    // A detach that does not wait for the handler returns at once: it is given a fifth of a second
    // to show that (a slow machine only makes a wrong return later, never a right one wrong).
    EXPECT_EQ(::WaitForSingleObject(returned, 200), static_cast<DWORD>(WAIT_TIMEOUT))
        << "detaching returned while the handler was still running";
    handler.Unblock();
    detacher.join();
    ::CloseHandle(returned);
    EXPECT_TRUE(detached.load());
    ASSERT_TRUE(session->WaitForRequest());
    const int calls = handler.Calls();
    session->Raise(MESessionEnded);
    session->Raise(MESessionStopped);
    ASSERT_TRUE(session->WaitDelivered());
    EXPECT_EQ(handler.Calls(), calls);
    // The player itself still follows the events.
    EXPECT_FALSE(player->IsStarted());
}

TEST_F(MSPlayerTest, VolumeMuteVideoPositionAndClockGoToTheServices)
{
    OpenReady();
    EXPECT_EQ(player->SetVolume(0.25f), S_OK);
    EXPECT_FLOAT_EQ(session->Volume()->volume.load(), 0.25f);
    EXPECT_EQ(player->SetMute(TRUE), S_OK);
    EXPECT_TRUE(session->Volume()->mute.load());
    RECT target = {0, 0, 320, 180};
    EXPECT_EQ(player->SetVideoPosition(target), S_OK);
    EXPECT_TRUE(EqualRect(&session->Display()->lastDestination, &target));
    session->Display()->nativeSize = SIZE{640, 360};
    SIZE size = {0, 0};
    EXPECT_EQ(player->GetNativeVideoSize(&size), S_OK);
    EXPECT_EQ(size.cx, 640);
    EXPECT_EQ(size.cy, 360);
    // The clock's time is taken only when it answers exactly S_OK.
    session->Clock()->time = 12345678;
    LONGLONG now = -1;
    EXPECT_EQ(player->GetPresentationTime(&now), S_OK);
    EXPECT_EQ(now, 12345678);
    session->Clock()->time = 99;
    session->Clock()->timeResult = S_FALSE;
    EXPECT_EQ(player->GetPresentationTime(&now), S_FALSE);
    EXPECT_EQ(now, 12345678);
}

TEST_F(MSPlayerTest, WithoutAudioOrVideoTheServiceCallsSucceedAndChangeNothing)
{
    FakeMediaSession::Options options;
    options.audio = false;
    options.video = false;
    OpenReady(options);
    EXPECT_EQ(player->SetVolume(0.5f), S_OK);
    EXPECT_EQ(player->SetMute(TRUE), S_OK);
    EXPECT_EQ(session->Volume()->volumeCalls.load(), 0);
    EXPECT_EQ(session->Volume()->muteCalls.load(), 0);
    SIZE size = {0, 0};
    EXPECT_EQ(player->GetNativeVideoSize(&size), S_OK);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    CDIBPtr image;
    EXPECT_EQ(player->GetCurrentImage(image), S_FALSE);
    EXPECT_TRUE(image.IsNull());
}

// ---------------------------------------------------------------------------------------------
// The current image

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bitCount, DWORD sizeImage = 0)
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biSizeImage = sizeImage;
    return header;
}

// Pixel (x, row) of a source picture: distinct bytes per channel.
uint8_t SourceByte(int x, int row, int channel) { return static_cast<uint8_t>(16 * row + 4 * x + channel + 1); }

std::vector<uint8_t> Picture32(int width, int rows)
{
    std::vector<uint8_t> bytes;
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                bytes.push_back(c == 3 ? 0xAA : SourceByte(x, row, c));
    return bytes;
}

std::vector<uint8_t> Picture24(int width, int rows)
{
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * rows, 0xEE);
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[static_cast<size_t>(row) * stride + x * 3 + c] = SourceByte(x, row, c);
    return bytes;
}

// The bitmap's bytes in memory order (row 0 = bottom line).
std::vector<uint8_t> Rows(CDIBPtr& image)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(image->GetStride()) * image->GetHeight());
    image->CopyBitsTo(bytes.data());
    return bytes;
}

TEST_F(MSPlayerTest, CurrentImageOf32BitsDropsTheFourthByteAndPadsRows)
{
    OpenReady();
    session->Display()->SetImage(Header(3, 2, 32, 24), Picture32(3, 2));
    CDIBPtr image;
    ASSERT_EQ(player->GetCurrentImage(image), S_OK);
    ASSERT_FALSE(image.IsNull());
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetHeight(), 2);
    EXPECT_EQ(image->GetBitCount(), 24);
    ASSERT_EQ(image->GetStride(), 12u);
    std::vector<uint8_t> rows = Rows(image);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rows[row * 12 + x * 3 + c], SourceByte(x, row, c)) << row << "," << x << "," << c;
        for (int pad = 9; pad < 12; ++pad)
            EXPECT_EQ(rows[row * 12 + pad], 0) << "padding of row " << row;
    }
}

TEST_F(MSPlayerTest, CurrentImageOf24BitsIsCopiedAndTopDownPicturesAreTurnedBottomUp)
{
    OpenReady();
    struct Case {
        WORD bitCount;
        LONG height;  // negative: the renderer's rows are top-down
    };
    for (const Case& c : {Case{24, 3}, Case{24, -3}, Case{32, -3}}) {
        const int width = 5;
        const int rows = 3;
        std::vector<uint8_t> bytes = c.bitCount == 24 ? Picture24(width, rows) : Picture32(width, rows);
        session->Display()->SetImage(Header(width, c.height, c.bitCount), bytes);
        CDIBPtr image;
        ASSERT_EQ(player->GetCurrentImage(image), S_OK);
        ASSERT_FALSE(image.IsNull());
        EXPECT_EQ(image->GetHeight(), 3);
        ASSERT_EQ(image->GetStride(), 16u);
        std::vector<uint8_t> out = Rows(image);
        for (int row = 0; row < rows; ++row) {
            const int sourceRow = c.height < 0 ? rows - 1 - row : row;
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(out[row * 16 + x * 3 + ch], SourceByte(x, sourceRow, ch))
                        << "bits " << c.bitCount << " height " << c.height << " row " << row;
            EXPECT_EQ(out[row * 16 + 15], 0);
        }
    }
}

TEST_F(MSPlayerTest, CurrentImageThatDoesNotHoldUpIsAFailureAndLeavesTheHandleAlone)
{
    OpenReady();
    struct Case {
        const char* what;
        BITMAPINFOHEADER header;
        size_t bytes;
        int64_t reportedSize;
        HRESULT renderer;
        HRESULT expected;
    };
    const Case cases[] = {
        {"16 bits", Header(4, 2, 16), 16, -1, S_OK, MF_E_INVALIDMEDIATYPE},
        {"8 bits", Header(4, 2, 8), 8, -1, S_OK, MF_E_INVALIDMEDIATYPE},
        {"no width", Header(0, 2, 32), 32, -1, S_OK, MF_E_INVALIDMEDIATYPE},
        {"negative width", Header(-3, 2, 32), 32, -1, S_OK, MF_E_INVALIDMEDIATYPE},
        {"no height", Header(3, 0, 32), 32, -1, S_OK, MF_E_INVALIDMEDIATYPE},
        {"buffer shorter than the rows", Header(3, 2, 32), 20, -1, S_OK, MF_E_BUFFERTOOSMALL},
        {"size image shorter than the rows", Header(3, 2, 32, 16), 24, -1, S_OK, MF_E_BUFFERTOOSMALL},
        {"reported size shorter than the rows", Header(100, 100, 32), 40000, 400, S_OK, MF_E_BUFFERTOOSMALL},
        {"24-bit rows unpadded", Header(5, 2, 24), 30, -1, S_OK, MF_E_BUFFERTOOSMALL},
        {"renderer failure", Header(3, 2, 32), 24, -1, MF_E_INVALIDREQUEST, MF_E_INVALIDREQUEST},
    };
    for (const Case& c : cases) {
        session->Display()->SetImage(c.header, std::vector<uint8_t>(c.bytes, 0x55), c.renderer, c.reportedSize);
        CDIBPtr image;
        EXPECT_EQ(player->GetCurrentImage(image), c.expected) << c.what;
        EXPECT_TRUE(image.IsNull()) << c.what;
        // A handle that already holds a bitmap keeps it.
        CDIBPtr kept;
        GetDIBFactory()->GetDIB(kept, 2, 2, 24);
        CDIB* before = kept.GetSafe();
        player->GetCurrentImage(kept);
        EXPECT_TRUE(kept.IsSame(before)) << c.what;
    }
}

}  // namespace
