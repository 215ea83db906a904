/*
 * Plays the script by arithmetic on a frame counter: a seek sets the counter, and a read builds a
 * filled sample from it and moves it on. A one-way flag switches the frame size once the scripted
 * change frame is read, and the type queries follow it. While a scope lives, the frame reader's
 * maker hook points at a function that builds doubles from a file-wide script and keeps the
 * newest. Script and newest double are shared state, so scopes must not overlap.
 */
#include "SourceReaderDouble.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstring>

#include "plugin/FrameReader.h"

CSourceReaderDouble::CSourceReaderDouble(const SourceReaderScript& script) : m_script(script) {}

HRESULT CSourceReaderDouble::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IMFSourceReader)) {
        *object = static_cast<IMFSourceReader*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSourceReaderDouble::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG CSourceReaderDouble::Release()
{
    // The count is kept in a local because the object may be gone by the return.
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

HRESULT CSourceReaderDouble::GetStreamSelection(DWORD, BOOL* selected)
{
    *selected = TRUE;
    return S_OK;
}

HRESULT CSourceReaderDouble::SetStreamSelection(DWORD, BOOL)
{
    return S_OK;
}

HRESULT CSourceReaderDouble::MakeType(UINT32 width, UINT32 height, IMFMediaType** type) const
{
    IMFMediaType* made = nullptr;
    HRESULT hr = MFCreateMediaType(&made);
    if (FAILED(hr))
        return hr;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    MFSetAttributeSize(made, MF_MT_FRAME_SIZE, width, height);
    // The rate is a ratio of 100-ns units: 10000000 / 400000 gives 25 frames a second.
    if (m_script.frameRate)
        MFSetAttributeRatio(made, MF_MT_FRAME_RATE, 10000000, static_cast<UINT32>(m_script.frameDuration));
    *type = made;
    return S_OK;
}

HRESULT CSourceReaderDouble::GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type)
{
    // One native type is offered, under index 0 or the current-type index; another index ends a
    // caller's enumeration.
    if (index != 0 && index != static_cast<DWORD>(MF_SOURCE_READER_CURRENT_TYPE_INDEX))
        return MF_E_NO_MORE_TYPES;
    return GetCurrentMediaType(stream, type);
}

HRESULT CSourceReaderDouble::GetCurrentMediaType(DWORD, IMFMediaType** type)
{
    return m_changed ? MakeType(m_script.changedWidth, m_script.changedHeight, type)
                     : MakeType(m_script.width, m_script.height, type);
}

HRESULT CSourceReaderDouble::SetCurrentMediaType(DWORD, DWORD*, IMFMediaType* type)
{
    GUID subtype{};
    if (type == nullptr || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFVideoFormat_RGB32)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT CSourceReaderDouble::SetCurrentPosition(REFGUID, REFPROPVARIANT position)
{
    // Recorded before the scripted failure, so refused seeks are counted too.
    seeks.push_back(position.hVal.QuadPart);
    if (FAILED(m_script.seekResult))
        return m_script.seekResult;
    // Both divisions drop the remainder. With 400000 units a frame and a key frame every 10,
    // position 10500000 is frame 26 and the next read starts at 26 / 10 * 10 = 20.
    const int frame = static_cast<int>(position.hVal.QuadPart / m_script.frameDuration);
    m_next = frame / m_script.keyFrameInterval * m_script.keyFrameInterval;
    return S_OK;
}

HRESULT CSourceReaderDouble::ReadSample(DWORD, DWORD, DWORD* actualStream, DWORD* flags, LONGLONG* timestamp,
                                        IMFSample** sample)
{
    *actualStream = 0;
    *flags = 0;
    *sample = nullptr;
    // The end is a success with a flag and no sample; the counter stays put, so further reads
    // answer the same until a seek.
    if (m_next >= m_script.frameCount) {
        *flags = MF_SOURCE_READERF_ENDOFSTREAM;
        return S_OK;
    }
    const int frame = m_next++;
    // The flag and the first sample of the new size arrive in the same read. A seek does not reset
    // m_changed, so earlier frames read afterwards have the new size as well.
    if (frame == m_script.typeChangeAt) {
        m_changed = true;
        *flags |= MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
    }
    const UINT32 width = m_changed ? m_script.changedWidth : m_script.width;
    const UINT32 height = m_changed ? m_script.changedHeight : m_script.height;
    const DWORD length = width * height * 4;
    IMFMediaBuffer* buffer = nullptr;
    HRESULT hr = MFCreateMemoryBuffer(length, &buffer);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    buffer->Lock(&data, nullptr, nullptr);
    std::memset(data, 0x7F, length);
    // The number overwrites the start of the fill, which needs a frame of at least one pixel (4
    // bytes).
    const uint32_t number = static_cast<uint32_t>(frame);
    std::memcpy(data, &number, sizeof(number));
    buffer->Unlock();
    // A new memory buffer has a current length of 0, so without this the sample would look empty.
    buffer->SetCurrentLength(length);
    IMFSample* made = nullptr;
    hr = MFCreateSample(&made);
    if (SUCCEEDED(hr)) {
        made->AddBuffer(buffer);
        made->SetSampleTime(frame * m_script.frameDuration);
        made->SetSampleDuration(m_script.frameDuration);
        *timestamp = frame * m_script.frameDuration;
        *sample = made;
        ++samplesRead;
    }
    // AddBuffer took the sample's own reference; this drops the local one on success and failure
    // alike.
    buffer->Release();
    return hr;
}

HRESULT CSourceReaderDouble::Flush(DWORD)
{
    return S_OK;
}

HRESULT CSourceReaderDouble::GetServiceForStream(DWORD, REFGUID, REFIID, void** object)
{
    *object = nullptr;
    return MF_E_UNSUPPORTED_SERVICE;
}

HRESULT CSourceReaderDouble::GetPresentationAttribute(DWORD, REFGUID key, PROPVARIANT* value)
{
    PropVariantInit(value);
    if (key == MF_PD_DURATION) {
        value->vt = VT_UI8;
        value->uhVal.QuadPart = static_cast<ULONGLONG>(m_script.frameCount) * m_script.frameDuration;
        return S_OK;
    }
    if (key == MF_SOURCE_READER_MEDIASOURCE_CHARACTERISTICS) {
        value->vt = VT_UI4;
        value->ulVal = m_script.characteristics;
        return S_OK;
    }
    return MF_E_ATTRIBUTENOTFOUND;
}

// ---------------------------------------------------------------------------------------------

namespace {

SourceReaderScript g_script;
CSourceReaderDouble* g_last = nullptr;

HRESULT WINAPI MakeDouble(LPCWSTR, IMFAttributes*, IMFSourceReader** reader)
{
    if (g_last != nullptr)
        g_last->Release();
    // The count starts at 1, and that reference goes to the caller.
    g_last = new CSourceReaderDouble(g_script);
    g_last->AddRef();  // the scope's own reference, so Last() outlives the frame reader
    *reader = g_last;
    return S_OK;
}

}  // namespace

SourceReaderDoubleScope::SourceReaderDoubleScope(const SourceReaderScript& script)
{
    g_script = script;
    SetSourceReaderMakerForTesting(MakeDouble);
}

SourceReaderDoubleScope::~SourceReaderDoubleScope()
{
    SetSourceReaderMakerForTesting(nullptr);
    if (g_last != nullptr)
        g_last->Release();
    g_last = nullptr;
}

CSourceReaderDouble* SourceReaderDoubleScope::Last() const
{
    return g_last;
}
