// Benchmark of the layer stack's pixel work on the benchmark images (6000 x 4000):
// - the matrix transform, a turn by 10 degrees about the centre into an output of the source's
//   size, 32-bit (296) and 64-bit (48) pixels: the CPU path with bicubic, bilinear and nearest
//   sampling and the Direct2D path (bicubic);
// - the swap archive's Save and Load of a 32-bit layer whose only opaque pixels form a 3000 x 2000
//   rectangle;
// - the pixel store's scaled display copy of the 64-bit image at a quarter of each side;
// - the healing brush on the 24-bit image: a stroke of 60 points, diameter 120, feather 20;
// - the stack manager: AddLayer of a 6000 x 3500 24-bit bitmap into a stack whose first layer is
//   the 32-bit image (the bitmap is conformed to a 6000 x 4000 32-bit canvas), ApplyLayerTransforms
//   over eight oversize 32-bit layers of 6500 x 4300 cut to the 6000 x 4000 document (their
//   untransformed state goes to the swap files on the way), and GetLayer(i) over every index of a
//   1000-layer tree nested five groups deep (reported per call, in microseconds; no peer);
// - the compositor: RenderFlattened of ten 32-bit layers on the CPU Direct2D layer (the picture
//   mirrored and made opaque at the bottom, nine copies of the picture with its alpha above it at
//   60 % in Normal, Multiply and Screen by turns, two of them through masks of the picture's
//   alpha) against vips composite of the same stack; and RenderFlattened of a simple document (one
//   visible layer, read on the CPU) against GetCurrentImageScaledRect alone on the same document
//   ("scaledrect-alone"), at the document's size and, through RenderToSize, at about half of it.
//   The flatten's peak is reported beyond the stack it reads, beside the
//   budget of eight float surfaces of the document's size.
// Not a test: it prints "time <operation> ours <median ms>" per operation for
// tools/benchmarks/peers.sh and "peak <operation> ours <MB>", the process's peak working set after
// the operation's runs (run one operation alone for its own peak).
//
//   tools/benchmarks/peers.sh layerstack [THREADS] [RUNS]
//   layerstack_bench.exe FOLDER THREADS RUNS [OPERATION]
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/layers/repair/RepairBrush.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/stack/Transform.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

void ReportPeak(const char* operation)
{
    const PeakMemory peak = ReadPeakMemory();
    if (peak.workingSetMB >= 0.0)
        std::printf("peak %s ours %.0f\n", operation, peak.workingSetMB);
    std::fflush(stdout);
}

// A clockwise turn (y down) by degrees about the picture's centre, as cv2.getRotationMatrix2D
// with -degrees gives it: p -> (p - c) R + c.
D2D1_MATRIX_3X2_F TurnAboutCentre(double degrees, int32_t width, int32_t height)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = width / 2.0, cy = height / 2.0;
    return D2D1_MATRIX_3X2_F{{{static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s),
                               static_cast<float>(c), static_cast<float>(cx - cx * c + cy * s),
                               static_cast<float>(cy - cx * s - cy * c)}}};
}

// The stroke of the heal (the peers build the same): 60 points along a wave across the picture,
// the mask every pixel closer than 60 to one of them (rows from the top).
std::vector<POINT> HealStroke(int32_t width, int32_t height)
{
    std::vector<POINT> points;
    for (int i = 0; i < 60; ++i)
        points.push_back(POINT{width / 4 + 40 * i, height / 2 + static_cast<LONG>(300.0 * std::sin(i / 10.0))});
    return points;
}

// The process's working set now, in MB.
double WorkingSetMB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1.0;
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

std::wstring SwapRoot()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"layerstack-bench";
}

// A bitmap of the size filled from the rows and columns of an image (repeated where the image
// is smaller).
CDIBPtr Tiled(const CDIBPtr& image, int32_t width, int32_t height)
{
    CDIBPtr out;
    GetDIBFactory()->GetDIBForOverwrite(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                        image->GetBitCount());
    if (out.IsNull())
        return out;
    auto from = image->Lock(image);
    auto to = out->Lock(out);
    const auto fromRows = from->GetFunctor_GetRowPointer();
    const auto toRows = to->GetFunctor_GetRowPointer();
    const size_t pixel = image->GetBitCount() / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = fromRows(y % image->GetHeight());
        uint8_t* target = toRows(y);
        for (int32_t x = 0; x < width; x += image->GetWidth()) {
            const int32_t n = std::min(image->GetWidth(), width - x);
            std::memcpy(target + size_t(x) * pixel, source, size_t(n) * pixel);
        }
        std::memset(target + size_t(width) * pixel, 0, out->GetStride() - size_t(width) * pixel);
    }
    return out;
}

// A bitmap of the image's size whose pixel x of row y is pixel(source row y, x, out row y).
CDIBPtr Derived(const CDIBPtr& image, uint16_t bits,
                const std::function<void(const uint8_t* from, int32_t x, uint8_t* to)>& pixel)
{
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    CDIBPtr out;
    GetDIBFactory()->GetDIB(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits);
    if (out.IsNull())
        return out;
    auto from = image->Lock(image);
    auto to = out->Lock(out);
    const auto fromRows = from->GetFunctor_GetRowPointer();
    const auto toRows = to->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = fromRows(y);
        uint8_t* target = toRows(y);
        for (int32_t x = 0; x < width; ++x)
            pixel(source, x, target);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "layerstack_bench", args))
        return 2;
    // The CPU bicubic transform within 1.5x of cv2.warpAffine, the other transforms (the Direct2D
    // path is bicubic only) within 2x; the archive within 2x of plain stdio writes and reads of the
    // same record, the display copy within 2x of vips resize, the heal within 2x of cv2.inpaint on
    // the same mask.
    for (const char* depth : {"32", "64"}) {
        const std::string turn = std::string("transform-rotate10-");
        Goal(args, turn + "bicubic-" + depth + "-cpu", "opencv-warpAffine", 1.5);
        Goal(args, turn + "bicubic-" + depth + "-d2d", "opencv-warpAffine", 2.0);
        Goal(args, turn + "bilinear-" + depth + "-cpu", "opencv-warpAffine", 2.0);
        Goal(args, turn + "nearest-" + depth + "-cpu", "opencv-warpAffine", 2.0);
    }
    Goal(args, "archive-save-load-32", "c-stdio", 2.0);
    Goal(args, "scaled-display-quarter-64", "vips", 2.0);
    Goal(args, "heal-60-points", "opencv-inpaint-TELEA", 2.0);
    // The flatten within 2x of vips composite; the simple document within 1.2x of reading its
    // layer alone.
    Goal(args, "flatten-10-layers-32", "vips", 2.0);
    Goal(args, "flatten-simple-half-32", "scaledrect-alone", 1.2);
    // Adding a layer within 2x of vips embed into the canvas, applying the transforms within 2x of
    // vips crop.
    Goal(args, "stack-addlayer-conform-24-into-32", "vips", 2.0);
    Goal(args, "stack-apply-transforms-8-oversize-cut", "vips", 2.0);
    Headline(args, "transform-rotate10-bicubic-32-cpu");
    const std::string only = argc > 4 ? argv[4] : "";
    const auto wanted = [&](const std::string& operation) { return only.empty() || only == operation; };
    InitDIBFactory();
    const int32_t w = args.width, h = args.height;
    const auto load = [&](const char* name, uint16_t bits) {
        CDIBPtr dib = Load(args.folder + "/" + name, w, h, bits);
        if (dib.IsNull())
            std::fprintf(stderr, "layerstack_bench: cannot read %s in %s\n", name, args.folder.c_str());
        return dib;
    };

    const struct {
        const char* depth;
        const char* file;
        uint16_t bits;
    } depths[] = {{"32", "bgra8.raw", 32}, {"64", "rgba16.raw", 64}};
    const struct {
        const char* name;
        int32_t interpolation;
    } samplings[] = {{"bicubic", 2}, {"bilinear", 1}, {"nearest", 0}};
    for (const auto& depth : depths) {
        CDIBPtr source;
        for (const auto& sampling : samplings)
            for (const bool direct2D : {false, true}) {
                if (direct2D && sampling.interpolation != 2)
                    continue;
                const std::string name = std::string("transform-rotate10-") + sampling.name + "-" + depth.depth +
                                         (direct2D ? "-d2d" : "-cpu");
                if (!wanted(name))
                    continue;
                if (source.IsNull() && (source = load(depth.file, depth.bits)).IsNull())
                    return 1;
                CTransformParams params;
                params.m_Matrix = TurnAboutCentre(10.0, w, h);
                params.m_nOutputWidth = w;
                params.m_nOutputHeight = h;
                params.m_nInterpolation = sampling.interpolation;
                params.m_clrBackground = 0;
                params.m_bTransparentBackground = 1;
                params.m_bTransparentEdgeFallback = 1;
                const bool deep = depth.bits == 64;
                Report(name.c_str(), Median(args.runs, [&] {
                           // As the filter makes it: both paths write every byte.
                           CDIBPtr output;
                           GetDIBFactory()->GetDIBForOverwrite(output, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                   depth.bits);
                           if (output.IsNull())
                               return false;
                           if (direct2D)
                               return (deep ? IP_TransformGPU_64(output, source, params)
                                            : IP_TransformGPU(output, source, params)) != 0;
                           return (deep ? IP_Transform64(output, source, params)
                                        : IP_Transform(output, source, params)) != 0;
                       }));
                ReportPeak(name.c_str());
            }
    }

    if (wanted("archive-save-load-32")) {
        // Transparent but for an opaque 3000 x 2000 rectangle in the middle, coloured by the image.
        CDIBPtr layer = load("bgra8.raw", 32);
        if (layer.IsNull())
            return 1;
        {
            auto access = layer->Lock(layer);
            auto rows = access->GetFunctor_GetRowPointer();
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* row = rows(y);
                const bool inRows = y >= h / 4 && y < h / 4 + 2000;
                for (int32_t x = 0; x < w; ++x)
                    row[4 * x + 3] = inRows && x >= w / 4 && x < w / 4 + 3000 ? 255 : 0;
            }
        }
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring folder = std::wstring(temp) + L"layerstack-bench\\LayerArchive\\";
        const D2D1_MATRIX_3X2_F identity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};
        Report("archive-save-load-32", Median(args.runs, [&] {
                   // As a layer swaps out and the page writer reads it back.
                   CEMLayerArchive archive(folder, layer, CDIBPtr(), identity, 0);
                   const uint32_t saved = archive.Save();
                   archive.Reset();
                   return saved != 0 && archive.Load() != 0 && !archive.GetBitmapStore()->GetDIB(false).IsNull();
               }));
        ReportPeak("archive-save-load-32");
    }

    if (wanted("scaled-display-quarter-64")) {
        CDIBPtr deep = load("rgba16.raw", 64);
        if (deep.IsNull())
            return 1;
        const SIZE quarter{w / 4, h / 4};
        Report("scaled-display-quarter-64", Median(args.runs, [&] {
                   // A store as a layer's new bitmap leaves it: nothing converted or cached yet.
                   CDIBAndCachedVersions store;
                   store.SetDIB(deep);
                   return !store.GetScaledDIB(quarter, true).IsNull();
               }));
        ReportPeak("scaled-display-quarter-64");
    }

    if (wanted("heal-60-points")) {
        CDIBPtr image = load("bgr8.raw", 24);
        if (image.IsNull())
            return 1;
        const std::vector<POINT> points = HealStroke(w, h);
        CDIBPtr mask;
        GetDIBFactory()->GetDIB(mask, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 8);
        LONG left = w, top = h, right = 0, bottom = 0;
        {
            auto access = mask->Lock(mask);
            auto rows = access->GetFunctor_GetRowPointer();
            for (const POINT& p : points) {
                for (LONG t = std::max<LONG>(0, p.y - 60); t <= std::min<LONG>(h - 1, p.y + 60); ++t)
                    for (LONG x = std::max<LONG>(0, p.x - 60); x <= std::min<LONG>(w - 1, p.x + 60); ++x)
                        if ((x - p.x) * (x - p.x) + (t - p.y) * (t - p.y) < 60 * 60)
                            rows(h - 1 - t)[x] = 255;
                left = std::min(left, p.x - 60);
                top = std::min(top, p.y - 60);
                right = std::max(right, p.x + 61);
                bottom = std::max(bottom, p.y + 61);
            }
        }
        CRepairBrushParams params;
        params.m_nFeather = 20;
        params.m_nBlendWidth = 120;
        params.m_pSourceDIB = mask;
        params.m_rcTarget = RECT{left, top, right, bottom};
        params.m_ptSourceOffset = POINT{0, -900};
        params.m_vecPoints = points;
        Report("heal-60-points", Median(args.runs, [&] {
                   CRepairBrush brush;
                   brush.m_vSupportedFormats = {kPixelFormatBGR24, kPixelFormatRGBA64};
                   return !brush.RunInStrips(image, &params).IsNull();
               }));
        ReportPeak("heal-60-points");
    }
    if (wanted("stack-addlayer-conform-24-into-32")) {
        CDIBPtr base = load("bgra8.raw", 32);
        CDIBPtr colour = load("bgr8.raw", 24);
        if (base.IsNull() || colour.IsNull())
            return 1;
        const CDIBPtr lower = Tiled(colour, w, h * 7 / 8);
        if (lower.IsNull())
            return 1;
        const double before = WorkingSetMB();
        double peakMB = 0.0;
        Report("stack-addlayer-conform-24-into-32", Median(args.runs, [&] {
                   CEMLayerManager manager(SwapRoot(), kPixelFormatBGRA32, 0);
                   if (manager.AddLayer(base, 0, 0, 1.0f, 1.0f, nullptr) != 0)
                       return false;
                   const bool added = manager.AddLayer(lower, 1, 0, 1.0f, 1.0f, nullptr) == 1 &&
                                      manager.GetLayerSize(1).cy == h;
                   return added;
               }));
        peakMB = ReadPeakMemory().workingSetMB - before;
        std::printf("peak stack-addlayer-conform-24-into-32 ours %.0f (canvas %.0f + bitmap %.0f)\n", peakMB,
                    w * double(h) * 4 / 1048576.0, w * double(h * 7 / 8) * 3 / 1048576.0);
        std::fflush(stdout);
    }

    if (wanted("stack-apply-transforms-8-oversize-cut")) {
        CDIBPtr base = load("bgra8.raw", 32);
        if (base.IsNull())
            return 1;
        const int32_t bigW = w * 13 / 12, bigH = h * 43 / 40;
        std::vector<CDIBPtr> large;
        for (int i = 0; i < 8; ++i) {
            large.push_back(Tiled(base, bigW, bigH));
            if (large.back().IsNull())
                return 1;
        }
        std::unique_ptr<CEMLayerManager> manager;
        Report("stack-apply-transforms-8-oversize-cut",
               Median(
                   args.runs,
                   [&] {
                       manager.reset();
                       manager = std::make_unique<CEMLayerManager>(SwapRoot(), kPixelFormatBGRA32, 0);
                       if (manager->AddLayer(base, 0, 0, 1.0f, 1.0f, nullptr) != 0)
                           return false;
                       for (int i = 0; i < 8; ++i) {
                           if (manager->AddLayer(large[i], i + 1, 1, 1.0f, 1.0f, nullptr) != i + 1 ||
                               manager->IsLayerOversize(i + 1) != 1)
                               return false;
                       }
                       return true;
                   },
                   [&] {
                       manager->ApplyLayerTransforms();
                       return manager->IsLayerOversize(8) == 0 && manager->GetLayerSize(8).cx == w;
                   }));
        manager.reset();
        ReportPeak("stack-apply-transforms-8-oversize-cut");
    }

    if (wanted("stack-getlayer-1000-depth5")) {
        // 1000 layers: ten top-level layers and 99 nests of five groups, each group holding the next
        // and a layer. Built through the manager: a layer added at a group's index joins it as
        // its top member; a group added right above a member joins that member's group.
        CEMLayerManager manager(std::wstring(), kPixelFormatBGRA32, 0);
        CDIBPtr tiny;
        GetDIBFactory()->GetDIB(tiny, 4, 4, 32);
        for (int i = 0; i < 10; ++i)
            manager.AddLayer(tiny, manager.GetLayerCount(), 0, 1.0f, 1.0f, nullptr);
        int serial = 0;
        while (manager.GetLayerCount() + 10 <= 1000) {
            std::wstring owner;
            int32_t at = manager.GetLayerCount();
            for (int level = 0; level < 5; ++level) {
                const std::wstring name = L"G" + std::to_wstring(++serial);
                const int32_t group = manager.AddGroup(name, at);
                if (group < 0)
                    return 1;
                manager.GetLayer(group)->m_groupOwner = owner;
                const int32_t member = manager.AddLayer(tiny, manager.IndexOfLayer(manager.FindGroupByName(name)), 0,
                                                        1.0f, 1.0f, nullptr);
                if (member < 0)
                    return 1;
                owner = name;
                at = member + 1;
            }
        }
        const int32_t count = manager.GetLayerCount();
        double perCallUs = -1.0;
        const double ms = Median(args.runs, [&] {
            for (int32_t i = 0; i < count; ++i) {
                if (!manager.GetLayer(i))
                    return false;
            }
            return true;
        });
        if (ms >= 0)
            perCallUs = ms * 1000.0 / count;
        std::printf("time stack-getlayer-1000-depth5 ours %.2f\n", ms);
        std::printf("note stack-getlayer-1000-depth5: %d layers, %.2f us per GetLayer\n", count, perCallUs);
        std::fflush(stdout);
    }

    if (wanted("flatten-10-layers-32")) {
        const CDIBPtr picture = load("bgra8.raw", 32);
        if (picture.IsNull())
            return 1;
        // The bottom: the picture mirrored left to right, opaque; the masks: the picture's alpha.
        const int32_t width = picture->GetWidth();
        const CDIBPtr base = Derived(picture, 32, [width](const uint8_t* from, int32_t x, uint8_t* to) {
            const uint8_t* p = from + size_t(width - 1 - x) * 4;
            to[size_t(x) * 4] = p[0], to[size_t(x) * 4 + 1] = p[1], to[size_t(x) * 4 + 2] = p[2];
            to[size_t(x) * 4 + 3] = 255;
        });
        const CDIBPtr mask =
            Derived(picture, 8, [](const uint8_t* from, int32_t x, uint8_t* to) { to[x] = from[size_t(x) * 4 + 3]; });
        if (base.IsNull() || mask.IsNull())
            return 1;
        const auto manager = std::make_shared<CEMLayerManager>(SwapRoot(), kPixelFormatBGRA32, 0);
        if (manager->AddLayer(base, 0, 0, 1.0f, 1.0f, nullptr) != 0)
            return 1;
        const int32_t modes[3] = {0, 2, 1};  // Normal, Multiply, Screen
        for (int32_t i = 1; i < 10; ++i) {
            const CDIBPtr copy = Tiled(picture, w, h);
            if (copy.IsNull() || manager->AddLayer(copy, i, 0, 1.0f, 1.0f, nullptr) != i)
                return 1;
            manager->SetOpacity(i, 60);
            manager->SetBlendMode(i, modes[(i - 1) % 3]);
            if (i == 3 || i == 7)
                manager->AddLayerMask(i, Tiled(mask, w, h));
        }
        {
            // The last layer with a mask is current, its mask the edit target: the document's size.
            std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
            manager->ClearSelection();
            manager->GetLayer(7)->m_selected = 1;
        }
        CEMLayerCompositor compositor(manager);
        const double before = WorkingSetMB();
        ReportPeak("setup");
        Report("flatten-10-layers-32", Median(args.runs, [&] {
                   const CDIBPtr flat = compositor.RenderFlattened();
                   return !flat.IsNull() && flat->GetWidth() == w && flat->GetHeight() == h;
               }));
        const double beyond = ReadPeakMemory().workingSetMB - before;
        const double surfaceMB = double(w) * double(h) * 16.0 / 1048576.0;
        std::printf("peak flatten-10-layers-32 ours %.0f\n", beyond);
        std::printf("budget flatten-10-layers-32 ours %.0f (eight float surfaces of %.0f MB)\n", 8.0 * surfaceMB,
                    surfaceMB);
        std::fflush(stdout);
    }

    if (wanted("flatten-simple-32") || wanted("flatten-simple-half-32")) {
        const CDIBPtr picture = load("bgra8.raw", 32);
        if (picture.IsNull())
            return 1;
        const auto manager = std::make_shared<CEMLayerManager>(SwapRoot(), kPixelFormatBGRA32, 0);
        if (manager->AddLayer(picture, 0, 0, 1.0f, 1.0f, nullptr) != 0)
            return 1;
        {
            std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
            manager->ClearSelection();
            manager->GetLayer(0)->m_selected = 1;
        }
        if (!manager->IsSimpleDocument())
            return 1;
        CEMLayerCompositor compositor(manager);
        const SIZE size{w, h};
        const RECT whole{0, 0, w, h};
        // At the document's size both hand out the layer's own bitmap: the times are the checks
        // around it, in milliseconds to the microsecond.
        const double ours = Median(args.runs, [&] { return !compositor.RenderFlattened().IsNull(); });
        const double alone =
            Median(args.runs, [&] { return !manager->GetCurrentImageScaledRect(size, whole).IsNull(); });
        if (ours < 0)
            std::printf("failed flatten-simple-32\n");
        else
            std::printf("time flatten-simple-32 ours %.3f\n", ours);
        if (alone >= 0)
            std::printf("time flatten-simple-32 scaledrect-alone %.3f\n", alone);
        // At about half the size a scaled copy is made: every run asks for a size of its own, so
        // that no run finds the copy of an earlier one in the layer's cache of scaled versions.
        int32_t turn = 0;
        const auto halfSize = [&] {
            ++turn;
            return SIZE{w / 2 - turn, h / 2 - turn};
        };
        Report("flatten-simple-half-32", Median(args.runs, [&] {
                   const SIZE half = halfSize();
                   const CDIBPtr flat = compositor.RenderToSize(half, RECT{0, 0, half.cx, half.cy});
                   return !flat.IsNull() && flat->GetWidth() == half.cx;
               }));
        const double halfAlone = Median(args.runs, [&] {
            const SIZE half = halfSize();
            return !manager->GetCurrentImageScaledRect(half, RECT{0, 0, half.cx, half.cy}).IsNull();
        });
        if (halfAlone >= 0)
            std::printf("time flatten-simple-half-32 scaledrect-alone %.2f\n", halfAlone);
        std::fflush(stdout);
    }
    return 0;
}
