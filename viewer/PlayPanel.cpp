/*
 * Puts the playback controls of a media window on screen and turns clicks, slider moves and timer
 * ticks into calls on the owning CBaseWnd. The owner pushes range, volume and position in; child
 * controls send messages to CPlayPanel::WindowProc, and commands such as OnPlay change the owner
 * first and then bring buttons and tooltips in line with its fields. Playback state lives in the
 * owner, while the panel keeps the fade level, the extraction flag and the state of a selection
 * drag. Visibility runs on three timers: fade in, wait, fade out. Create must come first, because
 * methods such as InitVolume and OnPlay follow m_owner unchecked.
 */
#include "viewer/PlayPanel.h"

#include "platform/afx/AfxGdi.h"
#include "plugin/resource.h"
#include "viewer/BaseWnd.h"
#include "viewer/CursorPosition.h"
#include "viewer/DpiScale.h"
#include "viewer/FrameExtract.h"
#include "viewer/ViewerApp.h"

namespace {

// Bitmap ids of one control state at 96, 120, 144 and 192 dpi.
struct DpiBitmaps {
    // Resource ids, not handles, so the tables below can be constants; Pick chooses one when a
    // control is given its bitmaps.
    int at96, at120, at144, at192;
    UINT Pick() const { return static_cast<UINT>(CDpiScale::PickByDpi(at96, at120, at144, at192)); }
};

// The four state bitmaps of a control, in the order of its bitmap setter.
struct StateBitmaps {
    DpiBitmaps states[4];
};

const StateBitmaps kSliderBitmaps = {{{9127, 9202, 9203, 9204}, {9128, 9205, 9206, 9207},
                                      {9128, 9205, 9206, 9207}, {9127, 9202, 9203, 9204}}};
const StateBitmaps kPlayBitmaps = {{{9024, 9190, 9191, 9192}, {9023, 9193, 9194, 9195},
                                    {9030, 9199, 9200, 9201}, {9028, 9196, 9197, 9198}}};
const StateBitmaps kPauseBitmaps = {{{9022, 9178, 9179, 9180}, {9026, 9181, 9182, 9183},
                                     {9035, 9181, 9182, 9183}, {9033, 9181, 9182, 9183}}};
const StateBitmaps kStopBitmaps = {{{9021, 9130, 9131, 9132}, {9025, 9130, 9131, 9132},
                                    {9039, 9130, 9131, 9132}, {9037, 9130, 9131, 9132}}};
const StateBitmaps kMuteBitmaps = {{{9044, 9142, 9143, 9144}, {9042, 9145, 9146, 9147},
                                    {9043, 9148, 9149, 9150}, {9041, 9151, 9152, 9153}}};
const StateBitmaps kLoopBitmaps = {{{9093, 9154, 9155, 9156}, {9091, 9157, 9158, 9159},
                                    {9092, 9160, 9161, 9162}, {9090, 9160, 9161, 9162}}};
const StateBitmaps kExtractBitmaps = {{{9118, 9166, 9167, 9168}, {9116, 9169, 9170, 9171},
                                       {9117, 9172, 9173, 9174}, {9115, 9172, 9173, 9174}}};

constexpr COLORREF kPanelBackground = 0x0F0F0F;
constexpr COLORREF kFeatureButtonBackground = 0x5D5D5D;

// A control rectangle given in 96-dpi pixels, scaled to the screen.
CRect Scaled(int left, int top, int right, int bottom)
{
    CRect rect(left, top, right, bottom);
    CDpiScale::ScaleRect(&rect);
    return rect;
}

// All four states share one transparent colour, so each bitmap in the tables has to use
// kPanelTransparentColour for its see-through pixels.
void SetBitmaps(CButtonST& button, const StateBitmaps& bitmaps)
{
    button.SetBitmaps(bitmaps.states[0].Pick(), kPanelTransparentColour, bitmaps.states[1].Pick(),
                      kPanelTransparentColour, bitmaps.states[2].Pick(), kPanelTransparentColour,
                      bitmaps.states[3].Pick(), kPanelTransparentColour);
}

CStringW ResourceString(UINT id)
{
    CStringW text;
    text.LoadString(AfxGetResourceHandle(), id);
    return text;
}

// "<name>: On" or "<name>: Off".
CStringW OnOffText(UINT nameId, int on)
{
    CStringW text;
    // The temporary strings live until the end of this statement, so the pointers passed to Format
    // stay valid while it runs.
    text.Format(L"%s: %s", ResourceString(nameId).GetString(), ResourceString(on ? IDS_ON : IDS_OFF).GetString());
    return text;
}

CStringW VolumeText(int level)
{
    CStringW text;
    // The resource text is itself the format string, so every translation of it must keep exactly
    // one integer placeholder.
    text.Format(ResourceString(IDS_VOLUME_LEVEL), level);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPlayWindow

BOOL CPlayWindow::Create(CBaseWnd* owner)
{
    // Without CS_DBLCLKS Windows would send no WM_LBUTTONDBLCLK, and the double-click case in
    // WindowProc would never run.
    const wchar_t* windowClass = AfxTryRegisterWndClass(CS_DBLCLKS);
    if (windowClass == nullptr)
        return FALSE;
    // Set before CreateEx because messages already reach WindowProc while the window is being
    // created, and its cases use m_owner. The window starts with an empty rectangle and has to be
    // sized afterwards.
    m_owner = owner;
    return CreateEx(0, windowClass, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, owner->m_hWnd,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kMediaWindowId)));
}

// Reports mouse actions to the owner and then still lets the base class handle them. Painting is
// split by content: without video the icon is drawn here, with video WM_PAINT goes on to the base
// class.
LRESULT CPlayWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDBLCLK:
        m_owner->OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    case WM_MBUTTONUP:
        m_owner->OnMButtonUp(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    case WM_PAINT:
        if (!m_owner->m_hasVideo) {
            // Constructing the paint context also validates the update region; without that
            // Windows would keep sending WM_PAINT.
            CPaintDC dc(m_hWnd);
            m_owner->DrawFileIcon(dc);
            return 0;
        }
        break;
    case WM_PRINTCLIENT:
        // A print of the window (PrintWindow, WM_PRINT) draws what the area shows into the given
        // context: the file icon, or the video's current image.
        if (m_owner->m_hasVideo)
            m_owner->PrintCurrentImage(reinterpret_cast<HDC>(wParam));
        else
            m_owner->DrawFileIcon(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_MOUSEMOVE: {
        CPoint point(lParam);
        // Windows also sends WM_MOUSEMOVE when the pointer has not moved, for example after a
        // window above it changes. Only a changed position counts, otherwise a resting mouse could
        // bring the panel back each time it fades out.
        if (point.x != m_lastMouse.x || point.y != m_lastMouse.y) {
            m_owner->ShowPanel();
            m_lastMouse = point;
        }
        break;
    }
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// CPlayPanel: creation

CPlayPanel::~CPlayPanel() = default;

// The owner, the brushes and the slider colours are prepared before CreateEx, because WM_CREATE
// arrives inside that call and runs OnCreate. The brushes are made only once, so a second call
// reuses them.
BOOL CPlayPanel::Create(CBaseWnd* owner)
{
    const wchar_t* windowClass = AfxTryRegisterWndClass(0);
    if (windowClass == nullptr)
        return FALSE;
    m_owner = owner;
    if (!m_backgroundBrush)
        m_backgroundBrush.reset(::CreateSolidBrush(kPanelBackground));
    if (!m_timeTextBrush)
        m_timeTextBrush.reset(::CreateSolidBrush(RGB(0, 0, 0)));
    SetSliderColors();
    // As a WS_POPUP window the panel has the media window as its owner, not its parent: it stays
    // above it and is destroyed with it, but is placed in screen coordinates.
    if (!CreateEx(0, windowClass, nullptr, WS_POPUP, 0, 0, 0, 0, owner->m_hWnd, nullptr))
        return FALSE;
    // Shown without activation, so that the window the user is working in keeps the focus.
    ShowWindow(SW_SHOWNOACTIVATE);
    return TRUE;
}

// Starts from the system colours, which stay in use only when there is no owner. With an owner,
// three colours come from its host and the other three are fixed greys.
void CPlayPanel::SetSliderColors()
{
    COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    COLORREF buttonHighlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF frame = ::GetSysColor(COLOR_WINDOWFRAME);
    COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    COLORREF darkShadow = ::GetSysColor(COLOR_3DDKSHADOW);
    if (m_owner != nullptr) {
        face = m_owner->GetHostColor(COLOR_BTNFACE);
        highlight = m_owner->GetHostColor(COLOR_HIGHLIGHT);
        buttonHighlight = 0x808080;
        frame = 0x5D5D5D;
        shadow = 0x808080;
        darkShadow = m_owner->GetHostColor(COLOR_3DDKSHADOW);
    }
    m_volume.SetColors(face, highlight, buttonHighlight, frame, shadow, darkShadow);
}

// Builds the child controls, gives them their first state and starts the auto-hide timer. Runs
// from WM_CREATE, so m_hWnd is already valid.
int CPlayPanel::OnCreate()
{
    // The layered style has to be set before ApplyAlpha can work. A layered window is not
    // displayed until its attributes have been set, which the ApplyAlpha call at the end of this
    // method does.
    ModifyStyleEx(0, WS_EX_LAYERED | 0x40000000);

    // This rectangle and those below are only starting places; OnSize lays the controls out when
    // the panel gets its size.
    m_position.Create(WS_CHILD | WS_VISIBLE, Scaled(2, 2, 500, 23), m_hWnd, kPanelPosition);
    m_position.SetBitmaps(kSliderBitmaps.states[0].Pick(), kPanelTransparentColour, kSliderBitmaps.states[1].Pick(),
                          kPanelTransparentColour, kSliderBitmaps.states[2].Pick(), kPanelTransparentColour,
                          kSliderBitmaps.states[3].Pick(), kPanelTransparentColour);
    m_position.SetTooltipText(IDS_TIP_SEEK);

    m_play.Create(L"", WS_CHILD | WS_VISIBLE, Scaled(5, 25, 29, 49), m_hWnd, kPanelPlay);
    SetBitmaps(m_play, kPlayBitmaps);
    m_play.SetTooltipText(IDS_TIP_PLAY);

    // Pause has the same rectangle as Play. One of the two is shown at a time, and OnPlay, OnPause
    // and OnStop swap them.
    m_pause.Create(L"", WS_CHILD | WS_VISIBLE, Scaled(5, 25, 29, 49), m_hWnd, kPanelPause);
    SetBitmaps(m_pause, kPauseBitmaps);
    m_pause.SetTooltipText(IDS_TIP_PAUSE);
    m_pause.ShowWindow(SW_HIDE);

    m_stop.Create(L"", WS_CHILD | WS_VISIBLE, Scaled(30, 25, 54, 49), m_hWnd, kPanelStop);
    SetBitmaps(m_stop, kStopBitmaps);
    m_stop.ShowWindow(SW_HIDE);

    m_mute.Create(L"", WS_CHILD | WS_VISIBLE, Scaled(30, 25, 54, 49), m_hWnd, kPanelMute);
    SetBitmaps(m_mute, kMuteBitmaps);
    m_mute.SetTooltipText(IDS_TIP_VOLUME);

    // Loop and Extract are created without WS_VISIBLE; OnSize shows them when the owner's
    // ShowFeatures says so.
    m_loop.Create(L"", WS_CHILD, Scaled(30, 25, 54, 49), m_hWnd, kPanelLoop);
    SetBitmaps(m_loop, kLoopBitmaps);
    m_loop.SetTooltipText(IDS_LOOP);

    m_extract.Create(L"", WS_CHILD, Scaled(30, 25, 54, 49), m_hWnd, kPanelExtract);
    SetBitmaps(m_extract, kExtractBitmaps);
    m_extract.SetTooltipText(IDS_TIP_EXTRACT);

    m_volume.Create(0x18, Scaled(145, 20, 170, 35), m_hWnd, kPanelVolume);
    m_volume.ShowWindow(SW_SHOW);
    m_volume.SetTooltipText(IDS_TIP_VOLUME);

    m_time.Create(L"", WS_CHILD | WS_VISIBLE, Scaled(10, 48, 100, 60), m_hWnd, kPanelTime);

    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (CWnd* control : {static_cast<CWnd*>(&m_play), static_cast<CWnd*>(&m_pause), static_cast<CWnd*>(&m_stop),
                          static_cast<CWnd*>(&m_mute), static_cast<CWnd*>(&m_time)})
        control->SetFont(font, TRUE);
    const COLORREF face = m_owner != nullptr ? m_owner->GetHostColor(COLOR_BTNFACE) : ::GetSysColor(COLOR_BTNFACE);
    for (CButtonST* button : {&m_play, &m_pause, &m_stop})
        button->SetBkColor(face);
    for (CButtonST* button : {&m_mute, &m_loop, &m_extract})
        button->SetBkColor(kFeatureButtonBackground);
    for (CButtonST* button : {&m_play, &m_pause, &m_stop, &m_mute, &m_loop, &m_extract})
        button->EnableBackgroundPainting(TRUE);

    m_position.SetSelectionColor(0xFFFFFF);
    m_position.SetTrackFillColor(0);
    m_position.SetTrackOutlineColor(0x3A3A3A);
    // The range goes first because the slider limits the visible range, the selection and the
    // position to it. 0 to 100 is a placeholder until the media window calls SetRange.
    m_position.SetRange(0, 100);
    m_position.SetVisibleRange(0, 100);
    m_position.SetSelection(0, 100);
    m_position.SetShowSelection(m_showSelection);
    m_position.SetPos(0);

    m_volume.SetRange(0, 100, FALSE);
    m_volume.SetBaseColor(0x5B5B5B);
    m_volume.SetSelectionColor(0xFF4040);
    m_volume.SetChannelColor(0xFFC4C4);

    // Tools with a fixed text get a string id. Those whose text depends on the current state use
    // the callback value, which makes the tooltip ask through TTN_GETDISPINFOW, answered by
    // OnToolTipText.
    if (m_tooltip.Create(m_hWnd)) {
        m_tooltip.AddTool(m_position.m_hWnd, LPSTR_TEXTCALLBACKW);
        m_tooltip.AddTool(m_play.m_hWnd, static_cast<UINT>(IDS_TIP_PLAY));
        m_tooltip.AddTool(m_pause.m_hWnd, static_cast<UINT>(IDS_TIP_PAUSE));
        m_tooltip.AddTool(m_stop.m_hWnd, static_cast<UINT>(IDS_TIP_STOP));
        m_tooltip.AddTool(m_mute.m_hWnd, LPSTR_TEXTCALLBACKW);
        m_tooltip.AddTool(m_loop.m_hWnd, LPSTR_TEXTCALLBACKW);
        m_tooltip.AddTool(m_extract.m_hWnd, static_cast<UINT>(IDS_TIP_EXTRACT));
        m_tooltip.AddTool(m_volume.m_hWnd, LPSTR_TEXTCALLBACKW);
    }

    // Play and Stop stay disabled until SetRange gets a maximum other than zero, and Mute until
    // InitVolume reports audio.
    m_play.EnableWindow(FALSE);
    m_stop.EnableWindow(FALSE);
    m_mute.EnableWindow(FALSE);

    ApplyAlpha();
    SetTimer(kAutoHideTimer, m_autoHideDelay);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// What the media window calls

void CPlayPanel::SetRange(int minimum, int maximum)
{
    // A maximum of 0 leaves the buttons as they are, so media whose length is still unknown does
    // not enable them.
    if (maximum != 0) {
        m_play.EnableWindow(TRUE);
        m_stop.EnableWindow(TRUE);
    }
    // The slider works in the same unit as SetPosition, milliseconds. With a range of 0 to 60000,
    // a position of 30000 puts the thumb in the middle.
    m_position.SetRange(minimum, maximum);
    m_position.SetVisibleRange(minimum, maximum);
    m_position.SetSelection(minimum, maximum);
    if (m_position.m_hWnd != nullptr)
        m_position.Invalidate(FALSE);
}

void CPlayPanel::InitVolume(int level, int mute, int hasAudio)
{
    if (hasAudio)
        m_mute.EnableWindow(TRUE);
    // With audio the change goes through OnMute, which also sets the button's check mark and
    // tooltip. Without audio the button stays disabled, so only the owner is told.
    if (mute) {
        if (!hasAudio)
            m_owner->ToggleMute();
        else
            OnMute();
    }
    m_volume.SetPos(level);
    m_owner->SetVolume(level);
}

void CPlayPanel::ShowSelection(int flag, int apply)
{
    // The flag is remembered even when it is not applied, because OnCreate reads it when it sets
    // up the slider. Media that cannot seek never show a selection, whatever the flag and apply
    // say.
    m_showSelection = flag;
    if (!m_owner->m_canSeek)
        m_position.SetShowSelection(0);
    else if (apply)
        m_position.SetShowSelection(flag);
}

// The slider's SetPos sends no notification, so following the playback this way does not come back
// through OnRangeChanged as a seek.
void CPlayPanel::SetPosition(int positionMs)
{
    UpdateTimeText(positionMs);
    m_position.SetPos(static_cast<double>(positionMs));
}

void CPlayPanel::UpdateTimeText(int positionMs)
{
    CStringW position;
    CBaseWnd::FormatTime(positionMs, m_owner->m_timeFormat, &position);
    CStringW text;
    text.Format(ResourceString(IDS_TIME_OF_DURATION), position.GetString(), m_owner->m_durationText.GetString());
    // Playback can report positions far more often than the shown time changes; leaving on equal
    // text spares the control needless repaints and flicker.
    if (m_time.m_hWnd == nullptr || m_time.GetWindowText() == text)
        return;
    m_time.SetWindowText(text);
    m_time.Invalidate(TRUE);
}

void CPlayPanel::ShowTime(int ms)
{
    UpdateTimeText(ms);
}

void CPlayPanel::StartFromTimer(int play)
{
    // There is no frame to take from media without video, so Extract is switched off before
    // playback starts or stops.
    if (!m_owner->m_hasVideo)
        m_extract.EnableWindow(FALSE);
    if (play)
        OnPlay();
    else
        OnStop();
}

void CPlayPanel::ShowPanel()
{
    // All three timers are stopped first, so that a fade-out or a pending auto-hide cannot work
    // against the fade-in. While a frame is being extracted no fade-in is started, and the panel
    // stays invisible.
    KillTimer(kAutoHideTimer);
    KillTimer(kFadeOutTimer);
    KillTimer(kFadeInTimer);
    if (!m_extracting)
        SetTimer(kFadeInTimer, kPanelFadeStepMs);
}

void CPlayPanel::HidePanel()
{
    KillTimer(kAutoHideTimer);
    KillTimer(kFadeInTimer);
    KillTimer(kFadeOutTimer);
    SetTimer(kFadeOutTimer, kPanelFadeStepMs);
}

// Only the level is reset; the timers go on, so a fade-in already running continues upwards from
// 0.
void CPlayPanel::ResetFade()
{
    m_alpha = 0;
    ApplyAlpha();
}

void CPlayPanel::ApplyAlpha()
{
    // m_alpha stays between 0 and kPanelMaxAlpha (190), so the cast to BYTE loses nothing. Before
    // the window exists the level is merely kept.
    if (m_hWnd != nullptr)
        ::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(m_alpha), LWA_ALPHA);
}

// The texts are built from the owner's present state, so this has to run after the owner was
// changed, as the commands below do.
void CPlayPanel::UpdateButtons()
{
    m_mute.SetTooltipText(OnOffText(IDS_VOLUME_MUTE, m_owner->m_mute));
    m_loop.SetTooltipText(OnOffText(IDS_LOOP, m_owner->m_loop));
    m_volume.SetTooltipText(VolumeText(m_volume.GetPos()));
}

// ---------------------------------------------------------------------------------------------
// Commands

void CPlayPanel::OnPlay()
{
    // The owner is started first and the buttons follow. ShowPanel restarts the fade-in, whose end
    // sets the auto-hide timer, so the panel goes away again by itself during playback.
    m_owner->StartPlay();
    m_owner->RestoreFocus();
    m_pause.ShowWindow(SW_SHOW);
    m_play.ShowWindow(SW_HIDE);
    m_tooltip.Update();
    ShowPanel();
    UpdateButtons();
}

void CPlayPanel::OnPause()
{
    m_owner->PausePlay();
    m_play.ShowWindow(SW_SHOW);
    m_pause.ShowWindow(SW_HIDE);
    m_tooltip.Update();
    UpdateButtons();
}

void CPlayPanel::OnStop()
{
    m_owner->StopPlay();
    m_play.ShowWindow(SW_SHOW);
    m_pause.ShowWindow(SW_HIDE);
    // Read after StopPlay, so that slider and time text show the position the owner holds once
    // stopped.
    SetPosition(static_cast<int>(m_owner->m_position));
    m_tooltip.Update();
    UpdateButtons();
}

void CPlayPanel::OnMute()
{
    m_owner->ToggleMute();
    // The check mark is taken from the owner after the toggle instead of from the click, so calls
    // from InitVolume and from the button end in the same state.
    m_mute.SendMessage(BM_SETCHECK, m_owner->m_mute ? BST_CHECKED : BST_UNCHECKED);
    m_tooltip.Update();
    UpdateButtons();
}

void CPlayPanel::OnLoop()
{
    m_owner->OnLoop();
    m_tooltip.Update();
    UpdateButtons();
}

void CPlayPanel::OnExtractFrames()
{
    // The command's steps (hide the panel, pause, take the frame, save it, resume, show the panel)
    // run in the export; the panel answers its questions.
    class CPanelExtractHost : public IFrameExtractHost {
    public:
        // A local class of a member function has that function's access rights, which is how it
        // reaches the private fields and methods of the panel.
        explicit CPanelExtractHost(CPlayPanel& panel) : m_panel(panel) {}
        int32_t GetPlayState() override { return m_panel.m_owner->PlayStateValue(); }
        void Pause() override { m_panel.OnPause(); }
        void Play() override { m_panel.OnPlay(); }
        CDIBPtr GetCurrentImage() override
        {
            CDIBPtr frame;
            m_panel.m_owner->GetCurrentImage(frame);
            return frame;
        }
        HWND GetMediaWindow() override { return m_panel.m_owner->m_hWnd; }
        const wchar_t* GetMediaPath() override { return m_panel.m_owner->m_path; }
        void BeginExtracting() override
        {
            // The panel stays invisible and does not fade in while the frame is saved.
            m_panel.m_alpha = 0;
            m_panel.ApplyAlpha();
            // Needed beyond setting the level to 0: Play goes through OnPlay, which calls
            // ShowPanel, and so does a mouse move over the video. With the flag set, neither
            // starts a fade-in.
            m_panel.m_extracting = TRUE;
        }
        void EndExtracting() override
        {
            // Cleared before ShowPanel, which would otherwise refuse to start the fade-in.
            m_panel.m_extracting = FALSE;
            m_panel.ShowPanel();
            m_panel.m_tooltip.Update();
            m_panel.UpdateButtons();
        }

    private:
        CPlayPanel& m_panel;
    } host(*this);
    // The host lives on this stack frame and refers to the panel, so it may be used only until
    // this call returns.
    ExtractCurrentFrame(host, ViewerApp().ModuleInstance(), ViewerApp().SettingsKey());
}

BOOL CPlayPanel::PreTranslateMessage(MSG* message)
{
    // The range covers three messages: mouse move, left button down and left button up. The
    // tooltip control times its appearance from the mouse messages relayed to it.
    if (message->message >= WM_MOUSEMOVE && message->message <= WM_LBUTTONUP)
        m_tooltip.RelayEvent(message);
    return CWnd::PreTranslateMessage(message);
}

// ---------------------------------------------------------------------------------------------
// Messages

void CPlayPanel::OnSize()
{
    // Lays out the controls from the client size: Play and Pause in the centre, time on the left,
    // mute and volume on the right. Controls that would run into the centre button are hidden. In
    // unscaled numbers without features, a width of 400 puts Play at 165 to 236 and mute at 300,
    // and everything fits. At 250, Play ends at 161 and mute would start at 150, so mute is
    // hidden; the time text is hidden too, while volume at 175 stays.
    CRect client = GetClientRect();
    const int L = client.left, T = client.top, R = client.right;
    auto X = CDpiScale::ScaleX;
    auto Y = CDpiScale::ScaleY;
    auto XS = [](int v) { return CDpiScale::ScaleXByStep(v, false); };
    auto YS = [](int v) { return CDpiScale::ScaleYByStep(v, false); };
    const bool features = m_owner != nullptr && m_owner->ShowFeatures();
    const int e = features ? X(40) : 0;
    // kMove leaves visibility alone. Play and Pause use it so that a resize does not undo which of
    // the two is showing.
    constexpr UINT kMove = SWP_NOZORDER | SWP_NOACTIVATE;
    constexpr UINT kShown = kMove | SWP_SHOWWINDOW;
    constexpr UINT kHidden = kMove | SWP_HIDEWINDOW;

    const int c = (L + R) / 2 - X(35);
    const int bw = XS(71);
    m_play.SetWindowPos(nullptr, c, T + Y(8), bw, YS(29), kMove);
    m_pause.SetWindowPos(nullptr, c, T + Y(8), bw, YS(29), kMove);
    // Stop gets a place but is kept hidden at every size.
    m_stop.SetWindowPos(nullptr, L + XS(24) + X(5), T + Y(25), XS(24), YS(24), kHidden);
    m_position.SetWindowPos(nullptr, L + X(5), T, R - X(12), Y(8), kShown);
    if (features) {
        const int x1 = R - X(40) - X(140);
        m_loop.SetWindowPos(nullptr, x1, T + Y(10), XS(23), YS(20), kShown);
        m_extract.SetWindowPos(nullptr, x1 - X(40), T + Y(10), XS(23), YS(20), kShown);
    }
    const int muteX = R - e - X(100);
    m_mute.SetWindowPos(nullptr, muteX, T + Y(10), XS(23), YS(20), X(2) + bw + c > muteX ? kHidden : kShown);
    // With features on, the slider starts X(40) further left and is wider by the same amount, so
    // its right end stays where it was.
    const int volumeX = R - e - X(75);
    m_volume.SetWindowPos(nullptr, volumeX, T + Y(10), e + XS(70), YS(20),
                          X(2) + bw + c > volumeX ? kHidden : kShown);
    const int timeX = L + X(10);
    const int timeWidth = XS(90);
    m_time.SetWindowPos(nullptr, timeX, T + Y(15), timeWidth, YS(15), X(2) + timeWidth + timeX > c ? kHidden : kShown);
    Invalidate(FALSE);
}

void CPlayPanel::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kFadeInTimer:
        // From 0 the level climbs by 10 per tick to 190 in 19 ticks. The 20th tick gives 200,
        // which is cut back to 190; that level is already applied, so only the timers change:
        // fading stops and the auto-hide wait begins.
        m_alpha += kPanelAlphaStep;
        if (m_alpha > kPanelMaxAlpha) {
            m_alpha = kPanelMaxAlpha;
            KillTimer(kFadeInTimer);
            SetTimer(kAutoHideTimer, m_autoHideDelay);
            return;
        }
        ApplyAlpha();
        return;
    case kFadeOutTimer:
        m_alpha -= kPanelAlphaStep;
        // Going down from 190, the 19th tick reaches 0, stops the timer and applies full
        // transparency. The window is not hidden, only invisible.
        if (m_alpha < 1) {
            m_alpha = 0;
            KillTimer(kFadeOutTimer);
        }
        ApplyAlpha();
        return;
    case kAutoHideTimer: {
        // Leaving without killing the timer means the test is repeated after each delay. The panel
        // therefore stays while the slider is dragged or the cursor is over it, and goes at the
        // first tick after that.
        if (!m_autoHide || m_position.IsDragging())
            return;
        POINT cursor = {};
        ViewerCursorPos(&cursor);
        if (GetWindowRect().PtInRect(cursor))
            return;
        KillTimer(kAutoHideTimer);
        HidePanel();
        return;
    }
    default:
        DefWindowProc(WM_TIMER, id, 0);
        return;
    }
}

BOOL CPlayPanel::OnEraseBackground(HDC dc)
{
    CRect client = GetClientRect();
    CBitmap background;
    if (background.LoadBitmap(AfxGetResourceHandle(), IDB_PANEL_BACKGROUND)) {
        CDC source;
        if (source.CreateCompatibleDC(dc)) {
            // Declared last and so destroyed first: GDI needs the bitmap out of the context before
            // either of them is deleted.
            CSelectObject selection(source, background);
            SIZE size = background.GetSize();
            ::StretchBlt(dc, 0, 0, client.Width(), client.Height(), source, 0, 0, size.cx, size.cy, SRCCOPY);
        }
    } else {
        ::FillRect(dc, &client, m_backgroundBrush.get());
    }
    // Tells Windows that the background is done, so the class brush is not painted over it.
    return TRUE;
}

// Answers the colour requests of the child controls. The brushes returned stay the property of the
// panel; Windows uses them without freeing them, so they must live as long as the controls.
LRESULT CPlayPanel::OnControlColour(HDC dc, HWND control)
{
    if (control == m_time.m_hWnd) {
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(m_timeTextBrush.get());
    }
    return reinterpret_cast<LRESULT>(m_backgroundBrush.get());
}

LRESULT CPlayPanel::OnToolTipText(NMHDR* header)
{
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    // Only with TTF_IDISHWND is idFrom a window handle that can be turned into a control id;
    // otherwise it is a plain number.
    if ((info->uFlags & TTF_IDISHWND) == 0)
        return 0;
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
    switch (id) {
    case kPanelPosition:
        m_tipText = ResourceString(m_owner->m_canSeek ? IDS_TIP_SEEK : IDS_CANNOT_SEEK);
        break;
    case kPanelVolume:
        m_tipText = VolumeText(m_volume.GetPos());
        break;
    case kPanelMute:
        m_tipText = OnOffText(IDS_VOLUME_MUTE, m_owner->m_mute);
        break;
    case kPanelLoop:
        m_tipText = OnOffText(IDS_LOOP, m_owner->m_loop);
        break;
    default:
        return 0;
    }
    // The tooltip reads the text after this method has returned, so it must point into a member; a
    // local string would be gone by then.
    info->lpszText = const_cast<wchar_t*>(m_tipText.GetString());
    return 1;
}

// Handles both kinds of slider drag. Changes arrive while the mouse moves, and one closing message
// arrives on release.
void CPlayPanel::OnRangeChanged(WPARAM code)
{
    switch (code) {
    case RANGE_SELECTION_START_CHANGED:
    case RANGE_SELECTION_END_CHANGED:
        // Only the first change of a selection drag pauses playback and notes whether it was
        // running. Five changes raise the depth to 5 but cause one pause, and the end of the drag
        // sets it back to 0 and starts playback at most once.
        if (m_dragDepth == 0) {
            m_resumeAfterDrag = m_owner->PlayStateValue() == kPlaying;
            if (m_resumeAfterDrag)
                m_owner->PausePlay();
        }
        ++m_dragDepth;
        ShowTime(static_cast<int>(code == RANGE_SELECTION_START_CHANGED ? m_position.GetStart() : m_position.GetEnd()));
        return;
    case RANGE_POSITION_CHANGED:
        if (!m_owner->m_canSeek) {
            // Puts the thumb back on the real position, which undoes the user's move.
            m_position.SetPos(m_owner->m_position);
            return;
        }
        // A seek is coming: the position timer waits for the session to start again. Media that
        // cannot seek never sends that start, so they are not put on hold.
        m_owner->SetInactive();
        ShowTime(static_cast<int>(m_position.GetPos()));
        return;
    case RANGE_SELECTION_DRAG_ENDED:
        m_owner->ResetSelection();
        UpdateTimeText(static_cast<int>(m_owner->m_position));
        m_position.SetPos(m_owner->m_position);
        if (m_dragDepth > 0) {
            m_dragDepth = 0;
            if (m_resumeAfterDrag)
                m_owner->StartPlay();
        }
        return;
    case RANGE_POSITION_DRAG_ENDED: {
        if (!m_owner->m_canSeek) {
            m_position.SetPos(m_owner->m_position);
            return;
        }
        const double position = m_position.GetPos();
        // Both values are cut to whole milliseconds before comparing, so a fraction does not
        // matter: position 60000.2 with a maximum of 60000.7 counts as the end.
        const int ended = static_cast<uint32_t>(static_cast<int>(position)) >=
                                  static_cast<uint32_t>(static_cast<int>(m_position.GetMax()))
                              ? 1
                              : 0;
        // The seek happens only here, on release; the changes during the drag merely update the
        // time text.
        m_owner->Seek(position, 1, ended);
        UpdateTimeText(static_cast<int>(position));
        m_owner->OnSeekDone();
        return;
    }
    default:
        return;
    }
}

void CPlayPanel::OnVolumeScroll()
{
    m_owner->SetVolume(m_volume.GetPos());
    m_tooltip.Update();
    UpdateButtons();
}

LRESULT CPlayPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A registered message gets its number at run time, so it cannot be a case label below.
    if (message == RangeSliderChangedMessage()) {
        OnRangeChanged(wParam);
        return 0;
    }
    switch (message) {
    case WM_CREATE: {
        // The base class goes first and can veto the creation with -1, which makes CreateEx fail.
        LRESULT base = CWnd::WindowProc(message, wParam, lParam);
        if (base == -1)
            return -1;
        return OnCreate();
    }
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kPanelPlay:
                OnPlay();
                return 0;
            case kPanelPause:
                OnPause();
                return 0;
            case kPanelStop:
                OnStop();
                return 0;
            case kPanelMute:
                OnMute();
                return 0;
            case kPanelLoop:
                OnLoop();
                return 0;
            case kPanelExtract:
                OnExtractFrames();
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_SIZE:
        OnSize();
        return 0;
    case WM_HSCROLL:
        // lParam is null when a window's own scroll bar sends the message; the second test keeps
        // that from matching a slider that has no window yet.
        if (reinterpret_cast<HWND>(lParam) == m_volume.m_hWnd && m_volume.m_hWnd != nullptr)
            OnVolumeScroll();
        break;
    case WM_ERASEBKGND:
        return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: {
        LRESULT reflected = 0;
        // The control itself is asked first; the panel's own brushes serve only when it gives no
        // answer.
        if (ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &reflected))
            return reflected;
        return OnControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header != nullptr && header->code == TTN_GETDISPINFOW)
            return OnToolTipText(header);
        break;
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
