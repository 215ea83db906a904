// Records exchanged with the host's plug-in modules (*.KVX), little-endian with natural alignment,
// 8-byte pointers. Each record carries its kind prefix and ends in S; where a narrow form exists it
// ends in SA. The layouts are shared with the plug-ins and checked below byte for byte.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Kinds, status codes and format codes

enum PlugInKind : uint32_t {
    kPlugInKindArchive = 1,         // AM_PlugIn, "AMP"
    kPlugInKindCamera = 2,          // DC_PlugIn, "DCP"
    kPlugInKindDecoder = 4,         // ID_PlugIn, "IDP"
    kPlugInKindEncoder = 8,         // IE_PlugIn, "IEP"
    kPlugInKindContextCommand = 16, // CX_PlugIn, "CXP"
    kPlugInKindPane = 32,           // PX_PlugIn, "PXP"
    kPlugInKindFilter = 64,         // IF_PlugIn, "IFP"
};
constexpr uint32_t kPlugInKindAll = 0xFFFFFFFFu;

// Result of a decoder open for a file on the quarantine list.
constexpr int kPlugInQuarantined = -7;

// Four-character format code: up to four upper-case characters packed little-endian.
constexpr uint32_t MakeFourCC(char a, char b = 0, char c = 0, char d = 0)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t kFormatCodeTIFF = MakeFourCC('T', 'I', 'F', 'F');  // 0x46464954
constexpr uint32_t kFormatCodeJPG = MakeFourCC('J', 'P', 'G');        // 0x0047504A
constexpr uint32_t kFormatCodeCR2 = MakeFourCC('C', 'R', '2');        // 0x00325243
constexpr uint32_t kFormatCodeLUMO = MakeFourCC('L', 'U', 'M', 'O');  // 0x4F4D554C
// In the lookups the value 1 stands for no format.
constexpr uint32_t kFormatCodeNone = 1;

// The format code of a file extension without its dot (its first four characters, upper-cased).
uint32_t FormatCodeOfExtensionStart(const wchar_t* extension);

// ---------------------------------------------------------------------------------------------
// Records of every kind

// Host information record handed to PlugInManager::Init (80 bytes).
struct PlugInHostInfoS {
    HINSTANCE resourceModule;   // 0
    const wchar_t* company;     // 8
    const wchar_t* product;     // 16
    uint32_t hostFlags;         // 24
    uint8_t quiet;              // 28: 1 = no loading window, no error dialog
    uint8_t reserved29[3];
    uint32_t cacheReadOnly;     // 32: non-zero = registration writes no cache records
    uint8_t reserved36[44];
};

// The record every plug-in's Init export receives, UTF-16 form (168 bytes).
struct PlugInInitInfoS {
    uint32_t hostFlags;         // 0
    wchar_t company[40];        // 4
    wchar_t product[40];        // 84
    uint32_t options;           // 164: byte 0 HandleExceptions, byte 1 IgnoreFileExtension
};

// Narrow form for plug-ins that only export the narrow Init (84 bytes).
struct PlugInInitInfoSA {
    uint32_t hostFlags;         // 0
    char company[40];           // 4
    char product[40];           // 44
};

// Common head of the information records, UTF-16 form (104 bytes) and narrow form (64 bytes).
struct PlugInInfoHeadS {
    uint32_t kindWord;          // 0
    uint32_t version;           // 4
    wchar_t name[40];           // 8
    uint32_t iconIndex;         // 88
    int32_t count;              // 92
    void* entries;              // 96
};
struct PlugInInfoHeadSA {
    uint32_t kindWord;          // 0
    uint32_t version;           // 4
    char name[40];              // 8
    uint32_t iconIndex;         // 48
    int32_t count;              // 52
    void* entries;              // 56
};

// ---------------------------------------------------------------------------------------------
// Image encoders

struct IEP_FormatInfoS {        // 124 bytes
    uint32_t flags;             // 0
    uint32_t formatCode;        // 4
    wchar_t name[40];           // 8
    wchar_t shortName[8];       // 88
    wchar_t extension[8];       // 104
    uint32_t flags2;            // 120
};
struct IEP_FormatInfoSA {       // 68 bytes
    uint32_t flags;             // 0
    uint32_t formatCode;        // 4
    char name[40];              // 8
    char shortName[8];          // 48
    char extension[8];          // 56
    uint32_t flags2;            // 64
};

struct IEP_PlugInInfoS {        // 104 bytes
    uint32_t kindWord;
    uint32_t version;
    wchar_t name[40];
    uint32_t iconIndex;
    int32_t formatCount;
    IEP_FormatInfoS* formats;
};
struct IEP_PlugInInfoSA {       // 64 bytes
    uint32_t kindWord;
    uint32_t version;
    char name[40];
    uint32_t iconIndex;
    int32_t formatCount;
    IEP_FormatInfoSA* formats;
};

// Output file record of ImageEncode and ImageEncodeStart (16 bytes).
struct IEP_FileS {
    uint32_t word0;             // 0
    uint32_t formatCode;        // 4
    const wchar_t* path;        // 8
};
struct IEP_FileSA {
    uint32_t word0;
    uint32_t formatCode;
    const char* path;
};

// Page record of ImageEncode and ImageEncodePage (112 bytes).
struct IEP_PageS {
    uint64_t flags;                     // 0: 8 = a metadata list is attached
    const BITMAPINFOHEADER* header;     // 8
    const void* bits;                   // 16
    uint32_t pixelFormat;               // 24
    uint32_t field28;                   // 28
    uint64_t field32;                   // 32
    uint64_t field40;                   // 40
    uint32_t field48;                   // 48
    uint32_t field52;                   // 52
    uint64_t field56;                   // 56
    const wchar_t* text64;              // 64
    uint64_t field72;                   // 72
    const wchar_t* text80;              // 80
    void* metadataList;                 // 88
    uint32_t alpha;                     // 96
    uint32_t field100;                  // 100
    const char* pageXml;                // 104: UTF-8
};
struct IEP_PageSA {
    uint64_t flags;
    const BITMAPINFOHEADER* header;
    const void* bits;
    uint32_t pixelFormat;
    uint32_t field28;
    uint64_t field32;
    uint64_t field40;
    uint32_t field48;
    uint32_t field52;
    uint64_t field56;
    const char* text64;
    uint64_t field72;
    const char* text80;
    void* metadataList;
    uint32_t alpha;
    uint32_t field100;
    const char* pageXml;
};

// ---------------------------------------------------------------------------------------------
// Image decoders (and archives, whose format entries have the same layout)

struct IDP_FormatInfoS {        // 144 bytes
    uint32_t flags;             // 0
    uint32_t formatCode;        // 4
    wchar_t name[40];           // 8
    wchar_t shortName[8];       // 88
    wchar_t* extensions;        // 104: NUL-separated names ended by an empty name
    wchar_t shortName2[8];      // 112
    uint32_t word128;           // 128
    uint32_t word132;           // 132
    wchar_t* text;              // 136
};
struct IDP_FormatInfoSA {       // 88 bytes
    uint32_t flags;             // 0
    uint32_t formatCode;        // 4
    char name[40];              // 8
    char shortName[8];          // 48
    char* extensions;           // 56
    char shortName2[8];         // 64
    uint32_t word72;            // 72
    uint32_t word76;            // 76
    char* text;                 // 80
};

struct IDP_PlugInInfoS {        // 104 bytes
    uint32_t kindWord;
    uint32_t version;
    wchar_t name[40];
    uint32_t iconIndex;
    int32_t formatCount;
    IDP_FormatInfoS* formats;
};
struct IDP_PlugInInfoSA {       // 64 bytes
    uint32_t kindWord;
    uint32_t version;
    char name[40];
    uint32_t iconIndex;
    int32_t formatCount;
    IDP_FormatInfoSA* formats;
};

// The kept copy of a decoder's format entry (160 bytes): the UTF-16 entry with its own extension list
// and text, then the metadata kinds the decoder supports for the format.
struct ID_FormatEntry {
    IDP_FormatInfoS format;     // 0
    GUID* metadataKinds;        // 144
    uint32_t metadataKindCount; // 152
    uint32_t reserved156;
};

// Open request (48 bytes).
typedef uint32_t (*IDP_DataCallback)(void* context, uint32_t bytesWanted, uint32_t* bytesAvailable);
struct IDP_OpenRequestS {
    uint32_t flags;             // 0: bit 0 = the data is given in memory
    uint32_t reserved4;         // 4
    const wchar_t* fileName;    // 8
    const void* data;           // 16
    uint32_t dataSize;          // 24
    uint32_t available;         // 28: bytes of the data that may be read now
    IDP_DataCallback callback;  // 32
    void* callbackContext;      // 40
};
struct IDP_OpenRequestSA {
    uint32_t flags;
    uint32_t reserved4;
    const char* fileName;
    const void* data;
    uint32_t dataSize;
    uint32_t reserved28;
    IDP_DataCallback callback;
    void* callbackContext;
};

// Image information record (40 bytes).
struct IDP_ImageInfoS {
    uint32_t flags;             // 0
    uint32_t formatCode;        // 4
    uint32_t width;             // 8
    uint32_t height;            // 12
    uint32_t bitsPerSample;     // 16
    uint32_t samplesPerPixel;   // 20
    uint32_t pageCount;         // 24
    uint32_t reserved28;
    HGLOBAL block;              // 32: a block the decoder may leave while flag 0x40 is set
};
constexpr uint32_t kImageInfoHasBlock = 0x40;

// Page information record, UTF-16 form (112 bytes) and narrow form (80 bytes).
struct IDP_PageInfoS {
    uint32_t flags;             // 0
    uint32_t width;             // 4
    uint32_t height;            // 8
    uint32_t bitsPerSample;     // 12
    uint32_t samplesPerPixel;   // 16
    uint32_t word20;            // 20
    wchar_t text[32];           // 24
    uint64_t value;             // 88: 64-bit with flag 0x40, else 32-bit with flag 0x200
    uint32_t count;             // 96: with flag 0x800
    uint32_t reserved100;
    void* list;                 // 104
};
struct IDP_PageInfoSA {
    uint32_t flags;             // 0
    uint32_t width;             // 4
    uint32_t height;            // 8
    uint32_t bitsPerSample;     // 12
    uint32_t samplesPerPixel;   // 16
    uint32_t word20;            // 20
    char text[32];              // 24
    uint64_t value;             // 56
    uint32_t count;             // 64
    uint32_t reserved68;
    void* list;                 // 72
};
constexpr uint32_t kPageInfoHas64BitValue = 0x40;
constexpr uint32_t kPageInfoHas32BitValue = 0x200;
constexpr uint32_t kPageInfoHasList = 0x800;

// Decode request (40 bytes).
struct IDP_DecodeRequestS {
    uint64_t reserved0;         // 0
    HGLOBAL dib;                // 8
    HGLOBAL secondHandle;       // 16
    RECT display;               // 24
};

// What a page decode asks of a decoder (64 bytes); it travels where the older form passes the
// page number.
typedef int32_t (*IDP_ProgressCallback)(void* context, int32_t done, int32_t total);
struct IDP_PageDecodeInS {
    uint32_t flags;             // 0: 2 plain, 4 keep premultiplied alpha apart, 8 see tail word 2
    int32_t page;               // 4
    uint8_t reserved8[16];      // 8
    int32_t width;              // 24: the size the caller wants
    int32_t height;             // 28
    int32_t rawMode;            // 32
    uint32_t reserved36;        // 36
    IDP_ProgressCallback progress;  // 40
    void* progressContext;      // 48
    const wchar_t* developSettings;  // 56: null when there are none
};
constexpr uint32_t kPageDecodeInPlain = 2;
constexpr uint32_t kPageDecodeInUnpremultiply = 4;
constexpr uint32_t kPageDecodeInTailWord = 8;

// What a decoder answers to a page decode (48 bytes): the decode request with a pointer to the
// decoder's RAW information block behind it.
struct IDP_PageDecodeOutS {
    uint32_t flags;             // 0: output flags
    uint32_t reserved4;         // 4
    HGLOBAL dib;                // 8: packed DIB in global memory, the caller's from then on
    HENHMETAFILE metafile;      // 16: the caller's from then on
    RECT display;               // 24
    const void* rawInfo;        // 40: the decoder's RAW information block (output flag 1), or null
};
constexpr uint32_t kPageDecodeOutRawInfo = 1;
constexpr uint32_t kPageDecodeOutFlag2 = 2;
constexpr uint32_t kPageDecodeOutFlag4 = 4;
constexpr uint32_t kPageDecodeOutQuarterTurn = 8;
constexpr uint32_t kPageDecodeOutPremultiplied = 16;

// A decoder's RAW information block: a flag word saying which parts it gives, the RAW information
// text (flag 1), four 32-bit values (flag 2) and the decoder's description of the RAW data, laid
// out as the develop processor's RAWImageInfo (flags 4 to 0x100 name its parts). The block and
// what it points to stay the decoder's.
class RAWImageInfo;
struct IDP_RawInfoBlockS {
    uint32_t flags;             // 0
    uint32_t reserved4;         // 4
    const wchar_t* text;        // 8: flag 1
    float values[4];            // 16: flag 2
    const RAWImageInfo* info;   // 32: flags 4 to 0x100
};
constexpr uint32_t kRawInfoHasText = 1;
constexpr uint32_t kRawInfoHasValues = 2;
// The image information: scale factor and offset, colour planes, white level, mosaic pattern and
// table, sampling factors, reduction level, image width and height.
constexpr uint32_t kRawInfoHasImageInfo = 4;
// The camera information: the caller value and 16-byte block before the texts, and the camera
// make, camera model and third text.
constexpr uint32_t kRawInfoHasCamera = 8;
// The orientation: RAW rotation and flip (8 bytes).
constexpr uint32_t kRawInfoHasOrientation = 0x10;
// The four 32-bit caller values behind the orientation (16 bytes).
constexpr uint32_t kRawInfoHasCallerValues = 0x20;
// The render parameters, through their assignment.
constexpr uint32_t kRawInfoHasRenderParams = 0x40;
// With the image information only: the four channel gains.
constexpr uint32_t kRawInfoHasChannelGains = 0x80;
// With the image information only: the four 64-bit caller words and the caller value behind them.
constexpr uint32_t kRawInfoHasCallerWords = 0x100;

// ---------------------------------------------------------------------------------------------
// Archives: the information record and its entries are laid out as the decoders'.

typedef IDP_FormatInfoS AMP_FormatInfoS;
typedef IDP_FormatInfoSA AMP_FormatInfoSA;
typedef IDP_PlugInInfoS AMP_PlugInInfoS;
typedef IDP_PlugInInfoSA AMP_PlugInInfoSA;

// ---------------------------------------------------------------------------------------------
// Context commands

struct CXP_InitInfoSA {         // 88 bytes: the narrow init record and the option word
    uint32_t hostFlags;         // 0
    char company[40];           // 4
    char product[40];           // 44
    uint32_t options;           // 84
};

struct CXP_CommandInfoS {       // 472 bytes
    uint32_t word0;             // 0
    uint32_t word4;             // 4
    uint8_t block[64];          // 8
    wchar_t text1[40];          // 72
    wchar_t text2[40];          // 152
    wchar_t text3[80];          // 232
    uint32_t word392;           // 392
    wchar_t text4[36];          // 396
    uint32_t word468;           // 468
};
struct CXP_CommandInfoSA {      // 276 bytes
    uint32_t word0;             // 0
    uint32_t word4;             // 4
    uint8_t block[64];          // 8
    char text1[40];             // 72
    char text2[40];             // 112
    char text3[80];             // 152
    uint32_t word232;           // 232
    char text4[36];             // 236
    uint32_t word272;           // 272
};
struct CXP_PlugInInfoS {
    uint32_t kindWord;
    uint32_t version;
    wchar_t name[40];
    uint32_t iconIndex;
    int32_t commandCount;
    CXP_CommandInfoS* commands;
};
struct CXP_PlugInInfoSA {
    uint32_t kindWord;
    uint32_t version;
    char name[40];
    uint32_t iconIndex;
    int32_t commandCount;
    CXP_CommandInfoSA* commands;
};

// ---------------------------------------------------------------------------------------------
// Cameras and devices: only the narrow information record exists.

struct DCP_EntryInfoS {         // 52 bytes
    uint8_t data[48];
    uint32_t word48;
};
struct DCP_PlugInInfoS {        // 64 bytes
    uint32_t kindWord;          // 0
    uint32_t version;           // 4
    char name[40];              // 8
    uint32_t iconIndex;         // 48
    int32_t entryCount;         // 52
    DCP_EntryInfoS* entries;    // 56
};

// ---------------------------------------------------------------------------------------------
// Panes

struct PXP_PaneInfoS {          // 256 bytes
    uint32_t size;              // 0
    uint32_t word4;             // 4
    wchar_t name[40];           // 8
    wchar_t description[80];    // 88
    uint32_t word248;           // 248
    uint32_t word252;           // 252
};
struct PXP_PaneInfoSA {         // 136 bytes
    uint32_t size;              // 0
    uint32_t word4;             // 4
    char name[40];              // 8
    char description[80];       // 48
    uint32_t word128;           // 128
    uint32_t word132;           // 132
};
struct PXP_PlugInInfoS {        // 112 bytes
    uint32_t size;              // 0
    uint32_t version;           // 4
    uint32_t word8;             // 8
    wchar_t name[40];           // 12
    uint32_t iconIndex;         // 92
    int32_t paneCount;          // 96
    uint32_t reserved100;
    PXP_PaneInfoS** panes;      // 104
};
struct PXP_PlugInInfoSA {       // 72 bytes
    uint32_t size;              // 0
    uint32_t version;           // 4
    uint32_t word8;             // 8
    char name[40];              // 12
    uint32_t iconIndex;         // 52
    int32_t paneCount;          // 56
    uint32_t reserved60;
    PXP_PaneInfoSA** panes;     // 64
};

// ---------------------------------------------------------------------------------------------
// Image filters (UTF-16 only)

struct IF_ParamItem540S {       // 540 bytes
    wchar_t text[256];          // 0
    uint32_t word512;
    uint32_t word516;
    uint32_t word520;
    uint32_t word524;
    uint32_t word528;
    uint32_t word532;           // not carried into the kept copy
    uint32_t word536;
};
struct IF_ParamItem520S {       // 520 bytes
    wchar_t text[256];
    uint32_t word512;
    uint32_t word516;
};
struct IF_ParamItem1040S {      // 1040 bytes
    wchar_t text[256];          // 0
    uint32_t word512;
    uint32_t word516;
    uint32_t word520;
    wchar_t text2[256];         // 524
    uint32_t word1036;
};
struct IF_ParamItem536S {       // 536 bytes
    wchar_t text[256];          // 0
    uint32_t word512;
    uint32_t word516;
    uint32_t subCount;          // 520
    uint32_t reserved524;
    IF_ParamItem520S* subItems; // 528
};
struct IF_ParamDescS {          // 80 bytes
    uint32_t word0;
    uint32_t word4;
    uint32_t word8;
    uint32_t reserved12;
    int32_t count540;           // 16
    uint32_t reserved20;
    IF_ParamItem540S* items540; // 24
    int32_t count520;           // 32
    uint32_t reserved36;
    IF_ParamItem520S* items520; // 40
    int32_t count1040;          // 48
    uint32_t reserved52;
    IF_ParamItem1040S* items1040; // 56
    int32_t count536;           // 64
    uint32_t reserved68;
    IF_ParamItem536S* items536; // 72
};
struct IF_FilterInfoS {         // 192 bytes
    uint32_t word0;
    uint32_t word4;
    wchar_t name[40];           // 8
    wchar_t shortName[8];       // 88
    uint32_t word104;
    uint32_t word108;
    IF_ParamDescS params;       // 112
};
struct IF_PlugInInfoS {         // 120 bytes
    uint32_t word0;             // 0
    uint8_t block[16];          // 4
    uint32_t word20;            // 20
    wchar_t name[40];           // 24
    uint32_t iconIndex;         // 104
    int32_t filterCount;        // 108
    IF_FilterInfoS* filters;    // 112
};

// ---------------------------------------------------------------------------------------------
// Layout checks

static_assert(sizeof(PlugInHostInfoS) == 80 && offsetof(PlugInHostInfoS, quiet) == 28 &&
              offsetof(PlugInHostInfoS, cacheReadOnly) == 32);
static_assert(sizeof(PlugInInitInfoS) == 168 && offsetof(PlugInInitInfoS, product) == 84 &&
              offsetof(PlugInInitInfoS, options) == 164);
static_assert(sizeof(PlugInInitInfoSA) == 84 && offsetof(PlugInInitInfoSA, product) == 44);
static_assert(sizeof(PlugInInfoHeadS) == 104 && offsetof(PlugInInfoHeadS, iconIndex) == 88 &&
              offsetof(PlugInInfoHeadS, entries) == 96);
static_assert(sizeof(PlugInInfoHeadSA) == 64 && offsetof(PlugInInfoHeadSA, iconIndex) == 48 &&
              offsetof(PlugInInfoHeadSA, entries) == 56);
static_assert(sizeof(IEP_FormatInfoS) == 124 && offsetof(IEP_FormatInfoS, shortName) == 88 &&
              offsetof(IEP_FormatInfoS, extension) == 104 && offsetof(IEP_FormatInfoS, flags2) == 120);
static_assert(sizeof(IEP_FormatInfoSA) == 68 && offsetof(IEP_FormatInfoSA, shortName) == 48 &&
              offsetof(IEP_FormatInfoSA, extension) == 56 && offsetof(IEP_FormatInfoSA, flags2) == 64);
static_assert(sizeof(IEP_PlugInInfoS) == 104 && sizeof(IEP_PlugInInfoSA) == 64);
static_assert(sizeof(IEP_FileS) == 16 && sizeof(IEP_FileSA) == 16);
static_assert(sizeof(IEP_PageS) == 112 && offsetof(IEP_PageS, text64) == 64 && offsetof(IEP_PageS, text80) == 80 &&
              offsetof(IEP_PageS, metadataList) == 88 && offsetof(IEP_PageS, alpha) == 96 &&
              offsetof(IEP_PageS, pageXml) == 104);
static_assert(sizeof(IEP_PageSA) == 112);
static_assert(sizeof(IDP_FormatInfoS) == 144 && offsetof(IDP_FormatInfoS, extensions) == 104 &&
              offsetof(IDP_FormatInfoS, shortName2) == 112 && offsetof(IDP_FormatInfoS, word128) == 128 &&
              offsetof(IDP_FormatInfoS, text) == 136);
static_assert(sizeof(IDP_FormatInfoSA) == 88 && offsetof(IDP_FormatInfoSA, extensions) == 56 &&
              offsetof(IDP_FormatInfoSA, shortName2) == 64 && offsetof(IDP_FormatInfoSA, word72) == 72 &&
              offsetof(IDP_FormatInfoSA, text) == 80);
static_assert(sizeof(ID_FormatEntry) == 160 && offsetof(ID_FormatEntry, metadataKinds) == 144 &&
              offsetof(ID_FormatEntry, metadataKindCount) == 152);
static_assert(sizeof(IDP_OpenRequestS) == 48 && offsetof(IDP_OpenRequestS, available) == 28 &&
              offsetof(IDP_OpenRequestS, callback) == 32);
static_assert(sizeof(IDP_ImageInfoS) == 40 && offsetof(IDP_ImageInfoS, pageCount) == 24 &&
              offsetof(IDP_ImageInfoS, block) == 32);
static_assert(sizeof(IDP_PageInfoS) == 112 && offsetof(IDP_PageInfoS, value) == 88 &&
              offsetof(IDP_PageInfoS, count) == 96 && offsetof(IDP_PageInfoS, list) == 104);
static_assert(sizeof(IDP_PageInfoSA) == 80 && offsetof(IDP_PageInfoSA, value) == 56 &&
              offsetof(IDP_PageInfoSA, count) == 64 && offsetof(IDP_PageInfoSA, list) == 72);
static_assert(sizeof(IDP_DecodeRequestS) == 40 && offsetof(IDP_DecodeRequestS, display) == 24);
static_assert(sizeof(IDP_PageDecodeInS) == 64 && offsetof(IDP_PageDecodeInS, page) == 4 &&
              offsetof(IDP_PageDecodeInS, width) == 24 && offsetof(IDP_PageDecodeInS, height) == 28 &&
              offsetof(IDP_PageDecodeInS, rawMode) == 32 && offsetof(IDP_PageDecodeInS, progress) == 40 &&
              offsetof(IDP_PageDecodeInS, progressContext) == 48 &&
              offsetof(IDP_PageDecodeInS, developSettings) == 56);
static_assert(sizeof(IDP_PageDecodeOutS) == 48 && offsetof(IDP_PageDecodeOutS, dib) == 8 &&
              offsetof(IDP_PageDecodeOutS, metafile) == 16 && offsetof(IDP_PageDecodeOutS, display) == 24 &&
              offsetof(IDP_PageDecodeOutS, rawInfo) == 40);
static_assert(sizeof(IDP_RawInfoBlockS) == 40 && offsetof(IDP_RawInfoBlockS, text) == 8 &&
              offsetof(IDP_RawInfoBlockS, values) == 16 && offsetof(IDP_RawInfoBlockS, info) == 32);
static_assert(sizeof(CXP_InitInfoSA) == 88 && offsetof(CXP_InitInfoSA, options) == 84);
static_assert(sizeof(CXP_CommandInfoS) == 472 && offsetof(CXP_CommandInfoS, text3) == 232 &&
              offsetof(CXP_CommandInfoS, word392) == 392 && offsetof(CXP_CommandInfoS, text4) == 396 &&
              offsetof(CXP_CommandInfoS, word468) == 468);
static_assert(sizeof(CXP_CommandInfoSA) == 276 && offsetof(CXP_CommandInfoSA, text2) == 112 &&
              offsetof(CXP_CommandInfoSA, word232) == 232 && offsetof(CXP_CommandInfoSA, text4) == 236 &&
              offsetof(CXP_CommandInfoSA, word272) == 272);
static_assert(sizeof(DCP_EntryInfoS) == 52 && sizeof(DCP_PlugInInfoS) == 64 &&
              offsetof(DCP_PlugInInfoS, iconIndex) == 48 && offsetof(DCP_PlugInInfoS, entries) == 56);
static_assert(sizeof(PXP_PaneInfoS) == 256 && offsetof(PXP_PaneInfoS, description) == 88 &&
              offsetof(PXP_PaneInfoS, word248) == 248);
static_assert(sizeof(PXP_PaneInfoSA) == 136 && offsetof(PXP_PaneInfoSA, description) == 48 &&
              offsetof(PXP_PaneInfoSA, word128) == 128);
static_assert(sizeof(PXP_PlugInInfoS) == 112 && offsetof(PXP_PlugInInfoS, iconIndex) == 92 &&
              offsetof(PXP_PlugInInfoS, paneCount) == 96 && offsetof(PXP_PlugInInfoS, panes) == 104);
static_assert(sizeof(PXP_PlugInInfoSA) == 72 && offsetof(PXP_PlugInInfoSA, iconIndex) == 52 &&
              offsetof(PXP_PlugInInfoSA, paneCount) == 56 && offsetof(PXP_PlugInInfoSA, panes) == 64);
static_assert(sizeof(IF_ParamItem540S) == 540 && offsetof(IF_ParamItem540S, word536) == 536);
static_assert(sizeof(IF_ParamItem520S) == 520);
static_assert(sizeof(IF_ParamItem1040S) == 1040 && offsetof(IF_ParamItem1040S, text2) == 524 &&
              offsetof(IF_ParamItem1040S, word1036) == 1036);
static_assert(sizeof(IF_ParamItem536S) == 536 && offsetof(IF_ParamItem536S, subCount) == 520 &&
              offsetof(IF_ParamItem536S, subItems) == 528);
static_assert(sizeof(IF_ParamDescS) == 80 && offsetof(IF_ParamDescS, items540) == 24 &&
              offsetof(IF_ParamDescS, count520) == 32 && offsetof(IF_ParamDescS, items1040) == 56 &&
              offsetof(IF_ParamDescS, items536) == 72);
static_assert(sizeof(IF_FilterInfoS) == 192 && offsetof(IF_FilterInfoS, shortName) == 88 &&
              offsetof(IF_FilterInfoS, word104) == 104 && offsetof(IF_FilterInfoS, params) == 112);
static_assert(sizeof(IF_PlugInInfoS) == 120 && offsetof(IF_PlugInInfoS, name) == 24 &&
              offsetof(IF_PlugInInfoS, iconIndex) == 104 && offsetof(IF_PlugInInfoS, filters) == 112);
