// The native liblensfun peer of the develop geometry benchmark: the coordinates of the subpixel
// and geometry distortion (poly3 k1 = 0.05, linear TCA 1.0003 / 0.9997, the model our lens
// library's benchmark profile uses) for every row of the benchmark frame, rows spread over the
// threads. Prints "time <operation> liblensfun <median ms>" for the operations it knows.
//
//   lensfun_peer FOLDER THREADS RUNS OPERATION...
#include <lensfun.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: lensfun_peer FOLDER THREADS RUNS OPERATION...\n");
        return 2;
    }
    int width = 0, height = 0;
    {
        const std::string size = std::string(argv[1]) + "/size.txt";
        FILE* file = std::fopen(size.c_str(), "r");
        if (file == nullptr || std::fscanf(file, "%d %d", &width, &height) != 2) {
            std::fprintf(stderr, "lensfun_peer: no size.txt in %s\n", argv[1]);
            return 1;
        }
        std::fclose(file);
    }
    const int threads = std::max(1, std::atoi(argv[2]));
    const int runs = std::max(1, std::atoi(argv[3]));
    omp_set_num_threads(threads);
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "lensmap-poly3-tca") != 0)
            continue;
        lfLens lens;
        lens.CropFactor = 1.0f;
        lens.AspectRatio = static_cast<float>(width) / height;
        lens.Type = LF_RECTILINEAR;
        lens.MinFocal = lens.MaxFocal = 35.0f;
        lfLensCalibDistortion distortion{LF_DIST_MODEL_POLY3, 35.0f, {0.05f, 0.0f, 0.0f}};
        lfLensCalibTCA tca{LF_TCA_MODEL_LINEAR, 35.0f, {1.0003f, 0.9997f, 0, 0, 0, 0}};
        lens.AddCalibDistortion(&distortion);
        lens.AddCalibTCA(&tca);
        lfModifier modifier(&lens, 1.0f, width, height);
        const int flags = modifier.Initialize(&lens, LF_PF_U8, 35.0f, 4.0f, 1000.0f, 1.0f, LF_RECTILINEAR,
                                              LF_MODIFY_DISTORTION | LF_MODIFY_TCA, false);
        if ((flags & (LF_MODIFY_DISTORTION | LF_MODIFY_TCA)) != (LF_MODIFY_DISTORTION | LF_MODIFY_TCA)) {
            std::printf("failed %s liblensfun: the modifier took flags %d\n", argv[i], flags);
            continue;
        }
        std::vector<std::vector<float>> buffers(threads, std::vector<float>(6 * static_cast<size_t>(width)));
        std::vector<double> times;
        for (int r = 0; r < runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for schedule(static)
            for (int y = 0; y < height; ++y)
                modifier.ApplySubpixelGeometryDistortion(0.0f, static_cast<float>(y), width, 1,
                                                         buffers[omp_get_thread_num()].data());
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("time %s liblensfun %.2f\n", argv[i], times[times.size() / 2]);
        std::fflush(stdout);
    }
    return 0;
}
