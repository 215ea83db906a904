// The error report and the loading window with a host resource module that has their dialogs (this
// plug-in's own module has none), driven the way a user would drive them.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <cstring>

#include "core/FileVersion.h"
#include "core/WinUtils.h"
#include "platform/afx/AfxDialogTemplate.h"
#include "plugins/PlugInErrorReport.h"
#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

class ErrorReportTest : public PlugInTest {
protected:
    void SetUp() override
    {
        PlugInTest::SetUp();
        m_resources = LoadLibraryW((HostFolder() + L"\\extra\\HostResources.dll").c_str());
        ASSERT_NE(m_resources, nullptr);
        m_savedResources = g_hImagingResources;
        g_hImagingResources = m_resources;
    }
    void TearDown() override
    {
        g_hImagingResources = m_savedResources;
        if (m_resources != nullptr)
            FreeLibrary(m_resources);
        PlugInTest::TearDown();
    }

    IE_PlugIn* RegisterCrashing(PlugInManager& manager)
    {
        EXPECT_EQ(manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncCrash.KVX").c_str()), 1);
        IE_PlugIn* encoder = static_cast<IE_PlugIn*>(manager.GetPlugIn(manager.GetPlugInCount() - 1));
        SetFixtureEnv("TRELMO_FIXTURE_CRASH", "EncCrash:IEP_ImageEncodeW");
        return encoder;
    }


    HMODULE m_resources = nullptr;
    HINSTANCE m_savedResources = nullptr;
    Quarantine m_quarantine;
};

TEST_F(ErrorReportTest, DisablingInTheDialogWithTheBoxTickedIsStored)
{
    PlugInManager manager(&m_quarantine);
    StartManager(manager);
    manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncW.KVX").c_str());
    IE_PlugIn* encoder = RegisterCrashing(manager);
    WindowAnswerer answerer(L"Plug-in error", [](HWND dialog) {
        SendDlgItemMessageW(dialog, kErrorDialogStoreId, BM_SETCHECK, BST_CHECKED, 0);
        WindowAnswerer::Press(IDOK)(dialog);
    });
    EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure);
    ASSERT_TRUE(answerer.Answered());
    std::wstring texts = answerer.Texts();
    EXPECT_NE(texts.find(FixturePath(L"EncCrash.KVX")), std::wstring::npos) << Utf8(texts);
    EXPECT_NE(texts.find(L"Kelvane found a problem in this plug-in."), std::wstring::npos) << Utf8(texts);
    EXPECT_FALSE(encoder->IsEnabled());
    EXPECT_EQ(encoder->GetModule(), nullptr);
    EXPECT_EQ(CachedEncoderFlags(encoder) & PlugIn::kFlagEnabled, 0) << "stored for the next start";
    EXPECT_NE(CachedEncoderFlags(manager.GetPlugIn(0)) & PlugIn::kFlagEnabled, 0) << "every record rewritten";

    wchar_t description[64] = L"";
    PlugInStringRequest request{2, description, 64};
    encoder->GetString(request);
    EXPECT_STREQ(description, L"Fixture plug-in description");
}

TEST_F(ErrorReportTest, OkWithTheBoxClearOnlyDisablesAndCancelKeeps)
{
    struct Case {
        int button;
        bool enabled;
    };
    for (const Case& c : {Case{IDOK, false}, Case{IDCANCEL, true}}) {
        Quarantine quarantine;
        PlugInManager manager(&quarantine);
        StartManager(manager);
        IE_PlugIn* encoder = RegisterCrashing(manager);
        WindowAnswerer answerer(L"Plug-in error", WindowAnswerer::Press(c.button));
        EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure);
        ASSERT_TRUE(answerer.Answered());
        EXPECT_EQ(encoder->IsEnabled(), c.enabled) << c.button;
        EXPECT_NE(CachedEncoderFlags(encoder) & PlugIn::kFlagEnabled, 0) << "nothing stored";
        manager.Shutdown();
    }
}

TEST_F(ErrorReportTest, AQuietHostGetsADebugLineInstead)
{
    PlugInManager manager(&m_quarantine);
    StartManager(manager, 1);
    IE_PlugIn* encoder = RegisterCrashing(manager);
    WindowAnswerer answerer(L"Plug-in error", WindowAnswerer::Press(IDCANCEL));
    ClearDebugLines();
    EXPECT_EQ(EncodeOnce(encoder), IE_PlugIn::kFailure);
    EXPECT_FALSE(answerer.Answered()) << "no dialog";
    wchar_t title[MAX_PATH];
    GetFileTitleW(encoder->GetPath(), title, MAX_PATH);
    std::wstring expected = std::wstring(L"Kelvane: the plug-in ") + title + L" failed";
    bool found = false;
    for (const std::wstring& line : DebugLines())
        found = found || line == expected;
    EXPECT_TRUE(found) << Utf8(expected);
    EXPECT_TRUE(encoder->IsEnabled());
}

TEST_F(ErrorReportTest, TheStandardDecoderNeverShowsTheDialog)
{
    PlugInManager manager(&m_quarantine);
    StartManager(manager);
    ID_PlugIn decoder(&manager);
    decoder.SetPath((PlugInsFolder() + L"\\IDSTANDARD.KVX").c_str());
    WindowAnswerer answerer(L"Plug-in error", WindowAnswerer::Press(IDCANCEL));
    ClearDebugLines();
    ReportPlugInError(decoder);
    EXPECT_FALSE(answerer.Answered());
    ASSERT_FALSE(DebugLines().empty());
    EXPECT_EQ(DebugLines().back().rfind(L"Kelvane: the plug-in ", 0), 0u);

    g_hImagingResources = nullptr;
    EXPECT_EQ(ShowPlugInErrorDialog(&decoder), -1) << "no resource module, no dialog";
}

TEST_F(ErrorReportTest, TheLoadingWindowShowsEachFileAsItIsRegistered)
{
    {
        PlugInManager quiet(&m_quarantine);
        StartManager(quiet, 1, 0, m_resources);
        quiet.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncW.KVX").c_str());
        EXPECT_EQ(quiet.GetLoadingWindow(), nullptr);
    }
    Quarantine quarantine;
    PlugInManager manager(&quarantine);
    StartManager(manager, 0, 0, m_resources);
    manager.RegisterPlugInFile(kPlugInKindEncoder, FixturePath(L"EncW.KVX").c_str());
    HWND window = manager.GetLoadingWindow();
    ASSERT_NE(window, nullptr);
    wchar_t text[MAX_PATH];
    GetDlgItemTextW(window, 6722, text, MAX_PATH);
    EXPECT_STREQ(text, L"Kelvane is loading plug-ins");
    GetDlgItemTextW(window, 6728, text, MAX_PATH);
    EXPECT_STREQ(text, L"EncW.KVX");
    GetDlgItemTextW(window, 6727, text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), PlugInsFolder());
    EXPECT_NE(SendDlgItemMessageW(window, 6721, STM_GETICON, 0, 0), 0);
    EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(window, 6727), GWL_STYLE) & SS_PATHELLIPSIS);
    manager.Shutdown();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(ErrorReportTest, DialogTemplatesTakeTheSystemFont)
{
    CDialogTemplate dialog;
    ASSERT_TRUE(dialog.Load(m_resources, MAKEINTRESOURCEW(6701)));
    EXPECT_TRUE(dialog.IsExtended());
    std::wstring face;
    WORD size = 0;
    ASSERT_TRUE(dialog.GetFont(face, size));
    EXPECT_EQ(face, L"MS Shell Dlg");
    EXPECT_EQ(size, 8);
    ASSERT_TRUE(dialog.SetFont(L"Tahoma", 11));
    ASSERT_TRUE(dialog.GetFont(face, size));
    EXPECT_EQ(face, L"Tahoma");
    EXPECT_EQ(size, 11);
    HWND window = CreateDialogIndirectParamW(m_resources, dialog.Lock(), nullptr,
                                             [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    dialog.Unlock();
    ASSERT_NE(window, nullptr) << "the rewritten template still makes the dialog";
    wchar_t text[64];
    GetDlgItemTextW(window, kErrorDialogStoreId, text, 64);
    EXPECT_STREQ(text, L"Remember");
    DestroyWindow(window);

    // A plain template without a font gets one, and its control survives the rewrite.
    struct alignas(4) Plain {
        DLGTEMPLATE head;
        WORD menu, windowClass, title;
        DLGITEMTEMPLATE item;
        WORD classOrdinal[2];
        wchar_t itemText[3];
        WORD creation;
    } plain{};
    plain.head.style = WS_POPUP | WS_CAPTION;
    plain.head.cdit = 1;
    plain.head.cx = 100;
    plain.head.cy = 40;
    plain.item.style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
    plain.item.cx = 40;
    plain.item.cy = 14;
    plain.item.id = 77;
    plain.classOrdinal[0] = 0xFFFF;
    plain.classOrdinal[1] = 0x0080;  // button
    std::memcpy(plain.itemText, L"Go", sizeof(L"Go"));
    static_assert(offsetof(Plain, item) % 4 == 0);
    CDialogTemplate bare;
    ASSERT_TRUE(bare.SetTemplate(&plain, sizeof(plain)));
    EXPECT_FALSE(bare.GetFont(face, size));
    ASSERT_TRUE(bare.SetSystemFont(0));
    EXPECT_TRUE(bare.GetFont(face, size));
    EXPECT_FALSE(face.empty());
    EXPECT_GT(size, 0);
    window = CreateDialogIndirectParamW(nullptr, bare.Lock(), nullptr,
                                        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    bare.Unlock();
    ASSERT_NE(window, nullptr);
    GetDlgItemTextW(window, 77, text, 64);
    EXPECT_STREQ(text, L"Go");
    DestroyWindow(window);
}

TEST_F(ErrorReportTest, TheAboutTextOfAModuleWithoutVersionIsZero)
{
    HMODULE module = LoadLibraryW(ExtraPath(L"twinnone", L"Twin.KVX").c_str());
    ASSERT_NE(module, nullptr);
    HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"Version %s", WS_CHILD, 0, 0, 100, 20, dialog,
                                 reinterpret_cast<HMENU>(100), nullptr, nullptr);
    FormatFileVersion(module, dialog, 100);
    wchar_t text[64];
    GetWindowTextW(label, text, 64);
    EXPECT_STREQ(text, L"Version 0.0.0.0000");
    DestroyWindow(dialog);
    FreeLibrary(module);
}

}  // namespace
