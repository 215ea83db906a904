// Property sheets over PropertySheetW. A CPropertyPage binds to its page dialog at WM_INITDIALOG and
// from then on sees the page's messages through WindowProc, the sheet's PSN_ notifications included
// (PSN_APPLY runs OnApply, which runs OnOK). A CPropertySheet binds to the sheet window once the sheet
// has built itself and runs OnInitDialog there.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <vector>

#include "platform/afx/AfxWin.h"

class CPropertyPage : public CWnd {
public:
    explicit CPropertyPage(UINT templateId);

    UINT TemplateId() const { return m_templateId; }
    // The page record handed to the sheet; the page adds its own template, procedure and pointer.
    PROPSHEETPAGEW m_psp = {};

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Base handling binds the page's controls (DoDataExchange); answer TRUE to let the dialog set the
    // focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange();
    // PSN_APPLY: the user accepted the sheet. The base runs OnOK and answers TRUE.
    virtual BOOL OnApply();
    virtual void OnOK();
    virtual void OnCancel();
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    UINT m_templateId;
};

class CPropertySheet : public CWnd {
public:
    // caption is a string resource id of the resource module.
    CPropertySheet(UINT captionId, HWND parent = nullptr, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    int GetPageIndex(const CPropertyPage* page) const;
    // Before the sheet runs: the page it opens on; while it runs: switches to the page.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

    // Runs the sheet modally: IDOK when the user accepted it, IDCANCEL when not, -1 when it could not
    // be shown.
    INT_PTR DoModal();
    virtual BOOL OnInitDialog();

    PROPSHEETHEADERW m_psh = {};

private:
    static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);

    CStringW m_caption;
    HWND m_parent;
    std::vector<CPropertyPage*> m_pages;
};
