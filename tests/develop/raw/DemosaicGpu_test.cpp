// The demosaic filter's OpenCL variant over fake OpenCL entry points: when it asks for the
// processor run, the order of its kernels and their arguments, and what a cancel does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/develop/raw/Demosaic.h"
#include "imaging/filters/framework/OpenCLManager.h"
#include "develop/support/DemosaicTestImages.h"

using namespace demosaictest;

namespace {

struct Launch {
    std::string kernel;
    std::vector<uint8_t> argument3;
    int32_t width = 0, height = 0;
    size_t global[2] = {0, 0};
    size_t local[2] = {0, 0};
};

struct FakeCL {
    std::vector<std::string> kernels;  // by handle - 1
    int releasedKernels = 0;
    int buffers = 0;
    int releasedBuffers = 0;
    std::vector<uint8_t> device;
    std::vector<Launch> launches;
    Launch pending;
    int32_t enqueueStatus = 0;
    size_t groupSize = 64;
    bool writeSeen = false, readSeen = false;
};
FakeCL g_cl;

OpenCLProgram __stdcall CreateProgram(OpenCLContext, uint32_t, const char**, const size_t*, int32_t* status)
{
    *status = 0;
    return reinterpret_cast<OpenCLProgram>(static_cast<uintptr_t>(0x500));
}
int32_t __stdcall BuildProgram(OpenCLProgram, uint32_t, const OpenCLDevice*, const char*,
                               void(__stdcall*)(OpenCLProgram, void*), void*)
{
    return 0;
}
OpenCLKernel __stdcall CreateKernel(OpenCLProgram, const char* name, int32_t* status)
{
    g_cl.kernels.push_back(name);
    *status = 0;
    return reinterpret_cast<OpenCLKernel>(static_cast<uintptr_t>(g_cl.kernels.size()));
}
int32_t __stdcall ReleaseKernel(OpenCLKernel)
{
    ++g_cl.releasedKernels;
    return 0;
}
int32_t __stdcall ReleaseNothing(OpenCLProgram)
{
    return 0;
}
OpenCLMem __stdcall CreateBuffer(OpenCLContext, uint64_t flags, size_t size, void* host, int32_t* status)
{
    EXPECT_EQ(flags, kOpenCLMemReadWrite);
    EXPECT_EQ(host, nullptr);
    ++g_cl.buffers;
    g_cl.device.assign(size, 0);
    *status = 0;
    return reinterpret_cast<OpenCLMem>(static_cast<uintptr_t>(0x900));
}
int32_t __stdcall ReleaseBuffer(OpenCLMem)
{
    ++g_cl.releasedBuffers;
    return 0;
}
std::string NameOf(OpenCLKernel kernel)
{
    return g_cl.kernels.at(reinterpret_cast<uintptr_t>(kernel) - 1);
}
int32_t __stdcall SetArg(OpenCLKernel kernel, uint32_t index, size_t size, const void* value)
{
    g_cl.pending.kernel = NameOf(kernel);
    if (index == 0) {
        EXPECT_EQ(*static_cast<const OpenCLMem*>(value), reinterpret_cast<OpenCLMem>(static_cast<uintptr_t>(0x900)));
    }
    if (index == 1)
        g_cl.pending.width = *static_cast<const int32_t*>(value);
    if (index == 2)
        g_cl.pending.height = *static_cast<const int32_t*>(value);
    if (index == 3)
        g_cl.pending.argument3.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    return 0;
}
int32_t __stdcall GroupInfo(OpenCLKernel, OpenCLDevice device, uint32_t name, size_t size, void* value, size_t*)
{
    EXPECT_EQ(name, kOpenCLKernelWorkGroupSize);
    EXPECT_EQ(device, reinterpret_cast<OpenCLDevice>(static_cast<uintptr_t>(0xD0)));
    EXPECT_EQ(size, sizeof(size_t));
    *static_cast<size_t*>(value) = g_cl.groupSize;
    return 0;
}
int32_t __stdcall Write(OpenCLQueue, OpenCLMem, uint32_t blocking, size_t offset, size_t size, const void* from,
                        uint32_t, const void*, void*)
{
    EXPECT_EQ(blocking, 1u);
    std::memcpy(g_cl.device.data() + offset, from, size);
    g_cl.writeSeen = true;
    return 0;
}
int32_t __stdcall Read(OpenCLQueue, OpenCLMem, uint32_t blocking, size_t offset, size_t size, void* to, uint32_t,
                       const void*, void*)
{
    EXPECT_EQ(blocking, 1u);
    std::memcpy(to, g_cl.device.data() + offset, size);
    g_cl.readSeen = true;
    return 0;
}
int32_t __stdcall Enqueue(OpenCLQueue, OpenCLKernel kernel, uint32_t dimensions, const size_t*, const size_t* global,
                          const size_t* local, uint32_t, const void*, void*)
{
    EXPECT_EQ(dimensions, 2u);
    Launch launch = g_cl.pending;
    launch.kernel = NameOf(kernel);
    launch.global[0] = global[0];
    launch.global[1] = global[1];
    launch.local[0] = local[0];
    launch.local[1] = local[1];
    g_cl.launches.push_back(launch);
    // The "kernels" mark the device image so that the read-back shows.
    g_cl.device[0] = static_cast<uint8_t>(g_cl.launches.size());
    return g_cl.enqueueStatus;
}
int32_t __stdcall Finish(OpenCLQueue)
{
    return 0;
}
int32_t __stdcall ReleaseQueue(OpenCLQueue)
{
    return 0;
}
int32_t __stdcall ReleaseContext(OpenCLContext)
{
    return 0;
}

COpenCLManager* MakeManager()
{
    auto* manager = new COpenCLManager();
    manager->m_Context = reinterpret_cast<OpenCLContext>(static_cast<uintptr_t>(0xC0));
    manager->m_CommandQueue = reinterpret_cast<OpenCLQueue>(static_cast<uintptr_t>(0xC1));
    manager->m_pDeviceIds.reset(new OpenCLDevice[1]{reinterpret_cast<OpenCLDevice>(static_cast<uintptr_t>(0xD0))});
    manager->m_nDeviceCount = 1;
    manager->m_hResourceModule = GetModuleHandleW(nullptr);
    manager->m_bAvailable = 1;
    manager->m_bInitialised = 1;
    manager->m_bFiltersEnabled = 1;
    OpenCLEntryPoints& e = manager->m_Entries;
    e.createProgramWithSource = &CreateProgram;
    e.buildProgram = &BuildProgram;
    e.createKernel = &CreateKernel;
    e.releaseKernel = &ReleaseKernel;
    e.releaseProgram = &ReleaseNothing;
    e.createBuffer = &CreateBuffer;
    e.releaseMemObject = &ReleaseBuffer;
    e.setKernelArg = &SetArg;
    e.getKernelWorkGroupInfo = &GroupInfo;
    e.enqueueWriteBuffer = &Write;
    e.enqueueReadBuffer = &Read;
    e.enqueueNDRangeKernel = &Enqueue;
    e.finish = &Finish;
    e.releaseCommandQueue = &ReleaseQueue;
    e.releaseContext = &ReleaseContext;
    return manager;
}

class DemosaikGpuTest : public DemosaicTest {
protected:
    void SetUp() override
    {
        DemosaicTest::SetUp();
        g_cl = FakeCL{};
    }
    void TearDown() override
    {
        SetOpenCLManager(COpenCLManagerPtr());
        g_cl = FakeCL{};
        DemosaicTest::TearDown();
    }
    std::unique_ptr<CDemosaikParams> Params()
    {
        auto p = std::make_unique<CDemosaikParams>();
        p->m_nFilters = static_cast<int32_t>(BayerWord(0, 1, 1, 2));
        p->m_adMultipliers[0] = 2.0;
        p->m_adMultipliers[2] = 1.5;
        return p;
    }
};

}  // namespace

TEST_F(DemosaikGpuTest, WithoutAManagerNothingHappens)
{
    CDIBPtr image = ToDIB(RandomMosaic(20, 10, 1));
    auto params = Params();
    CDemosaik filter;
    int32_t fallBack = 7;
    EXPECT_TRUE(filter.RunOnGpu(image, params.get(), &fallBack).IsNull());
    EXPECT_EQ(fallBack, 7);
    EXPECT_TRUE(filter.CanRunOnGpu(params.get()));
    params->m_nFilters = 9;
    EXPECT_FALSE(filter.CanRunOnGpu(params.get()));
}

TEST_F(DemosaikGpuTest, RunsTheKernelsInOrderOverOneBuffer)
{
    SetOpenCLManager(COpenCLManagerPtr(MakeManager()));
    const Mosaic input = RandomMosaic(100, 10, 2);
    CDIBPtr image = ToDIB(input);
    auto params = Params();
    std::vector<int> percents;
    struct Log {
        static int32_t __cdecl Record(void* context, int32_t done, int32_t total)
        {
            EXPECT_EQ(total, 100);
            static_cast<std::vector<int>*>(context)->push_back(done);
            return 1;
        }
    };
    params->m_pfnProgress = &Log::Record;
    params->m_pProgressContext = &percents;
    params->m_dProgressStart = 0.4;
    params->m_dProgressEnd = 1.0;
    {
        CDemosaik filter;
        int32_t fallBack = 0;
        CDIBPtr result = filter.RunOnGpu(image, params.get(), &fallBack);
        EXPECT_EQ(result.GetSafe(), image.GetSafe());
        EXPECT_EQ(fallBack, 0);
        EXPECT_EQ(filter.m_bKernelsReady, 1u);
        EXPECT_EQ((std::vector<std::string>(std::begin(CDemosaik::kKernelNames), std::end(CDemosaik::kKernelNames))),
                  g_cl.kernels);
    }
    EXPECT_EQ(g_cl.releasedKernels, 7) << "the filter's end releases its kernels";
    EXPECT_EQ(g_cl.buffers, 1);
    EXPECT_EQ(g_cl.releasedBuffers, 1);
    EXPECT_TRUE(g_cl.writeSeen && g_cl.readSeen);

    const char* order[10] = {"ColorBalance", "InterpolateGreen", "InterpolateInterpolateRedAtBlueBlueAtRed",
                             "InterpolateRedAndBlueAtGreen", "EnhanceGreen", "InterpolateInterpolateRedAtBlueBlueAtRed",
                             "InterpolateRedAndBlueAtGreen", "Median", "ColorBalance", "InterpolateBorder"};
    ASSERT_EQ(g_cl.launches.size(), 10u);
    const float gains[4] = {1.0f, 0.5f, 0.75f, 0.5f};
    const float inverse[4] = {1.0f, 2.0f, 1.0f / 0.75f, 2.0f};
    const uint32_t word = static_cast<uint32_t>(params->m_nFilters);
    for (size_t i = 0; i < 10; ++i) {
        const Launch& l = g_cl.launches[i];
        EXPECT_EQ(l.kernel, order[i]) << i;
        EXPECT_EQ(l.width, 100);
        EXPECT_EQ(l.height, 10);
        EXPECT_EQ(l.global[0], 128u) << "the width rounded up to the work-group size";
        EXPECT_EQ(l.global[1], 10u);
        EXPECT_EQ(l.local[0], 64u);
        EXPECT_EQ(l.local[1], 1u);
        std::vector<uint8_t> expected;
        auto bytes = [&](const void* p, size_t n) {
            expected.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        };
        if (i == 0)
            bytes(gains, sizeof gains);
        else if (i == 8)
            bytes(inverse, sizeof inverse);
        else
            bytes(&word, sizeof word);
        EXPECT_EQ(l.argument3, expected) << i;
    }
    // The image is what the device held at the end.
    EXPECT_EQ(ReadFrom(image).px[0] & 0xFF, 10);
    // Progress k / 12 of the range [0.4, 1], k = 1 .. 12.
    ASSERT_EQ(percents.size(), 12u);
    for (int k = 1; k <= 12; ++k)
        EXPECT_EQ(percents[k - 1], static_cast<int>(std::lrint(100 * (0.4 + 0.6 * k / 12.0)))) << k;
}

TEST_F(DemosaikGpuTest, AsksForTheProcessorRunWhenItCannotGoOn)
{
    SetOpenCLManager(COpenCLManagerPtr(MakeManager()));
    COpenCLManagerPtr manager;
    GetOpenCLManager(manager);
    const Mosaic input = RandomMosaic(24, 12, 3);
    struct Case {
        const char* name;
        int rowFactor, columnFactor;
        bool chunked, busy;
        int32_t enqueueStatus;
        size_t groupSize;
    };
    const Case cases[] = {
        {"row skip", 2, 1, false, false, 0, 64},   {"second skip", 1, 2, false, false, 0, 64},
        {"chunked", 1, 1, true, false, 0, 64},     {"queue busy", 1, 1, false, true, 0, 64},
        {"kernel error", 1, 1, false, false, -5, 64}, {"no work-group size", 1, 1, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        g_cl.enqueueStatus = c.enqueueStatus;
        g_cl.groupSize = c.groupSize;
        g_cl.launches.clear();
        CDIBPtr image = ToDIB(input, c.chunked);
        auto params = Params();
        params->m_nRowFactor = c.rowFactor;
        params->m_nColumnFactor = c.columnFactor;
        std::thread holder;
        HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (c.busy) {
            holder = std::thread([&] {
                EnterCriticalSection(&manager->m_Lock);
                SetEvent(entered);
                WaitForSingleObject(release, 60000);
                LeaveCriticalSection(&manager->m_Lock);
            });
            EXPECT_EQ(WaitForSingleObject(entered, 60000), static_cast<DWORD>(WAIT_OBJECT_0)) << c.name;
        }
        CDemosaik filter;
        int32_t fallBack = 0;
        EXPECT_TRUE(filter.RunOnGpu(image, params.get(), &fallBack).IsNull()) << c.name;
        EXPECT_EQ(fallBack, 1) << c.name;
        if (c.busy) {
            SetEvent(release);
            holder.join();
        }
        CloseHandle(entered);
        CloseHandle(release);
        EXPECT_EQ(g_cl.buffers, g_cl.releasedBuffers) << c.name;
    }
    // The lock is free again after every case.
    EXPECT_TRUE(TryEnterCriticalSection(&manager->m_Lock));
    LeaveCriticalSection(&manager->m_Lock);
}

TEST_F(DemosaikGpuTest, CancelDoesNotAskForTheProcessorRun)
{
    SetOpenCLManager(COpenCLManagerPtr(MakeManager()));
    CDIBPtr image = ToDIB(RandomMosaic(24, 12, 4));
    auto params = Params();
    struct Log {
        static int32_t __cdecl Stop(void* context, int32_t, int32_t)
        {
            return ++*static_cast<int*>(context) < 4 ? 1 : 0;
        }
    };
    int calls = 0;
    params->m_pfnProgress = &Log::Stop;
    params->m_pProgressContext = &calls;
    CDemosaik filter;
    int32_t fallBack = 0;
    EXPECT_TRUE(filter.RunOnGpu(image, params.get(), &fallBack).IsNull());
    EXPECT_EQ(fallBack, 0);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(g_cl.launches.size(), 3u);
    EXPECT_EQ(g_cl.releasedBuffers, 1);
}

TEST_F(DemosaikGpuTest, StripRunnerFallsBackToTheProcessorSteps)
{
    // Every kernel fails: the runner gets the fall-back and runs the processor road.
    SetOpenCLManager(COpenCLManagerPtr(MakeManager()));
    g_cl.enqueueStatus = -5;
    const Mosaic input = RandomMosaic(24, 20, 5, 3000);
    auto params = Params();
    params->m_nLastRow = 20;
    params->m_bAutoConvertFormat = 0;
    CDIBPtr cpu = ToDIB(input);
    {
        CDemosaik filter;
        ASSERT_FALSE(filter.RunBasic(cpu, params.get()).IsNull());
    }
    CDIBPtr image = ToDIB(input);
    CDemosaik filter;
    CDIBPtr result = filter.RunInStrips(image, params.get());
    ASSERT_FALSE(result.IsNull());
    EXPECT_FALSE(g_cl.launches.empty()) << "the GPU variant was tried";
    EXPECT_TRUE(ReadFrom(result) == ReadFrom(cpu));
}
