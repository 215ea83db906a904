// Shared set-up of the image tests: fixture container files written byte by byte as the fixture
// decoder reads them, packed DIBs and metafiles to put in them, the fixture log's records, and a
// test base with a private registry and a plug-in manager of its own that has registered the
// fixture decoders and encoders beside the program.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DIBPtr.h"
#include "plugins/support/PlugInTestSupport.h"

class RAWImageInfo;

namespace imagetest {

using plugintest::HexField;
using plugintest::ReadFileBytes;
using plugintest::ReadU32;
using plugintest::ReadU64;
using plugintest::Utf8;
using plugintest::WriteFileBytes;

constexpr uint32_t kFimgCode = 0x474D4946;  // "FIMG"
constexpr uint32_t kLumoCode = 0x4F4D554C;  // "LUMO"
constexpr uint32_t kTiffCode = 0x46464954;  // "TIFF"
constexpr uint32_t kCr2Code = 0x00325243;   // "CR2"

constexpr uint32_t ChunkTag(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

void Put16(std::vector<uint8_t>& out, uint16_t value);
void Put32(std::vector<uint8_t>& out, uint32_t value);
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size);

// One page of a fixture container: its chunks in order.
struct FixturePage {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;

    FixturePage& Chunk(uint32_t tag, std::vector<uint8_t> bytes);
    FixturePage& Info(uint32_t flags, uint32_t width, uint32_t height, uint32_t bitsPerSample, uint32_t samples);
    FixturePage& Dib(std::vector<uint8_t> packed) { return Chunk(ChunkTag('D', 'I', 'B', ' '), std::move(packed)); }
    FixturePage& OutputFlags(uint32_t flags);
    // The decoder's RAW description ("RAWI"): the parts of the RAW information block (flags 4 to
    // 0x100) and the record they come from.
    FixturePage& RawInfo(uint32_t parts, const RAWImageInfo& info);
    FixturePage& Text(uint32_t tag, const std::string& bytes);
};

// The container file's bytes.
std::vector<uint8_t> Container(uint32_t formatCode, uint32_t imageFlags, uint32_t pageCount,
                               const std::vector<FixturePage>& pages);

// A packed DIB (header, colour table, bottom-up rows padded to 32 bits) whose sample at (x, y,
// channel) is Sample(x, y, channel): 8-bit grey (a grey ramp palette), 24 and 32 bits (bytes
// B, G, R, A; 32-bit headers take compression 1002) and 64 bits (16-bit R, G, B, A, compression
// 1001). y counts from the top of the picture.
uint16_t Sample(int x, int y, int channel, int bitCount);
std::vector<uint8_t> PackedDib(int32_t width, int32_t height, uint16_t bitCount);
// The same with the samples of a function.
std::vector<uint8_t> PackedDibOf(int32_t width, int32_t height, uint16_t bitCount,
                                 uint16_t (*sample)(int x, int y, int channel));

// The bits of an enhanced metafile with a frame of width x height logical units in which the
// left half (x below width / 2) is filled with the colour.
std::vector<uint8_t> MetafileBits(int32_t width, int32_t height, COLORREF color);
// The same with the given rectangle filled.
std::vector<uint8_t> MetafileBits(int32_t width, int32_t height, COLORREF color, const RECT& fill);

// The sample of a bitmap at (x, y from the top, channel in memory order).
uint32_t PixelSample(const CDIBPtr& dib, int x, int y, int channel);

uint64_t PointerValue(const void* pointer);
// The text of "<name>=<text>" up to the next blank.
std::string WordField(const std::string& line, const std::string& name);

class ImageTest : public plugintest::PlugInTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manager with every fixture decoder and encoder registered.
    PlugInManager& Manager() { return *m_manager; }
    // A path in the test's scratch folder.
    std::wstring PathIn(const std::wstring& name) const { return m_folder + L"\\" + name; }
    // Writes a container into the scratch folder and answers its path.
    std::wstring WriteFixture(const std::wstring& name, uint32_t formatCode, const std::vector<FixturePage>& pages,
                              uint32_t imageFlags = 0, int32_t pageCount = -1);
    // The lines of one export of one fixture.
    std::vector<std::string> CallsTo(const char* tag, const char* exportName) const;
    // The fixture's export names in call order.
    std::vector<std::string> ExportsOf(const char* tag) const;
    bool DebugLineSeen(const std::wstring& text) const;

    std::unique_ptr<Quarantine> m_quarantine;
    std::unique_ptr<PlugInManager> m_manager;
    std::wstring m_folder;
};

// An environment switch of the fixtures, set for the scope.
class FixtureSwitch {
public:
    FixtureSwitch(const char* name, const char* value);
    ~FixtureSwitch();
    FixtureSwitch(const FixtureSwitch&) = delete;
    FixtureSwitch& operator=(const FixtureSwitch&) = delete;

private:
    std::string m_name;
};

}  // namespace imagetest
