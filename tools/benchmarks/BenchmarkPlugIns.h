// The plug-in side of the benchmarks that decode or encode through the tests' fixture plug-ins: a
// plug-in manager started quietly, without writing its information cache, over one folder.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "plugins/PlugInManager.h"

namespace BenchmarkImages {

// The folder of that name beside the benchmark program (where the tests put their hosts).
inline std::wstring FolderBesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return std::wstring(path) + L"\\" + name;
}

inline void StartPlugIns(PlugInManager& manager, const std::wstring& folder)
{
    PlugInHostInfoS host{};
    host.company = L"Vantrel";
    host.product = L"Kelvane";
    host.quiet = 1;
    host.cacheReadOnly = 1;
    manager.Init(&host, 1, 1);
    manager.AddPlugInFolder(folder.c_str());
}

}  // namespace BenchmarkImages
