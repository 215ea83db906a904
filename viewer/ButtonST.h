// CButtonST: an owner-drawn push button that shows one of four bitmaps by state (normal, pressed,
// hover, disabled) with a transparent colour. A flat button lights up while the mouse is over it; a
// button created with a check-box type works as a check button. It carries its own tooltip and may
// show its own cursor.
#pragma once

#include <windows.h>

#include "platform/afx/AfxCtrl.h"
#include "viewer/MaskedBitmap.h"

class CButtonST : public CButton {
public:
    enum DrawState { STATE_NORMAL = 0, STATE_PRESSED = 1, STATE_HOVER = 2, STATE_DISABLED = 3 };
    enum SetBitmapsResult : DWORD { BTNST_OK = 0, BTNST_INVALIDBITMAP = 1, BTNST_FAILEDMASK = 2 };

    CButtonST();
    ~CButtonST() override;

    // The four state images in the order normal, pressed, hover, disabled, each with its transparent
    // colour. The button takes the bitmaps. Any failure frees every image: BTNST_INVALIDBITMAP when
    // a bitmap's size cannot be read, BTNST_FAILEDMASK when a mask cannot be made.
    DWORD SetBitmaps(HBITMAP normal, COLORREF normalTransparent, HBITMAP pressed, COLORREF pressedTransparent,
                     HBITMAP hover, COLORREF hoverTransparent, HBITMAP disabled, COLORREF disabledTransparent);
    // The same with bitmap resources of the resource module.
    DWORD SetBitmaps(UINT normal, COLORREF normalTransparent, UINT pressed, COLORREF pressedTransparent,
                     UINT hover, COLORREF hoverTransparent, UINT disabled, COLORREF disabledTransparent);

    // Check-button mode only.
    void SetCheck(int checked, BOOL repaint = TRUE);
    int GetCheck() const { return m_checked; }
    void SetBkColor(COLORREF colour, BOOL repaint = TRUE);
    // Fill the button with the background colour before the image is drawn.
    void EnableBackgroundPainting(BOOL repaint = TRUE);
    void SetFlat(BOOL flat, BOOL repaint = TRUE);
    // The button owns the cursor from here on.
    void SetButtonCursor(HCURSOR cursor);
    // Creates the tooltip and adds the button as its tool with a string resource...
    void SetTooltipText(UINT textId);
    // ...or sets the tool's text.
    void SetTooltipText(const wchar_t* text);
    CToolTipCtrl& Tooltip() { return m_tooltip; }

    BOOL IsMouseOver() const { return m_mouseOver; }
    BOOL IsDefaultButton() const { return m_default; }
    BOOL IsCheckButton() const { return m_checkMode; }
    int GetDrawState() const { return m_drawState; }
    BOOL IsPressed() const { return m_pressed; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* message) override;
    void PreSubclassWindow() override;

protected:
    virtual void DrawItem(const DRAWITEMSTRUCT* item);
    virtual void OnDrawBackground(HDC dc, const RECT& rect);
    void CancelHover();
    void FreeImages();
    void Repaint() const;

    CToolTipCtrl m_tooltip;
    BOOL m_flat = TRUE;
    BOOL m_mouseOver = FALSE;
    BOOL m_paintBackground = FALSE;
    BOOL m_pressed = FALSE;
    BOOL m_focused = FALSE;
    BOOL m_disabled = FALSE;
    BOOL m_default = FALSE;
    BOOL m_checkMode = FALSE;
    BOOL m_checked = FALSE;
    BOOL m_focusRectWhenFlat = FALSE;
    HCURSOR m_cursor = nullptr;
    BOOL m_hoverInInactive = TRUE;
    UINT m_buttonType = 0;
    int m_drawState = STATE_NORMAL;
    COLORREF m_bkColour;
    CMaskedBitmap m_images[4];
};
