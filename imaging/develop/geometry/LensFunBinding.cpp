#include "imaging/develop/geometry/LensFunBinding.h"

#include <atomic>
#include <new>
#include <string>

#include "platform/ModulePath.h"

namespace {

// Serialises the making of the binding; lives from the module's load to its unload.
class BindingLock {
public:
    BindingLock() { InitializeCriticalSection(&m_section); }
    ~BindingLock() { DeleteCriticalSection(&m_section); }
    BindingLock(const BindingLock&) = delete;
    BindingLock& operator=(const BindingLock&) = delete;
    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

BindingLock g_lock;
std::atomic<LensFunBinding*> g_binding{nullptr};

// The seam's folder; used instead of the module's folder while g_folderOverridden is set. Written
// only under the lock.
bool g_folderOverridden = false;
std::wstring g_folder;

class Held {
public:
    Held() { g_lock.Enter(); }
    ~Held() { g_lock.Leave(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

template <class Function>
Function Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The library's full path, or empty when the folder is unknown (too long for a module path
// among them): then there is no library rather than one at the drive's root.
std::wstring LibraryPath()
{
    std::wstring folder =
        g_folderOverridden ? g_folder : ModuleFolder(ModuleOfAddress(reinterpret_cast<const void*>(&GetLensFunBinding)));
    if (folder.empty())
        return std::wstring();
    if (folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return folder + kLensFunLibraryName;
}

}  // namespace

LensFunBinding* LoadLensFunBinding(LensFunBinding* binding)
{
    binding->module = nullptr;
    binding->create = nullptr;
    binding->retrieveDatabase = nullptr;
    binding->releaseDatabase = nullptr;
    std::wstring path;
    try {
        path = LibraryPath();
    } catch (...) {
        return binding;
    }
    HMODULE module = LoadLibraryFromFullPath(path.c_str());
    if (module == nullptr)
        return binding;
    const auto version = Entry<LensWrapperInterfaceVersionFunction>(module, "LensWrapperInterfaceVersion");
    if (version == nullptr || version() != LensWrapperInterfaceVersionOfThisBuild()) {
        FreeLibrary(module);
        return binding;
    }
    binding->module = module;
    binding->retrieveDatabase = GetProcAddress(module, "RetrieveLensFunDB");
    binding->create = Entry<CreateLensFunModWrapperFunction>(module, "CreateLensFunModWrapper");
    binding->releaseDatabase = GetProcAddress(module, "ReleaseLensFunDB");
    return binding;
}

LensFunBinding* GetLensFunBinding()
{
    LensFunBinding* binding = g_binding.load(std::memory_order_acquire);
    if (binding != nullptr)
        return binding;
    Held held;
    binding = g_binding.load(std::memory_order_relaxed);
    if (binding == nullptr) {
        binding = new (std::nothrow) LensFunBinding;
        if (binding != nullptr)
            LoadLensFunBinding(binding);
        g_binding.store(binding, std::memory_order_release);
    }
    return binding;
}

CLensFunModWrapper* CreateLensModifier(const LensFunBinding* binding, CLensProfileDesc profile)
{
    if (binding == nullptr || binding->create == nullptr)
        return nullptr;
    try {
        return binding->create(profile);
    } catch (...) {
        return nullptr;  // the copy handed over could not be made
    }
}

void ResetLensFunBindingForTesting(const wchar_t* folder)
{
    Held held;
    g_folderOverridden = folder != nullptr;
    g_folder = folder != nullptr ? folder : L"";
    g_binding.store(nullptr, std::memory_order_release);
}
