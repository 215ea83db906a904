#include "viewer/MSPlayer.h"

#include <mfapi.h>
#include <mferror.h>
#include <propvarutil.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "platform/HResult.h"

using Microsoft::WRL::ComPtr;

namespace {

std::atomic<MediaSessionFactory> g_sessionFactory{nullptr};
std::atomic<DWORD> g_closeTimeoutMs{CMSPlayer::kCloseTimeoutMs};
std::atomic<long> g_liveInstances{0};

HRESULT CreateRealSession(IMFAttributes* configuration, IMFMediaSession** session)
{
    return MFCreateMediaSession(configuration, session);
}

// Frees the renderer's picture buffer when the copy is done, whatever happens on the way.
struct TaskMemory {
    BYTE* block = nullptr;
    ~TaskMemory() { CoTaskMemFree(block); }
};

std::atomic<DWORD> g_sessionShutdownTimeoutMs{CMSPlayer::kSessionShutdownTimeoutMs};
std::atomic<long> g_pendingSessionShutdowns{0};

// The session shut down on a thread of its own, after a close that never reported back: a session
// that could not close may be stuck inside its own pipeline (a renderer waiting on a thread that
// waits on the renderer), and its Shutdown then never returns. The caller waits a bounded time and
// lets go; the job holds the session, the event and a reference to this module until the thread
// is done, so a thread that returns late never runs in an unloaded module.
class SessionShutdownJob {
public:
    static SessionShutdownJob* Create(ComPtr<IMFMediaSession> session)
    {
        auto* job = new (std::nothrow) SessionShutdownJob(std::move(session));
        if (job != nullptr && !job->m_done) {
            delete job;
            job = nullptr;
        }
        return job;
    }

    // Starts the thread, which takes its own reference; false when no thread could be made (the
    // caller then still holds its reference and shuts the session down itself).
    bool Start()
    {
        HMODULE module = nullptr;
        if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Run), &module))
            return false;
        m_module = module;
        m_refs.fetch_add(1);
        g_pendingSessionShutdowns.fetch_add(1);
        CUniqueKernelHandle thread(::CreateThread(nullptr, 0, &Run, this, 0, nullptr));
        if (!thread) {
            g_pendingSessionShutdowns.fetch_sub(1);
            m_refs.fetch_sub(1);
            m_module = nullptr;
            ::FreeLibrary(module);
            return false;
        }
        return true;
    }

    bool WaitDone(DWORD milliseconds) { return ::WaitForSingleObject(m_done.get(), milliseconds) == WAIT_OBJECT_0; }

    void Release()
    {
        if (m_refs.fetch_sub(1) == 1)
            delete this;
    }

private:
    explicit SessionShutdownJob(ComPtr<IMFMediaSession> session) : m_session(std::move(session))
    {
        m_done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }

    static DWORD WINAPI Run(void* parameter)
    {
        auto* job = static_cast<SessionShutdownJob*>(parameter);
        job->m_session->Shutdown();
        job->m_session.Reset();
        ::SetEvent(job->m_done.get());
        HMODULE module = job->m_module;
        job->Release();
        g_pendingSessionShutdowns.fetch_sub(1);
        ::FreeLibraryAndExitThread(module, 0);
        return 0;
    }

    std::atomic<long> m_refs{1};
    ComPtr<IMFMediaSession> m_session;
    CUniqueKernelHandle m_done;
    HMODULE m_module = nullptr;
};

// Shuts a session down whose close timed out, waiting at most the session shutdown timeout for it.
void ShutdownSessionBounded(const ComPtr<IMFMediaSession>& session)
{
    SessionShutdownJob* job = SessionShutdownJob::Create(session);
    if (job == nullptr || !job->Start()) {
        // No thread to hand it to: shut down here, as a session that closed in time is.
        if (job != nullptr)
            job->Release();
        session->Shutdown();
        return;
    }
    job->WaitDone(g_sessionShutdownTimeoutMs.load());
    job->Release();
}

}  // namespace

HRESULT GetEventTypeAndStatus(IMFMediaEvent* event, MediaEventType* type, HRESULT* status)
{
    *type = MEUnknown;
    *status = S_OK;
    HRESULT hr = event->GetType(type);
    if (SUCCEEDED(hr))
        hr = event->GetStatus(status);
    return hr;
}

bool IsTopologyReadyEvent(IMFMediaEvent* event)
{
    UINT32 topologyStatus = 0;
    return SUCCEEDED(event->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &topologyStatus)) &&
           topologyStatus == MF_TOPOSTATUS_READY;
}

void CMSPlayer::SetSessionFactoryForTesting(MediaSessionFactory factory) { g_sessionFactory.store(factory); }

void CMSPlayer::SetCloseTimeoutForTesting(DWORD milliseconds) { g_closeTimeoutMs.store(milliseconds); }

void CMSPlayer::SetSessionShutdownTimeoutForTesting(DWORD milliseconds)
{
    g_sessionShutdownTimeoutMs.store(milliseconds);
}

long CMSPlayer::PendingSessionShutdownsForTesting() { return g_pendingSessionShutdowns.load(); }

long CMSPlayer::LiveInstancesForTesting() { return g_liveInstances.load(); }

CMSPlayer* CMSPlayer::Create(CMediaEventHandler* handler)
{
    // The new object's one reference is taken over, not attached (MinGW's Attach adds one).
    Microsoft::WRL::ComPtr<CMSPlayer> player;
    *player.ReleaseAndGetAddressOf() = new (std::nothrow) CMSPlayer(handler);
    if (!player || !player->m_closeEvent)
        return nullptr;
    return player.Detach();
}

CMSPlayer::CMSPlayer(CMediaEventHandler* handler) : m_handler(handler)
{
    // Auto-reset: each wait in Shutdown consumes the signal of its own close.
    m_closeEvent.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    g_liveInstances.fetch_add(1);
}

CMSPlayer::~CMSPlayer()
{
    Shutdown();
    // The last reference is gone: no work-queue thread is inside Invoke any more, so nothing can
    // signal the event now.
    m_closeEvent.reset();
    ReleaseServices();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_session.Reset();
    }
    ShutdownMediaSource();
    m_builder.topology.Reset();
    g_liveInstances.fetch_sub(1);
}

// ---------------------------------------------------------------------------------------------
// IUnknown and IMFAsyncCallback

STDMETHODIMP CMSPlayer::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == __uuidof(IMFAsyncCallback) || iid == __uuidof(IUnknown)) {
        *object = static_cast<IMFAsyncCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMSPlayer::AddRef() { return m_refCount.fetch_add(1) + 1; }

STDMETHODIMP_(ULONG) CMSPlayer::Release()
{
    ULONG count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

STDMETHODIMP CMSPlayer::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP CMSPlayer::Invoke(IMFAsyncResult* result)
{
    if (result == nullptr)
        return S_OK;
    // The request that brought us here holds a reference; this one keeps the player whole until
    // Invoke returns even if the caller lets go early.
    AddRef();
    ComPtr<IMFMediaEvent> event;
    HRESULT hr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_session) {
            hr = MF_E_SHUTDOWN;
        } else {
            hr = m_session->EndGetEvent(result, &event);
        }
    }
    bool loopEnds = FAILED(hr) || !event;
    if (!loopEnds) {
        HRESULT handled = HandleEvent(event.Get());
        loopEnds = FAILED(handled) || handled == S_FALSE;
    }
    if (!loopEnds) {
        std::lock_guard<std::mutex> lock(m_lock);
        loopEnds = !m_session || FAILED(m_session->BeginGetEvent(this, nullptr));
    }
    if (loopEnds)
        m_eventLoopRunning.store(false);
    event.Reset();
    Release();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Events, on work-queue threads

HRESULT CMSPlayer::HandleEvent(IMFMediaEvent* event)
{
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    HRESULT result = GetEventTypeAndStatus(event, &type, &status);
    if (SUCCEEDED(result)) {
        if (SUCCEEDED(status)) {
            switch (type) {
            case MESessionStarted:
                m_started.store(1);
                break;
            case MESessionEnded:
                m_started.store(0);
                break;
            case MESessionTopologyStatus:
                if (IsTopologyReadyEvent(event))
                    result = OnTopologyReady();
                break;
            case MESessionClosed:
                ::SetEvent(m_closeEvent.get());
                result = S_FALSE;
                break;
            default:
                break;
            }
        } else {
            result = status;
        }
    }
    // The handler hears of every event, also of one that failed here. Detaching waits for this.
    std::lock_guard<std::mutex> lock(m_handlerLock);
    if (m_handler != nullptr)
        m_handler->OnMediaEvent(event);
    return result;
}

HRESULT CMSPlayer::OnTopologyReady()
{
    m_paused.store(0);
    ComPtr<IMFMediaSession> session = Session();
    if (!session)
        return MF_E_SHUTDOWN;
    ComPtr<IMFVideoDisplayControl> display;
    if (FAILED(MFGetService(session.Get(), MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display))))
        display.Reset();
    ComPtr<IMFSimpleAudioVolume> volume;
    if (FAILED(MFGetService(session.Get(), MR_POLICY_VOLUME_SERVICE, IID_PPV_ARGS(&volume))))
        volume.Reset();
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        m_displayControl = display;
        m_audioVolume = volume;
    }
    DWORD capabilities = 0;
    if (FAILED(session->GetSessionCapabilities(&capabilities)))
        capabilities = 0;
    m_capabilities.store(capabilities);
    // A source that states no duration plays all the same: the duration stays 0 and the event loop
    // goes on (ending it would also lose the closed event that Shutdown waits for).
    LONGLONG duration = 0;
    if (FAILED(GetMediaDuration(&duration)))
        duration = 0;
    m_duration.store(duration);
    return S_OK;
}

HRESULT CMSPlayer::GetMediaDuration(LONGLONG* duration)
{
    if (!m_builder.source)
        return E_POINTER;
    ComPtr<IMFPresentationDescriptor> descriptor;
    RETURN_IF_FAILED(m_builder.source->CreatePresentationDescriptor(&descriptor));
    UINT64 value = 0;
    RETURN_IF_FAILED(descriptor->GetUINT64(MF_PD_DURATION, &value));
    *duration = static_cast<LONGLONG>(value);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Opening

HRESULT CMSPlayer::OpenURL(HWND videoWindow, const wchar_t* url)
{
    m_videoWindow = videoWindow;
    RETURN_IF_FAILED(CreateSession());
    ComPtr<IMFMediaSession> session = Session();
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        m_clock.Reset();
    }
    ComPtr<IMFClock> clock;
    RETURN_IF_FAILED(session->GetClock(&clock));
    ComPtr<IMFPresentationClock> presentationClock;
    RETURN_IF_FAILED(clock.As(&presentationClock));
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        m_clock = presentationClock;
    }
    RETURN_IF_FAILED(CreateTopologyFromURL(url));
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_builder.topology.Get());
    return session->SetTopology(0, m_builder.topology.Get());
}

HRESULT CMSPlayer::CreateSession()
{
    RETURN_IF_FAILED(Shutdown());
    MediaSessionFactory factory = g_sessionFactory.load();
    ComPtr<IMFMediaSession> session;
    RETURN_IF_FAILED((factory != nullptr ? factory : &CreateRealSession)(nullptr, &session));
    RETURN_HR_IF_NULL(E_UNEXPECTED, session.Get());
    // A close that reported itself after its wait had given up must not satisfy the next one.
    ::ResetEvent(m_closeEvent.get());
    m_started.store(0);
    std::lock_guard<std::mutex> lock(m_lock);
    m_session = session;
    // Running from before the request on: the request may complete before BeginGetEvent returns.
    m_eventLoopRunning.store(true);
    const HRESULT hr = m_session->BeginGetEvent(this, nullptr);
    if (FAILED(hr))
        m_eventLoopRunning.store(false);
    return hr;
}

HRESULT CMSPlayer::CreateTopologyFromURL(const wchar_t* url)
{
    m_builder.videoWindow = m_videoWindow;
    RETURN_IF_FAILED(CreateMediaSource(url));
    return BuildPlaybackTopology();
}

HRESULT CMSPlayer::CreateMediaSource(const wchar_t* url)
{
    ComPtr<IMFSourceResolver> resolver;
    RETURN_IF_FAILED(MFCreateSourceResolver(&resolver));
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    RETURN_IF_FAILED(
        resolver->CreateObjectFromURL(url, MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_READ, nullptr, &type, &object));
    ComPtr<IMFMediaSource> source;
    RETURN_IF_FAILED(object.As(&source));
    RETURN_HR_IF_NULL(E_NOINTERFACE, source.Get());
    if (m_builder.source && m_builder.source.Get() != source.Get())
        ShutdownMediaSource();
    m_builder.source = source;
    return S_OK;
}

HRESULT CMSPlayer::BuildPlaybackTopology()
{
    m_builder.topology.Reset();
    RETURN_IF_FAILED(MFCreateTopology(&m_builder.topology));
    ComPtr<IMFPresentationDescriptor> descriptor;
    RETURN_IF_FAILED(m_builder.source->CreatePresentationDescriptor(&descriptor));
    DWORD streams = 0;
    RETURN_IF_FAILED(descriptor->GetStreamDescriptorCount(&streams));
    bool anyBranch = false;
    HRESULT last = S_OK;
    for (DWORD index = 0; index < streams; ++index) {
        last = AddTopologyBranch(descriptor.Get(), index);
        if (SUCCEEDED(last)) {
            anyBranch = true;
            continue;
        }
        // A stream that cannot be played (no sound device, an unknown kind) is left out.
        if (FAILED(descriptor->DeselectStream(index)))
            break;
    }
    return anyBranch ? S_OK : last;
}

HRESULT CMSPlayer::AddTopologyBranch(IMFPresentationDescriptor* descriptor, DWORD index)
{
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_builder.topology.Get());
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    RETURN_IF_FAILED(descriptor->GetStreamDescriptorByIndex(index, &selected, &stream));
    if (!selected)
        return S_OK;
    ComPtr<IMFTopologyNode> sourceNode;
    RETURN_IF_FAILED(CreateSourceStreamNode(descriptor, stream.Get(), &sourceNode));
    ComPtr<IMFTopologyNode> outputNode;
    RETURN_IF_FAILED(CreateOutputNode(stream.Get(), m_builder.videoWindow, &outputNode));
    RETURN_IF_FAILED(m_builder.topology->AddNode(sourceNode.Get()));
    RETURN_IF_FAILED(m_builder.topology->AddNode(outputNode.Get()));
    return sourceNode->ConnectOutput(0, outputNode.Get(), 0);
}

HRESULT CMSPlayer::CreateSourceStreamNode(IMFPresentationDescriptor* presentation, IMFStreamDescriptor* stream,
                                          IMFTopologyNode** node)
{
    ComPtr<IMFTopologyNode> made;
    RETURN_IF_FAILED(MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &made));
    RETURN_IF_FAILED(made->SetUnknown(MF_TOPONODE_SOURCE, m_builder.source.Get()));
    RETURN_IF_FAILED(made->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, presentation));
    RETURN_IF_FAILED(made->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream));
    *node = made.Detach();
    return S_OK;
}

HRESULT CMSPlayer::CreateOutputNode(IMFStreamDescriptor* stream, HWND window, IMFTopologyNode** node)
{
    ComPtr<IMFMediaTypeHandler> handler;
    RETURN_IF_FAILED(stream->GetMediaTypeHandler(&handler));
    GUID major = GUID_NULL;
    RETURN_IF_FAILED(handler->GetMajorType(&major));
    ComPtr<IMFActivate> activate;
    if (major == MFMediaType_Audio) {
        RETURN_IF_FAILED(MFCreateAudioRendererActivate(&activate));
        // Whether there is a sound device to play to: a second renderer made and dropped again.
        ComPtr<IMFActivate> probe;
        RETURN_IF_FAILED(MFCreateAudioRendererActivate(&probe));
        ComPtr<IMFMediaSink> sink;
        HRESULT hr = probe->ActivateObject(IID_PPV_ARGS(&sink));
        if (SUCCEEDED(hr)) {
            ComPtr<IMFStreamSink> streamSink;
            hr = sink->GetStreamSinkById(0, &streamSink);
        }
        probe->ShutdownObject();
        RETURN_IF_FAILED(hr);
    } else if (major == MFMediaType_Video) {
        RETURN_IF_FAILED(MFCreateVideoRendererActivate(window, &activate));
    } else {
        return E_FAIL;
    }
    ComPtr<IMFTopologyNode> made;
    RETURN_IF_FAILED(MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, &made));
    RETURN_IF_FAILED(made->SetObject(activate.Get()));
    *node = made.Detach();
    return S_OK;
}

HRESULT CMSPlayer::ShutdownMediaSource()
{
    if (!m_builder.source)
        return E_UNEXPECTED;
    HRESULT hr = m_builder.source->Shutdown();
    m_builder.source.Reset();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Playback

ComPtr<IMFMediaSession> CMSPlayer::Session()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_session;
}

ComPtr<IMFVideoDisplayControl> CMSPlayer::DisplayControl()
{
    std::lock_guard<std::mutex> lock(m_serviceLock);
    return m_displayControl;
}

ComPtr<IMFSimpleAudioVolume> CMSPlayer::AudioVolume()
{
    std::lock_guard<std::mutex> lock(m_serviceLock);
    return m_audioVolume;
}

ComPtr<IMFPresentationClock> CMSPlayer::Clock()
{
    std::lock_guard<std::mutex> lock(m_serviceLock);
    return m_clock;
}

bool CMSPlayer::HasAudioVolume() { return static_cast<bool>(AudioVolume()); }

bool CMSPlayer::HasDisplayControl() { return static_cast<bool>(DisplayControl()); }

void CMSPlayer::ReleaseServices()
{
    ComPtr<IMFVideoDisplayControl> display;
    ComPtr<IMFPresentationClock> clock;
    ComPtr<IMFSimpleAudioVolume> volume;
    {
        std::lock_guard<std::mutex> lock(m_serviceLock);
        display.Swap(m_displayControl);
        clock.Swap(m_clock);
        volume.Swap(m_audioVolume);
    }
    // Released outside the lock.
}

HRESULT CMSPlayer::Start()
{
    ComPtr<IMFMediaSession> session = Session();
    HRESULT hr = S_OK;
    if (session) {
        PROPVARIANT start;
        PropVariantInit(&start);
        if (!m_paused.load()) {
            start.vt = VT_I8;
            start.hVal.QuadPart = 0;
        }
        hr = session->Start(&GUID_NULL, &start);
    }
    m_paused.store(0);
    return hr;
}

HRESULT CMSPlayer::Pause()
{
    m_paused.store(1);
    ComPtr<IMFMediaSession> session = Session();
    if (!session)
        return S_OK;
    HRESULT hr = session->Pause();
    if (SUCCEEDED(hr))
        Repaint();
    return hr;
}

HRESULT CMSPlayer::Stop()
{
    ComPtr<IMFMediaSession> session = Session();
    if (!session)
        return S_OK;
    HRESULT hr = session->Stop();
    if (SUCCEEDED(hr))
        m_started.store(0);
    return hr;
}

HRESULT CMSPlayer::Seek(LONGLONG position)
{
    ComPtr<IMFMediaSession> session = Session();
    if (!session)
        return S_OK;
    PROPVARIANT start;
    PropVariantInit(&start);
    if (position != kCurrentPosition) {
        start.vt = VT_I8;
        start.hVal.QuadPart = position;
    }
    HRESULT hr = session->Start(&GUID_NULL, &start);
    if (FAILED(hr))
        return hr;
    if (!m_started.load())
        return Pause();
    if (m_paused.load())
        return session->Pause();
    return hr;
}

HRESULT CMSPlayer::SetVolume(float level)
{
    ComPtr<IMFSimpleAudioVolume> volume = AudioVolume();
    return volume ? volume->SetMasterVolume(level) : S_OK;
}

HRESULT CMSPlayer::SetMute(BOOL mute)
{
    ComPtr<IMFSimpleAudioVolume> volume = AudioVolume();
    return volume ? volume->SetMute(mute) : S_OK;
}

HRESULT CMSPlayer::SetVideoPosition(const RECT& destination)
{
    ComPtr<IMFVideoDisplayControl> display = DisplayControl();
    RECT target = destination;
    return display ? display->SetVideoPosition(nullptr, &target) : S_OK;
}

HRESULT CMSPlayer::Repaint()
{
    ComPtr<IMFVideoDisplayControl> display = DisplayControl();
    return display ? display->RepaintVideo() : S_OK;
}

HRESULT CMSPlayer::GetNativeVideoSize(SIZE* size)
{
    ComPtr<IMFVideoDisplayControl> display = DisplayControl();
    return display ? display->GetNativeVideoSize(size, nullptr) : S_OK;
}

HRESULT CMSPlayer::GetPresentationTime(LONGLONG* time)
{
    ComPtr<IMFPresentationClock> clock = Clock();
    if (!clock)
        return S_OK;
    MFTIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    if (hr == S_OK)
        *time = now;
    return hr;
}

HRESULT CMSPlayer::GetDuration(LONGLONG* duration)
{
    *duration = m_duration.load();
    return S_OK;
}

HRESULT CMSPlayer::CanSeek(BOOL* canSeek)
{
    if (canSeek == nullptr)
        return E_POINTER;
    *canSeek = (m_capabilities.load() & MFSESSIONCAP_SEEK) != 0 && m_duration.load() >= 1 && Clock();
    return S_OK;
}

HRESULT CMSPlayer::GetCurrentImage(CDIBPtr& image)
{
    ComPtr<IMFVideoDisplayControl> display = DisplayControl();
    if (!display)
        return S_FALSE;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    TaskMemory buffer;
    DWORD bufferSize = 0;
    LONGLONG timeStamp = 0;
    HRESULT hr = display->GetCurrentImage(&header, &buffer.block, &bufferSize, &timeStamp);
    if (FAILED(hr))
        return hr;

    // The renderer's sizes must describe the buffer it gave before a byte of it is read.
    const WORD bitCount = header.biBitCount;
    if (bitCount != 24 && bitCount != 32)
        return MF_E_INVALIDMEDIATYPE;
    const LONG width = header.biWidth;
    const LONG height = header.biHeight;
    if (buffer.block == nullptr || width <= 0 || height == 0 || height == LONG_MIN)
        return MF_E_INVALIDMEDIATYPE;
    const bool topDown = height < 0;
    const uint32_t rows = static_cast<uint32_t>(topDown ? -height : height);
    const uint64_t sourceStride = bitCount == 32 ? static_cast<uint64_t>(width) * 4
                                                 : (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t needed = sourceStride * rows;
    if (needed > bufferSize || (header.biSizeImage != 0 && needed > header.biSizeImage))
        return MF_E_BUFFERTOOSMALL;

    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr made;
    if (factory)
        factory->GetDIB(made, static_cast<uint32_t>(width), rows, 24);
    if (made.IsNull())
        return S_FALSE;
    {
        std::optional<CDIBLockedBitsPointerAccess> bits = made->Lock(made);
        if (!bits)
            return S_FALSE;
        DIBRowPointerFunctor rowAt = bits->GetFunctor_GetRowPointer();
        const size_t targetStride = bits->stride;
        const size_t pixels = static_cast<size_t>(width) * 3;
        for (uint32_t row = 0; row < rows; ++row) {
            // Memory row 0 of the bitmap is the bottom line; a top-down picture starts with the top one.
            const uint32_t sourceRow = topDown ? rows - 1 - row : row;
            const BYTE* source = buffer.block + sourceStride * sourceRow;
            uint8_t* target = rowAt(static_cast<int32_t>(row));
            if (target == nullptr)
                return S_FALSE;
            if (bitCount == 32) {
                for (LONG x = 0; x < width; ++x) {
                    target[x * 3] = source[x * 4];
                    target[x * 3 + 1] = source[x * 4 + 1];
                    target[x * 3 + 2] = source[x * 4 + 2];
                }
            } else {
                std::memcpy(target, source, pixels);
            }
            std::memset(target + pixels, 0, targetStride - pixels);
        }
    }
    image = made;
    return hr;
}

HRESULT CMSPlayer::Shutdown()
{
    ReleaseServices();
    ComPtr<IMFMediaSession> session = Session();
    if (!session)
        return S_OK;
    HRESULT hr = session->Close();
    // Once the event loop has ended (a failed event ends it) the closed event cannot come: waiting
    // for it would only hold the caller up for the whole timeout.
    const bool closeTimedOut = SUCCEEDED(hr) && m_eventLoopRunning.load() &&
                               ::WaitForSingleObject(m_closeEvent.get(), g_closeTimeoutMs.load()) != WAIT_OBJECT_0;
    if (closeTimedOut)
        hr = E_UNEXPECTED;
    // Shut down also after a close that did not report back in time: the session goes exactly once.
    // Such a session may never return from its Shutdown, and the caller is the host's
    // user-interface thread: it is shut down on a thread of its own and waited for a bounded time.
    if (closeTimedOut)
        ShutdownSessionBounded(session);
    else
        session->Shutdown();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_session.Get() == session.Get())
            m_session.Reset();
    }
    return hr;
}

void CMSPlayer::DetachEventHandler()
{
    std::lock_guard<std::mutex> lock(m_handlerLock);
    m_handler = nullptr;
}
