// A Source Reader that plays a scripted clip of tiny RGB32 frames, for the frame grabber's tests:
// its seeks land on the key frame at or before the position, as the Windows reader's do, and it
// counts what it was asked. Each frame's first four bytes hold the frame's number.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <vector>

struct SourceReaderScript {
    LONGLONG frameDuration = 400000;  // 25 frames a second, in 100-ns units
    int frameCount = 250;             // 10 s
    int keyFrameInterval = 250;       // frames from one key frame to the next
    ULONG characteristics = MFMEDIASOURCE_CAN_SEEK;
    HRESULT seekResult = S_OK;        // what every seek answers
    bool frameRate = true;            // whether the type carries MF_MT_FRAME_RATE
    UINT32 width = 4;
    UINT32 height = 2;
    int typeChangeAt = -1;            // the frame whose read reports a new current type
    UINT32 changedWidth = 6;
    UINT32 changedHeight = 2;
};

class CSourceReaderDouble final : public IMFSourceReader {
public:
    explicit CSourceReaderDouble(const SourceReaderScript& script);

    // What the grabber asked.
    std::vector<LONGLONG> seeks;
    int samplesRead = 0;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IMFSourceReader
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD stream, BOOL* selected) override;
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD stream, BOOL selected) override;
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD stream, DWORD index, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD stream, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override;
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD stream, DWORD control, DWORD* actualStream, DWORD* flags,
                                         LONGLONG* timestamp, IMFSample** sample) override;
    HRESULT STDMETHODCALLTYPE Flush(DWORD stream) override;
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD stream, REFGUID service, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) override;

private:
    HRESULT MakeType(UINT32 width, UINT32 height, IMFMediaType** type) const;

    SourceReaderScript m_script;
    LONG m_references = 1;
    int m_next = 0;
    bool m_changed = false;
};

// While alive, every CFrameReader::Open gets a new double of the script (the path is ignored);
// the last one made stays readable through Last().
class SourceReaderDoubleScope {
public:
    explicit SourceReaderDoubleScope(const SourceReaderScript& script);
    ~SourceReaderDoubleScope();
    SourceReaderDoubleScope(const SourceReaderDoubleScope&) = delete;
    SourceReaderDoubleScope& operator=(const SourceReaderDoubleScope&) = delete;
    CSourceReaderDouble* Last() const;
};
