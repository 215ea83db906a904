// Benchmark of the develop processor's lookup-table routines on the shared 24-megapixel image that
// tools/benchmarks/peers.sh writes: the per-channel gamma tables of a 64-bit RAW working bitmap
// (a new bitmap, and in place), set beside libvips's maplut with a four-band 65536-entry table, and
// the table builds of the RAW tone stage (transfer curve, curve composition with and without
// gammas, contrast, fill light and the two local tables). Not a test: it prints "time <operation> ours <median ms>" per
// operation for peers.sh, and "peak <operation> ours <MB>" with the budget of the bitmap routine
// (source + result + 1 MB) as "budget <operation> ours <MB>".
//
//   developtables_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
// The folder holds the raw images of peers.sh (rgba16.raw, top row first, 6000 x 4000).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/colour/GammaLookupTable.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/tone/ChannelCurveTables.h"
#include "imaging/develop/tone/LookupTableRoutines.h"
#include "imaging/develop/pipeline/RawColorSetup.h"
#include "tools/benchmarks/BenchmarkImages.h"

namespace {

using namespace BenchmarkImages;

// A Tuning adjustment in use that changes fill light and contrast, so that the local tables are
// made.
void AddLocalAdjustment(CDevelopParams& p)
{
    CSelectiveAdjustment a;
    GetDIBFactory()->GetGray8DIB(a.Mask, 8, 8);
    a.Enabled = 1;
    a.Active = 1;
    a.FillLight = 0.4;
    a.Contrast = 30;
    p.Tuning.Active = 1;
    p.Tuning.Entries.push_back(a);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "developtables_bench.exe", args))
        return 2;
    // The channel gamma routines within 1.5x of vips maplut with the same 65536-entry table; every
    // table build within 10 ms, printed as the goal against "bound-10ms", the time of a build
    // taking exactly that long.
    Goal(args, "gammatables64", "vips", 1.5);
    Goal(args, "gammatables64-inplace", "vips", 1.5);
    for (const char* operation : {"table-gamma65536", "table-curves", "table-curves-gamma", "table-contrast",
                                  "table-filllight", "table-local-filllight", "table-local-contrast"}) {
        if (Wanted(args, operation))
            std::printf("time %s bound-10ms 10.00\n", operation);
        Goal(args, operation, "bound-10ms", 1.0);
    }
    Headline(args, "gammatables64");
    InitDIBFactory();
    {
        CDIBPtr source = Load(args.folder + "/rgba16.raw", args.width, args.height, 64);
        if (source.IsNull()) {
            std::fprintf(stderr, "developtables_bench: cannot read %s/rgba16.raw\n", args.folder.c_str());
            return 1;
        }
        const double bytesMB = static_cast<double>(source->GetStride()) * source->GetHeight() / (1024.0 * 1024.0);
        const double scales[4] = {0.92, 1.0, 0.81, 1.0};
        // The worker threads and the routine's code are in memory before the base is read: a run
        // on a small bitmap first.
        CDIBPtr small;
        GetDIBFactory()->GetDIB(small, 64, 64, 64);
        if (small.IsNull() || BuildChannelGammaTables(small, scales).IsNull())
            return 1;
        small.Reset();
        const double baseMB = ReadPeakMemory().workingSetMB;

        // The peak of one run: with several runs in a row the heap may keep pages of the last
        // result while it maps the next one, which is the allocator's and not the routine's.
        if (BuildChannelGammaTables(source, scales).IsNull())
            return 1;
        const PeakMemory peak = ReadPeakMemory();
        Measure(args, "gammatables64", [&] { return !BuildChannelGammaTables(source, scales).IsNull(); });
        if (peak.workingSetMB >= 0.0) {
            std::printf("peak gammatables64 ours %.0f\n", peak.workingSetMB - baseMB + bytesMB);
            std::printf("budget gammatables64 ours %.0f\n", 2.0 * bytesMB + 1.0);
        }
        const double inverse[4] = {1.0 / 0.92, 1.0, 1.0 / 0.81, 1.0};
        Measure(args, "gammatables64-inplace", [&] { return BuildChannelGammaTablesInPlace(source, inverse) == 1; });
    }

    std::vector<int32_t> table(65536);
    Measure(args, "table-gamma65536", [&] {
        FillGammaLookupTable(65536, 2, table.data());
        return true;
    });

    const double mx[5] = {0.0, 0.25, 0.5, 0.75, 1.0}, my[5] = {0.0, 0.3, 0.55, 0.8, 1.0};
    const double rx[3] = {0.0, 0.5, 1.0}, ry[3] = {0.0, 0.45, 1.0};
    std::vector<uint16_t> curves(3 * 65536);
    // The RAW tone stage composes with every gamma 1.0; the tone-curve group's gammas take the power.
    Measure(args, "table-curves", [&] {
        return BuildChannelCurveTables(curves.data(), 5, mx, my, 1.0, 3, rx, ry, 1.0, 3, rx, ry, 1.0, 3, rx, ry,
                                       1.0, 65536, 0) == 1;
    });
    Measure(args, "table-curves-gamma", [&] {
        return BuildChannelCurveTables(curves.data(), 5, mx, my, 1.1, 3, rx, ry, 1.0, 3, rx, ry, 0.9, 3, rx, ry,
                                       1.0, 65536, 0) == 1;
    });

    CDevelopParams global(false);
    global.Exposure->Active = 1;
    global.Exposure->Contrast = 35;
    global.Exposure->FillLight = 0.3;
    Measure(args, "table-contrast", [&] {
        RAWColorSetup setup;
        setup.BuildContrastTables(global, 65535, 65536);
        return setup.GetContrast() != nullptr;
    });
    Measure(args, "table-filllight", [&] {
        RAWColorSetup setup;
        setup.BuildFillLightTables(global, 65535, 65536);
        return setup.GetFillLight() != nullptr;
    });
    CDevelopParams local(false);
    AddLocalAdjustment(local);
    Measure(args, "table-local-filllight", [&] {
        RAWColorSetup setup;
        setup.BuildFillLightTables(local, 65535, 65536);
        return setup.GetLocalFillLight() != nullptr;
    });
    Measure(args, "table-local-contrast", [&] {
        RAWColorSetup setup;
        setup.BuildContrastTables(local, 65535, 65536);
        return setup.GetLocalContrast() != nullptr;
    });
    FreeDIBFactory();
    return 0;
}
