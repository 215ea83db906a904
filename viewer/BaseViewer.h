// BaseViewer: the viewer interface of the embedded view, called by the view window, the play panel
// and the media window itself, with the state every viewer shares. Positions cross it in
// milliseconds as doubles (the results of Stop and ResetSelection are in 100-nanosecond units).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"
#include "platform/afx/AfxString.h"

class CMainViewer;

// The path field holds this many UTF-16 units, its terminator included.
constexpr int kViewerPathChars = 260;

class BaseViewer {
public:
    BaseViewer() { Reset(); }
    virtual ~BaseViewer() = default;

    // Called when the media window is destroyed; 0.
    virtual int32_t Close() = 0;
    // 0 opened (the media may still turn out unplayable), -1 failed.
    virtual int32_t Open(CMainViewer* owner, const wchar_t* path) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Leaves the handle alone when there is no picture.
    virtual void GetCurrentImage(CDIBPtr& image) = 0;
    // The selection start (100 ns), where the position now is.
    virtual int64_t Stop() = 0;
    // A seek is pending: the position timer waits until the session has started again.
    virtual void SetInactive() = 0;
    virtual void OnSeekDone() = 0;
    virtual void SetVolume(int level) = 0;
    virtual void ToggleMute() = 0;
    virtual void Seek(double positionMs, int storePosition, int ended) = 0;
    virtual void SetVideoRect(const RECT& rect) = 0;
    virtual double GetPosition() = 0;
    // The duration (100 ns), now the selection end.
    virtual int64_t ResetSelection() = 0;
    virtual BOOL IsActive(UINT_PTR timerId) = 0;

    // Clears the shared state: can seek 1, the volume from MDEVolumeLevel, no time format yet.
    void Reset();

    int32_t m_mute = 0;
    int32_t m_hasAudio = 0;
    int32_t m_hasVideo = 0;
    int32_t m_ended = 0;
    int32_t m_canSeek = 1;
    int32_t m_loop = 0;
    int32_t m_videoWidth = 0;
    int32_t m_videoHeight = 0;
    int32_t m_volume = 0;
    int32_t m_timeFormat = -1;
    wchar_t m_path[kViewerPathChars] = {};
    CStringW m_durationText;
    double m_duration = 0.0;  // ms
    double m_position = 0.0;  // ms, the last value read or set
};
