// Thin wrappers of the common controls the viewer and the settings dialog use: buttons, static texts,
// tooltips, trackbars, list views and image lists. Each control object is a CWnd, so a derived class
// can handle the control's messages and the notifications reflected to it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/afx/AfxWin.h"

class CButton : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return CreateEx(0, L"BUTTON", text, style | WS_CHILD, rect, parent, id);
    }
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) const { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CStatic : public CWnd {
public:
    BOOL Create(const wchar_t* text, DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return CreateEx(0, L"STATIC", text, style | WS_CHILD, rect, parent, id);
    }
};

class CToolTipCtrl : public CWnd {
public:
    // A tooltip window owned by owner.
    BOOL Create(HWND owner, DWORD style = 0);
    // Adds the whole window tool as a tool (identified by its handle), with a text, a string resource
    // of the resource module (textId) or LPSTR_TEXTCALLBACK, for which the tool's parent is asked.
    BOOL AddTool(HWND tool, const wchar_t* text);
    BOOL AddTool(HWND tool, UINT textId);
    void UpdateTipText(const wchar_t* text, HWND tool);
    // A control's own tooltip: created on the control when needed, with the control as its tool,
    // from a string resource; or, once it exists, given a new text.
    BOOL AddWindowTool(HWND tool, UINT textId);
    void SetWindowToolText(HWND tool, const wchar_t* text);
    void RelayEvent(const MSG* message) const;
    // Relays a mouse message that window received (client coordinates in lParam).
    void RelayMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const;
    void Update() const { SendMessage(TTM_UPDATE); }
    void Activate(BOOL active) const { SendMessage(TTM_ACTIVATE, active); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

private:
    static TOOLINFOW ToolInfo(HWND tool);
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, HWND parent, UINT id)
    {
        return CreateEx(0, TRACKBAR_CLASSW, nullptr, style | WS_CHILD, rect, parent, id);
    }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    void SetPos(int pos) const { SendMessage(TBM_SETPOS, TRUE, pos); }
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE) const
    {
        SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
        SendMessage(TBM_SETRANGEMAX, redraw, maximum);
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    CRect GetChannelRect() const
    {
        CRect rc;
        SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }
    CRect GetThumbRect() const
    {
        CRect rc;
        SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rc));
        return rc;
    }
    void GetSelection(int* start, int* end) const
    {
        *start = static_cast<int>(SendMessage(TBM_GETSELSTART));
        *end = static_cast<int>(SendMessage(TBM_GETSELEND));
    }
};

class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        DeleteImageList();
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    int Add(HICON icon) const { return ImageList_AddIcon(m_hImageList, icon); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    // Lets go of the list without destroying it (a control that owns it destroys it).
    HIMAGELIST Detach()
    {
        HIMAGELIST list = m_hImageList;
        m_hImageList = nullptr;
        return list;
    }
    BOOL DeleteImageList()
    {
        if (m_hImageList == nullptr)
            return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST m_hImageList = nullptr;
};

class CListCtrl : public CWnd {
public:
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    void SetExtendedStyle(DWORD style) const { SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style); }
    HIMAGELIST SetImageList(HIMAGELIST list, int kind) const
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list)));
    }
    int InsertColumn(int column, const wchar_t* heading, int format, int width, int subItem) const;
    int InsertItem(UINT mask, int item, const wchar_t* text, UINT state, UINT stateMask, int image,
                   LPARAM data) const;
    BOOL SetItemState(int item, UINT state, UINT mask) const;
    UINT GetItemState(int item, UINT mask) const
    {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, item, mask));
    }
    LPARAM GetItemData(int item) const;
    BOOL SetColumnWidth(int column, int width) const { return SendMessage(LVM_SETCOLUMNWIDTH, column, width) != 0; }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // Check boxes are the state images 1 (unchecked) and 2 (checked).
    BOOL SetCheck(int item, BOOL check = TRUE) const
    {
        return SetItemState(item, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
    }
    BOOL GetCheck(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) == 2; }
};
