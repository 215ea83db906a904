// The test host's view run: a host window that embeds the plug-in's view through IDP_CreateView and
// drives it with the host protocol the way the Kelvane host does, pumping its messages through
// IDP_PreTranslateMessage, checking every answer and the notifications the view sends back.
//
//   testhost.exe <TRELMO.KVX> [--out DIR] --view VIDEO SOUND
//
// VIDEO must be a clip this Windows can play with a picture, SOUND one with sound only. A picture of
// the view with its panel is written to DIR as view.bmp.
#include "ViewHost.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only Check and CheckResult add to this count and DriveView returns it. Nothing resets it, so a
// second DriveView in the same process would start from the first one's total.
int g_failures = 0;

// Records a failure and lets the run go on. A caller that needs the condition to hold must test it
// again, as DriveView does with the exports and RowsWithVideo with the notification count.
void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++g_failures;
}

// Taking both values as LRESULT sign-extends the 32-bit results of the exports, so an int32_t of
// -1 still compares equal to -1 and prints as -1.
void CheckResult(LRESULT actual, LRESULT expected, const char* what)
{
    if (actual == expected) {
        std::printf("ok: %s = %lld\n", what, static_cast<long long>(actual));
        return;
    }
    std::printf("FAILED: %s = %lld, expected %lld\n", what, static_cast<long long>(actual),
                static_cast<long long>(expected));
    ++g_failures;
}

// The protocol's numbers, as the host knows them.
constexpr UINT kOpenAnsi = WM_USER + 1;
constexpr UINT kPreferredSize = WM_USER + 2;
constexpr UINT kLayout = WM_USER + 3;
constexpr UINT kHasMedia = WM_USER + 4;
constexpr UINT kOpenWide = WM_USER + 5;
constexpr UINT kNothing = WM_USER + 201;
// This one goes the other way, from the view to its parent, and HostProc answers it. The same
// holds for kDoubleClicked and kMiddleClicked, though RowsWithoutMedia also sends the latter to
// the view and expects 0.
constexpr UINT kCallbackRequest = WM_USER + 202;
constexpr UINT kPlay = WM_USER + 203;
constexpr UINT kPause = WM_USER + 204;
constexpr UINT kViewerMode = WM_USER + 205;
constexpr UINT kDoubleClicked = WM_USER + 206;
constexpr UINT kReloadSettings = WM_USER + 207;
constexpr UINT kMiddleClicked = WM_USER + 208;
constexpr UINT kStop = WM_USER + 209;
constexpr UINT kSetZoom = WM_USER + 210;
constexpr UINT kGetZoom = WM_USER + 211;
constexpr UINT kRelayoutPanel = 0x8097;
// lParam is the address of a MSG, and the result tells whether it was consumed: with a clip
// playing, 1 is expected for the pause message and 0 for a mouse move.
constexpr UINT kRelay = WM_APP + 1;
// Lies above 0xFFFF, where the range of registered messages ends. It is never sent or posted as a
// message of its own here: it travels inside a MSG passed by address, to kRelay or to
// IDP_PreTranslateMessage.
constexpr UINT kPauseMessage = 0x103FF;
// Control ids in the view's panel.
constexpr int kPlayButton = 1424;
constexpr int kPauseButton = 1425;
constexpr int kLoopButton = 1435;

using CreateViewFn = int32_t (*)(void* request);
using PreTranslateFn = int32_t (*)(HWND view, MSG* message);
using InitFn = int32_t (*)(const void* init);
using FreeFn = int32_t (*)();

// Set once by DriveView, before the first window exists. While it or g_view is null, Pump
// dispatches messages without asking the view.
PreTranslateFn g_preTranslate = nullptr;
// Valid from the successful IDP_CreateView until the host window is destroyed, and null otherwise.
// Send and the helpers that look for child windows rely on it.
HWND g_view = nullptr;

// Holds the point by value: the address in lParam can be counted on only while the message is
// being handled, and the checks read the point later.
struct Notification {
    UINT message;
    WPARAM wParam;
    POINT point;
};
std::vector<Notification> g_notifications;
// Must be 0 after the refused view request and exactly 1 after the accepted one, which shows that
// the view asks once, during its creation.
int g_callbackRequests = 0;

// The host's colour callback: the colours of its dark theme.
void HostColour(uint32_t index, COLORREF* colour)
{
    *colour = index == COLOR_HIGHLIGHT ? RGB(0x00, 0x78, 0xD7) : RGB(0x2D, 0x2D, 0x2D);
}

// Runs inside IDP_CreateView too, before g_view has a value, so it works only from the message's
// own parameters and the globals above.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kCallbackRequest:
        ++g_callbackRequests;
        // wParam is the address of a pointer-sized slot that receives the callback. HostColour is
        // a plain function, so the stored pointer stays good after this message returns.
        if (wParam != 0) {
            auto callback = &HostColour;
            std::memcpy(reinterpret_cast<void*>(wParam), &callback, sizeof(callback));
        }
        return 0;
    case kDoubleClicked:
        g_notifications.push_back({message, wParam, {}});
        return 0;
    case kMiddleClicked: {
        POINT point = {};
        // Without a point the notification is still recorded, with {0, 0}.
        if (lParam != 0)
            point = *reinterpret_cast<const POINT*>(lParam);
        g_notifications.push_back({message, wParam, point});
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The host's message loop for a while: each message goes through IDP_PreTranslateMessage first.
template <class Done>
bool Pump(DWORD timeoutMs, Done done)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // The null window filter takes the messages of every window of this thread. The panel is a
        // popup and not a child of the host, so a filter on the host window would leave the panel
        // without its messages.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A nonzero answer means the view has used the message up, so it is neither translated
            // nor dispatched. IsWindow is asked each time because an earlier message may have
            // destroyed the view.
            if (g_view != nullptr && g_preTranslate != nullptr && IsWindow(g_view) &&
                g_preTranslate(g_view, &message) != 0)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Tested only once the queue is empty, and at least once even with a timeout of 0, so the
        // condition sees the effect of all messages taken so far.
        if (done())
            return true;
        // The unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to
        // 0x00000010 gives 0x20, or 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return done();
        // With no handles to wait for, this returns on new input or after 10 ms. The loop
        // therefore doesn't spin, yet still notices a condition that changes without any message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The condition never holds, so the full time passes. A plain Sleep would not do, because the
// timers and painting of this thread's windows need their messages dispatched.
void PumpFor(DWORD ms)
{
    Pump(ms, [] { return false; });
}

// A sent message goes straight to the window procedure, past Pump and IDP_PreTranslateMessage, and
// the call returns only when it has been handled. That is why callers may pass addresses of local
// variables.
LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return SendMessageW(g_view, message, wParam, lParam);
}

// The view's panel: a popup of this thread that holds the Play button.
HWND FindPanel()
{
    // The enumeration callback must be a lambda without captures to convert to a plain function
    // pointer, so the result travels through this struct and the context parameter.
    struct Search {
        HWND found;
    } search = {nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            // GetDlgItem looks at direct children only, so the panel is recognised by owning the
            // button and not by a class name or title. Returning FALSE ends the enumeration at the
            // first match.
            if (GetDlgItem(window, kPlayButton) != nullptr) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // Null when no panel exists. The search runs afresh on each call, so no handle is kept from a
    // panel that has since been destroyed.
    return search.found;
}

HWND PanelControl(int id)
{
    HWND panel = FindPanel();
    return panel != nullptr ? GetDlgItem(panel, id) : nullptr;
}

bool ControlVisible(int id)
{
    HWND control = PanelControl(id);
    // IsWindowVisible also takes the parents into account, so false can mean a hidden button, a
    // hidden panel or no panel at all. A check for "not shown" passes in each of these cases.
    return control != nullptr && IsWindowVisible(control);
}

bool ControlEnabled(int id)
{
    HWND control = PanelControl(id);
    // Unlike visibility, the enabled state is the control's own, so this can turn true while the
    // panel is still hidden. The waits for a clip to become ready use it for that reason.
    return control != nullptr && IsWindowEnabled(control);
}

// The media window: the view's one child.
HWND MediaWindow()
{
    // Null while no clip is open. GW_CHILD gives the topmost child, which is the right one only as
    // long as the view has a single child.
    return GetWindow(g_view, GW_CHILD);
}

LRESULT PreferredSize(uint32_t width, uint32_t height, uint32_t* answer)
{
    uint32_t offered[2] = {width, height};
    // The filler makes an untouched answer visible: when a check then finds {1, 1}, the view must
    // have written it.
    answer[0] = answer[1] = 0xEEEEEEEE;
    return Send(kPreferredSize, reinterpret_cast<WPARAM>(offered), reinterpret_cast<LPARAM>(answer));
}

// The screen over a window, as a bottom-up 24-bit BMP file.
bool SaveScreenOver(HWND window, const std::wstring& path)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;
    // Copies from the screen and not from the window, so the panel, a separate top-level window,
    // gets into the picture. Anything else lying over the window would too, so the caller first
    // makes both topmost.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        // GDI may batch its drawing, so the copy has to be completed before the bitmap's memory is
        // read directly below.
        GdiFlush();
        // BMP rows are padded to a multiple of 4 bytes: a width of 721 takes 2163 bytes, and (2163
        // + 3) & ~3 gives 2164.
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            info.bmiHeader.biSizeImage = imageSize;
            // The chain stops at the first write that fails, and ok stays false when the file
            // can't be created or the pixels are cut short.
            ok = WriteFile(out, &file, sizeof(file), &written, nullptr) &&
                 WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
                 WriteFile(out, bits, imageSize, &written, nullptr) && written == imageSize;
            CloseHandle(out);
        }
        // A bitmap can't be deleted properly while it is selected into a device context, so the
        // old one goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // The result is 0 on failure and the needed size when the buffer is too small, so only a value
    // between them means that full holds the path. Otherwise the path is returned as given.
    return length != 0 && length < MAX_PATH ? std::wstring(full) : path;
}

void RowsWithoutMedia()
{
    std::printf("\n== host protocol without a media window\n");
    CheckResult(Send(kHasMedia), 0, "WM_USER+4 (has media)");
    // A start value that the view would not answer, so the -1 checked below must have been written
    // by it.
    int32_t mode = 77;
    CheckResult(Send(kGetZoom, reinterpret_cast<WPARAM>(&mode)), 0, "WM_USER+211 (zoom mode)");
    CheckResult(mode, -1, "zoom mode without media");
    CheckResult(Send(kGetZoom, 0), 0, "WM_USER+211 with a null pointer");
    CheckResult(Send(kSetZoom, 0, 4), 0, "WM_USER+210 (zoom 4) without media");
    uint32_t answer[2];
    CheckResult(PreferredSize(800, 640, answer), 0, "WM_USER+2 without media");
    // The call returns 0 and still fills the answer, so a host has to go by the result and can't
    // tell from the numbers alone.
    Check(answer[0] == 1 && answer[1] == 1, "WM_USER+2 writes {1, 1} first");
    CheckResult(Send(kLayout), 1, "WM_USER+3 (layout)");
    CheckResult(Send(kRelayoutPanel), 1, "0x8097 (lay out the panel)");
    CheckResult(Send(kNothing), 0, "WM_USER+201");
    CheckResult(Send(kMiddleClicked), 0, "WM_USER+208 sent to the view");
    CheckResult(Send(kPlay), 0, "WM_USER+203 (play) without media");
    CheckResult(Send(kPause), 0, "WM_USER+204 (pause) without media");
    CheckResult(Send(kStop), 0, "WM_USER+209 (stop) without media");
    CheckResult(Send(kReloadSettings), 1, "WM_USER+207 (reload settings)");
    CheckResult(Send(kViewerMode, 0, 0), 1, "WM_USER+205 (viewer mode 0)");
    MSG pause = {g_view, kPauseMessage, 0, 0};
    CheckResult(Send(kRelay, 0, reinterpret_cast<LPARAM>(&pause)), 0, "WM_APP+1 without media");
    CheckResult(g_preTranslate(g_view, &pause), 0, "IDP_PreTranslateMessage result");
    CheckResult(Send(kOpenAnsi, 0, 0), -1, "WM_USER+1 with a null path");
    CheckResult(Send(kOpenWide, 0, 0), -1, "WM_USER+5 with a null path");
}

void RowsWithVideo(const std::wstring& video, const std::wstring& outFolder)
{
    std::printf("\n== host protocol with a video clip: %ls\n", video.c_str());
    CheckResult(Send(kOpenWide, 0, reinterpret_cast<LPARAM>(video.c_str())), 0, "WM_USER+5 (open)");
    CheckResult(Send(kHasMedia), 1, "WM_USER+4 (has media)");
    // Fetched once after the open and used to the end of the function, so no step below may open
    // or close a clip.
    HWND media = MediaWindow();
    Check(media != nullptr && !IsWindowVisible(media), "the media window is made hidden");
    CheckResult(Send(kLayout), 1, "WM_USER+3 (layout)");
    Check(media != nullptr && IsWindowVisible(media), "WM_USER+3 shows the media window");
    RECT viewRect = {}, mediaRect = {};
    GetClientRect(g_view, &viewRect);
    GetClientRect(media, &mediaRect);
    Check(EqualRect(&viewRect, &mediaRect), "the media window covers the view");
    Check(Pump(15000, [] { return ControlEnabled(kPlayButton); }), "the media becomes ready (Play enabled)");
    // Auto-play (MDEAutoPlay is 1) starts it half a second later.
    Check(Pump(5000, [] { return ControlVisible(kPauseButton); }), "auto-play starts the clip (Pause shown)");
    PumpFor(500);

    uint32_t answer[2];
    // The expected answers take 40 off the offered height for the panel strip, so 640 leaves 600,
    // 340 leaves 300 and 40 leaves nothing. The divisions are whole-number ones: 320 / 240 and 800
    // / 600 both give 1. A clip at least twice as wide as high would not match the first figure.
    CheckResult(PreferredSize(800, 640, answer), 1, "WM_USER+2 (800 x 640)");
    Check(answer[0] == 1 && answer[1] == 1, "WM_USER+2 answers {320 / 240, 800 / 600} = {1, 1}");
    CheckResult(PreferredSize(1200, 340, answer), 1, "WM_USER+2 (1200 x 340)");
    Check(answer[0] == 1 && answer[1] == 4, "WM_USER+2 answers {1, 1200 / 300} = {1, 4}");
    CheckResult(PreferredSize(800, 40, answer), 0, "WM_USER+2 with only the panel strip offered");
    CheckResult(PreferredSize(0, 640, answer), 0, "WM_USER+2 with no width offered");

    int32_t mode = 0;
    CheckResult(Send(kGetZoom, reinterpret_cast<WPARAM>(&mode)), 1, "WM_USER+211 (zoom mode)");
    CheckResult(mode, 4, "zoom mode at first (fit)");
    CheckResult(Send(kSetZoom, 0, 0), 0, "WM_USER+210 with zoom 0");
    CheckResult(Send(kSetZoom, 0, 5), 0, "WM_USER+210 with zoom 5");
    CheckResult(Send(kSetZoom, 0, 2), 1, "WM_USER+210 with zoom 2");
    CheckResult(Send(kGetZoom, reinterpret_cast<WPARAM>(&mode)), 1, "WM_USER+211 (zoom mode)");
    CheckResult(mode, 2, "zoom mode after WM_USER+210");
    // Back to the mode found at first, so that the picture taken later shows the clip in it.
    CheckResult(Send(kSetZoom, 0, 4), 1, "WM_USER+210 with zoom 4");
    CheckResult(Send(kRelayoutPanel), 1, "0x8097 (lay out the panel)");

    // The host's pause message relayed through the export pauses playback.
    MSG pause = {g_view, kPauseMessage, 0, 0};
    CheckResult(Send(kRelay, 0, reinterpret_cast<LPARAM>(&pause)), 1, "WM_APP+1 with the pause message");
    // Nothing is pumped between the relay and this check, so the buttons must have changed places
    // before the send returned.
    Check(ControlVisible(kPlayButton) && !ControlVisible(kPauseButton), "the relayed pause message pauses");
    MSG move = {PanelControl(kPlayButton), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4)};
    CheckResult(Send(kRelay, 0, reinterpret_cast<LPARAM>(&move)), 0, "WM_APP+1 with a mouse move (not consumed)");

    // Clicks go to the host only in viewer mode.
    g_notifications.clear();
    SendMessageW(media, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(media, WM_MBUTTONUP, MK_SHIFT, MAKELPARAM(11, 12));
    // No pumping here either: a notification counts only if the view sends it while handling the
    // click. One that was merely posted would still be waiting in the queue.
    Check(g_notifications.empty(), "no notification without the viewer-mode flag");
    Check(!ControlVisible(kLoopButton), "no Loop button without the viewer-mode flag");
    CheckResult(Send(kViewerMode, 0, 1), 1, "WM_USER+205 (viewer mode 1)");
    Check(ControlVisible(kLoopButton), "the viewer-mode flag shows the Loop button");
    SendMessageW(media, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 20));
    SendMessageW(media, WM_MBUTTONUP, MK_SHIFT, MAKELPARAM(11, 12));
    Check(g_notifications.size() == 2, "two notifications in viewer mode");
    // Check does not stop the run, so this test keeps the indexing below within the vector.
    if (g_notifications.size() == 2) {
        // The click carried MK_LBUTTON but 0 is expected, so the double click passes no key flags
        // on. The middle click passes on both its flags and its point.
        Check(g_notifications[0].message == kDoubleClicked && g_notifications[0].wParam == 0,
              "WM_USER+206 for the double click");
        Check(g_notifications[1].message == kMiddleClicked && g_notifications[1].wParam == MK_SHIFT &&
                  g_notifications[1].point.x == 11 && g_notifications[1].point.y == 12,
              "WM_USER+208 with the key flags and the point");
    }
    HWND videoArea = GetWindow(media, GW_CHILD);
    g_notifications.clear();
    SendMessageW(videoArea, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4));
    Check(g_notifications.size() == 1 && g_notifications[0].message == kDoubleClicked,
          "a double click in the video area reaches the host too");

    // The host grows its window and lays the view out again: the panel takes the new width, with
    // room for the Loop and Extract buttons of the viewer mode. Then a picture of it.
    HWND host = GetParent(g_view);
    // 720 x 500 is the client size wanted. AdjustWindowRectEx grows it by the borders and the
    // title bar, which moves left and top below zero, so the outer size is taken from the
    // differences.
    RECT grown = {0, 0, 720, 500};
    AdjustWindowRectEx(&grown, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(host, HWND_TOPMOST, 0, 0, grown.right - grown.left, grown.bottom - grown.top, SWP_NOMOVE);
    RECT client = {};
    GetClientRect(host, &client);
    // HostProc does nothing of its own when the host is resized, so the view gets its new size
    // here. kLayout then carries it on to the media window.
    SetWindowPos(g_view, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER);
    CheckResult(Send(kLayout), 1, "WM_USER+3 after the host window grew");
    GetClientRect(media, &mediaRect);
    Check(mediaRect.right == client.right && mediaRect.bottom == client.bottom, "the media window grew with it");
    HWND panel = FindPanel();
    // The pointer message comes before the wait for the panel to reach an alpha of 190. The wait's
    // result is not checked: after 3 seconds the picture is taken as it stands.
    SendMessageW(media, WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    Pump(3000, [panel] {
        BYTE alpha = 0;
        GetLayeredWindowAttributes(panel, nullptr, &alpha, nullptr);
        return alpha == 190;
    });
    // The host was made topmost above, so the panel has to be raised after it or it could be
    // hidden behind the host in the picture.
    SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // RDW_UPDATENOW has the windows painted before the call returns. The short pump after both
    // redraws lets remaining messages through before the screen is copied.
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpFor(200);
    std::wstring picture = FullPath((outFolder.empty() ? std::wstring(L".") : outFolder) + L"\\view.bmp");
    bool saved = SaveScreenOver(host, picture);
    Check(saved, "picture of the view saved");
    if (saved)
        std::printf("view: %ls\n", picture.c_str());
    SetWindowPos(host, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CheckResult(Send(kViewerMode, 0, 0), 1, "WM_USER+205 (viewer mode 0)");
}

void RowsWithSound(const std::wstring& sound)
{
    std::printf("\n== host protocol with a sound clip: %ls\n", sound.c_str());
    // The length of -1 makes the count include the terminating null, so a plain five-letter name
    // needs 6 bytes.
    int ansiBytes = WideCharToMultiByte(CP_THREAD_ACP, 0, sound.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // At least one byte is kept, so a failed conversion leaves an empty path and not a string
    // without storage.
    std::string ansi(ansiBytes > 0 ? static_cast<size_t>(ansiBytes) : 1, '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, sound.c_str(), -1, ansi.data(), ansiBytes, nullptr, nullptr);
    CheckResult(Send(kOpenAnsi, 0, reinterpret_cast<LPARAM>(ansi.c_str())), 0, "WM_USER+1 (open, ANSI path)");
    CheckResult(Send(kLayout), 1, "WM_USER+3 (layout)");
    Check(Pump(15000, [] { return ControlEnabled(kPlayButton); }), "the sound clip becomes ready");
    Check(Pump(5000, [] { return ControlVisible(kPauseButton); }), "auto-play starts it");
    uint32_t answer[2];
    CheckResult(PreferredSize(800, 640, answer), 1, "WM_USER+2 for sound");
    Check(answer[0] == 1 && answer[1] == 1, "WM_USER+2 answers {1, 1} for sound");
    // The host's play commands drive the playback, not the panel's buttons: Pause stays shown from
    // the auto-play until the clip's end shows Play.
    CheckResult(Send(kPause), 0, "WM_USER+204 (pause)");
    PumpFor(300);
    CheckResult(Send(kPlay), 0, "WM_USER+203 (play)");
    PumpFor(300);
    CheckResult(Send(kStop), 0, "WM_USER+209 (stop)");
    PumpFor(300);
    // Pause, play and stop have all been sent by now, yet the Pause button must still be the one
    // shown. The wait below needs this: Play can then appear only through the clip reaching its
    // end.
    Check(ControlVisible(kPauseButton), "the panel's buttons are left to the panel");
    CheckResult(Send(kPlay), 0, "WM_USER+203 (play)");
    // The 3 s clip plays from the start to its end, where the panel shows it stopped.
    Check(Pump(10000, [] { return ControlVisible(kPlayButton); }), "the clip plays to its end");
    CheckResult(Send(kOpenAnsi, 0, 0), -1, "WM_USER+1 with a null path closes the media window");
    CheckResult(Send(kHasMedia), 0, "WM_USER+4 after it");
}

}  // namespace

int DriveView(HMODULE module, const std::wstring& outFolder, const std::wstring& video, const std::wstring& sound)
{
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(module, "IDP_Init")));
    // Inside this function the name hides the C library's free, so free() at the end calls the
    // plug-in.
    auto free = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(module, "IDP_Free")));
    auto createView = reinterpret_cast<CreateViewFn>(reinterpret_cast<void*>(GetProcAddress(module, "IDP_CreateView")));
    g_preTranslate = reinterpret_cast<PreTranslateFn>(reinterpret_cast<void*>(GetProcAddress(module, "IDP_PreTranslateMessage")));
    Check(init && free && createView && g_preTranslate, "the view exports resolve by name");
    // Returns before any window is made or IDP_Init is called, so nothing needs undoing.
    if (!(init && free && createView && g_preTranslate))
        return g_failures;

    // Zeroed first, so everything outside the two null-terminated strings at offsets 4 and 44
    // reads as 0.
    uint8_t record[128] = {};
    std::strcpy(reinterpret_cast<char*>(record + 4), "Vantrel");
    std::strcpy(reinterpret_cast<char*>(record + 44), "Kelvane TestHost");
    CheckResult(init(record), 0, "IDP_Init result");

    WNDCLASSEXW wc = {sizeof(wc)};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour given as a class brush is its index plus 1, so that 0 can still mean no
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = L"KelvaneTestHost";
    RegisterClassExW(&wc);
    RECT frame = {0, 0, 640, 480};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND host = CreateWindowExW(0, wc.lpszClassName, L"Kelvane", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                40, 40, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                wc.hInstance, nullptr);
    Check(host != nullptr, "host window");

    // View request: flags, parent, out view.
    uint8_t request[24];
    // Layout by offset: 4 bytes of flags at 0, the parent at 8 and the slot for the new view at
    // 16. Handles are copied as 8 bytes, which needs a 64-bit build. The 0xEE filler shows whether
    // a refused request left the slot alone.
    std::memset(request, 0xEE, sizeof(request));
    uint32_t flags = 0;
    std::memcpy(request, &flags, 4);
    std::memcpy(request + 8, &host, 8);
    CheckResult(createView(request), -1, "IDP_CreateView with flag bit 0 clear");
    Check(request[16] == 0xEE && request[23] == 0xEE, "nothing written without flag bit 0");
    Check(g_callbackRequests == 0, "no callback request without a view");
    flags = 1;
    std::memcpy(request, &flags, 4);
    CheckResult(createView(request), 0, "IDP_CreateView result");
    std::memcpy(&g_view, request + 16, 8);
    Check(g_view != nullptr && GetParent(g_view) == host, "the view is a child of the host window");
    CheckResult(g_callbackRequests, 1, "WM_USER+202 (callback request) while the view is made");
    if (g_view != nullptr) {
        Check(!IsWindowVisible(g_view), "the view is made hidden");
        RECT client;
        GetClientRect(host, &client);
        // The host, not the plug-in, sizes and shows the view. The later checks that the media
        // window is visible depend on it, because a child of a hidden window never counts as
        // visible.
        SetWindowPos(g_view, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_SHOWWINDOW);
        // Has to run before either clip is opened, since its expected answers are those of a view
        // without media.
        RowsWithoutMedia();
        // The sound clip first: closing a paused video now and then deadlocks inside Wine 8's video
        // renderer, which leaves a Media Foundation work queue blocked for the rest of the process
        // (the next file would never open). The video, last, is closed only by the teardown, whose
        // wait the player bounds.
        RowsWithSound(FullPath(sound));
        RowsWithVideo(FullPath(video), outFolder);
    }
    // Destroying the host takes its child windows along, so this is also where the video clip is
    // closed.
    DestroyWindow(host);
    Check(g_view == nullptr || !IsWindow(g_view), "the view goes with the host window");
    // Cleared before the last pump, so the messages left over are dispatched without going through
    // a view that is gone.
    g_view = nullptr;
    PumpFor(100);
    // Called only after the windows are destroyed and the queue has been pumped once more, so no
    // view is left when the plug-in shuts down.
    CheckResult(free(), 0, "IDP_Free result");
    return g_failures;
}
