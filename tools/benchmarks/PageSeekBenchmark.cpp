// Benchmark (not a test): what a later page of a clip with a 10-second key-frame interval costs.
// On Windows the Source Reader's seek lands on the key frame before the page's moment and the grab
// reads on to the moment (at most 300 samples); Wine's reader seeks exactly. Both are timed here on
// the same clip: the page grab as the plug-in does it under Wine, and the Windows road emulated by
// seeking to the key frame before and reading on to the moment. ffmpeg's accurate seek, which also
// decodes from the key frame, is timed by tools/bench-pageseek.sh on the same clip.
//   pageseek_bench.exe CLIP [COUNT] [KEY-FRAME-SECONDS]
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/FrameReader.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr int kPage = 2;
constexpr int kPageCount = 5;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::wstring WindowsPath(const char* path)
{
    std::wstring wide(path, path + std::strlen(path));
    if (!wide.empty() && wide[0] == L'/') {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        wide = L"Z:" + wide;
    }
    return wide;
}

// The plug-in's own grab of the page (an exact seek under Wine).
double TimePageGrab(const std::wstring& clip, LONGLONG* moment)
{
    const auto start = std::chrono::steady_clock::now();
    CFrameReader reader;
    if (reader.Open(clip.c_str()) != 0)
        return -1;
    LONGLONG duration = 0;
    reader.GetDuration(&duration);
    *moment = CFrameReader::GetPagePosition(duration, kPage, kPageCount);
    FrameRecord record;
    if (GrabPageFrame(reader, kPage, kPageCount, &record) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The Windows road: the reader lands on the key frame before the moment and the grab reads on.
double TimeFromKeyFrame(const std::wstring& clip, LONGLONG moment, LONGLONG keyInterval, int* samples)
{
    const auto start = std::chrono::steady_clock::now();
    CFrameReader frames;
    if (frames.Open(clip.c_str()) != 0)
        return -1;
    IMFSourceReader* reader = frames.Reader();
    PROPVARIANT where;
    PropVariantInit(&where);
    where.vt = VT_I8;
    where.hVal.QuadPart = moment / keyInterval * keyInterval;
    if (FAILED(reader->SetCurrentPosition(GUID_NULL, where)))
        return -1;
    *samples = 0;
    for (int read = 0; read < kMostSamplesReadForAPage; ++read) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> sample;
        if (FAILED(reader->ReadSample(static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM), 0, &stream, &flags,
                                      &timestamp, &sample)) ||
            (flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0)
            break;
        if (!sample)
            continue;
        ++*samples;
        if (timestamp >= moment - 200000)
            break;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pageseek_bench.exe CLIP [COUNT] [KEY-FRAME-SECONDS]\n");
        return 2;
    }
    const std::wstring clip = WindowsPath(argv[1]);
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const LONGLONG keyInterval = (argc > 3 ? std::atoll(argv[3]) : 10) * 10000000LL;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_FULL);
    std::vector<double> exact;
    std::vector<double> fromKey;
    LONGLONG moment = 0;
    int samples = 0;
    for (int i = 0; i < count; ++i) {
        exact.push_back(TimePageGrab(clip, &moment));
        fromKey.push_back(TimeFromKeyFrame(clip, moment, keyInterval, &samples));
    }
    std::printf("benchmark: page %d of %d at %.2f s, key frames every %lld s, %d runs\n", kPage, kPageCount,
                moment / 1e7, keyInterval / 10000000LL, count);
    std::printf("benchmark: exact seek (Wine's reader), page grab: median %.1f ms\n", Median(exact));
    std::printf("benchmark: seek landing on the key frame before, %d samples read on: median %.1f ms\n", samples,
                Median(fromKey));
    // The same medians for the benchmark report (tools/bench-pageseek.sh adds ffmpeg's seek beside them).
    std::printf("time pageseek-exact ours %.2f\n", Median(exact));
    std::printf("time pageseek-keyframe ours %.2f\n", Median(fromKey));
    std::printf("headline pageseek-exact\n");
    MFShutdown();
    CoUninitialize();
    return 0;
}
