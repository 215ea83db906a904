#include "platform/afx/AfxCtrl.h"

BOOL CToolTipCtrl::Create(HWND owner, DWORD style)
{
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | style, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr);
}

// A window tool: the tool is the window itself, identified by its handle; notifications for it go to
// its parent (a top-level tool answers them itself).
TOOLINFOW CToolTipCtrl::ToolInfo(HWND tool)
{
    TOOLINFOW info = {};
    // The size every comctl32 version accepts; the fields after lParam are not used.
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.uFlags = TTF_IDISHWND;
    HWND parent = ::GetParent(tool);
    info.hwnd = parent != nullptr ? parent : tool;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    return info;
}

BOOL CToolTipCtrl::AddTool(HWND tool, const wchar_t* text)
{
    TOOLINFOW info = ToolInfo(tool);
    info.lpszText = const_cast<wchar_t*>(text != nullptr ? text : L"");
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

BOOL CToolTipCtrl::AddTool(HWND tool, UINT textId)
{
    TOOLINFOW info = ToolInfo(tool);
    info.hinst = AfxGetResourceHandle();
    info.lpszText = MAKEINTRESOURCEW(textId);
    return SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, HWND tool)
{
    TOOLINFOW info = ToolInfo(tool);
    info.lpszText = const_cast<wchar_t*>(text != nullptr ? text : L"");
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

BOOL CToolTipCtrl::AddWindowTool(HWND tool, UINT textId)
{
    if (tool == nullptr || (m_hWnd == nullptr && !Create(tool)))
        return FALSE;
    return AddTool(tool, textId);
}

void CToolTipCtrl::SetWindowToolText(HWND tool, const wchar_t* text)
{
    if (tool == nullptr)
        return;
    if (m_hWnd == nullptr) {
        if (Create(tool))
            AddTool(tool, text);
        return;
    }
    UpdateTipText(text, tool);
}

void CToolTipCtrl::RelayEvent(const MSG* message) const
{
    if (m_hWnd != nullptr)
        SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}

void CToolTipCtrl::RelayMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) const
{
    if (m_hWnd == nullptr)
        return;
    MSG relay = {window, message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), CPoint(lParam)};
    ::ClientToScreen(window, &relay.pt);
    RelayEvent(&relay);
}

int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width, int subItem) const
{
    LVCOLUMNW info = {};
    info.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM;
    info.fmt = format;
    info.cx = width;
    info.pszText = const_cast<wchar_t*>(heading != nullptr ? heading : L"");
    info.iSubItem = subItem;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(UINT mask, int item, const wchar_t* text, UINT state, UINT stateMask, int image,
                          LPARAM data) const
{
    LVITEMW info = {};
    info.mask = mask;
    info.iItem = item;
    info.pszText = const_cast<wchar_t*>(text != nullptr ? text : L"");
    info.state = state;
    info.stateMask = stateMask;
    info.iImage = image;
    info.lParam = data;
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) const
{
    LVITEMW info = {};
    info.state = state;
    info.stateMask = mask;
    return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info)) != 0;
}

LPARAM CListCtrl::GetItemData(int item) const
{
    LVITEMW info = {};
    info.mask = LVIF_PARAM;
    info.iItem = item;
    if (!SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info)))
        return 0;
    return info.lParam;
}
