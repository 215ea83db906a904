// CMacSliderCtrl: a trackbar that draws its own channel and thumb through the control's custom-draw
// notification, in colours derived from a few base colours. The part of the channel before the thumb
// is drawn light, the rest dark. A click moves the thumb to the point at once and the thumb follows
// the mouse while dragging; the parent hears of it through posted WM_HSCROLL messages
// (TB_THUMBTRACK while moving, TB_THUMBTRACK then TB_THUMBPOSITION on release).
#pragma once

#include <windows.h>

#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxGdi.h"

// c + n per channel where that stays below 256, else c.
COLORREF LightenColor(COLORREF colour, int amount);
// c - n per channel where c >= n, else c.
COLORREF DarkenColor(COLORREF colour, int amount);

class CMacSliderCtrl : public CSliderCtrl {
public:
    CMacSliderCtrl() = default;
    ~CMacSliderCtrl() override = default;

    // background, selection, channel outline, thumb outline and two shade colours A and B.
    void SetColors(COLORREF background, COLORREF selection, COLORREF channelOutline, COLORREF thumbOutline,
                   COLORREF shadeA, COLORREF shadeB);
    void SetChannelColor(COLORREF colour);
    void SetSelectionColor(COLORREF colour);
    void SetBaseColor(COLORREF colour);
    // The slider's own tooltip: created with a string resource, then updated with a text.
    void SetTooltipText(UINT textId);
    void SetTooltipText(const wchar_t* text);
    CToolTipCtrl& Tooltip() { return m_tooltip; }

    COLORREF GetBaseColor() const { return m_base; }
    COLORREF GetLightColor() const { return m_light; }
    COLORREF GetLighterColor() const { return m_lighter; }
    COLORREF GetDarkColor() const { return m_dark; }
    COLORREF GetDarkerColor() const { return m_darker; }
    COLORREF GetMidAColor() const { return m_midA; }
    COLORREF GetMidBColor() const { return m_midB; }
    BOOL IsDragging() const { return m_dragging; }
    // The thumb bitmap resource for the screen's vertical DPI.
    static UINT ThumbBitmapId();
    // The side of the square the thumb bitmap is drawn in.
    static int ThumbBitmapSide();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT OnCustomDraw(NMCUSTOMDRAW* draw);
    void DrawThumb(NMCUSTOMDRAW* draw);
    void DrawThumbShape(HDC dc, const CRect& rect);
    void DrawThumbBitmap(HDC dc, const CRect& rect);
    void DrawChannel(NMCUSTOMDRAW* draw);
    void MoveThumbTo(CPoint point);
    void NotifyParent(int code) const;
    void UpdateDerivedColors();

    BOOL m_dragging = FALSE;
    BOOL m_endOfDrag = FALSE;
    CToolTipCtrl m_tooltip;
    COLORREF m_background = 0;
    COLORREF m_selectionBase = 0;
    COLORREF m_channelOutlineBase = 0;
    COLORREF m_thumbOutline = 0;
    COLORREF m_shadeA = 0;
    COLORREF m_shadeB = 0;
    CBrush m_backgroundBrush;
    CPen m_basePen, m_lightPen, m_lighterPen, m_darkPen, m_darkerPen, m_midAPen, m_midBPen, m_channelOutlinePen;
    COLORREF m_base = 0;
    COLORREF m_light = 0;
    COLORREF m_lighter = 0;
    COLORREF m_dark = 0;
    COLORREF m_darker = 0;
    COLORREF m_midA = 0;
    COLORREF m_midB = 0;
    COLORREF m_channelOutline = 0;
    COLORREF m_channelFill = 0;
    COLORREF m_selection = 0;
    CBitmap m_thumbBitmap;
    UINT m_thumbBitmapId = 0;
};
