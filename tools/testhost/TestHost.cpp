// testhost: a console program that drives TRELMO.KVX the way the Kelvane host does: it loads the
// module from a path with LoadLibraryW, resolves its exports by name and calls them with records
// laid out byte by byte as the host lays them out.
//
//   testhost.exe <TRELMO.KVX>                       load, list the exports, exercise zlib, unload
//   testhost.exe <TRELMO.KVX> [options] <media>...  the decoder's whole call order for each file
//
// Options for media files:
//   --out DIR         where the page bitmaps are written (default: the current folder)
//   --memory          open the files as data in memory through the host's data callback
//   --both            open each file by path and then in memory
//   --all-pages       decode every page, not only page 0
//   --formats N       the information record must list N formats
//   --repeat N        benchmark: time N thumbnails of each file (open, information, page 0, close)
//   --compare         with --repeat: alternate each thumbnail with a bare Source Reader doing the
//                     same open, seek and frame in this process, and print both medians and the ratio
// Checks of the file named just before them:
//   --expect LIST     comma-separated, for instance size=320x240,pages=5,rect=320x240,format=MP4
//   --reference FILE:FIRST:LAST:W:H   ffmpeg's decode of frames FIRST..LAST (32-bit B,G,R,A rows);
//                     page 0 must match one of them closely
//   --open-fails      the file must fail to open (with -6)
//
//   testhost.exe <TRELMO.KVX> [--out DIR] --view VIDEO SOUND
//                     the view: the host protocol driven over a video and a sound clip (ViewHost.cpp)
//
// It prints what it finds and ends with "testhost: done, N failed".
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include "HostSide.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ViewHost.h"

namespace {

// Every kind of failure in the run ends up here: failed checks, bad command-line values and the
// count DriveView returns. wmain prints the total and turns it into the exit code, so code that
// finds a problem has to add to it or the run still exits with 0.
int g_failures = 0;

// A failed check is counted and the run goes on. Check returns nothing, so a caller that cannot
// continue without the condition must test it again and return, as ExerciseZlib and DriveDecoder
// do.
void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++g_failures;
}

// Values are compared as unsigned 64-bit. Callers cast signed 32-bit results to uint32_t first;
// otherwise -6 would be sign-extended to 64 bits. A failure line therefore shows -6 as 4294967290.
void CheckEqual(uint64_t actual, uint64_t expected, const char* what)
{
    if (actual == expected) {
        std::printf("ok: %s = %llu\n", what, static_cast<unsigned long long>(actual));
        return;
    }
    std::printf("FAILED: %s = %llu, expected %llu\n", what, static_cast<unsigned long long>(actual),
                static_cast<unsigned long long>(expected));
    ++g_failures;
}

std::string Narrow(const std::wstring& text)
{
    // The length -1 makes Windows count the terminating zero as well: "a.mp4" gives 6, and the
    // string is made 5 long. The second call writes all 6 bytes, the last one onto the string's
    // own terminator. Empty text gives 1, so that call is skipped.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0, '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The names in a loaded module's export directory, in the directory's order.
std::vector<std::string> ExportNames(HMODULE module)
{
    std::vector<std::string> names;
    // The handle of a loaded module is the address its image is mapped at, so the relative
    // addresses in its headers can simply be added to it. The headers are read in their 64-bit
    // layout, which ties this function to a 64-bit build.
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A module without an export directory gives an empty list. Going on would read the start of
    // the image as if it were the directory.
    if (dir.VirtualAddress == 0)
        return names;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // The loop runs over the name table, so a function exported by ordinal alone does not appear
    // in the list.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

// Gives null when the module has no export of that name, so each result has to be tested before it
// is called. Nothing checks that Function matches the real signature: a wrong type here compiles
// and goes wrong at the call.
template <class Function>
Function Resolve(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void ExerciseZlib(HMODULE module)
{
    using VersionFn = const char* (*)();
    using CompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using UncompressFn = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);
    using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);
    auto version = Resolve<VersionFn>(module, "zlibVersion");
    auto compress = Resolve<CompressFn>(module, "compress");
    auto uncompress = Resolve<UncompressFn>(module, "uncompress");
    auto crc32 = Resolve<Crc32Fn>(module, "crc32");
    // All four pointers are checked as one, so a single missing export fails this line and skips
    // the rest of the exercise.
    Check(version && compress && uncompress && crc32, "zlib exports resolve by name");
    if (!(version && compress && uncompress && crc32))
        return;
    std::printf("zlibVersion: %s\n", version());
    // sizeof(text) counts the terminating zero, so the zero is packed too and has to come back for
    // the sizes and bytes to match.
    const char text[] = "Kelvane asks the plug-in to pack and unpack this line, twice: this line, this line.";
    unsigned char packed[256];
    // The size goes in as the room in the buffer and comes out as the bytes used. The changed
    // packedSize is then the input length for uncompress, and unpackedSize works the same way.
    unsigned long packedSize = sizeof(packed);
    int rc = compress(packed, &packedSize, reinterpret_cast<const unsigned char*>(text), sizeof(text));
    unsigned char unpacked[256];
    unsigned long unpackedSize = sizeof(unpacked);
    int rc2 = uncompress(unpacked, &unpackedSize, packed, packedSize);
    Check(rc == 0 && rc2 == 0 && unpackedSize == sizeof(text) && std::memcmp(unpacked, text, sizeof(text)) == 0,
          "zlib compress/uncompress round trip through the module");
    // 0xCBF43926 is the well-known CRC-32 result for the nine digits "123456789". The length 9
    // leaves out the string's terminating zero, which would change the result.
    Check(crc32(0, reinterpret_cast<const unsigned char*>("123456789"), 9) == 0xCBF43926UL, "crc32 check value");
}

// ---------------------------------------------------------------------------------------------
// The decoder interface, as the host sees it: plain functions and byte records.

using InitFn = int32_t (*)(const void* init);
using FreeFn = int32_t (*)();
using GetPlugInInfoFn = int32_t (*)(const uint8_t** info);
using OpenImageWFn = int32_t (*)(const void* request, void** handle);
using GetImageInfoFn = int32_t (*)(void* handle, void* info);
using GetPageInfoFn = int32_t (*)(void* handle, int32_t page, void* info);
using PageDecodeFn = int32_t (*)(void* handle, int32_t page, void* request);
using CloseImageFn = int32_t (*)(void* handle);
using DataCallback = uint32_t (*)(void* context, uint32_t wanted, uint32_t* available);

// The pointers lead into the loaded module, so they are good only until wmain calls FreeLibrary.
// DriveDecoder refuses to go on unless the first eight are found.
struct Decoder {
    InitFn init = nullptr;
    FreeFn free = nullptr;
    GetPlugInInfoFn getPlugInInfo = nullptr;
    OpenImageWFn openImageW = nullptr;
    GetImageInfoFn getImageInfo = nullptr;
    GetPageInfoFn getPageInfo = nullptr;
    PageDecodeFn pageDecode = nullptr;
    CloseImageFn closeImage = nullptr;
    // Kept untyped and allowed to be null: DriveDecoder does not require it, and DriveFile reports
    // its absence as a failed check for each file it opens. DriveFile casts it to the real
    // signature just before the call.
    void* getMetadataList = nullptr;
};

// Copying the bytes lets the offset be unaligned, as with offset 14 of the DIB header in
// DriveFile. There is no bounds check: the caller must know that offset + 4 lies within the
// record.
uint32_t U32(const uint8_t* bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

int32_t I32(const uint8_t* bytes, size_t offset) { return static_cast<int32_t>(U32(bytes, offset)); }

uint64_t U64(const uint8_t* bytes, size_t offset)
{
    uint64_t value;
    std::memcpy(&value, bytes + offset, 8);
    return value;
}

void PutU32(uint8_t* bytes, size_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }
// Copies the pointer's own value, not what it points to, so the target must outlive the use of the
// record. The fixed 8 bytes need a build with 64-bit pointers.
void PutPointer(uint8_t* bytes, size_t offset, const void* pointer) { std::memcpy(bytes + offset, &pointer, 8); }

// Checks that a record's bytes beyond what the plug-in writes still hold the host's fill.
bool Untouched(const uint8_t* bytes, size_t from, size_t to, uint8_t fill)
{
    // The range is half open: 24 to 40 tests bytes 24 to 39. A byte that was written with the same
    // value as the fill cannot be told from one left alone.
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != fill)
            return false;
    return true;
}

// What the command line says about one file. The has flags separate "not given" from an expected
// value of zero; for format and reference an empty string means not given.
struct Expectations {
    bool any = false;
    uint32_t width = 0, height = 0;
    bool hasSize = false;
    uint32_t pages = 0;
    bool hasPages = false;
    LONG rectWidth = 0, rectHeight = 0;
    bool hasRect = false;
    std::string format;
    std::wstring reference;
    int referenceFirst = 0, referenceLast = 0;
    uint32_t referenceWidth = 0, referenceHeight = 0;
    bool openFails = false;
};

bool ParseExpectations(const std::wstring& list, Expectations* expect)
{
    std::string text = Narrow(list);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        // For the last item, end is the text size, so start passes it and the loop ends. In
        // "size=320x240,pages=5" the comma is at 12, start becomes 13, the next end is 20 and
        // start becomes 21. An empty list, or a comma at the end, is accepted.
        start = end + 1;
        size_t equals = item.find('=');
        if (equals == std::string::npos)
            return false;
        std::string key = item.substr(0, equals);
        std::string value = item.substr(equals + 1);
        expect->any = true;
        if (key == "size") {
            expect->hasSize = std::sscanf(value.c_str(), "%ux%u", &expect->width, &expect->height) == 2;
        } else if (key == "pages") {
            expect->hasPages = std::sscanf(value.c_str(), "%u", &expect->pages) == 1;
        } else if (key == "rect") {
            expect->hasRect = std::sscanf(value.c_str(), "%ldx%ld", &expect->rectWidth, &expect->rectHeight) == 2;
        } else if (key == "format") {
            expect->format = value;
        } else {
            // An unknown key stops the parse. The items before it have already been stored in
            // expect and stay in force, while the caller counts one failure.
            return false;
        }
    }
    return true;
}

// What the host gives the plug-in for media in memory.
struct MemoryMedia {
    // The open request points straight into this buffer, so it must not be resized or destroyed
    // while the handle is open. DriveFile keeps it as a local that lives until after the close.
    std::vector<uint8_t> bytes;
    // DriveFile expects exactly 1 after an open from memory.
    uint32_t calls = 0;
};

// The context is the MemoryMedia whose address DriveFile puts at offset 40 of the request. The
// callback copies nothing, as the request already holds the address of the bytes; it only says how
// many are there. With 1000 bytes held, a wish for 4096 is answered with 1000.
uint32_t ProvideData(void* context, uint32_t wanted, uint32_t* available)
{
    auto* media = static_cast<MemoryMedia*>(context);
    ++media->calls;
    *available = wanted <= media->bytes.size() ? wanted : static_cast<uint32_t>(media->bytes.size());
    return 1;
}

// Gives an empty vector for a file that cannot be opened, one that is empty and one that is not
// read in full, so callers cannot tell these cases apart.
std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // The length passed to ReadFile is cut to 32 bits, but the count read is compared with the
    // full size. A file of 4 GB or more thus ends as an empty result and not as a silently
    // shortened one.
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

// Works on the text alone, so the file need not exist, which lets it serve for output names too.
// When the result does not fit, GetFullPathNameW returns the size it needs, which is not below
// MAX_PATH, and the path is passed back unchanged.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return length != 0 && length < MAX_PATH ? std::wstring(full) : path;
}

std::wstring BaseName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Writes a packed DIB as a .bmp file: the 14-byte file header, then the block as it is.
bool WriteBitmapFile(const std::wstring& path, const uint8_t* packed, size_t size)
{
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(sizeof(file) + size);
    // The pixels start after the file header and the DIB's own header, whose size is its first
    // field: 14 + 40 = 54 for the blocks tested here. No room is counted for a colour table, which
    // a 24-bit DIB does not need.
    file.bfOffBits = static_cast<DWORD>(sizeof(file) + U32(packed, 0));
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // Each write must report its full length, and the chain stops at the first that does not. The
    // file is closed either way, and a partly written one stays on disk.
    bool ok = WriteFile(out, &file, sizeof(file), &written, nullptr) && written == sizeof(file) &&
              WriteFile(out, packed, static_cast<DWORD>(size), &written, nullptr) && written == size;
    CloseHandle(out);
    return ok;
}

// Mean absolute difference per channel of a bottom-up 24-bit DIB and a top-down 32-bit picture.
double Difference(const uint8_t* rows24, uint32_t width, uint32_t height, const uint8_t* picture32)
{
    // DIB rows are padded to a multiple of 4 bytes. A width of 5 needs 15 bytes: 15 + 3 = 18, and
    // clearing the low two bits gives 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    uint64_t sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
        // The DIB stores its bottom row first, so picture row 0 is matched with the last row in
        // memory. Without the flip, the two pictures would be compared upside down.
        const uint8_t* row = rows24 + stride * (height - 1 - y);
        const uint8_t* reference = picture32 + static_cast<size_t>(y) * width * 4;
        // Both sides hold blue, green and red in that order, so c names the same channel in each.
        // The fourth byte of the 32-bit pixel is passed over.
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                sum += static_cast<uint64_t>(std::abs(row[x * 3 + c] - reference[x * 4 + c]));
    }
    // The caller must rule out a zero width or height, which would divide by zero here.
    // CompareWithReference does so by refusing a frameBytes of 0.
    return static_cast<double>(sum) / (static_cast<double>(width) * height * 3);
}

void CompareWithReference(const Expectations& expect, const uint8_t* packed, size_t packedSize)
{
    std::vector<uint8_t> frames = ReadWholeFile(expect.reference);
    const size_t frameBytes = static_cast<size_t>(expect.referenceWidth) * expect.referenceHeight * 4;
    const int32_t width = I32(packed, 4);
    const int32_t height = I32(packed, 8);
    // The order of the tests matters: once width and height equal the reference's, they can be
    // used to work out how many bytes the DIB must hold. After this, Difference can read both
    // buffers without running past their ends.
    if (frameBytes == 0 || frames.size() < frameBytes || width != static_cast<int32_t>(expect.referenceWidth) ||
        height != static_cast<int32_t>(expect.referenceHeight) ||
        packedSize < 40 + ((static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3)) * height) {
        Check(false, "page 0 can be compared with ffmpeg's decode (sizes differ or reference missing)");
        return;
    }
    double best = 1e9;
    int bestFrame = -1;
    // Only whole frames are compared; bytes left over at the end of the file are ignored. For
    // 320x240 a frame is 307200 bytes, so a file of 700000 bytes holds two.
    for (size_t i = 0; (i + 1) * frameBytes <= frames.size(); ++i) {
        double difference = Difference(packed + 40, expect.referenceWidth, expect.referenceHeight,
                                       frames.data() + i * frameBytes);
        if (difference < best) {
            best = difference;
            // The position in the file is turned back into the clip's frame number: with a first
            // frame of 40, the third frame in the file is reported as 42.
            bestFrame = expect.referenceFirst + static_cast<int>(i);
        }
    }
    std::printf("page 0 against ffmpeg's decode: closest frame %d, mean difference %.3f per channel\n", bestFrame,
                best);
    // The limit is a mean of 1.5 steps on the 0 to 255 scale, so small differences in decoding or
    // colour conversion pass. The mean can hide a strong difference confined to a small area.
    Check(best < 1.5, "page 0 is ffmpeg's picture of that moment");
}

// The whole call order for one file: open, image information, page information until -9, page
// decode, close.
void DriveFile(const Decoder& decoder, const uint8_t* info, const std::wstring& path, bool inMemory, bool allPages,
               const std::wstring& outFolder, const Expectations& expect)
{
    // The request holds bare pointers to this string and to media below, so both are locals of the
    // whole function and stay in place until the image is closed.
    const std::wstring full = FullPath(path);
    std::printf("\n== %s (%s)\n", Narrow(full).c_str(), inMemory ? "data in memory" : "by path");

    // Open request, 48 bytes.
    uint8_t request[48];
    std::memset(request, 0, sizeof(request));
    MemoryMedia media;
    // The path is given in both modes. In memory mode, word 0 is set to 1 and the data pointer,
    // size, callback and context are added to it.
    PutPointer(request, 8, full.c_str());
    if (inMemory) {
        media.bytes = ReadWholeFile(full);
        PutU32(request, 0, 1);
        PutPointer(request, 16, media.bytes.data());
        PutU32(request, 24, static_cast<uint32_t>(media.bytes.size()));
        DataCallback callback = &ProvideData;
        std::memcpy(request + 32, &callback, 8);
        PutPointer(request, 40, &media);
    }
    // The handle starts as a value that is not null, so the null check after a failed open shows
    // that the plug-in cleared it and did not merely leave it alone.
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1234));
    int32_t opened = decoder.openImageW(request, &handle);
    if (expect.openFails) {
        CheckEqual(static_cast<uint32_t>(opened), static_cast<uint32_t>(-6), "IDP_OpenImageW result (-6 expected)");
        Check(handle == nullptr, "no handle after a failed open");
        return;
    }
    CheckEqual(static_cast<uint32_t>(opened), 0, "IDP_OpenImageW result");
    if (opened != 0 || handle == nullptr) {
        Check(handle == nullptr, "no handle after a failed open");
        return;
    }
    if (inMemory)
        CheckEqual(media.calls, 1, "data callback calls");

    // Image information, 40 bytes; the host's bytes from 24 on stay as they are.
    uint8_t image[40];
    // The fill makes untouched bytes recognisable afterwards. With a zeroed record, a plug-in that
    // wrote zeros past its own fields would go unnoticed.
    std::memset(image, 0xEE, sizeof(image));
    CheckEqual(static_cast<uint32_t>(decoder.getImageInfo(handle, image)), 0, "IDP_GetImageInfo result");
    const uint32_t format = U32(image, 4);
    // The fifth byte stays zero, which ends the four-character code for printf and for the
    // comparison with the expected format. A shorter code such as "MP4" ends at its own zero byte.
    char formatText[5] = {};
    std::memcpy(formatText, &format, 4);
    const uint32_t width = U32(image, 8);
    const uint32_t height = U32(image, 12);
    std::printf("image: format %s (0x%X), %u x %u, %u bits per sample, %u samples per pixel\n", formatText, format,
                width, height, U32(image, 16), U32(image, 20));
    CheckEqual(U32(image, 0), 0, "image flags");
    CheckEqual(U32(image, 16), 8, "bits per sample");
    CheckEqual(U32(image, 20), 3, "samples per pixel");
    Check(Untouched(image, 24, 40, 0xEE), "image bytes 24 to 39 left to the host");
    if (expect.hasSize) {
        CheckEqual(width, expect.width, "image width");
        CheckEqual(height, expect.height, "image height");
    }
    if (!expect.format.empty())
        Check(std::string(formatText) == expect.format, ("format code is " + expect.format).c_str());
    // Audio or video, as the information record says of this format.
    bool audio = false;
    // Entries are 88 bytes apart, with the format code at offset 4 and the media kind at 76, where
    // 2 stands for audio. If no entry carries this image's code, the file is treated as video.
    const uint32_t formats = U32(info, 52);
    const auto* entries = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(U64(info, 56)));
    for (uint32_t i = 0; i < formats && entries != nullptr; ++i)
        if (U32(entries + 88 * i, 4) == format)
            audio = U32(entries + 88 * i, 76) == 2;
    std::printf("media: %s\n", audio ? "audio" : "video");

    // Pages from 0 up until -9, as the host asks for them.
    uint32_t pages = 0;
    // The end is known only from the -9, so the upper limit keeps a plug-in that does not return
    // it from holding the test forever. Any other result than 0 or -9 is counted as a failure and
    // ends the loop as well.
    for (int32_t page = 0; page < 100000; ++page) {
        uint8_t pageInfo[112];
        std::memset(pageInfo, 0xEE, sizeof(pageInfo));
        int32_t result = decoder.getPageInfo(handle, page, pageInfo);
        if (result == -9)
            break;
        if (result != 0) {
            CheckEqual(static_cast<uint32_t>(result), 0, "IDP_GetPageInfo result");
            break;
        }
        ++pages;
        // A page in order prints nothing, so a long video does not flood the output. Each page
        // repeats the image's own size, and the plug-in may write no further than the first 20
        // bytes.
        if (U32(pageInfo, 0) != 1 || U32(pageInfo, 4) != width || U32(pageInfo, 8) != height ||
            U32(pageInfo, 12) != 8 || U32(pageInfo, 16) != 3 || !Untouched(pageInfo, 20, sizeof(pageInfo), 0xEE)) {
            std::printf("page %d: flags %u, %u x %u, %u, %u\n", page, U32(pageInfo, 0), U32(pageInfo, 4),
                        U32(pageInfo, 8), U32(pageInfo, 12), U32(pageInfo, 16));
            Check(false, "page information: flags 1, the image size, 8, 3 and nothing beyond 20 bytes");
        }
    }
    std::printf("pages: %u\n", pages);
    if (expect.hasPages)
        CheckEqual(pages, expect.pages, "page count");

    // Page decode.
    const uint32_t decodePages = allPages ? pages : (pages > 0 ? 1 : 0);
    std::vector<uint64_t> pageHashes;
    for (uint32_t page = 0; page < decodePages; ++page) {
        uint8_t decode[40];
        // The record is filled and not zeroed, so the zero checks on the handles at 8 and 16 pass
        // only if the plug-in wrote those fields itself, also when the decode fails.
        std::memset(decode, 0xEE, sizeof(decode));
        int32_t result = decoder.pageDecode(handle, static_cast<int32_t>(page), decode);
        std::printf("page %u: IDP_PageDecode result %d\n", page, result);
        CheckEqual(static_cast<uint32_t>(result), 0, "IDP_PageDecode result");
        CheckEqual(U64(decode, 16), 0, "second handle");
        HGLOBAL block = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(U64(decode, 8)));
        if (result != 0) {
            CheckEqual(U64(decode, 8), 0, "no bitmap after a failed decode");
            continue;
        }
        if (block == nullptr) {
            Check(false, "a packed DIB");
            continue;
        }
        const size_t size = GlobalSize(block);
        const uint8_t* packed = static_cast<const uint8_t*>(GlobalLock(block));
        const uint32_t dibWidth = U32(packed, 4);
        const uint32_t dibHeight = U32(packed, 8);
        // Same padding as in Difference: a width of 322 takes 966 bytes, rounded up to 968.
        const size_t stride = (static_cast<size_t>(dibWidth) * 3 + 3) & ~static_cast<size_t>(3);
        std::printf("page %u: packed DIB %u x %u, %u bits, %zu bytes\n", page, dibWidth, dibHeight,
                    U32(packed, 14) & 0xFFFF, size);
        CheckEqual(U32(packed, 0), 40, "DIB header size");
        CheckEqual(dibWidth, width, "DIB width is the image width");
        // The sign of a DIB height gives the row order. A top-down block would carry a negative
        // height, which reads here as a huge unsigned number and fails the check.
        CheckEqual(dibHeight, height, "DIB height is the image height (bottom-up)");
        // Planes and bit count are two 16-bit fields that share the word at offset 12. A correct
        // header reads 0x00180001: 1 in the low half and 0x18 = 24 in the high half.
        CheckEqual(U32(packed, 12) & 0xFFFF, 1, "DIB planes");
        CheckEqual(U32(packed, 12) >> 16, 24, "DIB bits per pixel");
        CheckEqual(U32(packed, 16), 0, "DIB compression BI_RGB");
        // GlobalSize may report more than was asked for when the block was allocated, so the size
        // is checked as a minimum.
        Check(size >= 40 + stride * dibHeight, "the block holds every row");
        // For audio the plug-in must leave the rectangle's 16 bytes alone. For video they hold
        // left, top, right and bottom; as left and top must be 0, right and bottom are compared
        // directly with the expected width and height.
        if (audio) {
            Check(Untouched(decode, 24, 40, 0xEE), "no display rectangle for audio");
        } else {
            const int32_t left = I32(decode, 24), top = I32(decode, 28), right = I32(decode, 32),
                          bottom = I32(decode, 36);
            std::printf("page %u: display rectangle {%d, %d, %d, %d}\n", page, left, top, right, bottom);
            CheckEqual(static_cast<uint32_t>(left), 0, "rectangle left");
            CheckEqual(static_cast<uint32_t>(top), 0, "rectangle top");
            if (expect.hasRect) {
                CheckEqual(static_cast<uint32_t>(right), static_cast<uint32_t>(expect.rectWidth), "rectangle width");
                CheckEqual(static_cast<uint32_t>(bottom), static_cast<uint32_t>(expect.rectHeight),
                           "rectangle height");
            }
        }
        if (page == 0 && !expect.reference.empty())
            CompareWithReference(expect, packed, size);
        // FNV-1a of the pixels: pages of a video show different moments.
        uint64_t hash = 1469598103934665603ULL;
        // Starts after the 40-byte header, which is the same for each page and says nothing about
        // the picture.
        for (size_t i = 40; i < size; ++i)
            hash = (hash ^ packed[i]) * 1099511628211ULL;
        pageHashes.push_back(hash);
        std::wstring name = BaseName(full);
        // The suffix keeps the two runs of --both from overwriting each other: clip.mp4 gives
        // clip.mp4-page0.bmp and clip.mp4-memory-page0.bmp.
        name += inMemory ? L"-memory" : L"";
        name += L"-page" + std::to_wstring(page) + L".bmp";
        std::wstring bmp = FullPath(outFolder.empty() ? name : outFolder + L"\\" + name);
        if (WriteBitmapFile(bmp, packed, size))
            std::printf("thumbnail: %s\n", Narrow(bmp).c_str());
        else
            Check(false, "writing the page as a .bmp file");
        // packed points into the locked block, so the comparison, the hash and the file all have
        // to be done before this line.
        GlobalUnlock(block);
        GlobalFree(block);  // the host owns the block
    }

    // Audio is left out of this test. Each page is compared with every later one, so 5 pages take
    // 10 comparisons; pages that failed to decode left no hash and take no part.
    if (!audio && pageHashes.size() > 1) {
        bool distinct = true;
        for (size_t i = 0; i < pageHashes.size(); ++i)
            for (size_t j = i + 1; j < pageHashes.size(); ++j)
                distinct = distinct && pageHashes[i] != pageHashes[j];
        Check(distinct, "every page shows a different frame");
    }
    if (decoder.getMetadataList == nullptr) {
        Check(false, "the plug-in exports IDP_GetMetadataList");
    } else {
        // The host hands its own list; the plug-in adds its media item to it.
        using GetMetadataListFn = int32_t (*)(void*, uint32_t, int32_t, const GUID*, void*);
        auto getMetadataList = reinterpret_cast<GetMetadataListFn>(decoder.getMetadataList);
        // The list is made and released on this side; the plug-in only adds to it. This has to
        // happen before closeImage, because the request needs the open handle.
        void* list = HostSide_NewList();
        CheckEqual(static_cast<uint32_t>(getMetadataList(handle, 0, 0, nullptr, list)), 0,
                   "IDP_GetMetadataList result");
        // Static, so 16 KB do not go on the stack. Each call for a file reuses the same buffer,
        // which is fine as the files are driven one after another.
        static char text[16384];
        HostReport report{};
        HostSide_DescribeMediaItem(list, text, sizeof(text), &report);
        CheckEqual(static_cast<uint32_t>(report.failures), 0, "the media list reads cleanly by byte offset");
        if (report.failures != 0)
            std::printf("%s\n", report.text);
        std::printf("metadata: %s\n", text);
        HostSide_ReleaseList(list);
    }
    CheckEqual(static_cast<uint32_t>(decoder.closeImage(handle)), 0, "IDP_CloseImage result");
}

// The counter's starting point has no meaning of its own, so only the difference of two calls is
// of use.
double NowSeconds()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes its own copy, so sorting leaves the caller's order alone. With an even count it returns
// the upper of the two middle values: 1, 2, 3, 4 gives 3. No values give 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bare Source Reader: open, the first native type of the first video stream that is YUV,
// only that stream selected. With `position`, also the seek to the plug-in's page position (a
// fifth of the duration, 12 s for media longer than 60 s; stored there) and the first frame the
// reader then delivers, made contiguous and read through once. True when it got that far.
bool BareThumbnail(const std::wstring& path, LONGLONG* position)
{
    using Microsoft::WRL::ComPtr;
    constexpr DWORD video = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    ComPtr<IMFSourceReader> reader;
    if (FAILED(MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader)))
        return false;
    bool selected = false;
    // The index walks the native types until one is accepted or GetNativeMediaType fails past the
    // last. A YUV type that the reader refuses does not end the search; the next one is tried.
    for (DWORD i = 0; !selected; ++i) {
        ComPtr<IMFMediaType> native;
        if (FAILED(reader->GetNativeMediaType(video, i, &native)))
            break;
        GUID subtype{};
        native->GetGUID(MF_MT_SUBTYPE, &subtype);
        const bool yuv = subtype == MFVideoFormat_NV12 || subtype == MFVideoFormat_I420 ||
                         subtype == MFVideoFormat_IYUV || subtype == MFVideoFormat_YV12 ||
                         subtype == MFVideoFormat_YUY2 || subtype == MFVideoFormat_UYVY;
        selected = yuv && SUCCEEDED(reader->SetCurrentMediaType(video, nullptr, native.Get()));
    }
    if (!selected)
        return false;
    // Everything is switched off first and the video stream then switched on again. In the other
    // order the video would end up switched off too.
    reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    reader->SetStreamSelection(video, TRUE);
    if (position == nullptr)
        return true;
    PROPVARIANT value;
    PropVariantInit(&value);
    // Without a duration there is no position to work out, so such a source counts as not read.
    if (FAILED(reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                &value)) ||
        value.vt != VT_UI8)
        return false;
    // Times are in units of 100 ns, so 600000000 is 60 s. A clip of 30 s gives 6 s, and one of
    // exactly 60 s gives 12 s, where the fixed position for longer media takes over without a
    // jump.
    const LONGLONG duration = static_cast<LONGLONG>(value.uhVal.QuadPart);
    *position = duration > 600000000 ? 120000000 : duration / 5;
    PROPVARIANT where;
    PropVariantInit(&where);
    where.vt = VT_I8;
    where.hVal.QuadPart = *position;
    // GUID_NULL says that the position is in 100 ns units. The value is a plain integer, so there
    // is nothing in the PROPVARIANT to release afterwards.
    if (FAILED(reader->SetCurrentPosition(GUID_NULL, where)))
        return false;
    for (;;) {
        DWORD stream = 0, flags = 0;
        LONGLONG time = 0;
        ComPtr<IMFSample> sample;
        if (FAILED(reader->ReadSample(video, 0, &stream, &flags, &time, &sample)) ||
            (flags & MF_SOURCE_READERF_ENDOFSTREAM))
            return false;
        // ReadSample can succeed without a sample, for instance when it only reports an event in
        // the stream, so the loop asks again. End of stream or an error ends it.
        if (!sample)
            continue;
        ComPtr<IMFMediaBuffer> buffer;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&data, nullptr, &length)))
            return false;
        // volatile keeps the compiler from dropping a sum nobody uses, and the reads with it. One
        // byte in 64 is enough to touch the whole buffer in steps of a usual cache line.
        volatile uint8_t sum = 0;
        for (DWORD i = 0; i < length; i += 64)
            sum = static_cast<uint8_t>(sum + data[i]);
        buffer->Unlock();
        return length != 0;
    }
}

// One thumbnail as the host makes it: open by path, image information, page 0 (its block freed),
// close. False when the open fails (nothing more is called) or no page came.
bool PluginThumbnail(const Decoder& decoder, const uint8_t* request, bool* opened)
{
    void* handle = nullptr;
    uint8_t image[40] = {};
    uint8_t decode[40] = {};
    *opened = decoder.openImageW(request, &handle) == 0;
    // No image was opened, so there is nothing to close. The separate flag lets the callers stop
    // at a failed open but carry on after a failed page.
    if (!*opened)
        return false;
    bool made = false;
    if (decoder.getImageInfo(handle, image) == 0 && decoder.pageDecode(handle, 0, decode) == 0) {
        made = true;
        // The block belongs to the caller, so without this each round of a benchmark would leave a
        // whole bitmap behind.
        GlobalFree(reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(U64(decode, 8))));
    }
    // Reached after a failed information or page call too, so each successful open is matched by
    // one close.
    decoder.closeImage(handle);
    return made;
}

// Thumbnails through the whole interface, each timed: open by path, image information, page 0,
// close, as often as asked; the median time and the rate.
void Benchmark(const Decoder& decoder, const std::wstring& path, long repeat)
{
    const std::wstring full = FullPath(path);
    uint8_t request[48] = {};
    // One request serves all rounds. It points into full, which therefore has to live as long as
    // the loop.
    PutPointer(request, 8, full.c_str());
    std::vector<double> times;
    const double start = NowSeconds();
    long made = 0;
    for (long i = 0; i < repeat; ++i) {
        const double begin = NowSeconds();
        bool opened = false;
        if (PluginThumbnail(decoder, request, &opened))
            ++made;
        // A failed open ends the run without recording a time, so quick failures do not pull the
        // median down. A round that opens but yields no page is timed, though not counted as made.
        if (!opened)
            break;
        times.push_back(NowSeconds() - begin);
    }
    // The total covers the whole loop, and the rate is thumbnails made divided by it: 50 in 2 s
    // print as 25.00 per second. The median comes from the single rounds and is less moved by a
    // slow first one.
    const double seconds = NowSeconds() - start;
    std::printf("benchmark: %s: %ld of %ld thumbnails in %.3f s, %.2f thumbnails per second, median %.1f ms\n",
                Narrow(full).c_str(), made, repeat, seconds, seconds > 0 ? made / seconds : 0.0, Median(times) * 1000);
    Check(made == repeat, "every benchmark thumbnail was made");
}

// Thumbnails through the whole interface (open by path, image information, page 0, close) against a
// bare Source Reader in the same process doing what a thumbnail needs of Media Foundation: open,
// the stream's native YUV type, a seek to the page's position and the first frame there, its bytes
// read once. The two alternate round by round so that machine noise falls on both; each prints the
// median time of one thumbnail. The bare open alone (reader and type, no frame) is timed too: the
// plug-in's open makes a reader of its own for the image information.
void CompareWithBareReader(const Decoder& decoder, const std::wstring& path, long repeat)
{
    const std::wstring full = FullPath(path);
    uint8_t request[48] = {};
    PutPointer(request, 8, full.c_str());
    // The bare reader runs in this program, which needs its own Media Foundation startup.
    // MFShutdown below is called only if this succeeded, so that the two stay paired.
    const HRESULT started = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    std::vector<double> plugin, bare, bareOpen;
    long made = 0, bareMade = 0;
    LONGLONG position = -1;
    for (long i = 0; i < repeat; ++i) {
        double begin = NowSeconds();
        bool opened = false;
        if (PluginThumbnail(decoder, request, &opened))
            ++made;
        // A failed open ends the loop before the bare reader's turn. Both final counts then fall
        // short of repeat and both checks fail.
        if (!opened)
            break;
        plugin.push_back(NowSeconds() - begin);

        begin = NowSeconds();
        // Stores the position it reached, which is the same in each round for the same file and is
        // printed below as seconds.
        if (BareThumbnail(full, &position))
            ++bareMade;
        bare.push_back(NowSeconds() - begin);
        begin = NowSeconds();
        // Without a position the function returns once the type and stream are selected, so this
        // times the open alone.
        BareThumbnail(full, nullptr);
        bareOpen.push_back(NowSeconds() - begin);
    }
    if (SUCCEEDED(started))
        MFShutdown();
    const double ours = Median(plugin), reader = Median(bare), open = Median(bareOpen);
    std::printf("benchmark: %s: %ld of %ld thumbnails, median %.1f ms each through the IDP_ interface\n",
                Narrow(full).c_str(), made, repeat, ours * 1000);
    std::printf("benchmark: bare Source Reader, same process, frame at %.3f s: open + seek + frame %.1f ms, "
                "open alone %.1f ms (%ld of %ld frames)\n",
                position / 1e7, reader * 1000, open * 1000, bareMade, repeat);
    // The first ratio allows the plug-in one extra open, the second does not. With 33 ms for the
    // plug-in, 25 ms for the bare frame and 5 ms for the open they are 33 / 30 = 1.100 and 33 / 25
    // = 1.320.
    std::printf("benchmark: ratio IDP_ / (bare open + seek + frame + bare open) = %.3f; IDP_ / (bare open + seek + "
                "frame) = %.3f\n",
                ours / (reader + open), ours / reader);
    // The same figures for the benchmark report: the goal holds the interface to the bare reader's
    // open, seek and frame plus one bare open (the plug-in's open makes a reader of its own).
    std::printf("time thumbnail ours %.2f\n", ours * 1000);
    std::printf("time thumbnail bare-reader %.2f\n", reader * 1000);
    std::printf("time thumbnail bare-reader+open %.2f\n", (reader + open) * 1000);
    // The goal is only printed for whoever reads the report. Nothing here compares the ratio with
    // it, so a slow result does not count as a failure.
    std::printf("goal thumbnail bare-reader+open 1.1\n");
    std::printf("headline thumbnail\n");
    Check(made == repeat, "every benchmark thumbnail was made");
    Check(bareMade == repeat, "every bare reader frame was read");
}

void CheckInformationRecord(const uint8_t* info, long expectedFormats)
{
    Check(info != nullptr, "IDP_GetPlugInInfo hands out the record");
    if (info == nullptr)
        return;
    CheckEqual(U32(info, 0), 0, "information record word 0");
    CheckEqual(U32(info, 4), 200, "interface version");
    Check(std::strncmp(reinterpret_cast<const char*>(info + 8), "Trelmo Plug-in", 40) == 0, "plug-in name");
    CheckEqual(U32(info, 48), 0, "information record word 48");
    const uint32_t count = U32(info, 52);
    const auto* entries = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(U64(info, 56)));
    // Minus one means that --formats was not given; the count is then printed but not checked.
    if (expectedFormats >= 0)
        CheckEqual(count, static_cast<uint32_t>(expectedFormats), "format entries");
    std::printf("formats (%u):", count);
    // A record that announces entries but has no pointer to them starts out as failed, and the
    // loop below does not run.
    bool fields = entries != nullptr || count == 0;
    for (uint32_t i = 0; i < count && entries != nullptr; ++i) {
        const uint8_t* entry = entries + 88 * i;
        const char* name = reinterpret_cast<const char*>(entry + 8);
        const char* list = reinterpret_cast<const char*>(static_cast<uintptr_t>(U64(entry, 56)));
        const uint32_t flags = U32(entry, 0);
        const uint32_t kind = U32(entry, 76);
        std::printf(" %s", name);
        // Flags 10 must go with media kind 2, and 6 with kind 1. The extension list must repeat
        // the name and end with a second zero: for "MP4", strlen gives 3, so byte 4 has to be
        // zero. The null test comes before the list is read. After the first bad entry the rest
        // are still printed, and one check covers them all.
        fields = fields && (flags == 6 || flags == 10) && (kind == 1 || kind == 2) && ((flags == 10) == (kind == 2)) &&
                 std::strncmp(reinterpret_cast<const char*>(entry + 48), name, 8) == 0 &&
                 std::strncmp(reinterpret_cast<const char*>(entry + 64), name, 8) == 0 && list != nullptr &&
                 std::strcmp(list, name) == 0 && list[std::strlen(list) + 1] == '\0' && U32(entry, 72) == 0xFFC600 &&
                 U64(entry, 80) == 0;
    }
    std::printf("\n");
    Check(fields, "every format entry: flags, names, extension list, 0xFFC600, media kind");
}

// wmain does not use the returned value: what counts is what was added to g_failures. Init comes
// before any other call to the plug-in and Free after the last file.
int DriveDecoder(HMODULE module, int argc, wchar_t** argv)
{
    Decoder decoder;
    decoder.init = Resolve<InitFn>(module, "IDP_Init");
    decoder.free = Resolve<FreeFn>(module, "IDP_Free");
    decoder.getPlugInInfo = Resolve<GetPlugInInfoFn>(module, "IDP_GetPlugInInfo");
    decoder.openImageW = Resolve<OpenImageWFn>(module, "IDP_OpenImageW");
    decoder.getImageInfo = Resolve<GetImageInfoFn>(module, "IDP_GetImageInfo");
    decoder.getPageInfo = Resolve<GetPageInfoFn>(module, "IDP_GetPageInfo");
    decoder.pageDecode = Resolve<PageDecodeFn>(module, "IDP_PageDecode");
    decoder.closeImage = Resolve<CloseImageFn>(module, "IDP_CloseImage");
    decoder.getMetadataList = reinterpret_cast<void*>(GetProcAddress(module, "IDP_GetMetadataList"));
    const bool bound = decoder.init && decoder.free && decoder.getPlugInInfo && decoder.openImageW &&
                       decoder.getImageInfo && decoder.getPageInfo && decoder.pageDecode && decoder.closeImage;
    Check(bound, "the decoder exports resolve by name");
    if (!bound)
        return 1;

    // Init record: 4 bytes the plug-in does not read, the company name in 40 bytes, the product name.
    uint8_t init[128];
    // Zeroing first leaves both texts terminated and the unused rest of their fields empty. The
    // company name takes bytes 4 to 43, so the product name starts at 44.
    std::memset(init, 0, sizeof(init));
    PutU32(init, 0, 0x4B454C56);
    std::strcpy(reinterpret_cast<char*>(init + 4), "Vantrel");
    std::strcpy(reinterpret_cast<char*>(init + 44), "Kelvane TestHost");
    CheckEqual(static_cast<uint32_t>(decoder.init(init)), 0, "IDP_Init result");
    const uint8_t* info = nullptr;
    CheckEqual(static_cast<uint32_t>(decoder.getPlugInInfo(&info)), 0, "IDP_GetPlugInInfo result");

    std::wstring outFolder;
    bool memory = false, both = false, allPages = false;
    long expectedFormats = -1;
    long repeat = 0;
    bool compare = false;
    // Files are only collected while the arguments are read and are driven after the loop. Options
    // such as --memory or --out thus apply to all files wherever they stand, while a check belongs
    // to the file before it.
    std::vector<std::pair<std::wstring, Expectations>> files;
    for (int i = 2; i < argc; ++i) {
        std::wstring arg = argv[i];
        // Moves the loop's own index forward, so the value is not read again as a file name. A
        // missing value is counted as a failure and comes back empty.
        auto next = [&](const char* what) -> std::wstring {
            if (i + 1 >= argc) {
                std::printf("testhost: %s needs a value\n", what);
                ++g_failures;
                return std::wstring();
            }
            return argv[++i];
        };
        const bool check = arg == L"--expect" || arg == L"--reference" || arg == L"--open-fails";
        if (check && files.empty()) {
            std::printf("testhost: checks follow the file they belong to\n");
            ++g_failures;
            continue;
        }
        // Taken afresh for each argument, because adding a file can move the vector's elements and
        // leave an older pointer dangling. It is null for options that are not checks, and their
        // branches do not use it.
        Expectations* expect = check ? &files.back().second : nullptr;
        if (arg == L"--out") {
            outFolder = next("--out");
            // The result is ignored because the folder may well exist already. Only the last level
            // of the path is created.
            CreateDirectoryW(outFolder.c_str(), nullptr);
        } else if (arg == L"--memory") {
            memory = true;
        } else if (arg == L"--both") {
            both = true;
        } else if (arg == L"--all-pages") {
            allPages = true;
        } else if (arg == L"--compare") {
            compare = true;
        } else if (arg == L"--repeat") {
            // Text that is not a number gives 0, which means no benchmark: the files then go
            // through the normal checks.
            repeat = std::wcstol(next("--repeat").c_str(), nullptr, 10);
        } else if (arg == L"--formats") {
            expectedFormats = std::wcstol(next("--formats").c_str(), nullptr, 10);
        } else if (arg == L"--open-fails") {
            expect->openFails = true;
        } else if (arg == L"--expect") {
            if (!ParseExpectations(next("--expect"), expect)) {
                std::printf("testhost: cannot read the --expect list\n");
                ++g_failures;
            }
        } else if (arg == L"--reference") {
            std::wstring value = next("--reference");
            // In C:\ref.bgra:0:4:320:240 the search skips the colon at index 1 and finds the one
            // at 11, where the four numbers begin. All four must be read for the reference to be
            // set.
            size_t colon = value.find(L':', 2);  // past a drive letter
            if (colon == std::wstring::npos ||
                std::swscanf(value.c_str() + colon, L":%d:%d:%u:%u", &expect->referenceFirst, &expect->referenceLast,
                             &expect->referenceWidth, &expect->referenceHeight) != 4) {
                std::printf("testhost: cannot read the --reference value\n");
                ++g_failures;
            } else {
                expect->reference = FullPath(value.substr(0, colon));
            }
        } else {
            // Any other argument counts as a media file, a misspelt option included.
            files.emplace_back(arg, Expectations());
        }
    }
    // Waits until the arguments are read, as --formats may stand anywhere among them.
    CheckInformationRecord(info, expectedFormats);
    if (info == nullptr)
        return 1;

    for (const auto& [path, expect] : files) {
        // The benchmarks come first and leave out the per-file checks, so --expect and the like
        // have no effect with --repeat. Without --repeat, --compare does nothing, and --both takes
        // the place of --memory.
        if (repeat > 0 && compare) {
            CompareWithBareReader(decoder, path, repeat);
        } else if (repeat > 0) {
            Benchmark(decoder, path, repeat);
        } else if (!both) {
            DriveFile(decoder, info, path, memory, allPages, outFolder, expect);
        } else {
            DriveFile(decoder, info, path, false, allPages, outFolder, expect);
            DriveFile(decoder, info, path, true, allPages, outFolder, expect);
        }
    }
    CheckEqual(static_cast<uint32_t>(decoder.free()), 0, "IDP_Free result");
    return 0;
}

}  // namespace

// The exit code is 0 when nothing failed, 1 when something did or the module would not load, and 2
// when no module path was given.
int wmain(int argc, wchar_t** argv)
{
    // Output is unbuffered, so the lines printed before a crash inside the plug-in are not lost
    // and show how far the run got.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        std::printf("usage: testhost <TRELMO.KVX> [options] [media files]\n");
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

    std::wstring viewOut, video, sound;
    bool view = false;
    // Looks only for what the view needs and passes over everything else. --view counts only with
    // two arguments after it, and with several --out options the last one wins.
    for (int i = 2; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--out") == 0 && i + 1 < argc)
            viewOut = argv[i + 1];
        if (std::wcscmp(argv[i], L"--view") == 0 && i + 2 < argc) {
            view = true;
            video = argv[i + 1];
            sound = argv[i + 2];
        }
    }
    // The zlib exercise runs only when the module path stands alone. With --view the media options
    // are not parsed at all; otherwise DriveDecoder reads the arguments again from the start.
    if (argc == 2)
        ExerciseZlib(module);
    else if (view)
        g_failures += DriveView(module, viewOut, video, sound);
    else
        DriveDecoder(module, argc, argv);

    // By now the functions that held pointers into the module have returned, so nothing here calls
    // into it after it is unloaded.
    Check(FreeLibrary(module) != FALSE, "FreeLibrary of the plug-in");
    std::printf("testhost: done, %d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
