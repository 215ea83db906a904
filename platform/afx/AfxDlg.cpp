#include "platform/afx/AfxDlg.h"

#include "platform/afx/AfxBoundary.h"

namespace {

// The sheet whose PropertySheetW call runs on this thread, until its window binds to it.
thread_local CPropertySheet* t_runningSheet = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPropertyPage

CPropertyPage::CPropertyPage(UINT templateId) : m_templateId(templateId)
{
    m_psp.dwSize = sizeof(m_psp);
    m_psp.dwFlags = PSP_DEFAULT;
    m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
    m_psp.pfnDlgProc = PageDialogProc;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

INT_PTR CALLBACK CPropertyPage::PageDialogProc(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    return AfxCallDialogProc("a property page", [&]() -> INT_PTR {
        if (message != WM_INITDIALOG)
            return FALSE;
        // The sheet passes its copy of the page record; lParam is the page object.
        auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
        auto* page = record != nullptr ? reinterpret_cast<CPropertyPage*>(record->lParam) : nullptr;
        if (page == nullptr || !page->SubclassWindow(window))
            return TRUE;
        return page->OnInitDialog();
    });
}

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY && lParam != 0) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == ::GetParent(m_hWnd)) {
            LRESULT result = 0;
            bool handled = true;
            switch (header->code) {
            case PSN_APPLY:
                result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
                break;
            case PSN_RESET:
                OnCancel();
                break;
            case PSN_SETACTIVE:
                result = OnSetActive() ? 0 : -1;
                break;
            case PSN_KILLACTIVE:
                result = OnKillActive() ? FALSE : TRUE;
                break;
            default:
                handled = false;
                break;
            }
            if (handled) {
                ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
                return result;
            }
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CPropertyPage::OnInitDialog()
{
    DoDataExchange();
    return TRUE;
}

void CPropertyPage::DoDataExchange()
{
}

BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnOK()
{
}

void CPropertyPage::OnCancel()
{
}

BOOL CPropertyPage::OnSetActive()
{
    return TRUE;
}

BOOL CPropertyPage::OnKillActive()
{
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CPropertySheet

CPropertySheet::CPropertySheet(UINT captionId, HWND parent, UINT selectPage) : m_parent(parent)
{
    m_caption.LoadString(AfxGetResourceHandle(), captionId);
    m_psh.dwSize = sizeof(m_psh);
    m_psh.dwFlags = PSH_DEFAULT;
    m_psh.nStartPage = selectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (page != nullptr)
        m_pages.push_back(page);
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    if (m_hWnd == nullptr) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index), 0) != 0;
}

int CALLBACK CPropertySheet::SheetCallback(HWND window, UINT message, LPARAM)
{
    return AfxCallGuarded<int>("a property sheet's start", 0, [&]() -> int {
        if (message == PSCB_INITIALIZED) {
            CPropertySheet* sheet = t_runningSheet;
            t_runningSheet = nullptr;
            if (sheet != nullptr && sheet->SubclassWindow(window))
                sheet->OnInitDialog();
        }
        return 0;
    });
}

BOOL CPropertySheet::OnInitDialog()
{
    return TRUE;
}

INT_PTR CPropertySheet::DoModal()
{
    if (m_pages.empty() || m_hWnd != nullptr)
        return -1;
    std::vector<PROPSHEETPAGEW> records;
    records.reserve(m_pages.size());
    for (CPropertyPage* page : m_pages) {
        PROPSHEETPAGEW record = page->m_psp;
        record.hInstance = AfxGetResourceHandle();
        records.push_back(record);
    }
    m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.dwFlags &= ~static_cast<DWORD>(PSH_MODELESS);
    m_psh.hwndParent = m_parent;
    m_psh.hInstance = AfxGetResourceHandle();
    m_psh.pszCaption = m_caption.GetString();
    m_psh.nPages = static_cast<UINT>(records.size());
    if (m_psh.nStartPage >= m_psh.nPages)
        m_psh.nStartPage = 0;
    m_psh.ppsp = records.data();
    m_psh.pfnCallback = SheetCallback;

    CPropertySheet* saved = t_runningSheet;
    t_runningSheet = this;
    INT_PTR result = ::PropertySheetW(&m_psh);
    t_runningSheet = saved;
    m_psh.ppsp = nullptr;
    if (m_hWnd != nullptr)  // the sheet window is gone; let go of it if it did not say so
        UnsubclassWindow();
    if (result < 0)
        return -1;
    return result > 0 ? IDOK : IDCANCEL;
}
