#include "viewer/BaseViewer.h"

#include "viewer/ViewerApp.h"

void BaseViewer::Reset()
{
    m_canSeek = 1;
    m_mute = 0;
    m_hasAudio = 0;
    m_hasVideo = 0;
    m_ended = 0;
    m_loop = 0;
    m_videoWidth = 0;
    m_videoHeight = 0;
    m_volume = static_cast<int32_t>(ViewerApp().Settings().volumeLevel);
    m_timeFormat = -1;
    m_path[0] = L'\0';
    m_durationText.Empty();
    m_duration = 0.0;
    m_position = 0.0;
}
