/*
 * Simulates a Media Foundation session in-process, so that a player built on CMSPlayer's session
 * factory can be driven by scripted events. Session commands are recorded and, if the options say
 * so, answered by queuing the matching event. One worker thread per session pairs the oldest
 * queued event with the pending BeginGetEvent request and invokes its callback, so each further
 * event needs a new request. The queue, the pending request and the state flags share one mutex
 * and one condition variable. InstallNext must run before the player asks for its session, and
 * Shutdown is what ends the worker.
 */
#include "FakeMediaSession.h"

#include <mfapi.h>
#include <mferror.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "viewer/MSPlayer.h"

using Microsoft::WRL::ComPtr;

namespace {

// Shared Release for the reference-counted classes here. The delete goes through the concrete type
// because COM interfaces have no virtual destructor.
template <class Object>
ULONG ReleaseObject(Object* object, std::atomic<ULONG>& refs)
{
    // The count is kept in a local because refs lives inside the object and is gone after the
    // delete.
    ULONG count = --refs;
    if (count == 0)
        delete object;
    return count;
}

// The completed event request handed to the callback: the event is its object, a failure its status.
class FakeAsyncResult final : public IMFAsyncResult {
public:
    FakeAsyncResult(IMFMediaEvent* event, HRESULT status, IUnknown* state) : m_event(event), m_status(status), m_state(state) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFAsyncResult)) {
            *object = static_cast<IMFAsyncResult*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(this, m_refs); }
    STDMETHODIMP GetState(IUnknown** state) override
    {
        if (state == nullptr)
            return E_POINTER;
        *state = m_state.Get();
        // A request made without a state object reports E_POINTER and hands out no reference.
        if (*state == nullptr)
            return E_POINTER;
        (*state)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetStatus() override { return m_status; }
    STDMETHODIMP SetStatus(HRESULT status) override
    {
        m_status = status;
        return S_OK;
    }
    STDMETHODIMP GetObject(IUnknown** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = m_event.Get();
        // A shutdown completion carries no event, so callers must look at GetStatus before relying
        // on the object.
        if (*object == nullptr)
            return E_POINTER;
        (*object)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(IUnknown*) GetStateNoAddRef() override { return m_state.Get(); }

private:
    std::atomic<ULONG> m_refs{1};
    ComPtr<IMFMediaEvent> m_event;
    HRESULT m_status;
    ComPtr<IUnknown> m_state;
};

std::mutex g_nextMutex;
// Holds one reference to the session that the factory will hand out next; guarded by g_nextMutex.
ComPtr<FakeMediaSession> g_next;

// Serves each installed session once. Detach passes the held reference to the caller and empties
// g_next, so a second request without another InstallNext gets E_UNEXPECTED.
HRESULT MakeInstalledSession(IMFAttributes*, IMFMediaSession** session)
{
    std::lock_guard<std::mutex> lock(g_nextMutex);
    if (!g_next)
        return E_UNEXPECTED;
    *session = g_next.Detach();
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Services

STDMETHODIMP FakeDisplayControl::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFVideoDisplayControl)) {
        *object = static_cast<IMFVideoDisplayControl*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeDisplayControl::Release() { return ReleaseObject(this, m_refs); }

STDMETHODIMP FakeDisplayControl::GetNativeVideoSize(SIZE* video, SIZE* aspect)
{
    if (video != nullptr)
        *video = nativeSize;
    if (aspect != nullptr)
        *aspect = nativeSize;
    return S_OK;
}

STDMETHODIMP FakeDisplayControl::SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT destination)
{
    // A null destination leaves the last rectangle as it was, yet the call still counts in
    // positions.
    if (destination != nullptr)
        lastDestination = *destination;
    ++positions;
    return S_OK;
}

STDMETHODIMP FakeDisplayControl::RepaintVideo()
{
    ++repaints;
    return S_OK;
}

// Sets what later GetCurrentImage calls return. A negative bufferSize means the real byte count is
// reported; zero or more is reported in its place.
void FakeDisplayControl::SetImage(const BITMAPINFOHEADER& header, std::vector<uint8_t> bytes, HRESULT result,
                                  int64_t bufferSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_header = header;
    m_bytes = std::move(bytes);
    m_imageResult = result;
    m_bufferSize = bufferSize;
}

// Returns a copy of the stored image that the caller must free with CoTaskMemFree. The reported
// size can differ from the allocation: with 12 stored bytes, a bufferSize of -1 reports 12, while
// a bufferSize of 100 reports 100 although only 12 bytes were allocated.
STDMETHODIMP FakeDisplayControl::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* timeStamp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (header == nullptr || dib == nullptr || size == nullptr)
        return E_POINTER;
    // A failing result returns before any output is written, so there is nothing for the caller to
    // free.
    if (FAILED(m_imageResult))
        return m_imageResult;
    // The caller's biSize is put back after the copy, so the value stored through SetImage never
    // reaches the caller.
    DWORD callerSize = header->biSize;
    *header = m_header;
    header->biSize = callerSize;
    *dib = static_cast<BYTE*>(CoTaskMemAlloc(m_bytes.empty() ? 1 : m_bytes.size()));
    // An empty image still allocates one byte, so a null pointer here means only that memory ran
    // out.
    if (*dib == nullptr)
        return E_OUTOFMEMORY;
    if (!m_bytes.empty())
        std::memcpy(*dib, m_bytes.data(), m_bytes.size());
    *size = m_bufferSize >= 0 ? static_cast<DWORD>(m_bufferSize) : static_cast<DWORD>(m_bytes.size());
    if (timeStamp != nullptr)
        *timeStamp = 0;
    // Passes on the configured code itself, so a success code other than S_OK also reaches the
    // caller.
    return m_imageResult;
}

STDMETHODIMP FakeAudioVolume::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFSimpleAudioVolume)) {
        *object = static_cast<IMFSimpleAudioVolume*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeAudioVolume::Release() { return ReleaseObject(this, m_refs); }

STDMETHODIMP FakeClock::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFClock) || iid == __uuidof(IMFPresentationClock)) {
        *object = static_cast<IMFPresentationClock*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeClock::Release() { return ReleaseObject(this, m_refs); }

STDMETHODIMP FakeClock::GetTime(MFTIME* now)
{
    if (now == nullptr)
        return E_POINTER;
    // The result is read once, so the check and the return value agree even if a test changes it
    // meanwhile. On failure the caller's time is left untouched.
    HRESULT result = timeResult.load();
    if (SUCCEEDED(result))
        *now = time.load();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Session

ComPtr<FakeMediaSession> FakeMediaSession::Create(const Options& options)
{
    ComPtr<FakeMediaSession> session;
    // Attach takes over the new object's initial reference without adding one.
    session.Attach(new FakeMediaSession(options));
    return session;
}

// Stores the session before registering the factory, so the factory cannot run ahead of it. The
// assignment takes a reference of its own and drops any earlier session that was never claimed.
void FakeMediaSession::InstallNext(FakeMediaSession* session)
{
    {
        std::lock_guard<std::mutex> lock(g_nextMutex);
        g_next = session;
    }
    CMSPlayer::SetSessionFactoryForTesting(&MakeInstalledSession);
}

void FakeMediaSession::Uninstall()
{
    // The factory goes first, so that no new player is directed to it once the stored session is
    // dropped.
    CMSPlayer::SetSessionFactoryForTesting(nullptr);
    std::lock_guard<std::mutex> lock(g_nextMutex);
    g_next.Reset();
}

FakeMediaSession::FakeMediaSession(const Options& options) : m_options(options)
{
    m_display.Attach(new FakeDisplayControl());
    m_volume.Attach(new FakeAudioVolume());
    m_clock.Attach(new FakeClock());
    m_workerRunning = true;
    // The worker holds a reference until the session is shut down and its last request answered.
    AddRef();
    // The thread is detached, so nothing joins it; the reference taken above is what keeps this
    // object alive while Deliver runs.
    std::thread([this] { Deliver(); }).detach();
}

FakeMediaSession::~FakeMediaSession() = default;

STDMETHODIMP FakeMediaSession::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // The class reaches IUnknown through two bases. COM identity requires the same pointer for
    // every IUnknown query, so it is always taken from the IMFMediaSession side.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFMediaEventGenerator) || iid == __uuidof(IMFMediaSession)) {
        *object = static_cast<IMFMediaSession*>(this);
    } else if (iid == __uuidof(IMFGetService)) {
        *object = static_cast<IMFGetService*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeMediaSession::Release() { return ReleaseObject(this, m_refs); }

// Worker loop. It sleeps until there is a shutdown, or a request and an event together with no
// hold in force. Callbacks run with the mutex released, since they may call back into the session
// and the mutex is not recursive.
void FakeMediaSession::Deliver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_shutdown || (m_callback && !m_queue.empty() && !m_hold); });
        // Shutdown is tested first, so it overrides a hold and discards events still in the queue.
        if (m_shutdown) {
            // A request still pending is completed with the shutdown status, as a real queue does.
            ComPtr<IMFAsyncCallback> callback = std::move(m_callback);
            ComPtr<IUnknown> state = std::move(m_state);
            m_queue.clear();
            if (callback) {
                m_delivering = true;
                lock.unlock();
                ComPtr<IMFAsyncResult> result;
                result.Attach(new FakeAsyncResult(nullptr, MF_E_SHUTDOWN, state.Get()));
                callback->Invoke(result.Get());
                result.Reset();
                callback.Reset();
                lock.lock();
                m_delivering = false;
            }
            break;
        }
        ComPtr<IMFMediaEvent> event = std::move(m_queue.front());
        m_queue.pop_front();
        // Moving the request out empties m_callback before Invoke, which lets the callback call
        // BeginGetEvent again from inside; otherwise it would get MF_E_MULTIPLE_BEGIN.
        ComPtr<IMFAsyncCallback> callback = std::move(m_callback);
        ComPtr<IUnknown> state = std::move(m_state);
        // Set before unlocking: the event has already left the queue, and without this flag
        // WaitDelivered would take the empty queue for finished work.
        m_delivering = true;
        lock.unlock();
        {
            ComPtr<IMFAsyncResult> result;
            result.Attach(new FakeAsyncResult(event.Get(), S_OK, state.Get()));
            callback->Invoke(result.Get());
            // The request and its callback are let go here, on this thread, as a work queue does.
        }
        // Dropped before the mutex is retaken, because the last release may run a destructor that
        // calls into the session. It also means WaitDelivered returns only after this reference is
        // gone.
        callback.Reset();
        event.Reset();
        lock.lock();
        m_delivering = false;
        ++m_delivered;
        m_changed.notify_all();
    }
    m_workerRunning = false;
    m_changed.notify_all();
    // Release may delete this object along with its mutex, so the lock has to be given up first
    // and no member may be touched afterwards.
    lock.unlock();
    Release();
}

// Accepts one outstanding request at a time and returns at once; the callback always comes from
// the worker thread, even if an event is already queued.
STDMETHODIMP FakeMediaSession::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state)
{
    if (callback == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    if (m_callback)
        return MF_E_MULTIPLE_BEGIN;
    m_callback = callback;
    m_state = state;
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP FakeMediaSession::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event)
{
    if (result == nullptr || event == nullptr)
        return E_POINTER;
    *event = nullptr;
    // A request ended by shutdown surfaces here as MF_E_SHUTDOWN, with the event left null.
    HRESULT status = result->GetStatus();
    if (FAILED(status))
        return status;
    ComPtr<IUnknown> object;
    HRESULT hr = result->GetObject(&object);
    if (FAILED(hr))
        return hr;
    // QueryInterface adds the reference that the caller then owns.
    return object->QueryInterface(IID_PPV_ARGS(event));
}

STDMETHODIMP FakeMediaSession::QueueEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value)
{
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = MFCreateMediaEvent(type, extended, status, value, &event);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    QueueLocked(event);
    return S_OK;
}

// The caller must hold m_mutex.
void FakeMediaSession::QueueLocked(ComPtr<IMFMediaEvent> event)
{
    m_queue.push_back(std::move(event));
    m_changed.notify_all();
}

// Queues an event as if the session had produced it. Must be called without m_mutex, which it
// locks itself. After shutdown the event is silently dropped, and topologyStatus matters only for
// MESessionTopologyStatus.
void FakeMediaSession::Raise(MediaEventType type, HRESULT status, UINT32 topologyStatus)
{
    ComPtr<IMFMediaEvent> event;
    if (FAILED(MFCreateMediaEvent(type, GUID_NULL, status, nullptr, &event)))
        return;
    if (type == MESessionTopologyStatus)
        event->SetUINT32(MF_EVENT_TOPOLOGY_STATUS, topologyStatus);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_shutdown)
        QueueLocked(event);
}

// While held, events pile up and a request stays pending. After Hold(true) and three raised
// events, Hold(false) delivers the first; the other two wait for further requests.
void FakeMediaSession::Hold(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
    m_changed.notify_all();
}

// Returns true once the queue is empty and no callback is running, or once the session is shut
// down. It times out with false if events remain because of a hold or because no new request was
// made.
bool FakeMediaSession::WaitDelivered(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return !m_workerRunning || m_shutdown || (m_queue.empty() && !m_delivering);
    });
}

// Also returns true after shutdown, so success alone does not prove that a request is pending;
// HasPendingRequest tells the two apart.
bool FakeMediaSession::WaitForRequest(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_shutdown || static_cast<bool>(m_callback); });
}

bool FakeMediaSession::HasPendingRequest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_callback);
}

void FakeMediaSession::Record(SessionCall call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

// Returns a copy, so the caller can walk it while other threads keep recording.
std::vector<SessionCall> FakeMediaSession::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int FakeMediaSession::CallCount(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const SessionCall& call : m_calls)
        count += call.name == name ? 1 : 0;
    return count;
}

STDMETHODIMP FakeMediaSession::SetTopology(DWORD, IMFTopology* topology)
{
    // Recorded before any check, so rejected calls show up in the call list too.
    Record({"SetTopology"});
    if (topology == nullptr)
        return E_INVALIDARG;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutdown)
            return MF_E_SHUTDOWN;
    }
    // The lock taken for the shutdown check has ended by now, as Raise locks the same mutex. The
    // order is fixed: topology set first, then ready.
    if (m_options.answerCommands) {
        Raise(MESessionTopologySet);
        Raise(MESessionTopologyStatus, S_OK, MF_TOPOSTATUS_READY);
    }
    return S_OK;
}

STDMETHODIMP FakeMediaSession::Start(const GUID*, const PROPVARIANT* position)
{
    SessionCall call{"Start"};
    if (position != nullptr) {
        // The variant type is kept for every position, but the value only for VT_I8. A VT_EMPTY
        // start therefore leaves startAt at its default.
        call.startType = position->vt;
        if (position->vt == VT_I8)
            call.startAt = position->hVal.QuadPart;
    }
    Record(call);
    if (m_options.answerCommands)
        Raise(MESessionStarted);
    return S_OK;
}

STDMETHODIMP FakeMediaSession::Pause()
{
    Record({"Pause"});
    if (m_options.answerCommands)
        Raise(MESessionPaused);
    return S_OK;
}

STDMETHODIMP FakeMediaSession::Stop()
{
    Record({"Stop"});
    if (m_options.answerCommands)
        Raise(MESessionStopped);
    return S_OK;
}

STDMETHODIMP FakeMediaSession::Close()
{
    Record({"Close"});
    // With closeReportsBack off, the call succeeds but MESessionClosed never follows, which
    // exercises a player's wait for it.
    if (m_options.answerCommands && m_options.closeReportsBack)
        Raise(MESessionClosed);
    return S_OK;
}

// With shutdownReturns off, blocks until ReleaseShutdown. The call is recorded beforehand, so a
// test can see it while it is stuck. Waiting frees the mutex, and since m_shutdown is still false,
// events go on being delivered meanwhile.
STDMETHODIMP FakeMediaSession::Shutdown()
{
    Record({"Shutdown"});
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_options.shutdownReturns)
        m_changed.wait(lock, [this] { return m_shutdownReleased; });
    m_shutdown = true;
    m_changed.notify_all();
    // Counts calls that got past the wait, unlike the recorded "Shutdown" entries, which count
    // calls made.
    ++m_shutdownsReturned;
    return S_OK;
}

// The flag stays set, so releasing before Shutdown is called means that call does not block at
// all.
void FakeMediaSession::ReleaseShutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdownReleased = true;
    m_changed.notify_all();
}

STDMETHODIMP FakeMediaSession::GetClock(IMFClock** clock)
{
    if (clock == nullptr)
        return E_POINTER;
    *clock = m_clock.Get();
    (*clock)->AddRef();
    return S_OK;
}

STDMETHODIMP FakeMediaSession::GetSessionCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    *capabilities = m_options.capabilities;
    return S_OK;
}

// Offers a service only if its option is on: display control for video, volume for audio. Turning
// one off imitates media without that stream. The interface id is checked by the service object,
// which answers E_NOINTERFACE for one it does not have.
STDMETHODIMP FakeMediaSession::GetService(REFGUID service, REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (service == MR_VIDEO_RENDER_SERVICE && m_options.video)
        return m_display->QueryInterface(iid, object);
    if (service == MR_POLICY_VOLUME_SERVICE && m_options.audio)
        return m_volume->QueryInterface(iid, object);
    return MF_E_UNSUPPORTED_SERVICE;
}
