/*
 * Gives tests a started application whose settings live under a registry key named after the
 * process, so parallel test programs do not collide.
 */
#include "plugin/support/TestApp.h"

#include <windows.h>

#include <memory>

#include "core/DIBFactory.h"

TestSettingsKey::TestSettingsKey(const char* tag)
{
    company = "TrelmoTest" + std::to_string(GetCurrentProcessId()) + tag;
    product = "Host";
    path = CTrelmoMFCApp::MakeSettingsKeyPath(company.c_str(), 40, product.c_str(), 256);
    widePath.assign(path.begin(), path.end());
}

TestSettingsKey::~TestSettingsKey()
{
    // Deleting starts at the company key, so everything below it goes as well.
    std::wstring root = L"Software\\" + std::wstring(company.begin(), company.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, root.c_str());
}

void StartApp(CTrelmoMFCApp& app, const TestSettingsKey& key)
{
    app.InitInstance(GetModuleHandleW(nullptr));
    app.LoadSettings(key.path.c_str());
    app.BuildFormatTable();
    app.BuildPlugInInfo();
    app.SaveFormatFlags();
}

CTrelmoMFCApp& StartedTheApp()
{
    // Static, so the key is removed only at program exit, after the tests that share theApp.
    static std::unique_ptr<TestSettingsKey> key;
    if (!key) {
        key = std::make_unique<TestSettingsKey>("App");
        StartApp(theApp, *key);
        InitDIBFactory();
    }
    return theApp;
}
