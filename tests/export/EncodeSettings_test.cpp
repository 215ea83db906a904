// The encoders' parameter blocks in the registry: the value name, the round trip, the checks that
// make a stored block give way to the encoder's defaults, and no stored address.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "export/SaveImageHelper.h"
#include "export/support/ExportTestSupport.h"
#include "plugins/PlugInRecords.h"

using namespace exporttest;

namespace {

const uint32_t kJpeg = kFormatCodeJPG;
const uint32_t kRawParameters = MakeFourCC('R', 'W', 'P');
const wchar_t kName[] = L"SaveEncodeSettings";

class EncodeSettingsTest : public ExportTest {
protected:
    std::vector<uint8_t> Stored(uint32_t code) const
    {
        std::vector<uint8_t> data;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_settingsKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return data;
        const std::wstring name = CSaveImageHelper::EncodeSettingsValueName(kName, code);
        DWORD size = 0;
        DWORD type = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
            EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        }
        RegCloseKey(key);
        return data;
    }
    void Store(uint32_t code, const std::vector<uint8_t>& data) const
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_settingsKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const std::wstring name = CSaveImageHelper::EncodeSettingsValueName(kName, code);
        RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }
    EncodeSettingsBlock Read(uint32_t code) const
    {
        return CSaveImageHelper::ReadEncodeSettings(m_settingsKey.c_str(), kName, code);
    }
    static std::vector<uint8_t> Bytes(const EncodeSettingsBlock& block)
    {
        return std::vector<uint8_t>(block.Data(), block.Data() + block.Size());
    }
    // A block of the given size whose first word is firstWord and whose other bytes count up.
    static std::vector<uint8_t> Block(uint32_t size, uint32_t firstWord)
    {
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(0x40 + i);
        std::memcpy(data.data(), &firstWord, 4);
        return data;
    }
    static EncodeSettingsBlock ToBlock(const std::vector<uint8_t>& data)
    {
        EncodeSettingsBlock block(static_cast<uint32_t>(data.size()));
        std::memcpy(block.Data(), data.data(), data.size());
        return block;
    }
    // The fixture's defaults: the size, then its mark at offset 8.
    static void ExpectDefaults(const EncodeSettingsBlock& block, uint32_t code, uint32_t size)
    {
        ASSERT_EQ(block.Size(), size);
        EXPECT_EQ(block.Word(0), size);
        uint32_t mark = 0;
        std::memcpy(&mark, block.Data() + 8, 4);
        EXPECT_EQ(mark, 0xDEF0u + (code & 0xFF));
    }
};

TEST_F(EncodeSettingsTest, ValueNameIsTheNameAndTheCodeInLowerCaseHex)
{
    EXPECT_EQ(CSaveImageHelper::EncodeSettingsValueName(kName, kJpeg), L"SaveEncodeSettings-0047504a");
    EXPECT_EQ(CSaveImageHelper::EncodeSettingsValueName(L"X", kFormatCodeLUMO), L"X-4f4d554c");
}

TEST_F(EncodeSettingsTest, RoundTripKeepsTheBlockOfItsFirstWordsLength)
{
    // A block longer than its first word says: only the first word's length is stored.
    std::vector<uint8_t> data = Block(24, 16);
    ASSERT_TRUE(CSaveImageHelper::WriteEncodeSettings(m_settingsKey.c_str(), kName, kJpeg, ToBlock(data)));
    data.resize(16);
    EXPECT_EQ(Stored(kJpeg), data);
    EXPECT_EQ(Bytes(Read(kJpeg)), data);
}

TEST_F(EncodeSettingsTest, NothingIsWrittenWithoutKeyNameOrBlock)
{
    const EncodeSettingsBlock block = ToBlock(Block(16, 16));
    EXPECT_FALSE(CSaveImageHelper::WriteEncodeSettings(nullptr, kName, kJpeg, block));
    EXPECT_FALSE(CSaveImageHelper::WriteEncodeSettings(m_settingsKey.c_str(), L"", kJpeg, block));
    EXPECT_FALSE(CSaveImageHelper::WriteEncodeSettings(m_settingsKey.c_str(), kName, kJpeg, EncodeSettingsBlock()));
    EXPECT_TRUE(Stored(kJpeg).empty());
}

struct StoredCase {
    const char* name;
    uint32_t size;       // bytes stored (0: no value)
    uint32_t firstWord;  // the stored block's first word
};
void PrintTo(const StoredCase& c, std::ostream* os)
{
    *os << c.name;
}


class StoredBlocks : public EncodeSettingsTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredBlocks, GiveWayToTheEncodersDefaults)
{
    const StoredCase& c = GetParam();
    if (c.size != 0)
        Store(kJpeg, Block(c.size, c.firstWord));
    ExpectDefaults(Read(kJpeg), kJpeg, 16);
}

INSTANTIATE_TEST_SUITE_P(Validation, StoredBlocks,
                         ::testing::Values(StoredCase{"NoValue", 0, 0},
                                           // the first word is not the size that was read
                                           StoredCase{"FirstWordNotItsSize", 16, 20},
                                           // well formed, but the encoder's block is now 16 bytes
                                           StoredCase{"OtherThanTheEncodersSize", 20, 20},
                                           StoredCase{"ShorterThanAWord", 2, 2}),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(EncodeSettingsTest, WithoutKeyTheDefaultsAreUsedAndAnEncoderWithoutDefaultsGivesNone)
{
    ExpectDefaults(CSaveImageHelper::ReadEncodeSettings(nullptr, kName, kJpeg), kJpeg, 16);
    EXPECT_TRUE(CSaveImageHelper::ReadEncodeSettings(m_settingsKey.c_str(), kName, MakeFourCC('D', 'I', 'B')).IsEmpty());
    EXPECT_TRUE(CSaveImageHelper::ReadEncodeSettings(m_settingsKey.c_str(), kName, MakeFourCC('N', 'O', 'N', 'E')).IsEmpty());
}

TEST_F(EncodeSettingsTest, RawParameterAddressIsNeverStoredNorHandedBack)
{
    // The encoder of this format takes RAW render parameters: its 88-byte block carries their
    // address at offset 80 during a save.
    std::vector<uint8_t> data = Block(88, 88);
    ASSERT_TRUE(CSaveImageHelper::WriteEncodeSettings(m_settingsKey.c_str(), kName, kRawParameters, ToBlock(data)));
    std::vector<uint8_t> stored = Stored(kRawParameters);
    ASSERT_EQ(stored.size(), 88u);
    for (size_t i = 80; i < 88; ++i)
        EXPECT_EQ(stored[i], 0) << "byte " << i;
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 80, data.begin()));

    // A block stored by an older version with an address in it.
    Store(kRawParameters, data);
    std::vector<uint8_t> read = Bytes(Read(kRawParameters));
    ASSERT_EQ(read.size(), 88u);
    for (size_t i = 80; i < 88; ++i)
        EXPECT_EQ(read[i], 0) << "byte " << i;
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 80, data.begin()));

    // Other formats keep all their bytes.
    std::vector<uint8_t> jpeg = Block(16, 16);
    Store(kJpeg, jpeg);
    EXPECT_EQ(Bytes(Read(kJpeg)), jpeg);
}

}  // namespace
