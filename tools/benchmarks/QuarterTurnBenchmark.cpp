// Benchmark of the quarter turns and the row flip on bitmaps of the peer script's image size
// (24 megapixels), beside plain copies of the same bytes measured in the same process as their
// floors: "memcpy-warm", a copy into a block already written, and "memcpy-new", a copy into a
// fresh block, whose pages are touched for the first time as a new bitmap's are. Not a test: per
// operation it prints "time <operation> ours <median ms>" and both floors as
// "time <operation> memcpy-warm <ms>" and "time <operation> memcpy-new <ms>", for peers.sh.
//
//   quarterturn_bench.exe IMAGE-FOLDER THREADS RUNS [OPERATION]
//
// Operations, for 24- and 64-bit pixels, and for 64-bit pixels with the source in 4 MiB chunks
// (suffix -chunked): turn<angle>-<bits> (RotateDIBQuarterTurns into a bitmap made beforehand),
// rotatedib<angle>-<bits> (RotateDIB, a new bitmap each time), flip-<bits> (FlipDIBVertical into a
// bitmap made beforehand) and flipdib-<bits> (FlipDIB, a new bitmap each time).
#include <cstring>
#include <string>
#include <vector>

#include "core/DIBUtils.h"
#include "core/QuarterTurn.h"
#include "tools/benchmarks/BenchmarkImages.h"

using namespace BenchmarkImages;

namespace {

void MeasureDepth(const Arguments& args, uint16_t bitCount, bool chunked)
{
    const std::string suffix = "-" + std::to_string(bitCount) + (chunked ? "-chunked" : "");
    std::vector<std::string> operations;
    for (int32_t angle : {0, 90, 180, 270}) {
        operations.push_back("rotatedib" + std::to_string(angle) + suffix);
        operations.push_back("turn" + std::to_string(angle) + suffix);
    }
    operations.push_back("flipdib" + suffix);
    operations.push_back("flip" + suffix);
    bool any = false;
    for (const std::string& operation : operations)
        any = any || Wanted(args, operation);
    if (!any)
        return;

    const uint32_t width = static_cast<uint32_t>(args.width), height = static_cast<uint32_t>(args.height);
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    factory->SetChunkedFallback(chunked);
    const uint64_t previousLimit = SetDIBBlockSizeLimit(chunked ? CDIB::kChunkBudgetBytes : UINT64_MAX);
    CDIBPtr source;
    factory->GetDIB(source, width, height, bitCount);
    SetDIBBlockSizeLimit(previousLimit);
    factory->SetChunkedFallback(false);
    if (source.IsNull()) {
        for (const std::string& operation : operations)
            if (Wanted(args, operation))
                Report(operation.c_str(), -1.0);
        return;
    }
    {
        auto access = source->Lock(source);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t r = 0; r < access->height; ++r)
            for (uint32_t c = 0; c < access->stride; ++c)
                rows(r)[c] = static_cast<uint8_t>(r * 7 + c);
    }
    const size_t bytes = static_cast<size_t>(source->GetStride()) * height;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes);
    const double warm = Median(args.runs, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        return to[bytes / 2] == 1;
    });
    // A new bitmap's pages are touched for the first time by whatever writes it.
    const double fresh = Median(args.runs, [&] {
        uint8_t* block = AllocateHeapDIBMemory(bytes);
        if (block == nullptr)
            return false;
        std::memcpy(block, from.data(), bytes);
        const bool ok = block[bytes / 2] == 1;
        FreeHeapDIBMemory(block);
        return ok;
    });
    const auto floors = [&](const std::string& operation) {
        if (!Wanted(args, operation))
            return;
        std::printf("time %s memcpy-warm %.2f\n", operation.c_str(), warm);
        std::printf("time %s memcpy-new %.2f\n", operation.c_str(), fresh);
        std::fflush(stdout);
    };

    CDIBPtr same, swapped;
    factory->GetDIB(same, width, height, bitCount);
    factory->GetDIB(swapped, height, width, bitCount);
    for (int32_t angle : {0, 90, 180, 270}) {
        const std::string rotated = "rotatedib" + std::to_string(angle) + suffix;
        Measure(args, rotated, [&] { return !RotateDIB(source, angle, nullptr, nullptr, 0.0, 1.0).IsNull(); });
        floors(rotated);
        const std::string turned = "turn" + std::to_string(angle) + suffix;
        CDIBPtr& target = angle == 90 || angle == 270 ? swapped : same;
        Measure(args, turned,
                [&] { return RotateDIBQuarterTurns(source, target, angle, nullptr, nullptr, 0.0, 1.0) != 0; });
        floors(turned);
    }
    Measure(args, "flipdib" + suffix, [&] { return !FlipDIB(source, nullptr, nullptr, 0.0, 1.0).IsNull(); });
    floors("flipdib" + suffix);
    Measure(args, "flip" + suffix, [&] { return FlipDIBVertical(source, same, nullptr, nullptr, 0.0, 1.0) != 0; });
    floors("flip" + suffix);
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    if (!ParseArguments(argc, argv, "quarterturn_bench.exe", args))
        return 2;
    // The 24-bit turns at 60 % of the warm copy's bandwidth or more; a turn by 90 or 270 degrees
    // into a new bitmap at most 1.3 times the copy into a new block, the new pages being the floor.
    for (const char* angle : {"90", "180", "270"})
        Goal(args, std::string("turn") + angle + "-24", "memcpy-warm", 1.0 / 0.6);
    for (const char* angle : {"90", "270"})
        Goal(args, std::string("rotatedib") + angle + "-24", "memcpy-new", 1.3);
    Headline(args, "turn90-24");
    InitDIBFactory();
    MeasureDepth(args, 24, false);
    MeasureDepth(args, 64, false);
    MeasureDepth(args, 64, true);
    FreeDIBFactory();
    return 0;
}
