/*
 * Draws a slider with a selection range and a position on one track, and turns mouse and key input
 * into new values. Painting also computes the track width and thumb rectangles, and the mouse and
 * key handlers work with what the last paint stored. Each change the user makes is kept in the
 * members and then sent to the parent, which may answer by calling back into the slider. SetRange
 * has to come before the other setters, because they limit their values to it. On a reversed
 * slider all values are stored negated, so the rest of the code can count on a rising axis.
 */
#include "viewer/RangeSlider.h"


#include <algorithm>
#include <cmath>

#include "platform/Handles.h"
#include "platform/afx/AfxGdi.h"
#include "viewer/MemDC2.h"

namespace {

const wchar_t kRangeSliderClass[] = L"MFCRangeSlider";

// Windows gives every caller that registers this text the same number, in a range that does not
// collide with WM_USER or WM_APP messages.
const UINT g_rangeChangedMessage =
    ::RegisterWindowMessageW(L"RANGE_CHANGED{2E7439A4-12DB-42a2-BB95-3462B3EC39CE}CRangeSlider");

double Clamp(double value, double low, double high)
{
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

// Rectangle leaves out the right and bottom edge: 10 to 20 covers pixels 10 to 19. Pen and brush
// are declared before their selections and so outlive them, as GDI needs objects deselected before
// deletion.
void FillWithPen(HDC dc, COLORREF outline, COLORREF fill, const RECT& rect)
{
    CPen pen(PS_SOLID, 1, outline);
    CBrush brush(fill);
    CSelectObject penSelection(dc, pen);
    CSelectObject brushSelection(dc, brush);
    ::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
}

// LineTo does not draw its last point, so a line from x to x + 2 is two pixels long.
void Line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2)
{
    CPen pen(PS_SOLID, 1, colour);
    CSelectObject selection(dc, pen);
    ::MoveToEx(dc, x1, y1, nullptr);
    ::LineTo(dc, x2, y2);
}

void Triangle(HDC dc, COLORREF outline, COLORREF fill, POINT a, POINT b, POINT c)
{
    CPen pen(PS_SOLID, 1, outline);
    CBrush brush(fill);
    CSelectObject penSelection(dc, pen);
    CSelectObject brushSelection(dc, brush);
    POINT points[3] = {a, b, c};
    ::Polygon(dc, points, 3);
}

}  // namespace

UINT RangeSliderChangedMessage()
{
    return g_rangeChangedMessage;
}

CRangeSlider::CRangeSlider()
{
    RegisterClass();
}

CRangeSlider::~CRangeSlider()
{
    FreeBitmaps();
}

// Runs for every slider constructed, so a class that already exists is left alone. When
// registration fails this throws, and with it the constructor.
void CRangeSlider::RegisterClass()
{
    HINSTANCE module = AfxGetInstanceHandle();
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(module, kRangeSliderClass, &existing))
        return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kRangeSliderClass;
    if (::RegisterClassExW(&wc) == 0)
        throw CResourceException();
    AfxTrackRegisteredClass(kRangeSliderClass);
}

BOOL CRangeSlider::Create(DWORD style, const RECT& rect, HWND parent, UINT id)
{
    // Windows made here use the default window class, so the styles set in RegisterClass apply
    // only to windows created by the class name.
    return CWnd::CreateEx(0, AfxDefaultWndClass(), L"", style, rect, parent, id);
}

void CRangeSlider::SetTooltipText(UINT textId)
{
    m_tooltip.AddWindowTool(m_hWnd, textId);
}

// SendMessage returns only after the parent has handled the code, and the parent may call SetPos
// or read values meanwhile. Callers therefore store the new value first.
void CRangeSlider::Notify(WPARAM code) const
{
    HWND parent = GetParent();
    if (parent != nullptr)
        ::SendMessageW(parent, g_rangeChangedMessage, code, 0);
}

// Accepts the limits in either order. Reversed, 0 to 100 is stored as -100 to 0, and a value of 30
// becomes -30, which lies 70 percent along the track. Selection limits are corrected here, but the
// position and the visible range are not, so callers set those again afterwards.
void CRangeSlider::SetRange(double minimum, double maximum)
{
    double low = std::min(minimum, maximum);
    double high = std::max(minimum, maximum);
    if (m_reversed) {
        m_min = -high;
        m_max = -low;
    } else {
        m_min = low;
        m_max = high;
    }
    Normalize();
    if (m_hWnd != nullptr)
        Invalidate();
}

void CRangeSlider::SetVisibleRange(double minimum, double maximum)
{
    if (m_reversed) {
        m_visibleMin = -maximum;
        m_visibleMax = -minimum;
    } else {
        m_visibleMin = minimum;
        m_visibleMax = maximum;
    }
    NormalizeVisible();
    if (m_hWnd != nullptr)
        Invalidate();
}

// Start and end change places when reversed, since negating turns their order round; Normalize
// then fits them into the range.
void CRangeSlider::SetSelection(double start, double end)
{
    if (m_reversed) {
        m_start = -end;
        m_end = -start;
    } else {
        m_start = start;
        m_end = end;
    }
    Normalize();
    if (m_hWnd != nullptr)
        Invalidate();
}

// Limits the value silently, without notifying the parent, so the parent can call this from its
// own notification handler without a loop.
void CRangeSlider::SetPos(double value)
{
    m_value = Clamp(m_reversed ? -value : value, m_min, m_max);
    m_position = m_value;
    if (m_hWnd != nullptr)
        Invalidate();
}

void CRangeSlider::SetShowSelection(BOOL show)
{
    if (show == m_showSelection)
        return;
    m_showSelection = show;
    if (m_hWnd != nullptr)
        Invalidate();
}

// Restores min <= start <= end <= max and reports every correction at once, so SetRange and
// SetSelection can call into the parent before they return. The last test is needed because
// cutting the end can leave it below the start: with range 0 to 50 and selection 60 to 80, the end
// becomes 50 and then the start does too.
void CRangeSlider::Normalize()
{
    if (m_min > m_start) {
        m_start = m_min;
        Notify(RANGE_SELECTION_START_CHANGED);
    }
    if (m_start > m_end) {
        m_end = m_start;
        Notify(RANGE_SELECTION_END_CHANGED);
    }
    if (m_end > m_max) {
        m_end = m_max;
        Notify(RANGE_SELECTION_END_CHANGED);
    }
    if (m_start > m_end) {
        m_start = m_end;
        Notify(RANGE_SELECTION_START_CHANGED);
    }
}

// Orders the two limits and then clamps each on both sides, without notifying. With a range of 0
// to 100, limits of 120 and -10 are swapped and end as 0 and 100.
void CRangeSlider::NormalizeVisible()
{
    if (m_visibleMin > m_visibleMax)
        std::swap(m_visibleMin, m_visibleMax);
    if (m_visibleMin < m_min)
        m_visibleMin = m_min;
    if (m_visibleMax < m_min)
        m_visibleMax = m_min;
    if (m_visibleMax > m_max)
        m_visibleMax = m_max;
    if (m_visibleMin > m_max)
        m_visibleMin = m_max;
}

// All four images load or none is kept. The old ones are freed first, so after a failure the
// slider has no bitmaps at all.
BOOL CRangeSlider::SetBitmaps(UINT id0, COLORREF transparent0, UINT id1, COLORREF transparent1, UINT id2,
                              COLORREF transparent2, UINT id3, COLORREF transparent3)
{
    const UINT ids[4] = {id0, id1, id2, id3};
    const COLORREF colours[4] = {transparent0, transparent1, transparent2, transparent3};
    FreeBitmaps();
    for (int i = 0; i < 4; ++i) {
        CUniqueBitmap bitmap(static_cast<HBITMAP>(
            ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(ids[i]), IMAGE_BITMAP, 0, 0, 0)));
        // On failure the handle not yet released is deleted by its own wrapper, and FreeBitmaps
        // takes care of the images finished before it.
        if (!bitmap || MakeMaskedBitmap(&m_bitmaps[i], bitmap.get(), colours[i]) != MaskedBitmapResult::Ok) {
            FreeBitmaps();
            return FALSE;
        }
        // The masked image holds the bitmap now.
        (void)bitmap.release();
    }
    if (m_hWnd != nullptr)
        Invalidate();
    return TRUE;
}

void CRangeSlider::FreeBitmaps()
{
    for (CMaskedBitmap& bitmap : m_bitmaps)
        FreeMaskedBitmap(&bitmap);
}

// Gives the distance from the start of the track, not a client coordinate, rounded to the nearest
// pixel. With range 0 to 60000 and a track of 300 pixels, 15000 gives 75.
int CRangeSlider::ValueToPixel(double value) const
{
    double range = m_max - m_min;
    // Written as a negation so that a NaN range is caught along with an empty one.
    if (!(range > 0.0) || m_trackWidth <= 0)
        return 0;
    return static_cast<int>((value - m_min) / range * static_cast<double>(m_trackWidth) + 0.5);
}

// The reverse of ValueToPixel: 75 of 300 pixels gives 15000. The track width must be above zero,
// which callers check, and the result can lie outside the range, so callers clamp it.
double CRangeSlider::PixelToValue(int pixel) const
{
    return static_cast<double>(pixel) / static_cast<double>(m_trackWidth) * (m_max - m_min) + m_min;
}

void CRangeSlider::OnLButtonDown(CPoint point)
{
    SetFocus();
    Invalidate();
    if (m_dragging)
        return;
    // Picks what the drag will move: 0 is the start thumb, 1 the end thumb, 3 the position. Thumbs
    // that are not shown have empty rectangles and so are never hit.
    int along = m_horizontal ? point.x : point.y;
    m_dragOffset = CPoint(0, 0);
    if (m_startThumb.PtInRect(point)) {
        m_dragPart = 0;
    } else if (!m_endThumb.PtInRect(point)) {
        m_dragPart = 3;
        if (m_positionThumb.PtInRect(point)) {
            CPoint centre = m_positionThumb.CenterPoint();
            // Remembers how far from its centre the thumb was caught, so it does not jump to the
            // mouse at the first move.
            m_dragOffset = CPoint(point.x - centre.x, point.y - centre.y);
        } else if (m_trackWidth > 0) {  // a track without width has no value under the mouse
            // Half of m_thumbHeight equals m_thumbWidth, the distance from the window edge to the
            // track. With a thumb width of 10, a click at 85 means track pixel 75. The position
            // jumps there at once and the drag goes on from it.
            double value = Clamp(PixelToValue(along - m_thumbHeight / 2), m_min, m_max);
            if (value != m_value) {
                m_value = value;
                m_position = value;
                Notify(RANGE_POSITION_CHANGED);
            }
        }
    } else {
        m_dragPart = 1;
    }
    m_dragging = TRUE;
    // With the mouse captured, moves and the button release still arrive when the pointer leaves
    // the slider.
    SetCapture();
}

void CRangeSlider::OnMouseMove(UINT flags, CPoint point)
{
    m_tooltip.RelayMouseMessage(m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y));
    if (!m_dragging || m_trackWidth <= 0)
        return;
    int along = m_horizontal ? point.x - m_dragOffset.x : point.y - m_dragOffset.y;
    bool notified = false;
    if (m_dragPart == 0) {
        // Subtracts the distance from the window edge to the thumb's centre at pixel 0: half a
        // thumb width for the start, one and a half for the end, which sits beyond the track
        // start. At width 10 that is 5 and 15. Clamping to the other limit keeps the thumbs from
        // crossing.
        double start = Clamp(PixelToValue(along - m_thumbWidth / 2), m_min, m_end);
        if (start != m_start) {
            m_start = start;
            Notify(RANGE_SELECTION_START_CHANGED);
            notified = true;
        }
    } else if (m_dragPart == 1) {
        double end = Clamp(PixelToValue(along - 3 * m_thumbWidth / 2), m_start, m_max);
        if (end != m_end) {
            m_end = end;
            Notify(RANGE_SELECTION_END_CHANGED);
            notified = true;
        }
    } else if (m_dragPart == 3) {
        double value = Clamp(PixelToValue(along - m_thumbHeight / 2), m_min, m_max);
        if (value != m_value) {
            m_value = value;
            m_position = value;
            Notify(RANGE_POSITION_CHANGED);
            notified = true;
        }
    }
    if (notified)
        Invalidate();
}

void CRangeSlider::OnLButtonUp()
{
    if (!m_dragging)
        return;
    // The drag is over before the parent hears of it, so its handler already finds the slider at
    // rest. The closing code is sent even if nothing moved, for example after a plain click on the
    // thumb.
    m_dragging = FALSE;
    ::ReleaseCapture();
    if (m_dragPart == 0 || m_dragPart == 1)
        Notify(RANGE_SELECTION_DRAG_ENDED);
    else if (m_dragPart == 3)
        Notify(RANGE_POSITION_DRAG_ENDED);
    Invalidate();
}

// Arrow keys shift the selection by one pixel of the track; the position stays. With Shift the
// start is left where it is. Control with an arrow is ignored.
void CRangeSlider::OnKeyDown(UINT key)
{
    UINT back = m_horizontal ? VK_LEFT : VK_UP;
    UINT forward = m_horizontal ? VK_RIGHT : VK_DOWN;
    if ((key != back && key != forward) || ::GetKeyState(VK_CONTROL) < 0)
        return;
    // An empty track or range has no step.
    if (m_trackWidth <= 0)
        return;
    // The value of one pixel: range 0 to 60000 on 300 pixels gives 200. The limits are rounded to
    // whole steps before moving, so they land on the pixel grid.
    double step = (m_max - m_min) / static_cast<double>(m_trackWidth);
    if (step == 0.0)
        return;
    long s = std::lround((m_start - m_min) / step);
    long e = std::lround((m_end - m_min) / step);
    bool shift = ::GetKeyState(VK_SHIFT) < 0;
    long delta = key == back ? -1 : 1;
    e += delta;
    if (!shift)
        s += delta;
    // A move that would pass either end of the track is dropped as a whole, which keeps the length
    // of the selection.
    if (s >= 0 && e <= m_trackWidth) {
        m_start = m_min + static_cast<double>(s) * step;
        m_end = m_min + static_cast<double>(e) * step;
        Notify(shift ? RANGE_SELECTION_START_CHANGED : RANGE_SELECTION_MOVED);
        Invalidate();
    }
}

void CRangeSlider::PaintHorizontal(HDC dc, const CRect& client)
{
    int height = client.Height();
    int width = client.Width();
    // These three sizes come before any ValueToPixel call, which divides the range over
    // m_trackWidth. A client area of 320 by 20 gives a thumb width of 10, a thumb height of 20 and
    // a track of 300 pixels, with a margin of 4 above and below.
    m_thumbWidth = height * 2 / 4;
    m_thumbHeight = 2 * m_thumbWidth;
    m_trackWidth = std::max(0, width - 2 * m_thumbWidth);
    int margin = height / 5;
    int tw = m_thumbWidth;

    int startPixel = ValueToPixel(m_start);
    int endPixel = ValueToPixel(m_end);
    int valuePixel = ValueToPixel(m_position);

    // The track with its four black end marks.
    CRect track(tw, margin, width + 1 - tw, height - margin);
    FillWithPen(dc, m_trackOutline, m_trackFill, track);
    int right = track.right - 1;
    int bottom = track.bottom - 1;
    Line(dc, RGB(0, 0, 0), track.left, track.top, track.left + 2, track.top);
    Line(dc, RGB(0, 0, 0), track.left, bottom, track.left + 2, bottom);
    Line(dc, RGB(0, 0, 0), right - 1, track.top, right + 1, track.top);
    Line(dc, RGB(0, 0, 0), right - 1, bottom, right + 1, bottom);

    // The played part, with its highlight lines a quarter down the track.
    int playedEnd = tw + valuePixel;
    // The played part ends at the thumb's centre. For pixel 75 and a thumb width of 10 that is x =
    // 85.
    FillWithPen(dc, m_trackOutline, 0xFAC97F, CRect(track.left - 1, track.top, playedEnd, track.bottom));
    int lineY = track.top + track.Height() / 4;
    Line(dc, 0xB46543, track.left - 1, lineY, playedEnd, lineY);
    Line(dc, 0xB64C01, track.left - 1, lineY + 1, playedEnd, lineY + 1);
    Line(dc, 0xFAC97F, track.left - 1, lineY + 2, playedEnd, lineY + 2);

    if (m_showSelection) {
        // The start thumb ends where the selection begins and the end thumb starts where it ends,
        // so neither covers the track between them. With everything selected at width 320 they
        // fill 0 to 10 and 310 to 320.
        m_startThumb = CRect(startPixel, 0, startPixel + tw, height);
        m_endThumb = CRect(tw + endPixel, 0, 2 * tw + endPixel, height);
        // The strip shows only the part of the selection inside the visible range; if the two do
        // not meet, nothing is filled.
        int from = tw + ValueToPixel(std::max(m_start, m_visibleMin));
        int to = tw + ValueToPixel(std::min(m_end, m_visibleMax));
        if (to > from) {
            CBrush brush(m_selectionColour);
            CRect selection(from, track.top + 1, to, track.bottom - 1);
            ::FillRect(dc, &selection, brush);
        }
        Triangle(dc, 0x808080, m_selectionColour, POINT{m_startThumb.right - 1, 0},
                 POINT{m_startThumb.right - 1, height - 1}, POINT{m_startThumb.left, height / 2});
        Triangle(dc, 0x808080, m_selectionColour, POINT{m_endThumb.left, 0}, POINT{m_endThumb.left, height - 1},
                 POINT{m_endThumb.right - 1, height / 2});
    } else {
        // Empty rectangles keep OnLButtonDown from hitting thumbs that are no longer drawn.
        m_startThumb.SetRectEmpty();
        m_endThumb.SetRectEmpty();
    }

    if (m_showPositionThumb) {
        m_positionThumb = CRect(valuePixel, 0, valuePixel + m_thumbHeight, height - margin);
        DrawMaskedBitmap(dc, m_bitmaps[m_positionBitmap], m_positionThumb.left, m_positionThumb.top,
                         m_selectionColour);
    } else {
        m_positionThumb.SetRectEmpty();
    }
}

// Same layout as PaintHorizontal with the axes exchanged: the width sets the thumb size and values
// grow downwards. A change to the geometry in one has to be made in the other, since the mouse
// handlers use the same offsets for both.
void CRangeSlider::PaintVertical(HDC dc, const CRect& client)
{
    int height = client.Height();
    int width = client.Width();
    m_thumbWidth = width * 2 / 4;
    m_thumbHeight = 2 * m_thumbWidth;
    m_trackWidth = std::max(0, height - 2 * m_thumbWidth);
    int margin = width / 5;
    int tw = m_thumbWidth;

    int startPixel = ValueToPixel(m_start);
    int endPixel = ValueToPixel(m_end);
    int valuePixel = ValueToPixel(m_position);

    CRect track(margin, tw, width - margin, height + 1 - tw);
    FillWithPen(dc, m_trackOutline, m_trackFill, track);
    int right = track.right - 1;
    int bottom = track.bottom - 1;
    Line(dc, RGB(0, 0, 0), track.left, track.top, track.left, track.top + 2);
    Line(dc, RGB(0, 0, 0), right, track.top, right, track.top + 2);
    Line(dc, RGB(0, 0, 0), track.left, bottom - 1, track.left, bottom + 1);
    Line(dc, RGB(0, 0, 0), right, bottom - 1, right, bottom + 1);

    int playedEnd = tw + valuePixel;
    FillWithPen(dc, m_trackOutline, 0xFAC97F, CRect(track.left, track.top - 1, track.right, playedEnd));
    int lineX = track.left + track.Width() / 4;
    Line(dc, 0xB46543, lineX, track.top - 1, lineX, playedEnd);
    Line(dc, 0xB64C01, lineX + 1, track.top - 1, lineX + 1, playedEnd);
    Line(dc, 0xFAC97F, lineX + 2, track.top - 1, lineX + 2, playedEnd);

    if (m_showSelection) {
        m_startThumb = CRect(0, startPixel, width, startPixel + tw);
        m_endThumb = CRect(0, tw + endPixel, width, 2 * tw + endPixel);
        int from = tw + ValueToPixel(std::max(m_start, m_visibleMin));
        int to = tw + ValueToPixel(std::min(m_end, m_visibleMax));
        if (to > from) {
            CBrush brush(m_selectionColour);
            CRect selection(track.left + 1, from, track.right - 1, to);
            ::FillRect(dc, &selection, brush);
        }
        Triangle(dc, 0x808080, m_selectionColour, POINT{0, m_startThumb.bottom - 1},
                 POINT{width - 1, m_startThumb.bottom - 1}, POINT{width / 2, m_startThumb.top});
        Triangle(dc, 0x808080, m_selectionColour, POINT{0, m_endThumb.top}, POINT{width - 1, m_endThumb.top},
                 POINT{width / 2, m_endThumb.bottom - 1});
    } else {
        m_startThumb.SetRectEmpty();
        m_endThumb.SetRectEmpty();
    }

    if (m_showPositionThumb) {
        m_positionThumb = CRect(0, valuePixel, width - margin, valuePixel + m_thumbHeight);
        DrawMaskedBitmap(dc, m_bitmaps[m_positionBitmap], m_positionThumb.left, m_positionThumb.top,
                         m_selectionColour);
    } else {
        m_positionThumb.SetRectEmpty();
    }
}

void CRangeSlider::OnPaint()
{
    CPaintDC paint(m_hWnd);
    CRect client = GetClientRect();
    // Declared after the paint context, so it is destroyed first and can still copy the finished
    // picture into it.
    CMemDC2 dc(paint, &client);
    ::SetBkMode(dc, TRANSPARENT);

    HWND parent = GetParent();
    // Asks the parent for a background as a static control would, so the area around the track
    // matches the parent; without an answer the system button colour is used.
    auto brush = parent != nullptr
                     ? reinterpret_cast<HBRUSH>(::SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                               reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                               reinterpret_cast<LPARAM>(m_hWnd)))
                     : nullptr;
    ::FillRect(dc, &client, brush != nullptr ? brush : ::GetSysColorBrush(COLOR_BTNFACE));

    if (m_horizontal)
        PaintHorizontal(dc, client);
    else
        PaintVertical(dc, client);
}

LRESULT CRangeSlider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
        OnLButtonDown(CPoint(lParam));
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp();
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The base class handles the focus change first, and its result is returned after the
        // repaint has been requested.
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        Invalidate();
        return result;
    }
    case WM_GETDLGCODE:
        // In a dialog the arrow keys would otherwise move the focus between controls and never
        // reach OnKeyDown.
        return DLGC_WANTARROWS;
    case WM_PAINT:
        OnPaint();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
