// What the image benchmarks share: the clock, the images that tools/benchmarks/peers.sh writes
// (raw files, top row first, with size.txt), and the lines the peer script and the report read:
//
//   time <operation> ours <ms>        the median of the operation's runs
//   failed <operation>                a run of the operation failed
//   goal <operation> <peer> <ratio>   ours should take at most ratio times the named peer's time
//   headline <operation>              the operation the report's summary shows for this benchmark
//
// Header only; each benchmark is one program.
#pragma once

#include <windows.h>

#include <omp.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"

namespace BenchmarkImages {

inline double NowMs()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// The width and height of the folder's images; false without a readable size.txt.
inline bool ReadSize(const std::string& folder, int32_t& width, int32_t& height)
{
    width = height = 0;
    FILE* size = std::fopen((folder + "/size.txt").c_str(), "r");
    if (size == nullptr)
        return false;
    const bool ok = std::fscanf(size, "%d %d", &width, &height) == 2 && width > 0 && height > 0;
    std::fclose(size);
    return ok;
}

// A bitmap of the raw file's pixels, the file's top row as the picture's top row.
inline CDIBPtr Load(const std::string& path, int32_t width, int32_t height, uint16_t bits)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return CDIBPtr();
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits);
    bool ok = !dib.IsNull();
    if (ok) {
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        const size_t rowBytes = static_cast<size_t>(width) * bits / 8;
        for (int32_t y = 0; y < height && ok; ++y)
            ok = std::fread(rows(height - 1 - y), 1, rowBytes, file) == rowBytes;
    }
    std::fclose(file);
    return ok ? dib : CDIBPtr();
}

// The arguments every benchmark takes (IMAGE-FOLDER THREADS RUNS [OPERATION]) and the image size;
// sets the OpenMP thread count. With OPERATION only that operation runs (the peer script's turns of
// one operation alone, or profiling). False, with the reason on stderr, when they are unusable.
struct Arguments {
    std::string folder;
    int threads = 1;
    int runs = 1;
    int32_t width = 0;
    int32_t height = 0;
    std::string only;
};
inline bool ParseArguments(int argc, char** argv, const char* program, Arguments& args)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s IMAGE-FOLDER THREADS RUNS\n", program);
        return false;
    }
    args.folder = argv[1];
    args.threads = std::max(1, std::atoi(argv[2]));
    args.runs = std::max(1, std::atoi(argv[3]));
    args.only = argc > 4 ? argv[4] : "";
    omp_set_num_threads(args.threads);
    if (!ReadSize(args.folder, args.width, args.height)) {
        std::fprintf(stderr, "%s: no size.txt in %s\n", program, args.folder.c_str());
        return false;
    }
    return true;
}

// The median time of runs calls of work in milliseconds, each after an untimed call of prepare;
// -1 as soon as a call fails.
inline double Median(int runs, const std::function<bool()>& prepare, const std::function<bool()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (!prepare())
            return -1.0;
        const double start = NowMs();
        if (!work())
            return -1.0;
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median time of runs calls of work in milliseconds; -1 as soon as a call fails.
inline double Median(int runs, const std::function<bool()>& work)
{
    return Median(runs, [] { return true; }, work);
}

// The process's peak working set and peak committed (pagefile-backed) memory so far, in MB; -1
// when they cannot be read.
struct PeakMemory {
    double workingSetMB = -1.0;
    double committedMB = -1.0;
};
inline PeakMemory ReadPeakMemory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    PeakMemory peak;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        peak.workingSetMB = static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
        peak.committedMB = static_cast<double>(counters.PeakPagefileUsage) / (1024.0 * 1024.0);
    }
    return peak;
}

// One line for the peer script; a negative time marks a failed operation.
inline void Report(const char* operation, double ms)
{
    if (ms < 0)
        std::printf("failed %s\n", operation);
    else
        std::printf("time %s ours %.2f\n", operation, ms);
    std::fflush(stdout);
}

// Whether the operation runs: every one unless the command line named another.
inline bool Wanted(const Arguments& args, const std::string& operation)
{
    return args.only.empty() || args.only == operation;
}

// Times the operation's runs and reports their median, unless another operation was named.
inline void Measure(const Arguments& args, const std::string& operation, const std::function<bool()>& work)
{
    if (Wanted(args, operation))
        Report(operation.c_str(), Median(args.runs, work));
}

// The operation's goal: ours takes at most ratio times the time of the named peer, the one that
// does the same work (peer names as the peer programs print them).
inline void Goal(const Arguments& args, const std::string& operation, const char* peer, double ratio)
{
    if (Wanted(args, operation)) {
        std::printf("goal %s %s %g\n", operation.c_str(), peer, ratio);
        std::fflush(stdout);
    }
}

// The operation the report's summary shows for this benchmark (printed only when every operation
// runs).
inline void Headline(const Arguments& args, const char* operation)
{
    if (args.only.empty()) {
        std::printf("headline %s\n", operation);
        std::fflush(stdout);
    }
}

}  // namespace BenchmarkImages
