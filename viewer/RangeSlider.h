// CRangeSlider: the play panel's position slider. A custom-drawn track with a bitmap thumb for the
// position and, optionally, two triangular thumbs marking a selection. Values are doubles between a
// minimum and a maximum; every change is reported to the parent with the registered message
// RangeSliderChangedMessage() (wParam = RangeSliderCode, lParam 0), sent synchronously.
#pragma once

#include <windows.h>

#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxWin.h"
#include "viewer/MaskedBitmap.h"

// Registered once when the module loads.
UINT RangeSliderChangedMessage();

enum RangeSliderCode : WPARAM {
    RANGE_SELECTION_START_CHANGED = 0,
    RANGE_SELECTION_END_CHANGED = 1,
    RANGE_SELECTION_MOVED = 2,
    RANGE_POSITION_CHANGED = 3,
    RANGE_SELECTION_DRAG_ENDED = 4,
    RANGE_POSITION_DRAG_ENDED = 5,
};

class CRangeSlider : public CWnd {
public:
    CRangeSlider();
    ~CRangeSlider() override;

    // Registers the class "MFCRangeSlider" of this module when it is missing; throws
    // CResourceException when that fails.
    static void RegisterClass();

    BOOL Create(DWORD style, const RECT& rect, HWND parent, UINT id);
    // The slider's own tooltip, with the slider as its one tool (text: a string resource).
    void SetTooltipText(UINT textId);

    void SetRange(double minimum, double maximum);
    void SetVisibleRange(double minimum, double maximum);
    void SetSelection(double start, double end);
    void SetPos(double value);
    void SetShowSelection(BOOL show);
    void SetReversed(BOOL reversed) { m_reversed = reversed; }
    void SetHorizontal(BOOL horizontal) { m_horizontal = horizontal; }
    void SetShowPositionThumb(BOOL show) { m_showPositionThumb = show; }
    void SetTrackFillColor(COLORREF colour) { m_trackFill = colour; }
    void SetTrackOutlineColor(COLORREF colour) { m_trackOutline = colour; }
    void SetSelectionColor(COLORREF colour) { m_selectionColour = colour; }
    // Four (bitmap resource, transparent colour) pairs; all four must load, else none is kept and
    // the call answers FALSE.
    BOOL SetBitmaps(UINT id0, COLORREF transparent0, UINT id1, COLORREF transparent1, UINT id2,
                    COLORREF transparent2, UINT id3, COLORREF transparent3);

    // Readers undo the negation of a reversed slider.
    double GetMin() const { return m_reversed ? -m_max : m_min; }
    double GetMax() const { return m_reversed ? -m_min : m_max; }
    double GetStart() const { return m_reversed ? -m_end : m_start; }
    double GetEnd() const { return m_reversed ? -m_start : m_end; }
    double GetPos() const { return m_reversed ? -m_value : m_value; }
    BOOL GetShowSelection() const { return m_showSelection; }
    BOOL IsReversed() const { return m_reversed; }
    BOOL IsDragging() const { return m_dragging; }
    int GetTrackWidth() const { return m_trackWidth; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Normalize();
    void NormalizeVisible();
    void Notify(WPARAM code) const;

    void OnLButtonDown(CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp();
    void OnKeyDown(UINT key);
    void OnPaint();
    void PaintHorizontal(HDC dc, const CRect& client);
    void PaintVertical(HDC dc, const CRect& client);
    // Offset of a value on the track, in pixels (0 when the range is empty).
    int ValueToPixel(double value) const;
    // The value at a pixel offset along the track; only for a track with a width.
    double PixelToValue(int pixel) const;
    void FreeBitmaps();

    CToolTipCtrl m_tooltip;
    double m_min = 0.0;
    double m_max = 1.0;
    double m_start = 0.0;
    double m_end = 1.0;
    double m_value = 0.0;
    double m_visibleMin = 0.0;
    double m_visibleMax = 0.0;
    int m_thumbWidth = 10;
    int m_thumbHeight = 20;
    BOOL m_horizontal = TRUE;
    BOOL m_showSelection = FALSE;
    BOOL m_reversed = FALSE;
    BOOL m_dragging = FALSE;
    int m_dragPart = 3;
    CRect m_startThumb;
    CRect m_endThumb;
    CRect m_positionThumb;
    int m_trackWidth = 0;
    CPoint m_dragOffset;
    COLORREF m_trackFill = RGB(0, 0, 0);
    COLORREF m_trackOutline = RGB(255, 255, 255);
    COLORREF m_selectionColour = 0x0000FF;
    BOOL m_showPositionThumb = TRUE;
    double m_position = 0.0;
    int m_positionBitmap = 1;
    CMaskedBitmap m_bitmaps[4];
};
