#include "imaging/filters/resample/Resample.h"


#include <algorithm>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/WinUtils.h"
#include "core/CpuFeatures.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/filters/resample/ResampleHighQuality.h"

using FilterParamsCompare::Same;

bool CResampleParams::HasSameFields(const CResampleParams& o) const
{
    return Same(m_nWidth, o.m_nWidth) && Same(m_nHeight, o.m_nHeight) && Same(m_nMethod, o.m_nMethod) &&
           Same(m_fSharpness, o.m_fSharpness) && Same(m_bProtectSkinTones, o.m_bProtectSkinTones) &&
           Same(m_bAllowFloatPath, o.m_bAllowFloatPath);
}

namespace {

constexpr int32_t kMethodHighQuality = 7;
constexpr int32_t kMethodNearestGrey = 8;
constexpr int32_t kMethodGpuCubic = 9;
constexpr int32_t kMethodLanczos3 = 5;

// {9DAF9369-3846-4D0E-A44E-0C607934A5D7}, the built-in scale effect.
const CLSID kScaleEffect = {0x9daf9369, 0x3846, 0x4d0e, {0xa4, 0x4e, 0x0c, 0x60, 0x79, 0x34, 0xa5, 0xd7}};

// Puts the factory's chunked-fallback option back and lets go of the filter's input on every way
// out of a run.
class RunScope {
public:
    RunScope(CResample& filter, std::shared_ptr<CDIBFactory> factory)
        : m_filter(filter), m_factory(std::move(factory)), m_fallback(m_factory->GetChunkedFallback())
    {
    }
    ~RunScope()
    {
        m_factory->SetChunkedFallback(m_fallback);
        m_filter.m_pInputDIB.Reset();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    CDIBFactory& Factory() { return *m_factory; }

private:
    CResample& m_filter;
    std::shared_ptr<CDIBFactory> m_factory;
    bool m_fallback;
};

// The bits per pixel the output-size limit counts for a source.
int64_t LimitBitsOf(const CDIBPtr& source)
{
    if (source->GetBitCount() == 64)
        return 64;
    if (source->GetHeader()->biCompression == kCompressionGray16)
        return 16;
    if (source->GetFormat() == kPixelFormatBGRA32)
        return 32;
    return source->IsGrayscale() ? 8 : 24;
}

}  // namespace

CResample::CResample()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatBGR24, kPixelFormatBGRA32, kPixelFormatRGBA64};
    m_nAlphaMode = 2;
    m_nMaxThreads = 2;
}

int32_t CResample::IsSupportedFormat(int32_t format, CFilterParams* params)
{
    const CResampleParams* record = dynamic_cast<const CResampleParams*>(params);
    if (record != nullptr && record->m_nMethod == kMethodHighQuality &&
        (format == kPixelFormatGray8 || format == kPixelFormatBGRA32))
        return 0;
    return CImageFilter::IsSupportedFormat(format, params);
}

SIZE CResample::GetOutputSize(const CDIBPtr&, CFilterParams* params)
{
    const CResampleParams* record = dynamic_cast<const CResampleParams*>(params);
    if (record == nullptr)
        return SIZE{0, 0};
    return SIZE{record->m_nWidth, record->m_nHeight};
}

int32_t CResample::SupportsAlpha(CFilterParams* params)
{
    const CResampleParams* record = dynamic_cast<const CResampleParams*>(params);
    return (record != nullptr && record->m_nMethod == kMethodHighQuality) ? 0 : 1;
}

CDIBPtr CResample::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CResampleParams* caller = dynamic_cast<const CResampleParams*>(params);
    if (caller == nullptr || source.IsNull())
        return CDIBPtr();
    try {
        // The run changes only its own copy of the record (the method after a fall-back).
        std::unique_ptr<CResampleParams> record(static_cast<CResampleParams*>(caller->Clone()));
        const ProgressCallback progress = caller->m_pfnProgress;
        void* const context = caller->m_pProgressContext;
        const int32_t width = record->m_nWidth;
        const int32_t height = record->m_nHeight;
        if (width <= 0 || height <= 0)
            return CDIBPtr();

        const int32_t format = source->GetFormat();
        if (record->m_nMethod == kMethodNearestGrey && format == kPixelFormatGray8) {
            CDIBPtr result;
            ResampleNearestGrey(result, source, *record);
            return result;
        }
        if (record->m_nMethod == kMethodGpuCubic) {
            if (format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64) {
                CDIBPtr gpu = IP_HighQualityCubicOnGPU(source, *record);
                if (!gpu.IsNull())
                    return gpu;
                DebugTrace(L"IP_HighQualityCubicOnGPU resampling failed to resize a %d x %d, %d bit image to %d x %d\n",
                           source->GetWidth(), source->GetHeight(), static_cast<int>(source->GetBitCount()), width,
                           height);
            }
            record->m_nMethod = kMethodLanczos3;
        }

        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (!factory)
            return CDIBPtr();
        RunScope scope(*this, factory);
        m_pInputDIB = source;

        if (LimitBitsOf(source) / 8 * height * static_cast<int64_t>(width) > 2147483647)
            return CDIBPtr();

        const bool highQuality = record->m_nMethod == kMethodHighQuality;
        CDIBPtr target = record->m_pTargetDIB;
        if (target.IsNull()) {
            if (highQuality)
                scope.Factory().SetChunkedFallback(false);
            // A 16-bit grey source gives a 16-bit grey target.
            scope.Factory().GetDIB(target, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                   source->GetBitCount(), source->GetPaletteSize(), source->GetPalette(),
                                   format == kPixelFormatGray16, 0);
            if (target.IsNull())
                return CDIBPtr();
        }

        int32_t status = 0;
        if (highQuality && width >= 8 && height >= 8)
            status = ResampleHighQuality(source, target, static_cast<double>(record->m_fSharpness),
                                         record->m_bProtectSkinTones, progress, context);
        else
            status = ResampleWithKernel(source, target, *record, progress, context, caller->m_dProgressStart,
                                        caller->m_dProgressEnd);
        return status != 0 ? target : CDIBPtr();
    } catch (...) {
        return CDIBPtr();
    }
}

int32_t CResample::ResampleWithKernel(CDIBPtr source, CDIBPtr target, const CResampleParams& params,
                                      ProgressCallback progress, void* context, double progressStart,
                                      double progressEnd)
{
    GetResampleClampTable();
    const uint16_t bits = source->GetBitCount();
    // 1- and 4-bit rows have no member of their own: they would be summed into entries the
    // column buffer has no room for.
    if (ResampleBufferEntryBytes(bits, false) == 0)
        return 0;
    const DWORD compression = source->GetHeader()->biCompression;
    if (compression != BI_RGB && compression != kCompressionGray16 && compression != kCompressionRGBA64 && bits != 32)
        return 0;
    if (target->GetBitCount() != bits)
        return 0;

    if (target->GetBitCount() == 8) {
        RGBQUAD* palette = target->GetPalette();
        const uint32_t entries = std::min<uint32_t>(target->GetPaletteSize(), 256);
        for (uint32_t i = 0; palette != nullptr && i < entries; ++i)
            palette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    }

    ResampleKernel kernel = nullptr;
    double support = 0.0;
    SelectResampleKernel(params.m_nMethod, target->GetWidth(), target->GetHeight(), kernel, support);
    // 8- and 16-bit rows are summed as grey levels: the members are chosen by the bit count.
    return ResampleSeparable(source, target, params, kernel, support, progress, context, progressStart, progressEnd);
}

int32_t CResample::ResampleSeparable(CDIBPtr source, CDIBPtr target, const CResampleParams& params,
                                     ResampleKernel kernel, double support, ProgressCallback progress, void* context,
                                     double progressStart, double progressEnd)
{
    const int32_t Ws = source->GetWidth();
    const int32_t Hs = source->GetHeight();
    const int32_t Wt = target->GetWidth();
    const int32_t Ht = target->GetHeight();
    const int32_t bits = source->GetBitCount();
    if (Ws <= 0 || Hs <= 0 || Wt <= 0 || Ht <= 0 || target->GetBitCount() != bits)
        return 0;
    const double sx = static_cast<double>(Wt) / Ws;
    const double sy = static_cast<double>(Ht) / Hs;
    const bool floatPath = params.m_bAllowFloatPath != 0 && bits == 64 && IsCPUFeatureSupported(2) != 0;
    const int32_t entryBytes = ResampleBufferEntryBytes(bits, floatPath);
    if (entryBytes == 0)
        return 0;

    // The rows to compute, and the source rows they read: all of them, or one of the two halves
    // of a caller's shared target.
    int32_t firstTarget = 0, lastTarget = Ht, firstSource = 0, lastSource = Hs;
    if (!params.m_pTargetDIB.IsNull()) {
        firstTarget = params.m_nFirstRow;
        lastTarget = params.m_nLastRow;
        if (firstTarget < 0 || lastTarget > Ht || firstTarget > lastTarget)
            return 0;
        const int32_t k = sy < 1.0 ? static_cast<int32_t>(support / sy + 0.5) : static_cast<int32_t>(support);
        const int32_t reach = std::min(Hs / 2, k);
        if (firstTarget == 0)
            lastSource = std::min(Hs, Hs / 2 + reach);
        else
            firstSource = Hs / 2 - reach;
    }
    const int32_t heldRows = lastSource - firstSource;
    if (heldRows <= 0)
        return 0;

    const int32_t start = static_cast<int32_t>(progressStart * 100.0);
    const int32_t span = static_cast<int32_t>(progressEnd * 100.0) - start;
    const int32_t rows = lastTarget - firstTarget;
    if (rows == 0)
        return 1;

    std::vector<ResampleContributorList> rowLists(static_cast<size_t>(Ht));
    std::vector<ResampleContributorList> columnLists(static_cast<size_t>(Wt));
    std::vector<int32_t> rowSpans(static_cast<size_t>(Ht), 0);
    const RowsEnd rowWeights = ParallelRows(firstTarget, lastTarget, RowsOptions{}, [&](int32_t y) {
        if (ComputeContributors(rowLists[y], sy, support, Hs, kernel, y, firstSource, heldRows) != 0)
            return false;
        const ResampleContributor* c = rowLists[y].contributors.get();
        int32_t low = heldRows, high = -1;
        for (int32_t k = 0; k < rowLists[y].count; ++k) {
            low = std::min(low, c[k].pixel);
            high = std::max(high, c[k].pixel);
        }
        rowSpans[y] = high >= low ? high - low + 1 : 0;
        return true;
    });
    if (rowWeights != RowsEnd::Done)
        return 0;
    if (ParallelRows(0, Wt, RowsOptions{}, [&](int32_t x) {
            return ComputeContributors(columnLists[x], sx, support, Ws, kernel, x) == 0;
        }) != RowsEnd::Done)
        return 0;
    ResampleColumnPlan plan;
    if (MakeResampleColumnPlan(plan, columnLists.data(), Wt, bits, Ws) != 0)
        return 0;

    // The work goes in tiles of adjacent target columns and target rows. A tile keeps the
    // horizontal results of the source rows its target rows read in a ring of slots (source
    // row i in slot i mod ring, computed when a target row first needs it); the rows one target
    // row reads span fewer source rows than the ring holds, so none of them pushes out another.
    // Each horizontal and each vertical output is computed exactly as on its own, so the tiling
    // changes no result: tiles that share source rows both compute them.
    int32_t ring = 1, longest = 1;
    for (int32_t y = firstTarget; y < lastTarget; ++y) {
        ring = std::max(ring, rowSpans[y]);
        longest = std::max(longest, rowLists[y].count);
    }
    const int32_t threads = RowsThreads(RowsOptions{});
    // Bands of at least 64 target rows (a band recomputes up to a ring of source rows at its
    // top), twice as many as threads where the height allows; the ring and the plan's weights of
    // a column block stay near 256 KB, and blocks are split further until there are tiles for
    // every thread.
    const int32_t bands = std::clamp(rows / 64, 1, 2 * threads);
    const int64_t ringColumnBytes = static_cast<int64_t>(ring) * entryBytes;
    // A column's share of the block: its ring entries and the plan's weights it reads per row.
    const int64_t planColumnBytes = plan.offset ? static_cast<int64_t>(plan.offset[Wt]) * 64 / Wt : 0;
    const int64_t columnBytes = ringColumnBytes + planColumnBytes;
    int32_t blockWidth = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(262144 / columnBytes, 8), Wt));
    if (bands < threads)
        blockWidth = std::min(blockWidth, std::max(8, (Wt + threads / bands - 1) / (threads / bands)));
    blockWidth = std::min(blockWidth, Wt);
    const int32_t blocks = (Wt + blockWidth - 1) / blockWidth;
    const int32_t tiles = bands * blocks;
    const size_t ringBytes = static_cast<size_t>(ringColumnBytes) * static_cast<size_t>(blockWidth);

    auto from = source->Lock(source);
    auto to = target->Lock(target);
    std::vector<uint8_t*> sourceRows, targetRows;
    if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, targetRows))
        return 0;

    const int64_t total = static_cast<int64_t>(rows) * Wt;
    std::atomic<int64_t> finished{0};
    // The calling thread reports the share of finished outputs within the range: before the first
    // tile, after each of its tiles that moves the whole percent on, and after the last.
    int32_t lastPercent = 0;
    const auto ask = [&](const RowsReport& r) {
        const int64_t done = r.moment == RowsReport::Moment::End ? total : finished.load();
        const int32_t percent = static_cast<int32_t>(done * 100 / total);
        if (r.moment == RowsReport::Moment::Row && percent == lastPercent)
            return true;
        lastPercent = percent;
        return progress(context, start + static_cast<int32_t>(done * span / total), 100) != 0;
    };
    RowsOptions options;
    options.threads = threads;
    if (progress != nullptr)
        options.progress = RowsProgress(ask);
    // Each thread's ring of horizontal results, the source rows its slots hold and a list of
    // contributors by slot; operator new[] gives 16-byte alignment, which the float entries keep.
    struct TileScratch {
        std::unique_ptr<uint8_t[]> slots;
        std::unique_ptr<int32_t[]> held;
        ResampleContributorList slotList;
    };
    PerThreadScratch<TileScratch> scratch;
    if (!scratch.Make(options, [&] {
            TileScratch own;
            own.slots.reset(new uint8_t[ringBytes]);
            own.held.reset(new int32_t[static_cast<size_t>(ring)]);
            own.slotList.contributors.reset(new ResampleContributor[static_cast<size_t>(longest)]);
            return own;
        }))
        return 0;
    // Tiles are numbered band after band; each thread takes a run of them.
    const RowsEnd end = ParallelRowsWith(0, tiles, options, scratch, [&](int32_t t, TileScratch& own) {
        uint8_t* slots = own.slots.get();
        int32_t* held = own.held.get();
        ResampleContributorList& slotList = own.slotList;
        const int32_t band = t / blocks;
        const int32_t x0 = (t % blocks) * blockWidth;
        const int32_t columns = std::min(blockWidth, Wt - x0);
        const int32_t y0 = firstTarget + static_cast<int32_t>(static_cast<int64_t>(rows) * band / bands);
        const int32_t y1 = firstTarget + static_cast<int32_t>(static_cast<int64_t>(rows) * (band + 1) / bands);
        const size_t slotBytes = static_cast<size_t>(columns) * static_cast<size_t>(entryBytes);
        std::fill(held, held + ring, -1);
        for (int32_t y = y0; y < y1; ++y) {
            const ResampleContributorList& list = rowLists[y];
            slotList.count = list.count;
            for (int32_t k = 0; k < list.count; ++k) {
                const int32_t i = list.contributors[k].pixel;
                const int32_t slot = i % ring;
                if (held[slot] != i) {
                    ResampleColumnsHorizontal(sourceRows.data(), bits, slots + slotBytes * slot,
                                              columnLists.data() + x0, columns, firstSource + i, firstSource + i + 1,
                                              floatPath, &plan, x0);
                    held[slot] = i;
                }
                slotList.contributors[k] = ResampleContributor{slot, list.contributors[k].weight};
            }
            ResampleColumnsVertical(slots, targetRows.data() + y, bits, x0, columns, &slotList, 0, 1, floatPath);
        }
        finished.fetch_add(static_cast<int64_t>(y1 - y0) * columns);
    });
    return end == RowsEnd::Done ? 1 : 0;
}

void CResample::ResampleNearestGrey(CDIBPtr& result, const CDIBPtr& source, const CResampleParams& params)
{
    result.Reset();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || params.m_nWidth <= 0 || params.m_nHeight <= 0)
        return;
    CDIBPtr target;
    factory->GetDIB(target, static_cast<uint32_t>(params.m_nWidth), static_cast<uint32_t>(params.m_nHeight), 8, 0,
                    nullptr, false, 0);
    if (target.IsNull())
        return;
    const int32_t Ws = source->GetWidth(), Hs = source->GetHeight();
    const int32_t Wt = params.m_nWidth, Ht = params.m_nHeight;
    const double rx = static_cast<double>(Ws) / Wt;
    const double ry = static_cast<double>(Hs) / Ht;
    auto from = source->Lock(source);
    auto to = target->Lock(target);
    if (!from || !to)
        return;
    const DIBRowPointerFunctor sourceRow = from->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor targetRow = to->GetFunctor_GetRowPointer();
    const ProgressCallback progress = params.m_pfnProgress;
    void* const context = params.m_pProgressContext;
    // Every tenth row of the calling thread reports the rows finished.
    const auto ask = [&](const RowsReport& r) { return progress(context, r.done, Ht) != 0; };
    RowsOptions options;
    if (progress != nullptr)
        options.progress = RowsProgress(ask, 10);
    const RowsEnd end = ParallelRows(0, Ht, options, [&](int32_t y) {
        const int32_t sy = std::clamp(RoundHalfEven(static_cast<float>(y * ry)), 0, Hs - 1);
        const uint8_t* in = sourceRow(sy);
        uint8_t* out = targetRow(y);
        if (in != nullptr && out != nullptr) {
            for (int32_t x = 0; x < Wt; ++x)
                out[x] = in[std::clamp(RoundHalfEven(static_cast<float>(x * rx)), 0, Ws - 1)];
        }
    });
    if (end == RowsEnd::Done)
        result = target;
}

CDIBPtr CResample::IP_HighQualityCubicOnGPU(const CDIBPtr& source, const CResampleParams& params)
{
    const D2D1_VECTOR_2F scale = {static_cast<float>(params.m_nWidth) / static_cast<float>(source->GetWidth()),
                                  static_cast<float>(params.m_nHeight) / static_cast<float>(source->GetHeight())};
    D2DEffectBuilder builder = [scale](const std::shared_ptr<CDirect2DContextWrapper>& wrapper,
                                       const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& input) {
        Microsoft::WRL::ComPtr<ID2D1Effect> effect = CreateContextEffect(wrapper, kScaleEffect);
        if (!effect)
            return effect;
        const UINT32 hardBorder = 1;
        const UINT32 highQualityCubic = 5;
        SetEffectValue(effect.Get(), 0, scale);
        SetEffectValue(effect.Get(), 3, hardBorder);
        SetEffectValue(effect.Get(), 2, highQualityCubic);
        effect->SetInput(0, input.Get(), TRUE);
        return effect;
    };
    CDIBPtr result;
    RunD2DEffect(result, source,
                 D2D1::SizeU(static_cast<UINT32>(params.m_nWidth), static_cast<UINT32>(params.m_nHeight)), builder);
    return result;
}
