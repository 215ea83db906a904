#include "viewer/MacSliderCtrl.h"

#include <cmath>

#include "plugin/resource.h"
#include "viewer/DpiScale.h"

namespace {

int Red(COLORREF c) { return GetRValue(c); }
int Green(COLORREF c) { return GetGValue(c); }
int Blue(COLORREF c) { return GetBValue(c); }

int Lighten(int channel, int amount) { return channel + amount < 256 ? channel + amount : channel; }
int Darken(int channel, int amount) { return channel >= amount ? channel - amount : channel; }

// Per channel: from + (to - from) / 2.
COLORREF Halfway(COLORREF from, COLORREF to)
{
    return RGB(Red(from) + (Red(to) - Red(from)) / 2, Green(from) + (Green(to) - Green(from)) / 2,
               Blue(from) + (Blue(to) - Blue(from)) / 2);
}

void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2)
{
    CSelectObject selection(dc, pen);
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

void Line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2)
{
    CPen pen(PS_SOLID, 1, colour);
    Line(dc, static_cast<HPEN>(pen), x1, y1, x2, y2);
}

}  // namespace

COLORREF LightenColor(COLORREF colour, int amount)
{
    return RGB(Lighten(Red(colour), amount), Lighten(Green(colour), amount), Lighten(Blue(colour), amount));
}

COLORREF DarkenColor(COLORREF colour, int amount)
{
    return RGB(Darken(Red(colour), amount), Darken(Green(colour), amount), Darken(Blue(colour), amount));
}

void CMacSliderCtrl::SetColors(COLORREF background, COLORREF selection, COLORREF channelOutline,
                               COLORREF thumbOutline, COLORREF shadeA, COLORREF shadeB)
{
    m_background = background;
    m_selectionBase = selection;
    m_channelOutlineBase = channelOutline;
    m_thumbOutline = thumbOutline;
    m_shadeA = shadeA;
    m_shadeB = shadeB;
    m_base = background;
    m_channelFill = background;
    m_selection = selection;
    m_channelOutline = channelOutline;
    UpdateDerivedColors();
    m_backgroundBrush.CreateSolidBrush(background);
}

void CMacSliderCtrl::UpdateDerivedColors()
{
    m_light = LightenColor(m_base, 51);
    m_lighter = LightenColor(m_light, 51);
    m_dark = DarkenColor(m_base, 51);
    m_darker = DarkenColor(m_dark, 51);
    m_midA = Halfway(m_background, m_shadeA);
    m_midB = Halfway(m_shadeA, m_shadeB);
    m_basePen.CreatePen(PS_SOLID, 1, m_base);
    m_lightPen.CreatePen(PS_SOLID, 1, m_light);
    m_lighterPen.CreatePen(PS_SOLID, 1, m_lighter);
    m_darkPen.CreatePen(PS_SOLID, 1, m_dark);
    m_darkerPen.CreatePen(PS_SOLID, 1, m_darker);
    m_midAPen.CreatePen(PS_SOLID, 1, m_midA);
    m_midBPen.CreatePen(PS_SOLID, 1, m_midB);
    m_channelOutlinePen.CreatePen(PS_SOLID, 1, m_channelOutline);
}

void CMacSliderCtrl::SetChannelColor(COLORREF colour)
{
    m_channelFill = colour;
    UpdateDerivedColors();
}

void CMacSliderCtrl::SetSelectionColor(COLORREF colour)
{
    m_selection = colour;
    UpdateDerivedColors();
    if (m_hWnd != nullptr)
        RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CMacSliderCtrl::SetBaseColor(COLORREF colour)
{
    m_base = colour;
    UpdateDerivedColors();
    if (m_hWnd != nullptr)
        RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CMacSliderCtrl::SetTooltipText(UINT textId)
{
    m_tooltip.AddWindowTool(m_hWnd, textId);
}

void CMacSliderCtrl::SetTooltipText(const wchar_t* text)
{
    m_tooltip.SetWindowToolText(m_hWnd, text);
}

UINT CMacSliderCtrl::ThumbBitmapId()
{
    int dpi = CDpiScale::DpiY();
    if (dpi < 120)
        return IDB_VOLUME_THUMB_96;
    if (dpi < 144)
        return IDB_VOLUME_THUMB_120;
    if (dpi < 192)
        return IDB_VOLUME_THUMB_144;
    return IDB_VOLUME_THUMB_192;
}

int CMacSliderCtrl::ThumbBitmapSide()
{
    return CDpiScale::ScaleYByStep(13, false);
}

void CMacSliderCtrl::NotifyParent(int code) const
{
    HWND parent = GetParent();
    if (parent != nullptr)
        ::PostMessageW(parent, WM_HSCROLL, MAKEWPARAM(code, GetPos()), reinterpret_cast<LPARAM>(m_hWnd));
}

void CMacSliderCtrl::MoveThumbTo(CPoint point)
{
    CRect channel = GetChannelRect();
    // A channel without width has no position under the mouse.
    if (channel.Width() <= 0)
        return;
    int minimum = GetRangeMin();
    int maximum = GetRangeMax();
    float value = static_cast<float>(minimum) + static_cast<float>(maximum - minimum) *
                                                    static_cast<float>(point.x - channel.left) /
                                                    static_cast<float>(channel.Width());
    value = std::floor(10.0f * value + 0.5f) / 10.0f;
    SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(static_cast<int>(value)));
}

LRESULT CMacSliderCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!m_dragging) {
            m_dragging = TRUE;
            m_endOfDrag = FALSE;
            SetCapture();
            MoveThumbTo(CPoint(lParam));
            NotifyParent(TB_THUMBTRACK);
            RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW);
        }
        return 0;
    case WM_MOUSEMOVE:
        m_tooltip.RelayMouseMessage(m_hWnd, message, wParam, lParam);
        if (m_dragging) {
            MoveThumbTo(CPoint(lParam));
            NotifyParent(TB_THUMBTRACK);
            RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW);
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_dragging) {
            m_dragging = FALSE;
            m_endOfDrag = TRUE;
            ::ReleaseCapture();
            MoveThumbTo(CPoint(lParam));
            NotifyParent(TB_THUMBTRACK);
            NotifyParent(TB_THUMBPOSITION);
            RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // The capture was ours, not the trackbar's: it must not report an end of tracking it never
        // started. A capture taken away ends our drag.
        if (m_dragging || m_endOfDrag) {
            m_dragging = FALSE;
            m_endOfDrag = FALSE;
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 0;
    default:
        break;
    }
    return CSliderCtrl::WindowProc(message, wParam, lParam);
}

BOOL CMacSliderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
            *result = OnCustomDraw(reinterpret_cast<NMCUSTOMDRAW*>(lParam));
            return TRUE;
        }
        return FALSE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        *result = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(m_backgroundBrush));
        return m_backgroundBrush.GetSafeHandle() != nullptr;
    }
    return FALSE;
}

LRESULT CMacSliderCtrl::OnCustomDraw(NMCUSTOMDRAW* draw)
{
    switch (draw->dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        if (draw->dwItemSpec == TBCD_THUMB) {
            DrawThumb(draw);
            return CDRF_SKIPDEFAULT;
        }
        if (draw->dwItemSpec == TBCD_CHANNEL) {
            DrawChannel(draw);
            return CDRF_SKIPDEFAULT;
        }
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

void CMacSliderCtrl::DrawThumb(NMCUSTOMDRAW* draw)
{
    bool pressed = (draw->uItemState & CDIS_SELECTED) != 0;
    COLORREF saved = m_base;
    if (pressed) {
        m_base = DarkenColor(m_base, 51);
        UpdateDerivedColors();
    }
    CRect rect = draw->rc;
    if (rect.Width() >= rect.Height())
        DrawThumbShape(draw->hdc, rect);
    else
        DrawThumbBitmap(draw->hdc, rect);
    if (pressed) {
        m_base = saved;
        UpdateDerivedColors();
    }
}

void CMacSliderCtrl::DrawThumbShape(HDC dc, const CRect& rect)
{
    CPen outline(PS_SOLID, 1, m_thumbOutline);
    CBrush fill(m_base);
    DWORD style = GetStyle();
    int left = rect.left;
    int top = rect.top;
    int right = rect.right - 1;
    int bottom = rect.bottom - 1;
    int middleX = (rect.left + rect.right) / 2;
    {
        CSelectObject penSelection(dc, outline);
        CSelectObject brushSelection(dc, fill);
        if (style & TBS_BOTH) {
            ::RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 2, 2);
            CRect inner = rect;
            inner.DeflateRect(1, 1);
            int l = inner.left, t = inner.top, r = inner.right - 1, b = inner.bottom - 1;
            Line(dc, static_cast<HPEN>(m_lightPen), l, b, l, t);
            Line(dc, static_cast<HPEN>(m_lightPen), l, t, r, t);
            Line(dc, static_cast<HPEN>(m_darkPen), r, t, r, b);
            Line(dc, static_cast<HPEN>(m_darkPen), r, b, l, b);
            ::SetPixelV(dc, l, t, m_lighter);
            ::SetPixelV(dc, r, t, m_base);
            ::SetPixelV(dc, r, b, m_darker);
            ::SetPixelV(dc, l, b, m_base);
        } else if (style & TBS_TOP) {
            int shoulder = top + rect.Height() / 2;
            POINT points[5] = {{middleX, top}, {right, shoulder}, {right, bottom}, {left, bottom}, {left, shoulder}};
            ::Polygon(dc, points, 5);
            Line(dc, static_cast<HPEN>(m_lighterPen), left + 1, shoulder, middleX, top + 1);
            Line(dc, static_cast<HPEN>(m_lightPen), left + 1, bottom - 1, left + 1, shoulder);
            Line(dc, static_cast<HPEN>(m_darkPen), right - 1, shoulder, right - 1, bottom - 1);
            Line(dc, static_cast<HPEN>(m_darkPen), left + 1, bottom - 1, right, bottom - 1);
        } else {
            int shoulder = bottom - rect.Height() / 2;
            POINT points[5] = {{left, top}, {right, top}, {right, shoulder}, {middleX, bottom}, {left, shoulder}};
            ::Polygon(dc, points, 5);
            Line(dc, static_cast<HPEN>(m_lighterPen), left + 1, top + 1, right, top + 1);
            Line(dc, static_cast<HPEN>(m_lightPen), left + 1, top + 1, left + 1, shoulder);
            Line(dc, static_cast<HPEN>(m_darkPen), right - 1, top + 1, right - 1, shoulder);
            Line(dc, static_cast<HPEN>(m_darkPen), right - 1, shoulder, middleX, bottom - 1);
        }
    }
    if (!IsWindowEnabled() || rect.Height() < 6)
        return;
    // Grip: light/darker line pairs across the middle, with a lighter dot near the right end.
    int pairs = rect.Height() > 9 ? 4 : 2;
    int centreY = (rect.top + rect.bottom) / 2;
    int y = centreY - pairs;
    for (int i = 0; i < pairs; ++i, y += 2) {
        Line(dc, static_cast<HPEN>(m_lightPen), middleX - 5, y, middleX + 5, y);
        Line(dc, static_cast<HPEN>(m_darkerPen), middleX - 5, y + 1, middleX + 5, y + 1);
        ::SetPixelV(dc, middleX + 4, y + 1, m_lighter);
    }
}

void CMacSliderCtrl::DrawThumbBitmap(HDC dc, const CRect& rect)
{
    int side = ThumbBitmapSide();
    CPoint centre = rect.CenterPoint();
    CRect square(centre.x - side / 2, centre.y - side / 2, centre.x - side / 2 + side, centre.y - side / 2 + side);
    {
        CPen outline(PS_SOLID, 1, m_thumbOutline);
        CBrush fill(m_base);
        CSelectObject penSelection(dc, outline);
        CSelectObject brushSelection(dc, fill);
        ::Rectangle(dc, square.left, square.top, square.right, square.bottom);
    }
    UINT id = ThumbBitmapId();
    if (m_thumbBitmapId != id) {
        m_thumbBitmap.LoadBitmap(AfxGetResourceHandle(), id);
        m_thumbBitmapId = id;
    }
    if (m_thumbBitmap.GetSafeHandle() == nullptr)
        return;
    SIZE size = m_thumbBitmap.GetSize();
    CDC source;
    if (!source.CreateCompatibleDC(dc))
        return;
    CSelectObject selection(source, m_thumbBitmap);
    int oldMode = ::SetStretchBltMode(dc, HALFTONE);
    ::StretchBlt(dc, square.left + 1, square.top + 1, square.Width() - 2, square.Height() - 2, source, 0, 0,
                 size.cx, size.cy, SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
}

void CMacSliderCtrl::DrawChannel(NMCUSTOMDRAW* draw)
{
    HDC dc = draw->hdc;
    COLORREF fill = IsWindowEnabled() ? m_channelFill : m_background;
    CRect thumb = GetThumbRect();
    bool horizontal = thumb.Height() > thumb.Width();  // an upright thumb rides a horizontal channel
    CRect item = draw->rc;
    if (GetStyle() & TBS_ENABLESELRANGE)
        item.DeflateRect(1, 1);
    int length = horizontal ? item.Width() : item.Height();
    if (length >= 4) {
        CBrush brush(fill);
        {
            CSelectObject penSelection(dc, m_midAPen);
            CSelectObject brushSelection(dc, brush);
            ::RoundRect(dc, item.left, item.top, item.right, item.bottom, 2, 2);
        }
        int r = item.right - 1, b = item.bottom - 1;
        Line(dc, static_cast<HPEN>(m_midBPen), item.left + 1, item.top, r, item.top);
        Line(dc, static_cast<HPEN>(m_midBPen), item.left, item.top + 1, item.left, b);
        Line(dc, static_cast<HPEN>(m_channelOutlinePen), item.left + 1, b, r, b);
        Line(dc, static_cast<HPEN>(m_channelOutlinePen), r, item.top + 1, r, b);
    }

    CRect channel = GetChannelRect();
    int minimum = GetRangeMin();
    int maximum = GetRangeMax();
    int top = channel.top;
    int x = channel.left;
    if (maximum != minimum) {
        x = channel.left + (GetPos() - minimum) * channel.Width() / (maximum - minimum);
        Line(dc, RGB(255, 255, 255), channel.left + 1, top + 2, x, top + 2);
        Line(dc, 0xEBEBEB, channel.left + 1, top + 1, x, top + 1);
        Line(dc, 0xEBEBEB, channel.left + 1, top + 3, x, top + 3);
    }
    Line(dc, 0x353436, x + 1, top + 2, channel.right, top + 2);
    Line(dc, 0x343335, x + 1, top, channel.right - 1, top);
    Line(dc, 0x343335, x + 1, top + 1, channel.right, top + 1);
    Line(dc, 0x39383A, x + 1, top + 3, channel.right, top + 3);
    Line(dc, 0x39383A, x + 1, top + 4, channel.right - 1, top + 4);

    int selectionStart = 0;
    int selectionEnd = 0;
    GetSelection(&selectionStart, &selectionEnd);
    if (maximum != minimum && selectionStart < selectionEnd) {
        int from = channel.left + (selectionStart - minimum) * channel.Width() / (maximum - minimum);
        int to = channel.left + (selectionEnd - minimum) * channel.Width() / (maximum - minimum);
        CBrush brush(m_selection);
        CRect selection(from, channel.top + 1, to, channel.bottom - 1);
        ::FillRect(dc, &selection, brush);
    }
}
