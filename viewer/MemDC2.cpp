#include "viewer/MemDC2.h"

CMemDC2::CMemDC2(HDC target, const RECT* rect, BOOL copyFirst) : m_target(target)
{
    if (rect != nullptr)
        m_rect = *rect;
    else
        ::GetClipBox(target, &m_rect);

    m_memory = ::GetDeviceCaps(target, TECHNOLOGY) != DT_RASPRINTER;
    if (m_memory) {
        // The bitmap is sized in device units; the memory context maps like the target, with its
        // window origin at the rectangle's corner, so drawing code uses the target's coordinates.
        CRect device = m_rect;
        ::LPtoDP(target, reinterpret_cast<POINT*>(&device), 2);
        int width = device.Width() > 0 ? device.Width() : 1;
        int height = device.Height() > 0 ? device.Height() : 1;
        if (!CreateCompatibleDC(target) || !m_bitmap.CreateCompatibleBitmap(target, width, height)) {
            m_memory = FALSE;
            Attach(target);
        } else {
            m_oldBitmap = SelectObject(m_bitmap);
            ::SetMapMode(m_hDC, ::GetMapMode(target));
            SIZE extent;
            ::GetWindowExtEx(target, &extent);
            ::SetWindowExtEx(m_hDC, extent.cx, extent.cy, nullptr);
            ::GetViewportExtEx(target, &extent);
            ::SetViewportExtEx(m_hDC, extent.cx, extent.cy, nullptr);
            ::SetWindowOrgEx(m_hDC, m_rect.left, m_rect.top, nullptr);
        }
    } else {
        Attach(target);
    }

    if (m_memory) {
        if (copyFirst)
            ::BitBlt(m_hDC, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), target, m_rect.left,
                     m_rect.top, SRCCOPY);
        else
            FillSolidRect(m_rect, ::GetBkColor(target));
    }
}

CMemDC2::~CMemDC2()
{
    if (m_memory) {
        ::BitBlt(m_target, m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), m_hDC, m_rect.left,
                 m_rect.top, SRCCOPY);
        SelectObject(m_oldBitmap);
    } else {
        Detach();
    }
}
