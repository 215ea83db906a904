// Adjustment-layer settings through their XML: a colour look-up table of edge 33 (107,811 floats,
// none of them zero) written into a document and serialised, then parsed and read back; and the
// defaults of all 29 kinds written, serialised, parsed and read back 1000 times. Not a test.
//
//   layersettingsxml_bench IMAGE-FOLDER THREADS RUNS [OPERATION]
//
// The folder is the benchmark image folder of tools/benchmarks/peers.sh; the program writes the
// texts it works on there (layerxml-lut33.xml, layerxml-defaults.xml, UTF-8) for the peer, which
// does the same work with Python's C ElementTree. Prints "time <operation> ours <ms>" and the
// peak working set.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/benchmarks/BenchmarkImages.h"
#include "imaging/develop/xml/XMLParser.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerKindClasses.h"

using namespace BenchmarkImages;

namespace {

constexpr int kEdge = 33;
constexpr int kDefaultRounds = 1000;

std::wstring Serialise(const ostra::CXMLParser& document)
{
    CStringW text;
    document.Write(text);
    return text.str();
}

bool WriteUtf8(const std::string& path, const std::wstring& text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
    return std::fclose(file) == 0 && ok;
}

// The table: every colour of the lattice, none of the floats zero.
CAdjustmentLayerColorLUTSettings MakeTable()
{
    CAdjustmentLayerColorLUTSettings lut;
    lut.m_nExtents00 = lut.m_nExtents01 = lut.m_nExtents02 = kEdge;
    lut.m_strTitle = L"Benchmark table";
    lut.m_vecData.resize(static_cast<size_t>(kEdge) * kEdge * kEdge * 3);
    for (size_t i = 0; i < lut.m_vecData.size(); ++i)
        lut.m_vecData[i] = static_cast<float>((i * 7919) % 1000 + 1) / 1001.0f;
    return lut;
}

// One document holding the given settings, as text.
std::wstring WriteDocument(const std::vector<std::shared_ptr<CAdjustmentLayerSettings>>& settings)
{
    ostra::CXMLParser document;
    document.SetRoot(new ostra::CXMLNode(L"Layers"));
    for (const auto& item : settings)
        item->WriteXmlNode(document.GetRoot());
    return Serialise(document);
}

// Parses text and reads each element into a new object of its kind; false when any read fails or
// a read object differs from the one written.
bool ReadDocument(const std::wstring& text, const std::vector<std::shared_ptr<CAdjustmentLayerSettings>>& written,
                  CAdjustmentLayerFactory& factory)
{
    ostra::CXMLParser document;
    if (!document.Parse(text.c_str()) || document.GetRoot()->GetChildCount() != written.size())
        return false;
    for (size_t i = 0; i < written.size(); ++i) {
        ostra::CXMLNode* element = document.GetRoot()->GetChild(i);
        std::shared_ptr<CAdjustmentLayerSettings> read = factory.CreateByName(element->GetName());
        if (read == nullptr || !read->ReadXmlNode(element) || !read->IsEqual(*written[i]))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "layersettingsxml_bench", args))
        return 2;
    // Within 2x of Python's C ElementTree doing the same work on the same trees.
    for (const char* operation : {"layerxml-lut33-write", "layerxml-lut33-read", "layerxml-defaults"})
        Goal(args, operation, "python-ElementTree", 2.0);
    Headline(args, "layerxml-lut33-read");
    CAdjustmentLayerFactory factory;

    const std::vector<std::shared_ptr<CAdjustmentLayerSettings>> table = {
        std::make_shared<CAdjustmentLayerColorLUTSettings>(MakeTable())};
    std::wstring tableText = WriteDocument(table);
    std::vector<std::shared_ptr<CAdjustmentLayerSettings>> defaults;
    for (const AdjustmentKindInfo& kind : kAdjustmentKinds)
        defaults.push_back(factory.CreateById(static_cast<int32_t>(kind.id)));
    const std::wstring defaultsText = WriteDocument(defaults);
    if (!WriteUtf8(args.folder + "/layerxml-lut33.xml", tableText) ||
        !WriteUtf8(args.folder + "/layerxml-defaults.xml", defaultsText)) {
        std::fprintf(stderr, "layersettingsxml_bench: cannot write the texts into %s\n", args.folder.c_str());
        return 2;
    }
    std::printf("layerxml-lut33: %zu characters; layerxml-defaults: %zu characters\n", tableText.size(),
                defaultsText.size());

    Measure(args, "layerxml-lut33-write", [&] {
        tableText = WriteDocument(table);
        return !tableText.empty();
    });
    Measure(args, "layerxml-lut33-read", [&] { return ReadDocument(tableText, table, factory); });
    Measure(args, "layerxml-defaults", [&] {
        for (int round = 0; round < kDefaultRounds; ++round) {
            if (!ReadDocument(WriteDocument(defaults), defaults, factory))
                return false;
        }
        return true;
    });
    const PeakMemory peak = ReadPeakMemory();
    std::printf("peak layerxml ours %.0f\n", peak.workingSetMB);
    return 0;
}
