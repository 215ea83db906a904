// What the lens tests share: the folders of our LensFunWrapper.dll (beside the test program) and of
// the fixture libraries (bin/fixtures/lenswrapper-<variant>), a temporary folder of a test's own,
// the recording fixture's log, and lens profiles with the models of the library.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "imaging/develop/geometry/LensFunBinding.h"
#include "imaging/filters/lens/LensProfile.h"
#include "platform/ModulePath.h"

namespace lenstest {

// The folder of the test program, with its final backslash.
inline std::wstring BinFolder()
{
    return ModuleFolder(nullptr);
}

inline std::wstring FixtureFolder(const wchar_t* variant)
{
    return BinFolder() + L"fixtures\\lenswrapper-" + variant + L"\\";
}

// An empty folder of the test's own below the temporary folder, removed with what was put in it.
class ScopedFolder {
public:
    ScopedFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        for (int i = 0; i < 1000 && m_path.empty(); ++i) {
            std::wstring candidate = std::wstring(temp) + L"lensfolder-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(i) + L"\\";
            if (CreateDirectoryW(candidate.c_str(), nullptr))
                m_path = candidate;
        }
    }
    ~ScopedFolder()
    {
        if (m_path.empty())
            return;
        DeleteFileW((m_path + kLensFunLibraryName).c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    ScopedFolder(const ScopedFolder&) = delete;
    ScopedFolder& operator=(const ScopedFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The recording fixture as loaded by the binding (null when it is not loaded).
inline HMODULE RecordingFixture()
{
    return GetModuleHandleW((FixtureFolder(L"recording") + kLensFunLibraryName).c_str());
}

// The calls the recording fixture's modifiers received since the last clear, one a line.
inline std::string RecordedCalls()
{
    HMODULE module = RecordingFixture();
    if (module == nullptr)
        return "<fixture not loaded>";
    auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "LensFixtureLog")));
    return log != nullptr ? std::string(log()) : std::string("<no log>");
}

inline void ClearRecordedCalls()
{
    HMODULE module = RecordingFixture();
    if (module == nullptr)
        return;
    auto clear = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "LensFixtureClearLog")));
    if (clear != nullptr)
        clear();
}

inline int32_t RecordedCount(const char* exportName)
{
    HMODULE module = RecordingFixture();
    if (module == nullptr)
        return -1;
    auto count = reinterpret_cast<int32_t (*)()>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
    return count != nullptr ? count() : -1;
}

// A profile with the distortion model and its first term, and optionally a TCA model and terms.
inline CLensProfileDesc Profile(int32_t distModel, double t0, double t1 = 0.0, double t2 = 0.0)
{
    CLensProfileDesc p;
    p.strCameraMaker = L"Maker";
    p.m_strCameraModel = L"Body";
    p.m_strLensMaker = L"Maker";
    p.m_strLensModel = L"Lens 24-70";
    p.m_dFocalLength = 35.0;
    p.m_eDistModel = distModel;
    p.m_dDistortionTerms[0] = t0;
    p.m_dDistortionTerms[1] = t1;
    p.m_dDistortionTerms[2] = t2;
    return p;
}

}  // namespace lenstest
