// The exported interface as the host sees it: TRELMO.KVX loaded with LoadLibraryW from
// TRELMO_MODULE_PATH, its exports called with records laid out byte by byte.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plugin/support/TestMedia.h"

namespace {

using InitFn = int32_t (*)(const void*);
using FreeFn = int32_t (*)();
using OpenImageFn = int32_t (*)(const void*, void**);
using CloseImageFn = int32_t (*)(void*);
using GetImageInfoFn = int32_t (*)(void*, void*);
using GetMetadataFn = int32_t (*)(void*, void*, void*, void*);
using GetSupportedMetadataFn = int32_t (*)(void*, uint32_t*, const GUID**);
using CreateViewFn = int32_t (*)(void*);
using PreTranslateMessageFn = int32_t (*)(HWND, MSG*);

// Reads a field at any byte offset. The memcpy avoids the alignment and aliasing trouble of
// casting the byte pointer.
uint32_t U32(const uint8_t* bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// Stores the address itself, in the 8 bytes a pointer takes in a 64-bit build. What it points to
// must stay alive until the export that reads the record has returned.
void PutPointer(uint8_t* bytes, size_t offset, const void* pointer) { std::memcpy(bytes + offset, &pointer, 8); }

// Holds the loaded module for as long as the object lives. Function pointers from Get are valid
// only within that time.
class Module {
public:
    Module()
    {
        const char* path = std::getenv("TRELMO_MODULE_PATH");
        std::string narrow = path != nullptr ? path : "TRELMO.KVX";
        // Each byte becomes one wide character, so the path is expected to be plain ASCII.
        std::wstring wide(narrow.begin(), narrow.end());
        wchar_t full[MAX_PATH] = {};
        // A full path makes LoadLibraryW take exactly this file; a bare name would go through the
        // DLL search order.
        GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        handle = LoadLibraryW(full);
    }
    ~Module()
    {
        if (handle != nullptr)
            FreeLibrary(handle);
    }
    template <class Function>
    Function Get(const char* name) const
    {
        // GetProcAddress gives null for a name that is not exported, and the caller must name the
        // right signature, since the cast checks nothing. The step through void* avoids compiler
        // warnings about unrelated function types.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    HMODULE handle = nullptr;
};

// An init record: 4 bytes, the company in 40 bytes, the product name after them.
std::vector<uint8_t> InitRecord(const std::string& company, const std::string& product)
{
    // The 16 bytes past the product's NUL stay 0x5A, so reading beyond the terminator would pick
    // up junk instead of a lucky zero. For Kelvane the record is 44 + 7 + 1 + 16 = 68 bytes.
    std::vector<uint8_t> record(44 + product.size() + 1 + 16, 0x5A);
    std::memset(record.data() + 4, 0, 40);
    // A company of 40 characters or more is cut to 39, so the zeroed field keeps its NUL.
    std::memcpy(record.data() + 4, company.data(), company.size() < 40 ? company.size() : 39);
    std::memcpy(record.data() + 44, product.c_str(), product.size() + 1);
    return record;
}

// The process id keeps test runs side by side apart in the registry, and the tag does the same for
// tests within one run.
std::string TestCompany(const char* tag) { return "TrelmoHost" + std::to_string(GetCurrentProcessId()) + tag; }

void RemoveCompany(const std::string& company)
{
    // The tree goes first because RegDeleteKeyW refuses a key that still has subkeys. Results are
    // ignored, so a key that is already gone is no failure.
    std::wstring key = L"Software\\" + std::wstring(company.begin(), company.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

class HostInterfaceTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can call exports
    // without checking the handle again.
    void SetUp() override { ASSERT_NE(module.handle, nullptr) << "TRELMO.KVX did not load"; }
    Module module;
};

TEST_F(HostInterfaceTest, InitCreatesTheSettingsKeyFromTheRecordsNames)
{
    const std::string company = TestCompany("Init");
    std::vector<uint8_t> init = InitRecord(company, "Kelvane");
    ASSERT_EQ(module.Get<InitFn>("IDP_Init")(init.data()), 0);
    std::wstring key = L"Software\\" + std::wstring(company.begin(), company.end()) + L"\\Kelvane\\PlugIns\\Trelmo2";
    DWORD value = 0, size = sizeof(value);
    // Read before IDP_Free, which shows that IDP_Init itself writes the format switches.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, (key + L"\\MOVIE").c_str(), L"MP4", RRF_RT_REG_DWORD, nullptr, &value,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(module.Get<FreeFn>("IDP_Free")(), 0);
    // IDP_Free writes the ten settings back.
    size = sizeof(value);
    // RegGetValueW takes the buffer size in and returns the bytes written through the same
    // variable, which is why it is set again before each call.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"MDEVolumeLevel", RRF_RT_REG_DWORD, nullptr, &value,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 50u);
    RemoveCompany(company);
}

TEST_F(HostInterfaceTest, ResultCodesOfTheSmallExports)
{
    const std::string company = TestCompany("Codes");
    std::vector<uint8_t> init = InitRecord(company, "Kelvane");
    ASSERT_EQ(module.Get<InitFn>("IDP_Init")(init.data()), 0);

    // IDP_OpenImage with a null name: -6 and the handle stays 0.
    uint8_t request[48] = {};
    // A non-null start proves that the failing export clears the handle.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.Get<OpenImageFn>("IDP_OpenImage")(request, &handle), -6);
    EXPECT_EQ(handle, nullptr);
    // Every failed open is -6, whatever the decoder's own reason.
    for (const char* name : {"C:\\media\\clip", "C:\\media\\clip.mpeg", "C:\\media\\clip.", "C:\\missing.mp4"}) {
        // The name goes at offset 8 as an 8-bit string. The four names have no extension, an
        // unaccepted one, an empty one, and a good one whose file does not exist.
        PutPointer(request, 8, name);
        handle = reinterpret_cast<void*>(1);
        EXPECT_EQ(module.Get<OpenImageFn>("IDP_OpenImage")(request, &handle), -6) << name;
        EXPECT_EQ(handle, nullptr) << name;
    }
    EXPECT_EQ(module.Get<CloseImageFn>("IDP_CloseImage")(nullptr), 0);

    // IDP_GetSupportedMetadata: exactly one kind, whatever its first argument.
    for (void* first : {static_cast<void*>(nullptr), static_cast<void*>(request)}) {
        // Both outputs start with values that cannot pass, so the export has to write them on each
        // round, with a null first argument too.
        uint32_t count = 99;
        const GUID* kinds = nullptr;
        EXPECT_EQ(module.Get<GetSupportedMetadataFn>("IDP_GetSupportedMetadata")(first, &count, &kinds), 0);
        EXPECT_EQ(count, 1u);
        ASSERT_NE(kinds, nullptr);
        const uint8_t expected[16] = {0xF5, 0x86, 0x42, 0x30, 0x66, 0xB8, 0xC8, 0x43,
                                      0xA3, 0x5C, 0x4C, 0x13, 0x09, 0xC8, 0xE0, 0xFD};
        EXPECT_EQ(std::memcmp(kinds, expected, 16), 0);
    }

    // An audio file by its ANSI name; the media decoder has no metadata query of its own.
    const std::wstring wide = MediaPath(L"tone.mp3");
    const std::string narrow(wide.begin(), wide.end());
    PutPointer(request, 8, narrow.c_str());
    ASSERT_EQ(module.Get<OpenImageFn>("IDP_OpenImage")(request, &handle), 0);
    ASSERT_NE(handle, nullptr);
    uint8_t image[40];
    // The fill keeps fields the export leaves alone from passing for real values.
    std::memset(image, 0xEE, sizeof(image));
    EXPECT_EQ(module.Get<GetImageInfoFn>("IDP_GetImageInfo")(handle, image), 0);
    EXPECT_EQ(U32(image, 4), 0x33504Du);
    EXPECT_EQ(U32(image, 8), 32u);
    // The three null pointers are accepted along with the handle, which stays open and still has
    // to be closed.
    EXPECT_EQ(module.Get<GetMetadataFn>("IDP_GetMetadata")(handle, nullptr, nullptr, nullptr), -4);
    EXPECT_EQ(module.Get<CloseImageFn>("IDP_CloseImage")(handle), 0);

    ASSERT_EQ(module.Get<FreeFn>("IDP_Free")(), 0);
    RemoveCompany(company);
}

TEST_F(HostInterfaceTest, CreateViewChecksItsRequest)
{
    auto createView = module.Get<CreateViewFn>("IDP_CreateView");
    ASSERT_NE(createView, nullptr);
    uint8_t view[24];
    std::memset(view, 0xEE, sizeof(view));
    // Only the first four bytes are cleared; the 0xEE in the rest shows whether a refused request
    // was written to.
    std::memset(view, 0, 4);  // flags 0
    EXPECT_EQ(createView(view), -1);
    for (size_t i = 4; i < sizeof(view); ++i)
        EXPECT_EQ(view[i], 0xEE) << "nothing is written for flags 0";
    // On a little-endian machine this makes the flags 1, which takes the request past the flags
    // check and on to the window handle at offset 8.
    view[0] = 1;
    PutPointer(view, 8, reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEAD0)));  // not a window
    EXPECT_EQ(createView(view), -1);
    uint64_t written = 1;
    std::memcpy(&written, view + 16, 8);
    // Unlike the refusal for flags 0, this one does write: the 8 bytes at offset 16 go from 0xEE
    // to 0.
    EXPECT_EQ(written, 0u);
}

// Window procedure that records the last message 0x8001 it got.
LPARAM g_forwarded = 0;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 1 && wParam == 0)
        g_forwarded = lParam;
    // Everything still has to reach DefWindowProcW: without its answer to WM_NCCREATE,
    // CreateWindowW would fail.
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(HostInterfaceTest, PreTranslateMessageForwardsTheHostsMessageToTheView)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TrelmoRecordingView";
    RegisterClassW(&windowClass);
    HWND view = CreateWindowW(L"TrelmoRecordingView", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(view, nullptr);
    MSG message{};
    message.message = WM_KEYDOWN;
    EXPECT_EQ(module.Get<PreTranslateMessageFn>("IDP_PreTranslateMessage")(view, &message), 0);
    // No message loop runs between the call and this check, so the message has to be sent, not
    // posted. Its lParam is the address of the host's own MSG, not of a copy.
    EXPECT_EQ(g_forwarded, reinterpret_cast<LPARAM>(&message));
    DestroyWindow(view);
}

// CoGetApartmentType fails on a thread that has not entered COM; APTTYPE_CURRENT stands for that
// case in the checks below.
APTTYPE ApartmentOfThisThread()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier)))
        return APTTYPE_CURRENT;  // not in any apartment
    return type;
}

bool InSingleThreadedApartment()
{
    const APTTYPE type = ApartmentOfThisThread();
    // COM reports the first single-threaded apartment of a process as the main one, so either
    // value counts.
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

TEST_F(HostInterfaceTest, FreeLeavesTheApartmentOnlyWhenInitEnteredIt)
{
    const std::string company = TestCompany("Com");
    std::vector<uint8_t> init = InitRecord(company, "Kelvane");
    auto idpInit = module.Get<InitFn>("IDP_Init");
    auto idpFree = module.Get<FreeFn>("IDP_Free");

    // A host thread already in a single-threaded apartment keeps it.
    std::thread singleThreaded([&] {
        // S_OK, not S_FALSE, means this call was the one that entered the apartment, so a single
        // CoUninitialize must leave it.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(idpInit(init.data()), 0);
        EXPECT_TRUE(InSingleThreadedApartment());
        EXPECT_EQ(idpFree(), 0);
        EXPECT_TRUE(InSingleThreadedApartment()) << "IDP_Free must not leave the host's apartment";
        CoUninitialize();
        // Being outside COM after one CoUninitialize also shows that IDP_Init and IDP_Free left no
        // extra initialisation behind.
        EXPECT_EQ(ApartmentOfThisThread(), APTTYPE_CURRENT);
    });
    // The threads must not overlap: while one thread holds the multithreaded apartment, COM counts
    // threads without their own as members of it, and the checks for APTTYPE_CURRENT would fail.
    singleThreaded.join();

    // A thread without COM is in the multithreaded apartment from IDP_Init to IDP_Free.
    std::thread plain([&] {
        EXPECT_EQ(idpInit(init.data()), 0);
        EXPECT_EQ(ApartmentOfThisThread(), APTTYPE_MTA);
        EXPECT_EQ(idpFree(), 0);
        EXPECT_EQ(ApartmentOfThisThread(), APTTYPE_CURRENT);
    });
    plain.join();
    RemoveCompany(company);
}

TEST_F(HostInterfaceTest, OverlongHostNamesNeitherOverflowNorWrite)
{
    // A company field without its NUL and a product name of 4000 characters.
    std::string product(4000, 'P');
    std::vector<uint8_t> init = InitRecord("", product);
    // All 40 bytes are now taken, and the product name follows at once, so a search for the
    // company's NUL would run on through 4000 more characters.
    std::memset(init.data() + 4, 'C', 40);
    ASSERT_EQ(module.Get<InitFn>("IDP_Init")(init.data()), 0);
    const uint8_t* info = nullptr;
    using GetPlugInInfoFn = int32_t (*)(const uint8_t**);
    ASSERT_EQ(module.Get<GetPlugInInfoFn>("IDP_GetPlugInInfo")(&info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_GE(U32(info, 52), 12u) << "the formats are offered all the same";
    EXPECT_EQ(module.Get<FreeFn>("IDP_Free")(), 0);
    HKEY key = nullptr;
    // Names too long for a settings path must not lead to a key under a shortened company name.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = sizeof(value);
    // With a null subkey this looks in HKEY_CURRENT_USER itself, where the settings would land if
    // an empty path were used after the names were refused.
    EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, nullptr, L"MDEVolumeLevel", RRF_RT_ANY, nullptr, &value, &size),
              ERROR_SUCCESS);
}

}  // namespace
