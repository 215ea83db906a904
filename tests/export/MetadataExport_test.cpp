// The metadata that travels with the first page: which kinds the options drop, the page flag that
// announces a list, and no list at all when both options are off.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>

#include "core/MetadataList.h"
#include "export/SaveImageHelper.h"
#include "export/SaveMetadataKinds.h"
#include "export/support/ExportTestSupport.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

// A kind apart from the five named ones. The cases below expect it to stay when either option is
// on and to go only when both are off.
const GUID kOtherKind = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};

// One row of the table: the two options and whether a list is handed over, then what the encoder's
// log must show. In the rows below expectFlags is 8 exactly where expectList is true, and 0
// elsewhere.
struct MetadataCase {
    const char* name;
    bool withList;
    int32_t embedProfile;
    int32_t preserveMetadata;
    uint64_t expectFlags;
    bool expectList;
    std::vector<std::string> expectKinds;
};
void PrintTo(const MetadataCase& c, std::ostream* os)
{
    *os << c.name;
}


std::string KindText(const GUID& g)
{
    // The text form takes 36 characters, 32 hex digits and 4 dashes, so with the terminator 37 of
    // the 40 bytes are used.
    char text[40];
    std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

class MetadataExport : public ExportTest, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataExport, FirstPageCarriesTheKindsTheOptionsKeep)
{
    const MetadataCase& c = GetParam();
    MD_MetadataList* list = nullptr;
    if (c.withList) {
        list = new CMetadataList();
        const uint8_t data[4] = {1, 2, 3, 4};
        for (const GUID* kind : {&kMetadataKindExif, &kMetadataKindColorProfile, &kMetadataKindEmbeddedAudio,
                                 &kMetadataKindXmpPacket, &kMetadataKindPreserved5, &kOtherKind})
            list->Add(new CBlobMetadataItem(*kind, data, 4));
    }
    SaveImageRequest request;
    // This fills the whole request, so the fields that a case varies are set after it; set
    // earlier, they could be overwritten.
    FillExtractRequest(request, GetModuleHandleW(nullptr), nullptr, MakeFrame(3, 2, 24), PathIn(L"clip.mp4").c_str(),
                       m_settingsKey.c_str());
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, PathIn(L"meta.jpg").c_str(), MAX_PATH);
    request.metadataList = list;
    request.embedColorProfile = c.embedProfile;
    request.preserveMetadata = c.preserveMetadata;

    ASSERT_EQ(SaveFrameAsImage(request), 1);
    // The test gives up its reference only once the export has returned, so the list stays alive
    // for the whole call.
    if (list != nullptr)
        list->Release();

    std::string page;
    // There is no break, so the last matching line wins. The space at the end of the prefix keeps
    // out calls whose names merely begin the same way.
    for (const std::string& line : LogOf("FrameEnc")) {
        if (line.rfind("IEP_ImageEncodePageW ", 0) == 0)
            page = line;
    }
    ASSERT_FALSE(page.empty());
    const std::vector<uint8_t> record = HexField(page, "record");
    EXPECT_EQ(ReadU64(record, 0), c.expectFlags);
    // Only zero or not zero matters here, so a case need say no more than whether a list is
    // present.
    EXPECT_EQ(ReadU64(record, 88) != 0, c.expectList);
    std::vector<std::string> kinds;
    const size_t at = page.find(" kinds=");
    if (at != std::string::npos) {
        // The 7 is the length of " kinds=". If no space follows the field, find returns npos, the
        // count stays huge and substr stops at the end of the line.
        std::string text = page.substr(at + 7, page.find(' ', at + 7) - at - 7);
        for (size_t from = 0; from < text.size();) {
            size_t comma = text.find(',', from);
            // For "A,B" the first round takes one character from 0 and moves to 2; the second
            // finds no comma, takes the rest and sets from to 3, the size, which ends the loop.
            kinds.push_back(text.substr(from, comma - from));
            from = comma == std::string::npos ? text.size() : comma + 1;
        }
    }
    EXPECT_EQ(kinds, c.expectKinds);
}

const std::string kExif = KindText(kMetadataKindExif);
const std::string kProfile = KindText(kMetadataKindColorProfile);
const std::string kAudio = KindText(kMetadataKindEmbeddedAudio);
const std::string kXmp = KindText(kMetadataKindXmpPacket);
const std::string kPreserved = KindText(kMetadataKindPreserved5);
const std::string kOther = KindText(kOtherKind);

// The vectors are compared element by element, so each row lists its kinds in the order in which
// the test adds them to the list.
INSTANTIATE_TEST_SUITE_P(
    Options, MetadataExport,
    ::testing::Values(MetadataCase{"BothOn", true, 1, 1, 8, true, {kExif, kProfile, kAudio, kXmp, kPreserved, kOther}},
                      MetadataCase{"BothOff", true, 0, 0, 0, false, {}},
                      MetadataCase{"ProfileOnly", true, 1, 0, 8, true, {kProfile, kOther}},
                      MetadataCase{"MetadataOnly", true, 0, 1, 8, true, {kExif, kAudio, kXmp, kPreserved, kOther}},
                      MetadataCase{"NoList", false, 1, 1, 0, false, {}}),
    [](const ::testing::TestParamInfo<MetadataCase>& info) { return std::string(info.param.name); });

}  // namespace
