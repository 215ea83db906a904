// Benchmark of an image page decode through a host decoder plug-in: the 16-bit R,G,B,A image that
// tools/benchmarks/peers.sh writes, held in memory as a container of the fixture decoder of the
// image tests (build/bin/metadata-host/PlugIns/ImgFixture.KVX), decoded with DecodeImagePage to
// 24 bits, fitted into half its size and given gamma 2.2. Not a test: it prints, for peers.sh,
//   time imagedecode-64to24-half-gamma ours <median ms>   (vips: extract, shift, Lanczos3, gamma)
// and beside it, without a peer, the landed filters the conversion runs timed alone, the decoder's
// own calls timed alone, what the image adds beyond both (goal: at most 10 % of the filters), and
// the peak memory of one decode against the source, converted and resized bitmaps (goal: at most
// their sum and 10 %), each with whether its goal is met.
//
//   imagedecode_bench.exe IMAGE-FOLDER THREADS RUNS
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "imaging/filters/colour/Gamma.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "imaging/metadata/image/Image.h"
#include "plugins/PlugInKinds.h"
#include "plugins/PlugInManager.h"
#include "plugins/Quarantine.h"
#include "tools/benchmarks/BenchmarkImages.h"
#include "tools/benchmarks/BenchmarkPlugIns.h"

using namespace BenchmarkImages;

namespace {

constexpr double kGamma = 2.2;

void Put32(uint8_t*& at, uint32_t value)
{
    std::memcpy(at, &value, 4);
    at += 4;
}

// The fixture container of one page holding the raw 16-bit R,G,B,A file (top row first) as a packed
// 64-bit DIB (bottom-up rows), read straight into place; empty when the file cannot be read.
std::vector<uint8_t> ReadContainer(const std::string& path, int32_t width, int32_t height)
{
    const size_t rowBytes = static_cast<size_t>(width) * 8;
    const size_t dibBytes = sizeof(BITMAPINFOHEADER) + rowBytes * static_cast<size_t>(height);
    std::vector<uint8_t> file(20 + 8 + dibBytes + 8);
    uint8_t* at = file.data();
    std::memcpy(at, "FIMG", 4);
    at += 4;
    Put32(at, 1);
    Put32(at, 0x474D4946);  // FIMG
    Put32(at, 0);
    Put32(at, 1);
    Put32(at, 0x20424944);  // "DIB "
    Put32(at, static_cast<uint32_t>(dibBytes));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 64;
    header.biCompression = 1001;
    std::memcpy(at, &header, sizeof(header));
    at += sizeof(header);
    FILE* raw = std::fopen(path.c_str(), "rb");
    if (raw == nullptr)
        return std::vector<uint8_t>();
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y)
        ok = std::fread(at + rowBytes * static_cast<size_t>(height - 1 - y), 1, rowBytes, raw) == rowBytes;
    std::fclose(raw);
    at += rowBytes * static_cast<size_t>(height);
    Put32(at, 0x20444E45);  // "END "
    Put32(at, 0);
    return ok ? file : std::vector<uint8_t>();
}

// The container held in memory, as a host hands over data it has read itself.
class MemorySource : public ImageSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    int32_t Open() override
    {
        m_data = m_bytes.data();
        m_size = static_cast<uint32_t>(m_bytes.size());
        m_available = m_size;
        return 1;
    }
    void Close() override
    {
        m_data = nullptr;
        m_size = m_available = 0;
    }
    const wchar_t* GetFileName(int32_t* isInMemory) override
    {
        if (isInMemory != nullptr)
            *isInMemory = 1;
        return L"memory.fimg";
    }

private:
    const std::vector<uint8_t>& m_bytes;
};

double CommittedMB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PagefileUsage) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "imagedecode_bench.exe", args))
        return 2;
    // Within 2x of vips doing the same conversion on the same raw pixels.
    Goal(args, "imagedecode-64to24-half-gamma", "vips", 2.0);
    Headline(args, "imagedecode-64to24-half-gamma");
    InitDIBFactory();
    Quarantine quarantine;
    PlugInManager manager(&quarantine);
    StartPlugIns(manager, FolderBesideProgram(L"metadata-host\\PlugIns"));
    manager.Scan(kPlugInKindDecoder);
    {
        const std::vector<uint8_t> container = ReadContainer(args.folder + "/rgba16.raw", args.width, args.height);
        if (container.empty()) {
            std::fprintf(stderr, "imagedecode_bench: cannot read the image of %s\n", args.folder.c_str());
            return 1;
        }
        const uint8_t* packed = container.data() + 28;
        const size_t packedBytes = container.size() - 36;
        auto source = std::make_shared<MemorySource>(container);
        PageDecodeOptions options;
        options.targetWidth = args.width / 2;
        options.targetHeight = args.height / 2;
        options.gamma = kGamma;

        // One decode first, for the memory it takes beyond the container: the committed memory is
        // sampled by a thread of its own while the decode runs.
        const double before = CommittedMB();
        std::atomic<bool> sampling{true};
        std::atomic<double> highest{before};
        std::thread sampler([&] {
            while (sampling.load()) {
                const double now = CommittedMB();
                if (now > highest.load())
                    highest.store(now);
                Sleep(1);
            }
        });
        bool decoded = false;
        {
            Image image(source);
            image.SetPlugInManager(&manager);
            decoded = DecodeImagePage(image, options) == 1 && !image.GetPageDIB(0).IsNull();
        }
        sampling.store(false);
        sampler.join();
        if (!decoded) {
            std::fprintf(stderr, "imagedecode_bench: the decode failed\n");
            return 1;
        }
        const double peak = highest.load() - before;
        const double sourceMB = packedBytes / (1024.0 * 1024.0);
        const double convertedMB = args.width * 3.0 * args.height / (1024.0 * 1024.0);
        const double resizedMB = convertedMB / 4.0;

        const double total = Median(args.runs, [&] {
            Image image(source);
            image.SetPlugInManager(&manager);
            return DecodeImagePage(image, options) == 1;
        });
        Report("imagedecode-64to24-half-gamma", total);

        // The landed filters of the conversion alone, on a block the decoder would have made.
        std::vector<double> filterTimes;
        for (int run = 0; run < args.runs; ++run) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, packedBytes);
            std::memcpy(GlobalLock(block), packed, packedBytes);
            GlobalUnlock(block);
            const double start = NowMs();
            CDIBPtr bitmap;
            GetDIBFactory()->GetDIBFromPackedDIB(bitmap, block);
            bitmap = ConvertDIBFormat(bitmap, kPixelFormatBGR24, nullptr, nullptr);
            bitmap = ResizeImage(bitmap, SIZE{options.targetWidth, options.targetHeight}, 0, nullptr, nullptr, 5, 1);
            CGamma gamma;
            CGammaParams params;
            params.m_dGamma = kGamma;
            bitmap = gamma.RunInStrips(bitmap, &params);
            CDIBPtr section = bitmap.IsNull() ? CDIBPtr() : bitmap->CloneAsDIBSection();
            bitmap.Reset();
            section.Reset();
            filterTimes.push_back(NowMs() - start);
        }
        std::sort(filterTimes.begin(), filterTimes.end());
        const double filters = filterTimes[filterTimes.size() / 2];
        std::printf("filters imagedecode-64to24-half-gamma %.2f\n", filters);

        // The decoder's own calls alone: open, information, the page decode twice asked for its
        // page information, close. The block it hands over is freed before the next run, outside
        // the time: the filters above free it with the bitmap that took it over.
        STable<ID_PlugIn, ID_PlugIn*> decoders(&STable<ID_PlugIn, ID_PlugIn*>::IgnoreItem);
        manager.GetIDPlugIns(decoders);
        ID_PlugIn* decoder = nullptr;
        for (int i = 0; i < decoders.GetCount(); ++i) {
            if (_wcsicmp(decoders[i]->GetFileName(), L"ImgFixture.KVX") == 0)
                decoder = decoders[i];
        }
        HGLOBAL handedOver = nullptr;
        const auto freeHandedOver = [&] {
            if (handedOver != nullptr)
                GlobalFree(handedOver);
            handedOver = nullptr;
            return true;
        };
        const double decoding = decoder == nullptr ? -1.0 : Median(args.runs, freeHandedOver, [&] {
            source->Open();
            IDP_OpenRequestS request{};
            request.flags = 1;
            request.fileName = source->GetFileName(nullptr);
            request.data = source->GetData();
            request.dataSize = request.available = source->GetSize();
            void* handle = nullptr;
            if (decoder->OpenImage(&request, &handle) != 0)
                return false;
            IDP_ImageInfoS info{};
            decoder->GetImageInfo(handle, &info);
            for (int i = 0; i < 3; ++i) {
                IDP_PageInfoS page{};
                decoder->GetPageInfo(handle, 0, &page);
            }
            IDP_PageDecodeInS in{};
            IDP_PageDecodeOutS out{};
            const bool ok = decoder->PageDecode(handle, &in, &out) == 0 && out.dib != nullptr;
            handedOver = out.dib;
            decoder->CloseImage(handle);
            source->Close();
            return ok;
        });
        freeHandedOver();
        std::printf("decoder imagedecode-64to24-half-gamma %.2f\n", decoding);
        // What the image adds beyond the decoder and the filters: at most 10 % of the filters.
        if (total > 0 && filters > 0 && decoding >= 0) {
            const double overhead = 100.0 * (total - filters - decoding) / filters;
            std::printf("overhead imagedecode-64to24-half-gamma %.1f%% of the filters, goal at most 10%%: %s\n",
                        overhead, overhead <= 10.0 ? "met" : "not met");
        }
        // And at most the source, converted and resized bitmaps and 10 % more at the peak.
        const double bound = 1.1 * (sourceMB + convertedMB + resizedMB);
        std::printf("memory imagedecode-64to24-half-gamma peak %.0f MB beyond the container; source %.0f + "
                    "converted %.0f + resized %.0f = %.0f MB, goal at most +10%% = %.0f MB: %s\n",
                    peak, sourceMB, convertedMB, resizedMB, sourceMB + convertedMB + resizedMB, bound,
                    peak <= bound ? "met" : "not met");
    }
    manager.Stop();
    FreeDIBFactory();
    return 0;
}
