// CMemDC2: an off-screen device context for flicker-free painting. It covers a rectangle of a target
// context (by default the target's clip box); what is drawn into it reaches the target in one blit
// when it goes out of scope. A printer context is drawn on directly.
#pragma once

#include <windows.h>

#include "platform/afx/AfxGdi.h"
#include "platform/afx/AfxWin.h"

class CMemDC2 : public CDC {
public:
    // copyFirst: start from the target's pixels; else from the target's background colour.
    explicit CMemDC2(HDC target, const RECT* rect = nullptr, BOOL copyFirst = FALSE);
    ~CMemDC2() override;

    BOOL IsMemoryDC() const { return m_memory; }
    const CRect& Rect() const { return m_rect; }

private:
    HDC m_target;
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    CRect m_rect;
    BOOL m_memory = FALSE;
};
