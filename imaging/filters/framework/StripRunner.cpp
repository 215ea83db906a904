// CImageFilter::RunInStrips and the worker-strip machinery.
#include <process.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "imaging/filters/framework/AlphaChannel.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "imaging/filters/framework/OpenCLManager.h"

#include "platform/Handles.h"
namespace {

bool IsAlphaFormat(int32_t format)
{
    return format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64;
}

struct Worker {
    StripJob job;
    CUniqueKernelHandle thread;
};

// Starts the worker of a job at once with the default stack size; its strip asks the run's flag
// whether to go on. A worker that cannot be started keeps an empty result.
void StartWorker(Worker& worker, StripRunFlag& runFlag)
{
    worker.job.params->m_pfnProgress = &IsStripRunActive;
    worker.job.params->m_pProgressContext = &runFlag;
    worker.thread.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunFilterJob, &worker.job, 0, nullptr)));
}

// Waits for every worker in order; false when any of them has no result.
bool JoinWorkers(std::vector<Worker>& workers)
{
    bool ok = true;
    for (Worker& worker : workers) {
        if (worker.thread) {
            WaitForSingleObject(worker.thread.get(), INFINITE);
            worker.thread.reset();
        }
        worker.job.params.reset();
        if (worker.job.result.IsNull())
            ok = false;
    }
    return ok;
}

// Copies rows [from, from + count) of a strip result into the output from row at on, whole rows
// of the smaller stride; false when the result lacks those rows.
bool CopyStripRows(const CDIBLockedBitsPointerAccess& strip, int32_t from, int32_t count,
                   const CDIBLockedBitsPointerAccess& out, int32_t at)
{
    DIBRowPointerFunctor source = strip.GetFunctor_GetRowPointer();
    DIBRowPointerFunctor target = out.GetFunctor_GetRowPointer();
    const size_t bytes = std::min(strip.stride, out.stride);
    for (int32_t r = 0; r < count; ++r) {
        uint8_t* s = source(from + r);
        uint8_t* d = target(at + r);
        if (s == nullptr || d == nullptr)
            return false;
        std::memcpy(d, s, bytes);
    }
    return true;
}

}  // namespace

int32_t IsStripRunActive(void* context, int32_t, int32_t)
{
    return context != nullptr ? static_cast<StripRunFlag*>(context)->load() : 1;
}

CDIBPtr CImageFilter::RunInStrips(CDIBPtr& source, CFilterParams* params)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (source.IsNull() || params == nullptr)
        return CDIBPtr();
    const uint32_t creationFlags = source->GetCreateFlags();
    const int32_t sourceFormat = source->GetFormat();
    CDIBPtr work = source;

    bool converted = false;
    if (params->m_bAutoConvertFormat && !IsSupportedFormat(sourceFormat, params)) {
        converted = true;
        work = ConvertToSupportedFormat(source, params);
        if (work.IsNull())
            return CDIBPtr();
    }

    bool alphaPending = false;
    if (IsAlphaFormat(sourceFormat)) {
        if (converted)
            alphaPending = !IsAlphaFormat(work->GetFormat());
        else
            alphaPending = !SupportsAlpha(params);
    }

    const int32_t threads = GetThreadCount();
    const int32_t height = work->GetHeight();
    const int32_t overlap = GetStripOverlap(height, params);
    bool oneStrip = height * 0.2 > static_cast<double>(height) - 2.0 * overlap;
    const int32_t processors = GetProcessorCount();
    const int32_t limit = (m_nMaxThreads == -1 || processors < m_nMaxThreads) ? processors : m_nMaxThreads;
    if (height < std::max(limit, 20))
        oneStrip = true;

    const bool split = params->m_bAllowThreads && CanSplitIntoStrips(params) && threads >= 2 && !oneStrip &&
                       !alphaPending && factory;
    // A multi-strip result goes back to the source's format and carries its creation flags.
    auto finish = [&](CDIBPtr result) {
        if (!result.IsNull() && converted)
            result = ConvertDIBFormat(result, sourceFormat, nullptr, nullptr);
        if (!result.IsNull())
            result->AddCreateFlags(creationFlags);
        return result;
    };
    if (split && WritesIntoSharedOutput())
        return finish(RunSharedOutputStrips(work, threads, params));
    if (split) {
        // Strip views address rows by byte offsets, which only contiguous rows allow, and each view
        // must stay inside the work bitmap: a large overlap runs in one piece instead.
        const int32_t band = height / threads;
        if (!work->IsChunked() && overlap <= band && overlap <= band + height % threads)
            return finish(RunSeparateOutputStrips(work, threads, overlap, params));
    }
    return RunOneStrip(source, work, converted, alphaPending, params);
}

CDIBPtr CImageFilter::RunOneStrip(CDIBPtr& source, CDIBPtr& work, bool converted, bool alphaPending,
                                  CFilterParams* params)
{
    // The GPU entry runs only with an OpenCL manager that is available with filters enabled; it
    // gets the unconverted source and may ask for the processor path.
    const uint32_t creationFlags = source->GetCreateFlags();
    CDIBPtr result;
    bool onProcessor = true;
    if (CanRunOnGpu(params)) {
        COpenCLManagerPtr manager;
        GetOpenCLManager(manager);
        if (manager && manager->m_bAvailable && manager->m_bFiltersEnabled) {
            int32_t fallBack = 0;
            result = RunOnGpu(source, params, &fallBack);
            onProcessor = fallBack != 0;
        }
        ReleaseOpenCLManager(manager);
    }
    if (onProcessor)
        result = RunBasic(work, params);
    if (converted) {
        work.Reset();
        if (!result.IsNull())
            result = ConvertDIBFormat(result, source->GetFormat(), nullptr, nullptr);
    }
    if (!result.IsNull() && alphaPending) {
        switch (m_nAlphaMode) {
        case 2:
            // A result whose alpha pass failed would carry whatever alpha the conversion left.
            if (!RunOnAlphaChannel(source, result, params))
                result.Reset();
            break;
        case 0:
            CopyAlphaChannel(source, result);
            break;
        case 3:
            SetAlphaOpaque(result);
            break;
        default:
            break;
        }
    }
    if (!result.IsNull())
        result->AddCreateFlags(creationFlags);
    return result;
}

CDIBPtr CImageFilter::RunSharedOutputStrips(CDIBPtr& work, int32_t threads, CFilterParams* params)
{
    const SIZE size = GetOutputSize(work, params);
    // The work bitmap's bit count and palette (16-bit grey stays grey) at the output size.
    CDIBPtr out = m_bStripsOverwriteWholeRows ? MakeBitmapLikeForOverwrite(work, size) : MakeBitmapLike(work, size);
    if (out.IsNull())
        return CDIBPtr();
    const int32_t h = size.cy;
    const int32_t rowsPerStrip = h / threads + 1;

    std::unique_ptr<CFilterParams> shared(params->Clone());
    shared->m_pTargetDIB = out;

    StripRunFlag runFlag{1};
    std::vector<Worker> workers(static_cast<size_t>(threads - 1));
    int32_t row = 0;
    for (Worker& worker : workers) {
        worker.job.source = work;
        worker.job.filterNumber = GetFilterId();
        worker.job.params.reset(shared->Clone());
        worker.job.params->m_nFirstRow = std::clamp(row, 0, h);
        worker.job.params->m_nLastRow = std::clamp(row + rowsPerStrip, 0, h);
        row += rowsPerStrip;
        StartWorker(worker, runFlag);
    }

    shared->m_nFirstRow = std::max(h - rowsPerStrip, 0);
    shared->m_nLastRow = h;
    CDIBPtr result = RunBasic(work, shared.get());
    if (result.IsNull())
        runFlag.store(0);

    const bool workersOk = JoinWorkers(workers);
    shared.reset();
    if (result.IsNull() || !workersOk) {
        for (Worker& worker : workers)
            worker.job.result.Reset();
        return CDIBPtr();
    }
    return result;
}

CDIBPtr CImageFilter::RunSeparateOutputStrips(CDIBPtr& work, int32_t threads, int32_t overlap, CFilterParams* params)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    const int32_t H = work->GetHeight();
    const int32_t B = H / threads;
    const int32_t O = overlap;
    const int64_t stride = work->GetStride();
    const bool gray = work->IsGrayscale();
    const uint32_t width = static_cast<uint32_t>(work->GetWidth());

    auto makeView = [&](int32_t firstRow, int32_t rows) {
        CDIBPtr view;
        factory->GetSubDIB(view, width, static_cast<uint32_t>(rows), work->GetBitCount(), work->GetPaletteSize(),
                           work->GetPalette(), gray, work, static_cast<int32_t>(firstRow * stride));
        return view;
    };

    std::vector<Worker> workers(static_cast<size_t>(threads - 1));
    for (int32_t i = 0; i < threads - 1; ++i) {
        const int32_t first = i == 0 ? 0 : i * B - O;
        const int32_t rows = i == 0 ? B + O : B + 2 * O;
        workers[static_cast<size_t>(i)].job.source = makeView(first, rows);
        if (workers[static_cast<size_t>(i)].job.source.IsNull())
            return CDIBPtr();
    }
    const int32_t callerFirst = (threads - 1) * B - O;
    CDIBPtr callerStrip = makeView(callerFirst, H - callerFirst);
    if (callerStrip.IsNull())
        return CDIBPtr();

    StripRunFlag runFlag{1};
    for (Worker& worker : workers) {
        worker.job.filterNumber = GetFilterId();
        worker.job.params.reset(params->Clone());
        StartWorker(worker, runFlag);
    }

    CDIBPtr last = RunBasic(callerStrip, params);
    if (last.IsNull())
        runFlag.store(0);

    const bool workersOk = JoinWorkers(workers);
    for (Worker& worker : workers)
        worker.job.source.Reset();
    callerStrip.Reset();
    if (last.IsNull() || !workersOk)
        return CDIBPtr();

    CDIBPtr out;
    factory->GetDIB(out, width, static_cast<uint32_t>(H), last->GetBitCount(), last->GetPaletteSize(),
                    last->GetPalette(), last->GetFormat() == kPixelFormatGray16, 0);
    if (out.IsNull())
        return CDIBPtr();
    auto target = out->Lock(out);
    if (!target)
        return CDIBPtr();
    for (int32_t i = 0; i < threads; ++i) {
        CDIBPtr& strip = i < threads - 1 ? workers[static_cast<size_t>(i)].job.result : last;
        if (strip->GetBitCount() != last->GetBitCount() || strip->GetWidth() != last->GetWidth())
            return CDIBPtr();
        auto rows = strip->Lock(strip);
        if (!rows)
            return CDIBPtr();
        const int32_t from = i == 0 ? 0 : O;
        const int32_t count = i < threads - 1 ? B : H - (threads - 1) * B;
        if (!CopyStripRows(*rows, from, count, *target, i * B))
            return CDIBPtr();
    }
    return out;
}
