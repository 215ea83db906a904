/*
 * Builds fixture containers, packed DIBs and metafiles in memory, reads samples back from decoded
 * bitmaps, and gives each image test its own plug-in manager and scratch folder. FixturePage
 * methods append tagged chunks, Container serialises the pages, and WriteFixture puts the result
 * on disk for a decoder to open. Sample is the shared pixel formula, so a test can compare what
 * PixelSample reads with what PackedDib wrote. SetUp and TearDown clear the fixture switches on
 * both sides of a test, and CallsTo, ExportsOf and WordField take the fixture log apart.
 */
#include "metadata/image/support/ImageTestSupport.h"

#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "metadata/image/fixtures/RawInfoChunk.h"

namespace imagetest {

namespace {

// Numbers the scratch folders within one process; SetUp joins it with the process id, so neither
// two tests nor two concurrent test processes share a folder.
std::atomic<int> g_folderCounter{0};

// SetUp and TearDown clear exactly these names. A switch missing from the list stays set for later
// tests unless a FixtureSwitch clears it.
const char* const kSwitches[] = {"TRELMO_IMG_FAIL", "TRELMO_IMG_PAGES", "TRELMO_IMG_INFOBLOCK",
                                 "TRELMO_IMG_AUTOROTATED", "TRELMO_IMG_SUPPORTED_ImgFixture",
                                 "TRELMO_IMG_NATIVE_ImgFixture", "TRELMO_IMG_SUPPORTED_IEDNG",
                                 "TRELMO_IMG_NATIVE_IEDNG", "TRELMO_IMG_QUIET"};

}  // namespace

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    PutBytes(out, &value, 2);
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    PutBytes(out, &value, 4);
}

// Appends raw bytes in memory order, so Put16 and Put32 write little-endian on Windows. A size of
// 0 adds nothing; data must not point into out, because the insertion may move its storage.
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Chunks are kept in call order and duplicates of a tag are allowed. Returning the page lets calls
// be chained.
FixturePage& FixturePage::Chunk(uint32_t tag, std::vector<uint8_t> bytes)
{
    chunks.emplace_back(tag, std::move(bytes));
    return *this;
}

FixturePage& FixturePage::Info(uint32_t flags, uint32_t width, uint32_t height, uint32_t bitsPerSample,
                               uint32_t samples)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : {flags, width, height, bitsPerSample, samples})
        Put32(bytes, value);
    return Chunk(ChunkTag('I', 'N', 'F', 'O'), bytes);
}

FixturePage& FixturePage::OutputFlags(uint32_t flags)
{
    std::vector<uint8_t> bytes;
    Put32(bytes, flags);
    return Chunk(ChunkTag('O', 'U', 'T', 'F'), bytes);
}

FixturePage& FixturePage::RawInfo(uint32_t parts, const RAWImageInfo& info)
{
    return Chunk(ChunkTag('R', 'A', 'W', 'I'), rawinfochunk::Write(parts, info));
}

FixturePage& FixturePage::Text(uint32_t tag, const std::string& bytes)
{
    return Chunk(tag, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The header takes 20 bytes, each chunk 8 bytes plus its payload, and each page ends with an empty
// END chunk. One page holding just an Info chunk gives 20 + 28 + 8 = 56 bytes. pageCount is
// written as given and may differ from pages.size().
std::vector<uint8_t> Container(uint32_t formatCode, uint32_t imageFlags, uint32_t pageCount,
                               const std::vector<FixturePage>& pages)
{
    std::vector<uint8_t> out = {'F', 'I', 'M', 'G'};
    Put32(out, 1);
    Put32(out, formatCode);
    Put32(out, imageFlags);
    Put32(out, pageCount);
    for (const FixturePage& page : pages) {
        for (const auto& chunk : page.chunks) {
            Put32(out, chunk.first);
            Put32(out, static_cast<uint32_t>(chunk.second.size()));
            PutBytes(out, chunk.second.data(), chunk.second.size());
        }
        Put32(out, ChunkTag('E', 'N', 'D', ' '));
        Put32(out, 0);
    }
    return out;
}

// Sample(5, 3, 1, 24) is 185 + 33 + 71 + 5 = 294, cut to the low byte 38. At 64 bits the same
// position gives (294 * 257 + 13) & 0xFFFF = 10035, which fills both bytes of the sample.
uint16_t Sample(int x, int y, int channel, int bitCount)
{
    const uint32_t v = static_cast<uint32_t>(x * 37 + y * 11 + channel * 71 + 5);
    if (bitCount == 64)
        return static_cast<uint16_t>((v * 257u + static_cast<uint32_t>(channel) * 13u) & 0xFFFF);
    // Alpha stays within 128 to 255, so no pixel of a 32-bit picture is fully transparent.
    if (bitCount == 32 && channel == 3)
        return static_cast<uint16_t>(128 + (x * 5 + y) % 128);
    return static_cast<uint16_t>(v & 0xFF);
}

namespace {

// Carries the bit depth to DefaultSample, because a plain function pointer cannot capture it.
// PackedDib sets it just before the rows are built, so its calls must not overlap on several
// threads.
int g_sampleBits = 0;

uint16_t DefaultSample(int x, int y, int channel)
{
    return Sample(x, y, channel, g_sampleBits);
}

}  // namespace

std::vector<uint8_t> PackedDibOf(int32_t width, int32_t height, uint16_t bitCount,
                                 uint16_t (*sample)(int x, int y, int channel))
{
    const uint32_t entries = bitCount == 8 ? 256 : 0;
    // Rows are rounded up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, so three words
    // or 12 bytes, the last 3 of them zero padding.
    const uint32_t stride = ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitCount;
    header.biCompression = bitCount == 64 ? 1001 : (bitCount == 32 ? 1002 : BI_RGB);
    header.biClrUsed = entries;
    header.biSizeImage = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    PutBytes(out, &header, sizeof(header));
    for (uint32_t i = 0; i < entries; ++i) {
        const RGBQUAD grey{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        PutBytes(out, &grey, 4);
    }
    const int channels = bitCount == 8 ? 1 : bitCount / (bitCount == 64 ? 16 : 8);
    for (int32_t row = 0; row < height; ++row) {
        // The first row stored is the lowest of the picture, while sample() counts y from the top;
        // with height 4, row 0 asks for y = 3.
        const int y = height - 1 - row;  // bottom-up
        std::vector<uint8_t> line(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const uint16_t value = sample(x, y, c);
                if (bitCount == 64)
                    std::memcpy(&line[static_cast<size_t>(x) * 8 + static_cast<size_t>(c) * 2], &value, 2);
                else
                    line[static_cast<size_t>(x) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                        static_cast<uint8_t>(value);
            }
        }
        PutBytes(out, line.data(), line.size());
    }
    return out;
}

std::vector<uint8_t> PackedDib(int32_t width, int32_t height, uint16_t bitCount)
{
    g_sampleBits = bitCount;
    return PackedDibOf(width, height, bitCount, &DefaultSample);
}

std::vector<uint8_t> MetafileBits(int32_t width, int32_t height, COLORREF color)
{
    return MetafileBits(width, height, color, RECT{0, 0, width / 2, height});
}

// The fill is recorded in pixel units of the screen DC, while the frame needs hundredths of a
// millimetre. On a screen 500 mm and 1000 pixels wide, a width of 100 becomes 100 * 50000 / 1000 =
// 5000, or 50 mm.
std::vector<uint8_t> MetafileBits(int32_t width, int32_t height, COLORREF color, const RECT& fill)
{
    HDC reference = GetDC(nullptr);
    // The frame is in 0.01 mm; the picture is played into whatever rectangle the player names.
    const int mmX = GetDeviceCaps(reference, HORZSIZE) * 100;
    const int mmY = GetDeviceCaps(reference, VERTSIZE) * 100;
    const int pixelsX = GetDeviceCaps(reference, HORZRES);
    const int pixelsY = GetDeviceCaps(reference, VERTRES);
    RECT frame{0, 0, MulDiv(width, mmX, pixelsX), MulDiv(height, mmY, pixelsY)};
    HDC dc = CreateEnhMetaFileW(reference, nullptr, &frame, nullptr);
    ReleaseDC(nullptr, reference);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &fill, brush);
    DeleteObject(brush);
    HENHMETAFILE metafile = CloseEnhMetaFile(dc);
    // The first call with no buffer asks for the size, the second copies the bits. The handle can
    // go afterwards because the vector holds its own copy.
    const UINT size = GetEnhMetaFileBits(metafile, 0, nullptr);
    std::vector<uint8_t> bits(size);
    GetEnhMetaFileBits(metafile, size, bits.data());
    DeleteEnhMetaFile(metafile);
    return bits;
}

uint32_t PixelSample(const CDIBPtr& dib, int x, int y, int channel)
{
    auto access = dib->Lock(dib);
    // A failed lock answers a value above 0xFFFF, which no 8-bit or 16-bit sample can equal.
    if (!access)
        return 0xFFFFFFFF;
    auto rows = access->GetFunctor_GetRowPointer();
    // Row 0 is the bottom one, so y is turned round here. x, y and channel are not range-checked.
    const uint8_t* row = rows(dib->GetHeight() - 1 - y);
    const uint16_t bits = dib->GetBitCount();
    if (bits == 64 || bits == 16) {
        uint16_t value;
        std::memcpy(&value, row + static_cast<size_t>(x) * (bits / 8) + static_cast<size_t>(channel) * 2, 2);
        return value;
    }
    return row[static_cast<size_t>(x) * (bits / 8) + static_cast<size_t>(channel)];
}

uint64_t PointerValue(const void* pointer)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

std::string WordField(const std::string& line, const std::string& name)
{
    // The leading blank stops "id" from matching inside "grid=4"; it also means that a field at
    // the very start of the line is not found.
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    // For the last field find() gives npos, and substr then stops at the end of the line. An
    // absent field and an empty one both give an empty string.
    return line.substr(start, line.find(' ', start) - start);
}

void ImageTest::SetUp()
{
    PlugInTest::SetUp();
    for (const char* name : kSwitches)
        plugintest::SetFixtureEnv(name, nullptr);
    InitDIBFactory();
    m_quarantine = std::make_unique<Quarantine>();
    m_manager = std::make_unique<PlugInManager>(m_quarantine.get());
    StartManager(*m_manager);
    m_manager->Scan(kPlugInKindDecoder | kPlugInKindEncoder);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_folder = std::wstring(temp) + L"trelmo-image-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(g_folderCounter++);
    // Process ids are reused, so a folder left by an earlier run may bear this name.
    plugintest::DeleteFolderTree(m_folder);
    CreateDirectoryW(m_folder.c_str(), nullptr);
    // Comes last, so that records written during start-up and the scan do not count as calls of
    // the test.
    ClearLog();
}

void ImageTest::TearDown()
{
    // The manager was built on a raw pointer to the quarantine, so it has to go first.
    m_manager.reset();
    m_quarantine.reset();
    plugintest::DeleteFolderTree(m_folder);
    for (const char* name : kSwitches)
        plugintest::SetFixtureEnv(name, nullptr);
    PlugInTest::TearDown();
}

std::wstring ImageTest::WriteFixture(const std::wstring& name, uint32_t formatCode,
                                     const std::vector<FixturePage>& pages, uint32_t imageFlags, int32_t pageCount)
{
    const std::wstring path = PathIn(name);
    // A negative pageCount means the real number of pages; 0 or more is written as it stands, so a
    // test can declare 3 pages and supply one.
    const uint32_t count = pageCount >= 0 ? static_cast<uint32_t>(pageCount) : static_cast<uint32_t>(pages.size());
    EXPECT_TRUE(WriteFileBytes(path, Container(formatCode, imageFlags, count, pages)));
    return path;
}

std::vector<std::string> ImageTest::CallsTo(const char* tag, const char* exportName) const
{
    std::vector<std::string> lines;
    // The blank keeps an export from matching a longer one that begins with its name.
    const std::string prefix = std::string(exportName) + " ";
    for (const std::string& line : LogOf(tag)) {
        if (line == exportName || line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ImageTest::ExportsOf(const char* tag) const
{
    std::vector<std::string> names;
    for (const std::string& line : LogOf(tag))
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

bool ImageTest::DebugLineSeen(const std::wstring& text) const
{
    const std::vector<std::wstring> lines = DebugLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Keeps its own copy of the name for the destructor, which clears the switch and does not bring
// back an earlier value. Do not nest two switches of one name.
FixtureSwitch::FixtureSwitch(const char* name, const char* value) : m_name(name)
{
    plugintest::SetFixtureEnv(name, value);
}

FixtureSwitch::~FixtureSwitch()
{
    plugintest::SetFixtureEnv(m_name.c_str(), nullptr);
}

}  // namespace imagetest
