#include "imaging/develop/effects/DevelopTuningPartIII.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/LockedDIBArray.h"
#include "imaging/develop/colour/GammaLookupTable.h"
#include "imaging/develop/effects/DevelopTuningPartIIIRows.h"
#include "imaging/develop/kernels/NearestRounding.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "imaging/filters/framework/FilterMath.h"

namespace {

bool IsNonEmpty(const RECT& r)
{
    return r.right != r.left && r.bottom != r.top;
}

// A transfer table of n entries for the kind; a kind without a curve leaves the channels as they
// are (entry i = i), so that no entry is read unwritten.
void FillTransferTable(int32_t* table, int32_t n, int32_t kind)
{
    if (kind >= kGammaSRGBEncode && kind <= kGammaPow22) {
        FillGammaLookupTable(n, kind, table);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        table[i] = i;
}

TuningMaskView ViewOf(const CDIBLockedBitsPointerAccess& lock, const DIBRowPointerFunctor& rows)
{
    TuningMaskView view;
    if (lock.bitCount != 8)
        return view;  // the pass reads one byte a pixel: a mask of another depth is not read
    view.rows = rows;
    view.width = lock.width;
    view.height = lock.height;
    return view;
}

}  // namespace

CDevelopTuningPartIII::CDevelopTuningPartIII()
{
    m_vSupportedFormats = {kPixelFormatGray8, kPixelFormatGray16, kPixelFormatBGR24, kPixelFormatRGBA64};
}

CDevelopTuningPartIII::~CDevelopTuningPartIII() = default;

CDIBPtr CDevelopTuningPartIII::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    auto* record = dynamic_cast<CDevelopTuningPartIIIParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    const double s = record->m_dProgressStart;
    const double e = record->m_dProgressEnd;
    m_dProgress[0] = s;
    m_dProgress[1] = s + 0.1 * (e - s);
    m_dProgress[2] = s + 0.7 * (e - s);
    m_dProgress[3] = e;
    m_pInputDIB = source;
    CDIBPtr result;
    int32_t done = 0;
    try {
        if (record->m_bInPlace != 0) {
            result = source;
        } else if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory()) {
            factory->CopyDIB(result, source);
        }
        if (!result.IsNull()) {
            const uint16_t bits = source->GetBitCount();
            if (bits == 8 || bits == 24)
                done = Apply8(result, *record);
            else if (bits == 16 || bits == 64)
                done = Apply16(result, *record);
        }
    } catch (...) {
        // Tables and lists that cannot be had end the run like any other failure.
        done = 0;
    }
    m_pInputDIB.Release();
    if (done == 0)
        return CDIBPtr();
    return result;
}

int32_t CDevelopTuningPartIII::Apply8(CDIBPtr result, const CDevelopTuningPartIIIParams& params)
{
    return Apply<false>(result, params);
}

int32_t CDevelopTuningPartIII::Apply16(CDIBPtr result, const CDevelopTuningPartIIIParams& params)
{
    return Apply<true>(result, params);
}

void CDevelopTuningPartIII::PrepareClarityTables(uint32_t n, uint32_t sineCutOff, double sineStep)
{
    if (!m_pGaussian || m_nGaussianCount != n) {
        m_pGaussian.reset();
        m_nGaussianCount = 0;
        std::unique_ptr<double[]> table(new double[n]);
        CLCELightCurve::MakeGaussianCurve(0.5, 0.0, 1.0, 0.15, 0, 0, table.get(), static_cast<int32_t>(n));
        m_pGaussian = std::move(table);
        m_nGaussianCount = n;
    }
    if (!m_pSine || m_nSineCount != n) {
        m_pSine.reset();
        m_nSineCount = 0;
        std::unique_ptr<double[]> table(new double[n]);
        // 3.14, not pi: the sine never quite reaches 1 before the cut-off.
        for (uint32_t i = 0; i < n; ++i)
            table[i] = i < sineCutOff ? std::sin(static_cast<double>(i) * sineStep) : 1.0;
        m_pSine = std::move(table);
        m_nSineCount = n;
    }
}

template <bool Sixteen>
int32_t CDevelopTuningPartIII::Apply(const CDIBPtr& result, const CDevelopTuningPartIIIParams& params)
{
    constexpr uint32_t N = Sixteen ? 65536u : 256u;
    constexpr double kClarityScale = Sixteen ? 16383.75 : 63.75;
    constexpr double kSineStep = Sixteen ? 4.7913328755626766e-05 : 0.01231372549019608;
    constexpr uint32_t kSineCutOff = Sixteen ? 32767u : 128u;
    if (result.IsNull())
        return 0;
    // Tables, shape and centre in the default rounding mode, as the rows compute.
    const NearestRounding nearest;
    const uint16_t bits = result->GetBitCount();
    const bool grey = bits == (Sixteen ? 16 : 8);
    if (!grey && bits != (Sixteen ? 64 : 24))
        return 0;

    TuningPassRun run;
    run.grey = grey;
    run.bytesPerPixel = bits / 8;
    const int32_t width = result->GetWidth();
    const int32_t height = result->GetHeight();
    run.resultHeight = height;

    // The transfer tables around the matrix belong to this run alone.
    m_pInputTransfer.reset();
    m_pOutputTransfer.reset();
    const dng_matrix& matrix = params.m_ColorMatrix;
    if (matrix.Rows() != 0 && matrix.Cols() != 0) {
        if (matrix.Rows() != 3 || matrix.Cols() != 3)
            return 0;  // the step maps three channels to three
        m_pInputTransfer.reset(new int32_t[N]);
        m_pOutputTransfer.reset(new int32_t[N]);
        FillTransferTable(m_pInputTransfer.get(), static_cast<int32_t>(N), params.m_nInputTransferKind);
        FillTransferTable(m_pOutputTransfer.get(), static_cast<int32_t>(N), params.m_nOutputTransferKind);
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t j = 0; j < 3; ++j)
                run.matrix[i][j] = matrix[i][j];
        run.inputTransfer = m_pInputTransfer.get();
        run.outputTransfer = m_pOutputTransfer.get();
    }

    // Sizes, the placement in the whole image, the processed part and the vignette's frame.
    const bool fullSize = params.m_nFullWidth != 0 && params.m_nFullHeight != 0;
    const int32_t W = fullSize ? params.m_nFullWidth : width;
    const int32_t H = fullSize ? params.m_nFullHeight : height;
    run.imageWidth = W;
    run.imageHeight = H;
    run.placement = IsNonEmpty(params.m_rcRegion) ? params.m_rcRegion : RECT{0, 0, width, height};
    RECT processing{0, 0, width, height};
    run.cx = TuningRound(W * 0.5);
    run.cy = TuningRound(H * 0.5);
    double frameWidth = W;
    double frameHeight = H;
    if (IsNonEmpty(params.m_rcCrop)) {
        const RECT& c = params.m_rcCrop;
        processing = c;
        run.cx = TuningRound((static_cast<double>(c.left) + c.right) * 0.5);
        run.cy = TuningRound(H - (static_cast<double>(c.top) + c.bottom) * 0.5);
        frameWidth = static_cast<double>(c.right) - c.left;
        frameHeight = static_cast<double>(c.bottom) - c.top;
    }
    // Only pixels of the source can be processed: a crop reaching outside it is held to it.
    run.processing = RECT{std::max<LONG>(processing.left, 0), std::max<LONG>(processing.top, 0),
                          std::min<LONG>(processing.right, width), std::min<LONG>(processing.bottom, height)};
    run.shape = MakePostCropVignetteShape(frameWidth, frameHeight, params.m_dVignetteRadius,
                                          params.m_dVignetteFeathering, params.m_dVignetteRoundness);
    run.vignetteStrength = params.m_dVignetteStrength;

    // Which effects run.
    CDevelopParams* develop = params.m_pDevelopParams;
    const bool overlayAllowed = develop != nullptr && develop->Tuning.HasActiveAdjustment() &&
                                develop->Tuning.Active != 0 && params.m_nFullWidth >= 1 && H >= 1;
    run.perAdjustmentClarity = overlayAllowed && develop->Tuning.HasActiveSetting(5);
    const bool globalIgnored = develop != nullptr && develop->Exposure->Active == 0;
    run.clarity = (params.m_dClarityStrength != 0.0 && !globalIgnored) || run.perAdjustmentClarity;
    run.softFocus = params.m_dSoftFocusStrength != 0.0;
    run.vignette = params.m_dVignetteStrength != 0.0;
    const bool blurNeeded = run.clarity || run.softFocus;
    run.clarityScale = kClarityScale;
    if (run.perAdjustmentClarity)
        run.clarityBase = globalIgnored ? 0.0 : params.m_dClarityStrength;
    else
        run.clarityBase = params.m_dClarityStrength * kClarityScale;
    run.softStrength = params.m_dSoftFocusStrength;
    run.softBrightness = params.m_dSoftFocusBrightness;
    run.softContrast = params.m_dSoftFocusContrast;
    const double w = params.m_dSoftFocusTonalWidth;
    const double s = 2.0 * w * w + 0.4;
    run.softExponent = -2.0 / (s * s);
    run.clippingDisplay = params.m_bClippingDisplay != 0;
    run.shadowLevel = params.m_nShadowClippingLevel;
    run.highlightLevel = params.m_nHighlightClippingLevel;

    if (run.clarity) {
        PrepareClarityTables(N, kSineCutOff, kSineStep);
        run.gaussian = m_pGaussian.get();
        run.sine = m_pSine.get();
    }

    CDIBPtr blurred;
    if (blurNeeded) {
        blurred = GetBlurFromCache(static_cast<float>(params.m_nBlurRadius), 1, params.m_pfnProgress,
                                   params.m_pProgressContext, CDIBPtr(), m_dProgress[1], m_dProgress[2], 0);
        if (blurred.IsNull() || blurred->GetWidth() != width || blurred->GetHeight() != height ||
            blurred->GetBitCount() != bits)
            return 0;
    }

    // The active Tuning mask shown as an overlay.
    CDIBPtr overlayMask;
    if (params.m_bMaskOverlay != 0 && develop != nullptr && develop->Tuning.FindActiveAdjustment() >= 0)
        develop->GetActiveTuningMask(overlayMask, run.overlayColour8, run.overlayColour16);
    std::optional<CDIBLockedBitsPointerAccess> overlayLock;
    std::optional<DIBPixelFunctor> overlayPixels;
    if (!overlayMask.IsNull()) {
        overlayLock = overlayMask->Lock(overlayMask);
        if (!overlayLock)
            return 0;
        overlayPixels.emplace(overlayLock->GetFunctor_GetPixel());
    }

    // The painted adjustments' masks, clarity values and targeting masks.
    CLockedDIBArray adjustments;
    LockedMaskList targeting;
    run.masks = run.perAdjustmentClarity || overlayPixels.has_value();
    if (run.masks) {
        CollectTuningClarity(develop, &adjustments);
        adjustments.LockAll();
        if (adjustments.locks.size() != static_cast<size_t>(adjustments.count))
            return 0;  // a mask that cannot be locked would shift every later adjustment's values
        for (int32_t k = 0; k < adjustments.count; ++k)
            run.adjustmentMasks.push_back(ViewOf(adjustments.locks[k], adjustments.rows[k]));
        run.clarityValues = adjustments.scratch[0].get();
        run.adjustmentIndices = adjustments.scratch[1].get();
        if (adjustments.count > 0) {
            targeting = LockAdjustmentTargetingMasks(develop->Tuning.Entries);
            for (const std::unique_ptr<LockedMask>& t : targeting)
                run.targetingMasks.push_back(t ? ViewOf(t->Lock, t->Rows) : TuningMaskView());
        }
        SIZE maskSize{0, 0};
        if (GetSelectiveAdjustmentMask(CSelectiveAdjustmentGroup::kTuning, *develop, maskSize) == 0)
            maskSize = SIZE{0, 0};
        run.maskWidth = maskSize.cx;
        run.maskHeight = maskSize.cy;
        run.scaleX = static_cast<double>(maskSize.cx) / W;
        run.scaleY = static_cast<double>(maskSize.cy) / H;
    }
    if (overlayAllowed && !grey && overlayPixels) {
        run.overlay = true;
        run.overlayPixels = &*overlayPixels;
        run.overlayWidth = overlayLock->width;
        run.overlayHeight = overlayLock->height;
        const int32_t active = develop->Tuning.FindActiveAdjustment();
        if (active >= 0 && static_cast<size_t>(active) < run.targetingMasks.size() &&
            run.targetingMasks[static_cast<size_t>(active)].Present())
            run.overlayTargeting = &run.targetingMasks[static_cast<size_t>(active)];
    }

    // The result and the blur, each locked for the pass.
    std::optional<CDIBLockedBitsPointerAccess> resultLock = result->Lock(result);
    if (!resultLock)
        return 0;
    run.resultRows = resultLock->GetFunctor_GetRowPointer();
    std::optional<CDIBLockedBitsPointerAccess> blurLock;
    if (blurNeeded) {
        blurLock = blurred->Lock(blurred);
        if (!blurLock)
            return 0;
        run.blurRows = blurLock->GetFunctor_GetRowPointer();
    }
    run.progress = params.m_pfnProgress;
    run.progressContext = params.m_pProgressContext;
    run.progress70 = m_dProgress[2];
    run.progressEnd = m_dProgress[3];
    return RunTuningPass<Sixteen>(run) == RowsEnd::Done ? 1 : 0;
}
