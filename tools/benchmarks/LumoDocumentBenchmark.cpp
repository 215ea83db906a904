// Benchmark of the Lumo page model on a document of 200 layers of 256 x 192 32-bit pixels (every
// fifth with a mask, every twentieth an Exposure adjustment layer, named, with its own opacity):
// - lumo-pages-xml-200: the export's page work without the encoder: the root page, the pages of
//   every layer (CreateLayerPage with the page bitmaps), each appended to the root page's document
//   and serialised (GetXmlString), then the root page serialised;
// - lumo-load-document-200: LoadDocument of that document, written once through the export and
//   the image tests' fixture encoder (build/bin/layers-host/PlugIns/ImgFixture.KVX, built with the
//   tests) and decoded once through its decoder, into a new layer manager each run.
// No peer does this work; the times and the peak working set are reported. Not a test: it prints
// "time <operation> ours <median ms>" for tools/benchmarks/peers.sh and "peak <operation> ours
// <MB>" (run one operation alone for its own peak).
//
//   tools/benchmarks/peers.sh lumodocument [THREADS] [RUNS]
//   lumodocument_bench.exe FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/PixelFormat.h"
#include "core/WinUtils.h"
#include "export/SaveImageHelper.h"
#include "imaging/layers/adjustments/AdjustmentLayerExposureSettings.h"
#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/metadata/image/Image.h"
#include "plugins/PlugInKinds.h"
#include "plugins/PlugInManager.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/BenchmarkPlugIns.h"

using namespace BenchmarkImages;

namespace {

constexpr int32_t kLayers = 200;
constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 192;

std::wstring ScratchFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"lumodocument-bench";
}

CDIBPtr Filled(int32_t bits, uint32_t colour, uint8_t alpha)
{
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, kWidth, kHeight, static_cast<uint16_t>(bits));
    if (!dib.IsNull() && !FillDIB(dib, colour, alpha))
        dib.Reset();
    return dib;
}

// The document: its layers bottom up, each a fill of its own colour.
std::shared_ptr<CEMLayerManager> MakeDocument()
{
    auto manager = std::make_shared<CEMLayerManager>(ScratchFolder() + L"\\swap", kPixelFormatBGRA32, 0);
    for (int32_t i = 0; i < kLayers; ++i) {
        const CDIBPtr bitmap = Filled(32, 0x102030u * static_cast<uint32_t>(i + 1), 255);
        if (bitmap.IsNull() || manager->AddLayer(bitmap, i, 1, 1.0f, 1.0f, nullptr) != i)
            return nullptr;
        manager->RenameLayer(L"Layer " + std::to_wstring(i), i);
        manager->SetOpacity(i, 40 + i % 60);
        if (i % 20 == 19) {
            auto exposure = std::make_shared<CAdjustmentLayerExposureSettings>();
            exposure->m_nBrightness = i % 50;
            manager->GetLayer(i)->SetAdjustmentSettings(exposure);
        }
        if (i % 5 == 4) {
            const CDIBPtr mask = Filled(8, 0x808080u, 255);
            if (mask.IsNull())
                return nullptr;
            manager->AddLayerMask(i, mask);
        }
    }
    return manager;
}

// The export's page work: every page made and serialised, as many characters as were written.
size_t WritePages(CEMLayerManager& manager)
{
    std::unique_ptr<CLumoFilePage> root;
    {
        CLumoFileFactory factory;
        root = factory.CreateRootPage(L"Kelvane", L"5.1", manager.BuildLayerTreeNodes(), manager.GetGuidelines());
    }
    size_t characters = 0;
    for (int32_t i = 0; i < manager.GetLayerCount(); ++i) {
        std::vector<LumoPagePair> pairs;
        {
            CLumoFileFactory factory;
            pairs = factory.CreateLayerPage(manager.GetLayer(i), static_cast<uint32_t>(i), 0);
        }
        for (LumoPagePair& pair : pairs) {
            pair.second->AppendToParent(root->BuildXml());
            characters += pair.second->GetXmlString().size();
        }
    }
    return characters + root->GetXmlString().size();
}

void ReportPeak(const char* operation)
{
    const PeakMemory peak = ReadPeakMemory();
    if (peak.workingSetMB >= 0.0)
        std::printf("peak %s ours %.0f\n", operation, peak.workingSetMB);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "lumodocument_bench.exe", args))
        return 2;
    InitDIBFactory();
    g_hImagingResources = GetModuleHandleW(nullptr);
    CreateDirectoryW(ScratchFolder().c_str(), nullptr);
    CreateDirectoryW((ScratchFolder() + L"\\swap").c_str(), nullptr);
    const std::shared_ptr<CEMLayerManager> document = MakeDocument();
    if (!document) {
        std::fprintf(stderr, "lumodocument_bench: the document could not be made\n");
        return 1;
    }

    if (Wanted(args, "lumo-pages-xml-200")) {
        size_t characters = 0;
        const double ms = Median(args.runs, [&] {
            try {
                characters = WritePages(*document);
                return characters > 0;
            } catch (int) {
                return false;
            }
        });
        Report("lumo-pages-xml-200", ms);
        std::printf("note lumo-pages-xml-200: %zu characters of page text\n", characters);
        ReportPeak("lumo-pages-xml-200");
    }

    if (Wanted(args, "lumo-load-document-200")) {
        PlugInManager& plugIns = ThePlugInManager();
        StartPlugIns(plugIns, FolderBesideProgram(L"layers-host\\PlugIns"));
        plugIns.Scan(kPlugInKindEncoder);
        plugIns.Scan(kPlugInKindDecoder);

        const std::wstring path = ScratchFolder() + L"\\document.lumo";
        SaveImageRequest request;
        request.resourceModule = GetModuleHandleW(nullptr);
        request.imageToSave = Filled(32, 0x404040u, 255);
        request.layerManager = document;
        request.formatCode = kFormatCodeLUMO;
        request.settingsKey = L"Software\\TrelmoBenchmarks\\Lumo";
        request.mode = SaveImageRequest::kModeSilent;
        request.applicationName = L"Kelvane";
        request.applicationVersion = L"5.1";
        lstrcpynW(request.targetPath, path.c_str(), MAX_PATH);
        if (SaveFrameAsImage(request) != 1) {
            std::fprintf(stderr, "lumodocument_bench: the document could not be saved (is %ls built?)\n",
                         FolderBesideProgram(L"layers-host\\PlugIns\\ImgFixture.KVX").c_str());
            return 1;
        }
        auto image = std::make_shared<Image>(path.c_str(), 0);
        image->SetPlugInManager(&plugIns);
        PageDecodeOptions all;
        all.allPages = 1;
        all.bitsPerPixel = 64;
        all.plain = 1;
        if (DecodeImagePage(*image, all) != 1 || image->GetPageCount() < kLayers + 1) {
            std::fprintf(stderr, "lumodocument_bench: the document could not be decoded\n");
            return 1;
        }
        std::shared_ptr<CEMLayerManager> loaded;
        const double ms = Median(
            args.runs,
            [&] {
                loaded.reset();
                loaded = std::make_shared<CEMLayerManager>(ScratchFolder() + L"\\swap", kPixelFormatBGRA32, 0);
                return true;
            },
            [&] {
                CLumoFileFactory factory;
                CDIBPtr flattened;
                return factory.LoadDocument(image, loaded, flattened) == 0 && loaded->GetLayerCount() == kLayers;
            });
        loaded.reset();
        Report("lumo-load-document-200", ms);
        std::printf("note lumo-load-document-200: %d pages\n", image->GetPageCount());
        ReportPeak("lumo-load-document-200");
        image.reset();
        DeleteFileW(path.c_str());
        plugIns.Stop();
    }
    return 0;
}
