// A Media Session of the tests' own: an IMFMediaSession that answers the player's commands the way
// the real session does (topology set and ready, started, paused, stopped, closed) and delivers its
// events to the event callback from a worker thread of its own, one request at a time, as Media
// Foundation's work queues do. Tests can hold the delivery, raise events of their choice, keep the
// close from ever reporting back or the shutdown from returning, and give or withhold the video and
// audio services (with a video display control whose current image they choose).
#pragma once

#include <windows.h>
#include <evr.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <wrl/client.h>

class FakeDisplayControl final : public IMFVideoDisplayControl {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetNativeVideoSize(SIZE* video, SIZE* aspect) override;
    STDMETHODIMP GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) override;
    STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect*, LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo() override;
    STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* timeStamp) override;
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetFullscreen(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetFullscreen(BOOL*) override { return E_NOTIMPL; }

    // What GetCurrentImage answers: the header (biSize is kept as the caller set it), the bytes and
    // the result; bufferSize overrides the reported size of the bytes when not -1.
    void SetImage(const BITMAPINFOHEADER& header, std::vector<uint8_t> bytes, HRESULT result = S_OK,
                  int64_t bufferSize = -1);
    SIZE nativeSize = {0, 0};
    std::atomic<int> repaints{0};
    RECT lastDestination = {-1, -1, -1, -1};
    std::atomic<int> positions{0};

private:
    std::atomic<ULONG> m_refs{1};
    std::mutex m_mutex;
    BITMAPINFOHEADER m_header = {};
    std::vector<uint8_t> m_bytes;
    HRESULT m_imageResult = E_FAIL;
    int64_t m_bufferSize = -1;
};

class FakeAudioVolume final : public IMFSimpleAudioVolume {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP SetMasterVolume(float level) override { volume = level; ++volumeCalls; return S_OK; }
    STDMETHODIMP GetMasterVolume(float* level) override { *level = volume; return S_OK; }
    STDMETHODIMP SetMute(const BOOL value) override { mute = value; ++muteCalls; return S_OK; }
    STDMETHODIMP GetMute(BOOL* value) override { *value = mute; return S_OK; }

    std::atomic<float> volume{1.0f};
    std::atomic<BOOL> mute{FALSE};
    std::atomic<int> volumeCalls{0};
    std::atomic<int> muteCalls{0};

private:
    std::atomic<ULONG> m_refs{1};
};

class FakeClock final : public IMFPresentationClock {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetClockCharacteristics(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCorrelatedTime(DWORD, LONGLONG*, MFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP GetContinuityKey(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(DWORD, MFCLOCK_STATE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeSource(IMFPresentationTimeSource*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeSource(IMFPresentationTimeSource**) override { return E_NOTIMPL; }
    STDMETHODIMP GetTime(MFTIME* time) override;
    STDMETHODIMP AddClockStateSink(IMFClockStateSink*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveClockStateSink(IMFClockStateSink*) override { return E_NOTIMPL; }
    STDMETHODIMP Start(LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }

    std::atomic<LONGLONG> time{0};
    std::atomic<HRESULT> timeResult{S_OK};

private:
    std::atomic<ULONG> m_refs{1};
};

// One command the session received, in order.
struct SessionCall {
    std::string name;       // "SetTopology", "Start", "Pause", "Stop", "Close", "Shutdown"
    VARTYPE startType = VT_EMPTY;  // Start: VT_EMPTY (current position) or VT_I8
    LONGLONG startAt = 0;          // Start with VT_I8
};

class FakeMediaSession final : public IMFMediaSession, public IMFGetService {
public:
    struct Options {
        bool answerCommands = true;  // commands queue the events the real session would send
        bool closeReportsBack = true;
        bool shutdownReturns = true;  // false: Shutdown waits until ReleaseShutdown
        bool video = true;           // offers a video display control
        bool audio = true;           // offers an audio volume
        DWORD capabilities = MFSESSIONCAP_START | MFSESSIONCAP_SEEK | MFSESSIONCAP_PAUSE;
    };

    static Microsoft::WRL::ComPtr<FakeMediaSession> Create(const Options& options);
    // The next session the player makes is this one (through the player's session factory).
    static void InstallNext(FakeMediaSession* session);
    // Gives the player its real sessions back.
    static void Uninstall();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override;
    // IMFMediaEventGenerator
    STDMETHODIMP GetEvent(DWORD, IMFMediaEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value) override;
    // IMFMediaSession
    STDMETHODIMP SetTopology(DWORD flags, IMFTopology* topology) override;
    STDMETHODIMP ClearTopologies() override { return E_NOTIMPL; }
    STDMETHODIMP Start(const GUID* format, const PROPVARIANT* position) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Shutdown() override;
    STDMETHODIMP GetClock(IMFClock** clock) override;
    STDMETHODIMP GetSessionCapabilities(DWORD* capabilities) override;
    STDMETHODIMP GetFullTopology(DWORD, TOPOID, IMFTopology**) override { return E_NOTIMPL; }
    // IMFGetService
    STDMETHODIMP GetService(REFGUID service, REFIID iid, void** object) override;

    // Queues an event (a topology status event carries MF_EVENT_TOPOLOGY_STATUS = topologyStatus).
    void Raise(MediaEventType type, HRESULT status = S_OK, UINT32 topologyStatus = 0);
    // While held, queued events wait; releasing lets them go.
    void Hold(bool hold);
    // Waits until every queued event has been delivered and the callback has returned.
    bool WaitDelivered(DWORD timeoutMs = 60000);
    // Waits until the callback has asked for the next event (or the session is shut down).
    bool WaitForRequest(DWORD timeoutMs = 60000);
    // Lets a Shutdown that waits (shutdownReturns false) return.
    void ReleaseShutdown();
    int ShutdownsReturned() const { return m_shutdownsReturned.load(); }
    std::vector<SessionCall> Calls();
    int CallCount(const char* name);
    int Delivered() const { return m_delivered.load(); }
    bool HasPendingRequest();

    FakeDisplayControl* Display() { return m_display.Get(); }
    FakeAudioVolume* Volume() { return m_volume.Get(); }
    FakeClock* Clock() { return m_clock.Get(); }

    ~FakeMediaSession();

private:
    explicit FakeMediaSession(const Options& options);
    void Record(SessionCall call);
    void QueueLocked(Microsoft::WRL::ComPtr<IMFMediaEvent> event);
    void Deliver();

    std::atomic<ULONG> m_refs{1};
    Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Microsoft::WRL::ComPtr<IMFMediaEvent>> m_queue;
    Microsoft::WRL::ComPtr<IMFAsyncCallback> m_callback;
    Microsoft::WRL::ComPtr<IUnknown> m_state;
    bool m_hold = false;
    bool m_shutdown = false;
    bool m_delivering = false;
    bool m_workerRunning = false;
    std::vector<SessionCall> m_calls;
    std::atomic<int> m_delivered{0};
    bool m_shutdownReleased = false;
    std::atomic<int> m_shutdownsReturned{0};
    Microsoft::WRL::ComPtr<FakeDisplayControl> m_display;
    Microsoft::WRL::ComPtr<FakeAudioVolume> m_volume;
    Microsoft::WRL::ComPtr<FakeClock> m_clock;
};
