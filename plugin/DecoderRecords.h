// The records that cross the image-decoder interface between the host and TRELMO.KVX. Their layout
// is the host's: little-endian, natural alignment, 8-byte pointers, NUL-terminated strings. The
// static_asserts below pin every offset the host relies on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Result codes of the exported functions.
enum : int32_t {
    kDecoderOk = 0,
    kDecoderFailed = -1,
    kDecoderNotSupported = -4,
    kDecoderCannotOpen = -6,
    kDecoderBadPage = -9,
    kDecoderBadArgument = -12,
};

// Argument of IDP_Init, written by the host. Only the two names are read.
struct DecoderInitRecord {
    uint32_t reserved;
    char companyName[40];  // at most 39 characters and a NUL
    char productName[1];   // NUL-terminated, as long as the host makes it
};
static_assert(offsetof(DecoderInitRecord, companyName) == 4);
static_assert(offsetof(DecoderInitRecord, productName) == 44);

// One supported format as the host reads it from the information record.
struct DecoderFormatEntry {
    uint32_t flags;          // 2 (movie format) | 8 (audio extension) or 4 (any other)
    uint32_t formatCode;     // the extension's characters packed little-endian
    char formatName[40];     // "MP4"
    char extension[8];       // "MP4"
    char* extensionList;     // 21-byte block: the extension, then an extra NUL
    char extension2[8];      // "MP4" again
    uint32_t fixedValue;     // always kFormatEntryFixedValue
    uint32_t mediaKind;      // 1 video, 2 audio, 0 neither
    void* reserved;          // always null
};
static_assert(sizeof(DecoderFormatEntry) == 88);
static_assert(offsetof(DecoderFormatEntry, formatName) == 8);
static_assert(offsetof(DecoderFormatEntry, extension) == 48);
static_assert(offsetof(DecoderFormatEntry, extensionList) == 56);
static_assert(offsetof(DecoderFormatEntry, extension2) == 64);
static_assert(offsetof(DecoderFormatEntry, fixedValue) == 72);
static_assert(offsetof(DecoderFormatEntry, mediaKind) == 76);
static_assert(offsetof(DecoderFormatEntry, reserved) == 80);

constexpr uint32_t kFormatEntryFixedValue = 0xFFC600;
constexpr size_t kExtensionListBytes = 21;

// The plug-in information record handed out by IDP_GetPlugInInfo; it lives in the application
// object for as long as the module is loaded.
struct DecoderInfoRecord {
    uint32_t reserved0;          // 0
    uint32_t interfaceVersion;   // kDecoderInterfaceVersion
    char name[40];               // string resource 1
    uint32_t reserved1;          // 0
    uint32_t formatCount;
    DecoderFormatEntry* formats; // null when formatCount is 0
};
static_assert(sizeof(DecoderInfoRecord) == 64);
static_assert(offsetof(DecoderInfoRecord, name) == 8);
static_assert(offsetof(DecoderInfoRecord, formatCount) == 52);
static_assert(offsetof(DecoderInfoRecord, formats) == 56);

constexpr uint32_t kDecoderInterfaceVersion = 200;

// The host's data callback for media given in memory: asked for `wanted` bytes, it stores how many
// are available; 0 means failure.
using DecoderDataCallback = uint32_t (*)(void* context, uint32_t wanted, uint32_t* available);

// Argument of IDP_OpenImage (char names) and IDP_OpenImageW (wchar_t names).
template <class Char>
struct DecoderOpenRequestT {
    uint32_t flags;               // bit 0: the file's data is given in memory
    uint32_t reserved0;
    const Char* fileName;         // full path; for data in memory it still carries the extension
    const void* data;             // data in memory only
    uint32_t dataSize;
    uint32_t reserved1;
    DecoderDataCallback callback;
    void* callbackContext;
};
using DecoderOpenRequestA = DecoderOpenRequestT<char>;
using DecoderOpenRequestW = DecoderOpenRequestT<wchar_t>;
static_assert(sizeof(DecoderOpenRequestW) == 48);
static_assert(offsetof(DecoderOpenRequestW, fileName) == 8);
static_assert(offsetof(DecoderOpenRequestW, data) == 16);
static_assert(offsetof(DecoderOpenRequestW, dataSize) == 24);
static_assert(offsetof(DecoderOpenRequestW, callback) == 32);
static_assert(offsetof(DecoderOpenRequestW, callbackContext) == 40);

constexpr uint32_t kOpenFlagDataInMemory = 1;

// Image information, provided by the caller. The plug-in writes the first 24 bytes.
struct DecoderImageInfo {
    uint32_t flags;            // 0
    uint32_t formatCode;
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerSample;    // 8
    uint32_t samplesPerPixel;  // 3
    uint8_t hostOwned[16];     // not written
};
static_assert(sizeof(DecoderImageInfo) == 40);

// The part of the host's page information record that the plug-in fills (its first 20 bytes).
struct DecoderPageInfo {
    uint32_t flags;            // 1
    uint32_t width;
    uint32_t height;
    uint32_t bitsPerSample;    // 8
    uint32_t samplesPerPixel;  // 3
};
static_assert(sizeof(DecoderPageInfo) == 20);

// Decode request of IDP_PageDecode: outputs only.
struct DecoderDecodeRequest {
    uint8_t hostOwned[8];
    HGLOBAL packedDib;     // packed 24-bit DIB in global memory, owned by the host afterwards
    HGLOBAL secondHandle;  // always 0
    RECT displayRect;      // {0, 0, shown width, shown height}; video only
};
static_assert(offsetof(DecoderDecodeRequest, packedDib) == 8);
static_assert(offsetof(DecoderDecodeRequest, secondHandle) == 16);
static_assert(offsetof(DecoderDecodeRequest, displayRect) == 24);
static_assert(sizeof(DecoderDecodeRequest) == 40);

// Argument of IDP_CreateView.
struct DecoderViewRequest {
    uint32_t flags;   // bit 0 must be set
    uint32_t reserved;
    HWND parent;
    HWND view;        // out: the created view, or 0
};
static_assert(offsetof(DecoderViewRequest, parent) == 8);
static_assert(offsetof(DecoderViewRequest, view) == 16);

// What IDP_PreTranslateMessage sends the view: wParam 0, lParam the host's MSG.
constexpr UINT kViewPreTranslateMessage = WM_APP + 1;
