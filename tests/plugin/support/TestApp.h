// The application object as the decoder tests need it: a settings key of the test's own under
// HKEY_CURRENT_USER (removed again afterwards) and a built format table.
#pragma once

#include <string>

#include "plugin/TrelmoApp.h"

// A settings key path unique to this process and a tag, and the company key to remove afterwards.
struct TestSettingsKey {
    explicit TestSettingsKey(const char* tag);
    ~TestSettingsKey();
    std::string company;
    std::string product;
    std::string path;  // Software\<company>\<product>\PlugIns\Trelmo2
    std::wstring widePath;
};

// Starts an application object as IDP_Init does (settings, format table, information record and
// written-back flags) under a test key.
void StartApp(CTrelmoMFCApp& app, const TestSettingsKey& key);

// theApp, started once per test program under a key of its own, with the process-wide bitmap
// factory.
CTrelmoMFCApp& StartedTheApp();
