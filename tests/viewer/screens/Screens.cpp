// viewer_screens: renders the settings sheet and the play panel's controls at a screen DPI and saves
// them as PNG pictures in build/artifacts/screenshots, checking on the way that they are laid out for
// that DPI.
//
//   viewer_screens.exe DPI
//
// Wine reads the screen DPI when a process starts: when the bench's DPI is another one, the program
// sets it for the user, runs itself again to draw, and puts the old value back. Run it alone (the
// CTest entries are serial), since programs started meanwhile would see the other DPI.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxGdi.h"
#include "plugin/resource.h"
#include "support/WindowTestSupport.h"
#include "viewer/ButtonST.h"
#include "viewer/DpiScale.h"
#include "viewer/MacSliderCtrl.h"
#include "viewer/RangeSlider.h"
#include "viewer/SettingsSheet.h"

namespace {

// Counts failed Check calls in this process. Render turns it into the exit code, and that code is
// how a parent started through RenderInChild learns the result.
int g_failures = 0;

// Prints the outcome and carries on after a failure, so one run reports all failed checks and
// still writes its pictures.
void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++g_failures;
}

const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// ---------------------------------------------------------------------------------------------
// The play panel's controls, laid out as the panel lays them out.

constexpr COLORREF kKey = 0xE9EBEB;
constexpr COLORREF kHostFace = 0x2D2D2D;
// A COLORREF is 0x00BBGGRR, so this value is red 0x00, green 0x78, blue 0xD7, not the order of an
// HTML colour.
constexpr COLORREF kHostHighlight = 0xD77800;
constexpr COLORREF kHostDarkShadow = 0x101010;

// A table of bitmap resource ids. The row order is the order in which MakeButton passes the states
// to SetBitmaps, so moving a row changes which picture a state shows.
struct StateIds {
    int ids[4][4];  // state x dpi
    // The state must be 0 to 3, as nothing checks it. The column comes from the DPI CDpiScale
    // knows: kPlay.Pick(1) gives 9023, 9193, 9194 or 9195.
    UINT Pick(int state) const
    {
        return static_cast<UINT>(CDpiScale::PickByDpi(ids[state][0], ids[state][1], ids[state][2], ids[state][3]));
    }
};

const StateIds kPlay = {{{9024, 9190, 9191, 9192}, {9023, 9193, 9194, 9195}, {9030, 9199, 9200, 9201}, {9028, 9196, 9197, 9198}}};
const StateIds kMute = {{{9044, 9142, 9143, 9144}, {9042, 9145, 9146, 9147}, {9043, 9148, 9149, 9150}, {9041, 9151, 9152, 9153}}};
// The last two rows differ only in the first column (9092 and 9090). The other columns share their
// ids, so those two states look alike there.
const StateIds kLoop = {{{9093, 9154, 9155, 9156}, {9091, 9157, 9158, 9159}, {9092, 9160, 9161, 9162}, {9090, 9160, 9161, 9162}}};
const StateIds kExtract = {{{9118, 9166, 9167, 9168}, {9116, 9169, 9170, 9171}, {9117, 9172, 9173, 9174}, {9115, 9172, 9173, 9174}}};
// Two distinct rows serve four states: 0 and 3 share one set of ids, 1 and 2 the other.
const StateIds kSlider = {{{9127, 9202, 9203, 9204}, {9128, 9205, 9206, 9207}, {9128, 9205, 9206, 9207}, {9127, 9202, 9203, 9204}}};

// A popup window that owns the panel's controls as members and plays their parent: it paints the
// backdrop and answers their colour requests. Build must succeed before the accessors say anything
// useful.
class CControlsPreview : public CWnd {
public:
    ~CControlsPreview() override
    {
        if (m_background != nullptr)
            ::DeleteObject(m_background);
        if (m_black != nullptr)
            ::DeleteObject(m_black);
    }

    // Returns FALSE only when the popup itself cannot be created. Buttons whose bitmaps fail to
    // load are counted in m_missingBitmaps instead, so the layout is still completed. Call it once
    // per object, since it assigns the brush handles without releasing earlier ones.
    BOOL Build()
    {
        // Both brushes are made before any window exists, because WindowProc hands them out as
        // soon as a child asks for its colours.
        m_background = ::CreateSolidBrush(0x0F0F0F);
        m_black = ::CreateSolidBrush(RGB(0, 0, 0));
        int strip = CDpiScale::ScaleY(40);
        int width = CDpiScale::ScaleX(520);
        // The strip, a gap, two button rows and a margin. With unscaled values that is 40 + 8 + 2
        // * 29 + 24 = 130.
        int height = strip + CDpiScale::ScaleY(8) + CDpiScale::ScaleYByStep(29, false) * 2 + CDpiScale::ScaleY(24);
        RECT frame = {0, 0, width, height};
        ::AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, 0);
        // AdjustWindowRectEx has grown the rectangle outwards, so left and top may be negative and
        // the size must be taken as differences. WS_CLIPCHILDREN keeps the stretched backdrop from
        // being painted over the controls.
        if (!CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"Play panel controls",
                      WS_POPUP | WS_BORDER | WS_VISIBLE | WS_CLIPCHILDREN, 60, 60, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr))
            return FALSE;
        CRect client = GetClientRect();
        int L = client.left, T = client.top, R = client.right;
        auto X = CDpiScale::ScaleX;
        auto Y = CDpiScale::ScaleY;
        // Button sizes go through the ByStep functions and gaps through X and Y. Mixing them up
        // would break the size check in Render, which expects 71 x 29 to become 106 x 43 at 144
        // DPI.
        auto XS = [](int v) { return CDpiScale::ScaleXByStep(v, false); };
        auto YS = [](int v) { return CDpiScale::ScaleYByStep(v, false); };
        int e = X(40);  // the full feature set is shown

        // The strip, as the panel places it.
        m_position.Create(WS_CHILD | WS_VISIBLE, CRect(L + X(5), T, R - X(12), T + Y(8)), m_hWnd, 1428);
        m_position.SetBitmaps(kSlider.Pick(0), kKey, kSlider.Pick(1), kKey, kSlider.Pick(2), kKey, kSlider.Pick(3), kKey);
        m_position.SetSelectionColor(0xFFFFFF);
        m_position.SetTrackFillColor(0);
        m_position.SetTrackOutlineColor(0x3A3A3A);
        m_position.SetRange(0, 100000);
        m_position.SetVisibleRange(0, 100000);
        m_position.SetSelection(0, 100000);
        // 35000 of 100000 is 35 %, which agrees with the time label further down: 0:35 of 1:40 is
        // 35 of 100 seconds.
        m_position.SetPos(35000);

        // The left edge of Play: the middle less about half the button's width. Unscaled in a
        // client 520 wide, 260 - 35 = 225, so the button covers 225 to 296.
        int c = (L + R) / 2 - X(35);
        // Kept so that Render can compare the intended size with the client rectangle the button
        // really has.
        m_playSize = SIZE{XS(71), YS(29)};
        MakeButton(m_play, kPlay, CRect(c, T + Y(8), c + XS(71), T + Y(8) + YS(29)), 1424, kHostFace);
        // Unscaled in a client 520 wide, Loop starts at 340, Extract at 300, Mute at 380 and the
        // volume slider at 405. With buttons 23 wide, none of them overlap.
        int x1 = R - X(40) - X(140);
        MakeButton(m_loop, kLoop, CRect(x1, T + Y(10), x1 + XS(23), T + Y(10) + YS(20)), 1435, 0x5D5D5D);
        MakeButton(m_extract, kExtract, CRect(x1 - X(40), T + Y(10), x1 - X(40) + XS(23), T + Y(10) + YS(20)), 1438,
                   0x5D5D5D);
        int muteX = R - e - X(100);
        MakeButton(m_mute, kMute, CRect(muteX, T + Y(10), muteX + XS(23), T + Y(10) + YS(20)), 1427, 0x5D5D5D);

        m_volume.SetColors(kHostFace, kHostHighlight, 0x808080, 0x5D5D5D, 0x808080, kHostDarkShadow);
        int volumeX = R - e - X(75);
        // The width adds back the e that volumeX subtracts, so the right edge stays at R - X(75) +
        // XS(70) whatever e is; unscaled, that is R - 5.
        m_volume.Create(0x18 | WS_VISIBLE, CRect(volumeX, T + Y(10), volumeX + e + XS(70), T + Y(10) + YS(20)), m_hWnd,
                        1429);
        m_volume.SetRange(0, 100, FALSE);
        m_volume.SetBaseColor(0x5B5B5B);
        m_volume.SetSelectionColor(0xFF4040);
        m_volume.SetChannelColor(0xFFC4C4);
        m_volume.SetPos(60);

        m_time.Create(L"0:35 / 1:40", WS_CHILD | WS_VISIBLE,
                      CRect(L + X(10), T + Y(15), L + X(10) + XS(90), T + Y(15) + YS(15)), m_hWnd, 1430);
        m_time.SetFont(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));

        // Below the strip: the four states of the Play and Mute buttons.
        int y = strip + Y(8);
        for (int state = 0; state < 4; ++state) {
            // One column per state. Unscaled, columns start at 10, 93, 176 and 259. The three
            // small buttons below Play take 3 * 23 + 2 * 6 = 81, which fits the pitch of 83.
            int x = L + X(10) + state * (XS(71) + X(12));
            MakeButton(m_playStates[state], kPlay, CRect(x, y, x + XS(71), y + YS(29)), 2000 + state, kHostFace);
            int my = y + YS(29) + Y(8);
            MakeButton(m_muteStates[state], kMute, CRect(x, my, x + XS(23), my + YS(20)), 2010 + state, 0x5D5D5D);
            MakeButton(m_loopStates[state], kLoop, CRect(x + XS(23) + X(6), my, x + 2 * XS(23) + X(6), my + YS(20)),
                       2020 + state, 0x5D5D5D);
            MakeButton(m_extractStates[state], kExtract,
                       CRect(x + 2 * (XS(23) + X(6)), my, x + 3 * XS(23) + 2 * X(6), my + YS(20)), 2030 + state, 0x5D5D5D);
        }
        CButtonST* rows[] = {m_playStates, m_muteStates, m_loopStates, m_extractStates};
        for (CButtonST* row : rows) {
            // The states are forced by messages sent straight to the buttons, so the real mouse is
            // not needed, and each is handled before the next line runs. The index is the state:
            // row[0] stays as created.
            row[1].SendMessage(BM_SETSTATE, TRUE);                                  // pressed
            row[2].SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));                  // hover
            row[3].EnableWindow(FALSE);                                             // disabled
        }
        ::SetForegroundWindow(m_hWnd);
        return TRUE;
    }

    SIZE PlaySize() const { return m_playSize; }
    CButtonST& Play() { return m_play; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        // Returning TRUE tells Windows the background is done, so no class brush is painted over
        // it. That holds even if the bitmap does not load.
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            CRect client = GetClientRect();
            CBitmap background;
            if (background.LoadBitmap(AfxGetResourceHandle(), IDB_PANEL_BACKGROUND)) {
                CDC source;
                source.CreateCompatibleDC(dc);
                // Declared after the bitmap and the DC, so it is destroyed first. GDI will not
                // delete a bitmap that is still selected into a DC.
                CSelectObject selection(source, background);
                SIZE size = background.GetSize();
                ::StretchBlt(dc, 0, 0, client.Width(), client.Height(), source, 0, 0, size.cx, size.cy, SRCCOPY);
            }
            return TRUE;
        }
        case WM_CTLCOLORSTATIC: {
            LRESULT reflected = 0;
            // The child that sent the message gets the first say; this window picks a brush only
            // when the child does not answer.
            if (ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &reflected))
                return reflected;
            if (reinterpret_cast<HWND>(lParam) == m_time.m_hWnd) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                ::SetBkMode(dc, TRANSPARENT);
                ::SetTextColor(dc, RGB(255, 255, 255));
                // Windows does not take ownership of a brush returned here, so it has to live as
                // long as the controls paint; the destructor deletes it.
                return reinterpret_cast<LRESULT>(m_black);
            }
            return reinterpret_cast<LRESULT>(m_background);
        }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }

private:
    void MakeButton(CButtonST& button, const StateIds& ids, const CRect& rect, UINT id, COLORREF background)
    {
        button.Create(L"", WS_VISIBLE, rect, m_hWnd, id);
        DWORD result = button.SetBitmaps(ids.Pick(0), kKey, ids.Pick(1), kKey, ids.Pick(2), kKey, ids.Pick(3), kKey);
        if (result != CButtonST::BTNST_OK)
            ++m_missingBitmaps;
        button.SetBkColor(background);
        button.EnableBackgroundPainting();
    }

public:
    // Counts buttons whose SetBitmaps call failed, not single bitmaps: a button lacking three
    // pictures adds one.
    int m_missingBitmaps = 0;

private:
    HBRUSH m_background = nullptr;
    HBRUSH m_black = nullptr;
    SIZE m_playSize = {};
    CRangeSlider m_position;
    CButtonST m_play, m_loop, m_extract, m_mute;
    CButtonST m_playStates[4], m_muteStates[4], m_loopStates[4], m_extractStates[4];
    CMacSliderCtrl m_volume;
    CStatic m_time;
};

// ---------------------------------------------------------------------------------------------
// The settings sheet over the plug-in's format table.

struct SampleFormat {
    const char* extension;
    uint32_t kind;
    uint32_t enabled;
};

// Supplies 14 formats covering both kinds and both flag values, so the sheet's picture shows
// enabled and disabled entries.
class SampleHost : public ISettingsSheetHost {
public:
    SampleHost()
        : m_formats{{"AAC", 2, 1}, {"ADTS", 2, 1}, {"ASF", 1, 1}, {"AVI", 1, 1},  {"M2TS", 1, 0},
                    {"M4A", 2, 1}, {"M4V", 1, 1},  {"MOV", 1, 1}, {"MP3", 2, 1},  {"MP4", 1, 1},
                    {"MTS", 1, 0}, {"WAV", 2, 1},  {"WMA", 2, 1}, {"WMV", 1, 0}}
    {
    }
    std::vector<SettingsFormatRecord> GetSettingsFormats() override
    {
        std::vector<SettingsFormatRecord> out;
        // Iterates by reference because each record carries the address of its enabled flag. A
        // copy would leave pointers to a dead local. For the same reason m_formats must not be
        // resized, and the host must outlive the sheet.
        for (SampleFormat& f : m_formats)
            out.push_back({2, f.extension, f.kind, &f.enabled});
        return out;
    }
    void BuildPlugInInfo() override {}
    // Left empty, so changed flags stay in m_formats and nothing is stored.
    void SaveFormatFlags() override {}

private:
    std::vector<SampleFormat> m_formats;
};

std::wstring PicturePath(const wchar_t* name, int dpi)
{
    // For "settings_about" at 144 this ends in settings_about_144.png; the DPI keeps runs at
    // different settings from overwriting each other.
    return ArtifactFolder() + L"\\" + name + L"_" + std::to_wstring(dpi) + L".png";
}

void SavePicture(HWND window, const wchar_t* name, int dpi)
{
    Capture picture = CaptureWindow(window);
    std::wstring path = PicturePath(name, dpi);
    bool written = WritePng(path, picture);
    std::printf("%ls: %d x %d, %zu colours\n", path.c_str(), picture.width, picture.height, picture.DistinctColours());
    Check(written, "picture written");
    // A window filled with one flat colour would count 1; at least 21 are asked for.
    Check(picture.DistinctColours() > 20, "picture is not blank");
}

// Draws in this process, so the process must have started at the wanted DPI. A mismatch is
// recorded as a failure, but the pictures are still made.
int Render(int dpi)
{
    HDC screen = ::GetDC(nullptr);
    int actual = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    std::printf("screen dpi %d, wanted %d\n", actual, dpi);
    Check(actual == dpi && CDpiScale::DpiY() == dpi, "the screen has the wanted DPI");

    {
        // The inner scope ends the preview before the settings sheet opens.
        CControlsPreview preview;
        Check(preview.Build() != FALSE, "controls window");
        PumpMessages();
        Check(preview.m_missingBitmaps == 0, "every state bitmap of this DPI loads");
        CRect play = preview.Play().GetClientRect();
        Check(play.Width() == preview.PlaySize().cx && play.Height() == preview.PlaySize().cy,
              "Play button sized by the DPI step");
        if (dpi == 144)
            Check(play.Width() == 106 && play.Height() == 43, "Play button is 106 x 43 at 144 dpi");
        SavePicture(preview, L"play_panel_controls", dpi);
    }

    SampleHost host;
    // Filled in by the third step. If that step never runs it stays 0 and the dialog unit check
    // fails as well.
    int mapped8 = 0;
    // Has to exist before RunSettingsSheet, which blocks until the sheet closes; the steps run
    // from timer ticks inside that modal loop. Selecting page 0 and capturing it are separate
    // steps, so the sheet's loop runs between them. The last lambda is the way out on timeout.
    ModalDriver driver(
        [] { return FindThreadWindow(L"#32770", L"Trelmo Properties"); },
        {[&](HWND sheet) { SavePicture(sheet, L"settings_about", dpi); },
         [](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
         [&](HWND sheet) {
             HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
             // Eight vertical dialog units are the character height of the page's font, so mapping
             // them shows how tall that font became.
             RECT units = {0, 0, 4, 8};
             ::MapDialogRect(page, &units);
             mapped8 = units.bottom;
             SavePicture(sheet, L"settings_media_formats", dpi);
         },
         [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }},
        [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); });
    RunSettingsSheet(host);
    Check(driver.Finished() && !driver.TimedOut(), "settings sheet driven to its end");
    std::printf("8 dialog units are %d pixels\n", mapped8);
    // Means mapped8 / dpi >= 12 / 96 without division: at least 12 pixels at 96 DPI and 18 at 144,
    // where 18 * 96 = 12 * 144.
    Check(mapped8 * 96 >= 12 * dpi, "dialog units follow the DPI");
    std::printf("viewer_screens: done, %d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}

// Sets the user's DPI, runs this program again to draw, and restores the previous setting.
int RenderInChild(int dpi)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        std::printf("FAILED: cannot open the desktop settings\n");
        return 1;
    }
    DWORD previous = 0;
    DWORD size = sizeof(previous);
    DWORD type = 0;
    // Decides the clean-up at the end: a DWORD that was there is written back, otherwise the value
    // is deleted.
    bool hadValue = ::RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&previous), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
    DWORD wanted = static_cast<DWORD>(dpi);
    ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&wanted), sizeof(wanted));

    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + std::to_wstring(dpi) + L" --child";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    // Starts as a failure, so a child that cannot start or has to be terminated is reported as 1.
    DWORD code = 1;
    // CreateProcessW may write into the command line, hence the modifiable buffer from data().
    if (::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // Two minutes outlast the ModalDriver's default of 60 seconds, so a stuck sheet can be
        // reported by the child itself.
        if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &code);
        else
            ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    } else {
        std::printf("FAILED: cannot start the drawing process\n");
    }
    // Reached on each path once the value has been changed, after the child has ended or been told
    // to terminate.
    if (hadValue)
        ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous), sizeof(previous));
    else
        ::RegDeleteValueW(key, L"LogPixels");
    ::RegCloseKey(key);
    std::printf("viewer_screens: drawing process at %d dpi ended with %lu\n", dpi, code);
    std::printf("viewer_screens: done, %d failed\n", code == 0 ? 0 : 1);
    return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Unbuffered, so lines printed before a TerminateProcess are not lost in a buffer.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::printf("usage: viewer_screens DPI\n");
        return 2;
    }
    int dpi = _wtoi(argv[1]);
    // Makes the child draw even when the new DPI did not take effect. Without it, such a child
    // would start another child, and so on without end.
    bool child = argc > 2 && std::wcscmp(argv[2], L"--child") == 0;
    HDC screen = ::GetDC(nullptr);
    int actual = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (actual == dpi || child)
        return Render(dpi);
    return RenderInChild(dpi);
}
