// CMSPlayer: plays one media file through a Media Foundation Media Session. It resolves the file
// into a media source, builds a playback topology (an audio renderer for sound, a video renderer
// drawing into a window for video), drives the session, and receives the session's events as the
// IMFAsyncCallback of its event queue. The events arrive on Media Foundation work-queue threads; the
// player updates its own state there and hands each event to an event handler, which passes on what
// the window needs as posted messages.
//
// Lifetime: the owner creates the player with one reference and, when it goes, calls Shutdown,
// DetachEventHandler and Release. A pending event request holds a reference of its own, so the
// player may outlive its owner until that request has completed.
#pragma once

#include <windows.h>
#include <evr.h>
#include <mfidl.h>

#include <atomic>
#include <mutex>

#include <wrl/client.h>

#include "core/DIBPtr.h"
#include "platform/Handles.h"

// The event sink of a player, entered on work-queue threads.
class CMediaEventHandler {
public:
    virtual void OnError(HRESULT status) = 0;
    virtual void OnMediaEvent(IMFMediaEvent* event) = 0;

protected:
    ~CMediaEventHandler() = default;
};

// The type and status of an event; a failure to read either is the result.
HRESULT GetEventTypeAndStatus(IMFMediaEvent* event, MediaEventType* type, HRESULT* status);
// A MESessionTopologyStatus event that says the topology is ready.
bool IsTopologyReadyEvent(IMFMediaEvent* event);

// The playback topology, its media source and the window the video renderer draws into.
struct TopologyBuilder {
    Microsoft::WRL::ComPtr<IMFTopology> topology;
    Microsoft::WRL::ComPtr<IMFMediaSource> source;
    HWND videoWindow = nullptr;
};

// Makes a Media Session (MFCreateMediaSession unless a test installs its own).
using MediaSessionFactory = HRESULT (*)(IMFAttributes* configuration, IMFMediaSession** session);

class CMSPlayer final : public IMFAsyncCallback {
public:
    // A player with one reference, bound to the handler (which it does not own); null when its close
    // event cannot be made.
    static CMSPlayer* Create(CMediaEventHandler* handler);

    // IUnknown and IMFAsyncCallback
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetParameters(DWORD* flags, DWORD* queue) override;
    STDMETHODIMP Invoke(IMFAsyncResult* result) override;

    // A new session for the file, its clock and topology; the session resolves the topology on its
    // own and reports MESessionTopologyStatus when it is ready. The first failing step's result.
    HRESULT OpenURL(HWND videoWindow, const wchar_t* url);
    // From the start, or from the current position after Pause.
    HRESULT Start();
    HRESULT Pause();
    HRESULT Stop();
    // Position in 100-nanosecond units; kCurrentPosition starts at the current position. A stopped
    // player stays paused at the new position.
    HRESULT Seek(LONGLONG position);
    HRESULT SetVolume(float level);
    HRESULT SetMute(BOOL mute);
    HRESULT SetVideoPosition(const RECT& destination);
    HRESULT Repaint();
    HRESULT GetNativeVideoSize(SIZE* size);
    HRESULT GetPresentationTime(LONGLONG* time);
    HRESULT GetDuration(LONGLONG* duration);
    HRESULT CanSeek(BOOL* canSeek);
    // The frame the video renderer shows, as a 24-bit bitmap with the renderer's row order turned
    // bottom-up. S_FALSE without video or without a bitmap; a failure for a picture whose sizes
    // do not hold up or whose bit count is neither 24 nor 32 (the handle is then left alone).
    HRESULT GetCurrentImage(CDIBPtr& image);
    // Closes the session (waiting at most the close timeout for it to report closed, unless its event
    // loop has already ended), shuts it down and releases it. E_UNEXPECTED when the close timed
    // out; the session is shut down all the same, on a thread of its own that the caller waits for
    // at most the session shutdown timeout (a session that cannot close may hang in its Shutdown).
    HRESULT Shutdown();

    // From here on no event reaches the handler; waits for a handler call in progress to return.
    void DetachEventHandler();

    bool HasAudioVolume();
    bool HasDisplayControl();
    bool IsStarted() const { return m_started.load() != 0; }
    bool IsPaused() const { return m_paused.load() != 0; }
    DWORD Capabilities() const { return m_capabilities.load(); }

    static constexpr LONGLONG kCurrentPosition = 0x7FFFFFFFFFFFFFFF;
    static constexpr DWORD kCloseTimeoutMs = 5000;
    // How long Shutdown waits for the Shutdown of a session whose close timed out.
    static constexpr DWORD kSessionShutdownTimeoutMs = 5000;

    // Test seams: the session factory (null restores MFCreateMediaSession), the close timeout and
    // the timeout of a session's Shutdown after a close that timed out.
    static void SetSessionFactoryForTesting(MediaSessionFactory factory);
    static void SetCloseTimeoutForTesting(DWORD milliseconds);
    static void SetSessionShutdownTimeoutForTesting(DWORD milliseconds);
    // Session Shutdowns after a timed-out close whose thread has not yet finished.
    static long PendingSessionShutdownsForTesting();
    // Players alive in the process.
    static long LiveInstancesForTesting();
    // The session, for tests that read what the player set on it.
    Microsoft::WRL::ComPtr<IMFMediaSession> SessionForTesting() { return Session(); }

private:
    explicit CMSPlayer(CMediaEventHandler* handler);
    ~CMSPlayer();

    HRESULT CreateSession();
    HRESULT CreateTopologyFromURL(const wchar_t* url);
    HRESULT CreateMediaSource(const wchar_t* url);
    HRESULT BuildPlaybackTopology();
    HRESULT AddTopologyBranch(IMFPresentationDescriptor* descriptor, DWORD index);
    HRESULT CreateSourceStreamNode(IMFPresentationDescriptor* presentation, IMFStreamDescriptor* stream,
                                   IMFTopologyNode** node);
    HRESULT CreateOutputNode(IMFStreamDescriptor* stream, HWND window, IMFTopologyNode** node);
    HRESULT ShutdownMediaSource();
    HRESULT HandleEvent(IMFMediaEvent* event);
    HRESULT OnTopologyReady();
    HRESULT GetMediaDuration(LONGLONG* duration);
    void ReleaseServices();

    // The session and the services, each with a reference of the caller's (null when missing).
    Microsoft::WRL::ComPtr<IMFMediaSession> Session();
    Microsoft::WRL::ComPtr<IMFVideoDisplayControl> DisplayControl();
    Microsoft::WRL::ComPtr<IMFSimpleAudioVolume> AudioVolume();
    Microsoft::WRL::ComPtr<IMFPresentationClock> Clock();

    std::atomic<ULONG> m_refCount{1};
    TopologyBuilder m_builder;
    Microsoft::WRL::ComPtr<IMFMediaSession> m_session;   // under m_lock
    // Written on work-queue threads at topology ready and read on the user-interface thread: under
    // m_serviceLock.
    Microsoft::WRL::ComPtr<IMFVideoDisplayControl> m_displayControl;
    Microsoft::WRL::ComPtr<IMFPresentationClock> m_clock;
    Microsoft::WRL::ComPtr<IMFSimpleAudioVolume> m_audioVolume;
    HWND m_videoWindow = nullptr;
    CUniqueKernelHandle m_closeEvent;
    CMediaEventHandler* m_handler;                       // under m_handlerLock
    std::atomic<DWORD> m_capabilities{0};
    std::atomic<LONGLONG> m_duration{0};
    std::mutex m_lock;
    std::mutex m_serviceLock;
    std::mutex m_handlerLock;
    // An event request is pending: only then can the closed event still arrive.
    std::atomic<bool> m_eventLoopRunning{false};
    std::atomic<BYTE> m_started{0};
    std::atomic<BYTE> m_paused{0};
};
