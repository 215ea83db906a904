// The plug-in's settings: a modal property sheet "Trelmo Properties" with the pages "Media Formats"
// (a check box per supported format) and "About" (name and version). The sheet edits the formats'
// enabled flags in place; storing them and rebuilding the plug-in information record is the
// application's, through ISettingsSheetHost.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxDlg.h"

// One format record as the sheet sees it.
struct SettingsFormatRecord {
    uint32_t type;               // records of type 1 are not listed
    const char* extensionText;   // the extension's display text, ANSI
    uint32_t mediaKind;          // 0 none, 1 video, 2 audio: picks the item's icon
    uint32_t* enabled;           // the record's enabled flag, 1 or 0; written when the user accepts
};

// What the settings sheet needs of the application object.
class ISettingsSheetHost {
public:
    // The format records in table order; the pointers stay valid while the sheet runs.
    virtual std::vector<SettingsFormatRecord> GetSettingsFormats() = 0;
    virtual void BuildPlugInInfo() = 0;
    virtual void SaveFormatFlags() = 0;

protected:
    ~ISettingsSheetHost() = default;
};

class CMyPropertySheetEx : public CPropertySheet {
public:
    CMyPropertySheetEx(UINT captionId, HWND parent, UINT selectPage) : CPropertySheet(captionId, parent, selectPage) {}
    BOOL OnInitDialog() override;
};

class CMediaFormatPropertyPage : public CPropertyPage {
public:
    explicit CMediaFormatPropertyPage(std::vector<SettingsFormatRecord>* formats);

    BOOL IsChanged() const { return m_changed != 0; }
    CListCtrl& List() { return m_list; }

    BOOL OnInitDialog() override;
    void DoDataExchange() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CheckAll(BOOL check);

    int32_t m_changed = 0;
    CListCtrl m_list;
    CImageList m_images;
    std::vector<SettingsFormatRecord>* m_formats;
};

class CAboutPropertyPage : public CPropertyPage {
public:
    CAboutPropertyPage();
    BOOL OnInitDialog() override;
};

// The dialog run of the settings export: registers the colour-picker classes, shows the sheet on its
// About page without an Apply button, rebuilds the information record after an accepted change and
// writes the format flags in every case. Answers 0.
int RunSettingsSheet(ISettingsSheetHost& host);
