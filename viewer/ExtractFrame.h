// The still-image export's part of the play panel's Extract command. The panel hides itself, pauses
// playback, takes the frame under it from the viewer and hands it over here; the export proposes
// the media file's name with the extension "jpg" in the media file's folder as the target, shows
// the save dialog and writes the file through one of the host's encoder plug-ins. The panel then
// restores playback and itself, whatever the save did.
#pragma once

#include <windows.h>

#include "core/DIBPtr.h"

struct ExtractFrameRequest {
    HWND owner;                // the media window: owner of the save dialog
    const CDIBPtr* frame;      // the captured frame, never empty
    const wchar_t* mediaPath;  // the media file
};

// Saves the frame. This is the still-image export's to fill in; until it is built the frame is not
// saved and the call answers E_NOTIMPL.
HRESULT SaveExtractedFrame(const ExtractFrameRequest& request);
