// testhost: a console program that drives TRELMO.KVX the way the Kelvane host does: it loads the
// module from a path with LoadLibraryW, resolves its exports by name and calls them.
//
//   testhost.exe <path to TRELMO.KVX>
//
// It prints what it finds and ends with "testhost: done, N failed".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++g_failures;
}

// The names in a loaded module's export directory, in the directory's order.
std::vector<std::string> ExportNames(HMODULE module)
{
    std::vector<std::string> names;
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0)
        return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

void ExerciseZlib(HMODULE module)
{
    using VersionFn = const char* (*)();
    using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
    auto version = reinterpret_cast<VersionFn>(GetProcAddress(module, "zlibVersion"));
    auto compress = reinterpret_cast<CompressFn>(GetProcAddress(module, "compress"));
    auto uncompress = reinterpret_cast<UncompressFn>(GetProcAddress(module, "uncompress"));
    auto crc32 = reinterpret_cast<Crc32Fn>(GetProcAddress(module, "crc32"));
    Check(version && compress && uncompress && crc32, "zlib exports resolve by name");
    if (!(version && compress && uncompress && crc32))
        return;
    std::printf("zlibVersion: %s\n", version());
    const char text[] = "Kelvane asks the plug-in to pack and unpack this line, twice: this line, this line.";
    unsigned char packed[256];
    unsigned long packedSize = sizeof(packed);
    int rc = compress(packed, &packedSize, reinterpret_cast<const unsigned char*>(text), sizeof(text));
    unsigned char unpacked[256];
    unsigned long unpackedSize = sizeof(unpacked);
    int rc2 = uncompress(unpacked, &unpackedSize, packed, packedSize);
    Check(rc == 0 && rc2 == 0 && unpackedSize == sizeof(text) && std::memcmp(unpacked, text, sizeof(text)) == 0,
          "zlib compress/uncompress round trip through the module");
    Check(crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9) == 0xCBF43926UL, "crc32 check value");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::printf("usage: testhost <TRELMO.KVX>\n");
        return 2;
    }
    HMODULE module = LoadLibraryW(argv[1]);
    Check(module != nullptr, "LoadLibraryW of the plug-in");
    if (module == nullptr) {
        std::printf("LoadLibraryW failed: error %lu\n", GetLastError());
        std::printf("testhost: done, %d failed\n", g_failures);
        return 1;
    }
    std::vector<std::string> names = ExportNames(module);
    std::printf("exports (%zu):", names.size());
    for (const std::string& name : names)
        std::printf(" %s", name.c_str());
    std::printf("\n");

    ExerciseZlib(module);

    Check(FreeLibrary(module) != FALSE, "FreeLibrary of the plug-in");
    std::printf("testhost: done, %d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
