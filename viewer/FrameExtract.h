// The play panel's Extract command: saves the video frame under the panel as a still image
// through the save run, pausing playback meanwhile and giving the panel back afterwards.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/DIBPtr.h"

struct SaveImageRequest;

// What the command needs of the play panel and its viewer.
class IFrameExtractHost {
public:
    // The viewer's play state (1 = playing).
    virtual int32_t GetPlayState() = 0;
    virtual void Pause() = 0;
    virtual void Play() = 0;
    // The current video image; empty when there is none (audio only, or no renderer image).
    virtual CDIBPtr GetCurrentImage() = 0;
    // The media window (owner of the save dialog) and the media file's path.
    virtual HWND GetMediaWindow() = 0;
    virtual const wchar_t* GetMediaPath() = 0;
    // Makes the panel invisible at once and keeps it from fading in during the save.
    virtual void BeginExtracting() = 0;
    // Ends that state, shows the panel and refreshes its tips and buttons.
    virtual void EndExtracting() = 0;

protected:
    ~IFrameExtractHost() = default;
};

// The proposed target: the media file's folder and name with the extension "jpg".
void BuildExtractTarget(const wchar_t* mediaPath, wchar_t (&target)[MAX_PATH]);
// Fills a request made by its constructor for saving the frame.
void FillExtractRequest(SaveImageRequest& request, HINSTANCE module, HWND owner, const CDIBPtr& frame,
                        const wchar_t* mediaPath, const wchar_t* settingsKey);
// Runs the command. 0 when it was refused because a save is already running, else 1 (whatever
// became of the save, which reports its own failures).
int32_t ExtractCurrentFrame(IFrameExtractHost& host, HINSTANCE module, const wchar_t* settingsKey);
