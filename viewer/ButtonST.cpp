#include "viewer/ButtonST.h"


#include "platform/Handles.h"
#include "platform/afx/AfxGdi.h"
#include "viewer/CursorPosition.h"

CButtonST::CButtonST() : m_bkColour(::GetSysColor(COLOR_BTNFACE))
{
}

CButtonST::~CButtonST()
{
    FreeImages();
    if (m_cursor != nullptr)
        ::DestroyCursor(m_cursor);
}

void CButtonST::FreeImages()
{
    for (CMaskedBitmap& image : m_images)
        FreeMaskedBitmap(&image);
}

void CButtonST::Repaint() const
{
    if (m_hWnd != nullptr)
        Invalidate();
}

DWORD CButtonST::SetBitmaps(HBITMAP normal, COLORREF normalTransparent, HBITMAP pressed,
                            COLORREF pressedTransparent, HBITMAP hover, COLORREF hoverTransparent,
                            HBITMAP disabled, COLORREF disabledTransparent)
{
    const HBITMAP bitmaps[4] = {normal, pressed, hover, disabled};
    const COLORREF colours[4] = {normalTransparent, pressedTransparent, hoverTransparent, disabledTransparent};
    FreeImages();
    for (int i = 0; i < 4; ++i) {
        MaskedBitmapResult made = MakeMaskedBitmap(&m_images[i], bitmaps[i], colours[i]);
        if (made != MaskedBitmapResult::Ok) {
            // The images made so far hold their bitmaps; the others are still the caller's.
            FreeImages();
            for (int j = i; j < 4; ++j)
                CUniqueBitmap unused(bitmaps[j]);
            return made == MaskedBitmapResult::NoSize ? BTNST_INVALIDBITMAP : BTNST_FAILEDMASK;
        }
    }
    Repaint();
    return BTNST_OK;
}

DWORD CButtonST::SetBitmaps(UINT normal, COLORREF normalTransparent, UINT pressed, COLORREF pressedTransparent,
                            UINT hover, COLORREF hoverTransparent, UINT disabled, COLORREF disabledTransparent)
{
    auto load = [](UINT id) {
        return static_cast<HBITMAP>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    };
    return SetBitmaps(load(normal), normalTransparent, load(pressed), pressedTransparent, load(hover),
                      hoverTransparent, load(disabled), disabledTransparent);
}

void CButtonST::SetCheck(int checked, BOOL repaint)
{
    if (!m_checkMode)
        return;
    m_checked = checked != 0;
    if (repaint)
        Repaint();
}

void CButtonST::SetBkColor(COLORREF colour, BOOL repaint)
{
    m_bkColour = colour;
    if (repaint)
        Repaint();
}

void CButtonST::EnableBackgroundPainting(BOOL repaint)
{
    m_paintBackground = TRUE;
    if (repaint)
        Repaint();
}

void CButtonST::SetFlat(BOOL flat, BOOL repaint)
{
    m_flat = flat;
    if (repaint)
        Repaint();
}

void CButtonST::SetButtonCursor(HCURSOR cursor)
{
    if (m_cursor != nullptr)
        ::DestroyCursor(m_cursor);
    m_cursor = cursor;
}

void CButtonST::SetTooltipText(UINT textId)
{
    m_tooltip.AddWindowTool(m_hWnd, textId);
}

void CButtonST::SetTooltipText(const wchar_t* text)
{
    m_tooltip.SetWindowToolText(m_hWnd, text);
}

void CButtonST::PreSubclassWindow()
{
    m_buttonType = GetStyle() & BS_TYPEMASK;
    if (m_buttonType == BS_CHECKBOX || m_buttonType == BS_AUTOCHECKBOX)
        m_checkMode = TRUE;
    if (m_buttonType == BS_DEFPUSHBUTTON)
        m_default = TRUE;
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

BOOL CButtonST::PreTranslateMessage(MSG* message)
{
    // Fast repeated clicks all count: a double click presses the button again.
    if (message->message == WM_LBUTTONDBLCLK)
        message->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(message);
}

void CButtonST::CancelHover()
{
    if (m_flat && m_mouseOver) {
        m_mouseOver = FALSE;
        Repaint();
    }
}

LRESULT CButtonST::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEMOVE: {
        m_tooltip.RelayMouseMessage(m_hWnd, message, wParam, lParam);
        if (m_flat) {
            POINT screen = CPoint(lParam);
            ::ClientToScreen(m_hWnd, &screen);
            bool activeOk = m_hoverInInactive || ::GetActiveWindow() != nullptr;
            if (ViewerWindowFromPoint(screen) == m_hWnd && activeOk) {
                if (!m_mouseOver) {
                    m_mouseOver = TRUE;
                    Repaint();
                    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
                    ::TrackMouseEvent(&track);
                }
            } else {
                CancelHover();
            }
        }
        break;
    }
    case WM_MOUSELEAVE:
    case WM_KILLFOCUS:
    case WM_CANCELMODE:
        CancelHover();
        break;
    case WM_ACTIVATE: {
        LRESULT result = CButton::WindowProc(message, wParam, lParam);
        if (LOWORD(wParam) == WA_INACTIVE)
            CancelHover();
        return result;
    }
    case WM_ENABLE: {
        LRESULT result = CButton::WindowProc(message, wParam, lParam);
        if (!wParam)
            CancelHover();
        return result;
    }
    case WM_SETCURSOR:
        if (m_cursor != nullptr) {
            ::SetCursor(m_cursor);
            return TRUE;
        }
        break;
    case WM_GETDLGCODE: {
        LRESULT code = CButton::WindowProc(message, wParam, lParam);
        return code | (m_default ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case BM_SETSTYLE: {
        UINT type = static_cast<UINT>(wParam) & BS_TYPEMASK;
        if (type == BS_DEFPUSHBUTTON)
            m_default = TRUE;
        else if (type == BS_PUSHBUTTON)
            m_default = FALSE;
        return CButton::WindowProc(message, (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
    }
    case BM_SETCHECK:
        m_checked = (wParam == BST_CHECKED || wParam == BST_INDETERMINATE);
        Repaint();
        return 0;
    case BM_GETCHECK:
        return m_checked;
    case WM_LBUTTONDBLCLK:
        // No message pump of ours sees the double click first: make it a press here.
        return CButton::WindowProc(WM_LBUTTONDOWN, wParam, lParam);
    default:
        break;
    }
    return CButton::WindowProc(message, wParam, lParam);
}

BOOL CButtonST::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_DRAWITEM:
        DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && m_checkMode) {
            m_checked = !m_checked;
            Repaint();
        }
        return FALSE;  // the parent still gets the click
    case WM_CTLCOLORBTN:
        *result = reinterpret_cast<LRESULT>(::GetStockObject(HOLLOW_BRUSH));
        return TRUE;
    default:
        return FALSE;
    }
}

void CButtonST::OnDrawBackground(HDC dc, const RECT& rect)
{
    CBrush brush(m_bkColour);
    ::FillRect(dc, &rect, brush);
}

void CButtonST::DrawItem(const DRAWITEMSTRUCT* item)
{
    if (item == nullptr)
        return;
    HDC dc = item->hDC;
    CRect rect = item->rcItem;
    BOOL selected = (item->itemState & ODS_SELECTED) != 0;
    m_focused = (item->itemState & ODS_FOCUS) != 0;
    m_disabled = (item->itemState & ODS_DISABLED) != 0;
    if (selected)
        m_drawState = STATE_PRESSED;
    else if (m_disabled)
        m_drawState = STATE_DISABLED;
    else if (!m_mouseOver && !m_focused)
        m_drawState = STATE_NORMAL;
    else
        m_drawState = STATE_HOVER;
    m_pressed = m_checkMode ? (selected || m_checked) : selected;

    if (!m_flat && (m_focused || m_default)) {
        ::FrameRect(dc, &rect, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        rect.DeflateRect(1, 1);
    }
    if (m_paintBackground)
        OnDrawBackground(dc, rect);
    if (m_images[m_drawState].bitmap != nullptr)
        DrawMaskedBitmap(dc, m_images[m_drawState], rect.left, rect.top, RGB(255, 255, 255));
    if (m_flat && !m_focusRectWhenFlat)
        return;
    if (m_focused) {
        CRect focus = rect;
        focus.DeflateRect(3, 3);
        ::DrawFocusRect(dc, &focus);
    }
}
