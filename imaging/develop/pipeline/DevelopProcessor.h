// CDevelopProcessor: the image filter that develops a RAW or RGB bitmap with a develop parameter
// set. It owns the develop input of its runs, the filters and engines its stages use and the
// cached intermediate bitmaps that let repeated runs with slightly changed settings skip the
// stages whose inputs did not change. RunBasic picks a pipeline driver by the run mode, releases
// the caches that the new parameters make stale, runs the driver and then the effects stage, and
// records the parameters of the run.
//
// A processor is used by one thread at a time and takes no lock; its stages spread pixel work
// over OpenMP loops. The strip runner always runs it as a single strip.
//
// The drivers and stages are members whose bodies live in imaging/develop/stages/, one file each.
//
// The header also declares the develop entry, ApplyDevelopProcessing, through which the rest of
// the system develops an image. The entry is not part of this module yet: it fails (an empty
// result and its debugger line), so a save that has to develop RAW data ends on its failure path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>

#include "core/DIBPtr.h"
#include "core/RefPtr.h"
#include "imaging/develop/colour/AdvancedColorProcessor.h"
#include "imaging/develop/pipeline/CloneHealCache.h"
#include "imaging/develop/colour/ColorTemperature.h"
#include "imaging/develop/geometry/DNGLensCorrection.h"
#include "imaging/develop/geometry/VignetteCorrection.h"
#include "imaging/develop/raw/Demosaic.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/develop/tone/HistogramSet.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "imaging/develop/local/LocalContrastEnhancement.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/develop/pipeline/RawColorSetup.h"
#include "imaging/filters/lens/DistortionCorrection.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "imaging/filters/convolution/UnsharpMask.h"

class CDevelopProcessor;

// Masks of local adjustments by adjustment id.
using LocalAdjustmentMasks = std::map<int32_t, CDIBPtr>;

// Develops a RAW or RGB source with the given settings texts into result; result is empty on
// failure (the debugger then gets "ApplyDevelopProcessing: Failed!\n").
void ApplyDevelopProcessing(CDIBPtr& result, const CDIBPtr& source, int32_t isRaw, const float* region,
                            const RAWImageInfo* rawInfo, const wchar_t* settings, const wchar_t* secondSettings,
                            double scale, ProgressCallback progress, void* context, int32_t flag1, int32_t flag2,
                            const LocalAdjustmentMasks& masks, int32_t lastFlag);

// The drivers and the effects stage that RunBasic calls, for the test hook below.
enum class DevelopDriver : int32_t {
    kFullPipeline = 0,
    kToneOnly = 1,
    kRegion = 2,
    kPreGeometryCached = 3,
    kCloneHealPreview = 4,
    kEffectsStage = 5,
};

// Test seam: when set, RunBasic calls the hook in place of each driver and of the effects stage
// (width and height are the effects stage's size arguments, 0 for a driver). Null restores the
// members. Returns the previous hook.
using DevelopDriverHook = CDIBPtr (*)(CDevelopProcessor& processor, DevelopDriver driver, CDIBPtr working,
                                      CDevelopParams& params, int32_t width, int32_t height);
DevelopDriverHook SetDevelopDriverHookForTesting(DevelopDriverHook hook);

class CDevelopProcessor : public CImageFilter {
public:
    static constexpr uint32_t kToneCurveEntries = 65536;
    static constexpr uint32_t kLevelHistogramEntries = 256 * 256;

    // Run status values.
    static constexpr int32_t kStatusDone = 1;
    static constexpr int32_t kStatusRunning = 3;

    // Supported formats 40, 48, 72, 80; alpha mode 3 (made opaque); both parameter sets for RGB;
    // the level histograms, the colour processor, the demosaic filter, the clone/heal cache and
    // the shared preview made here (the colour processor and the clone/heal cache stay empty
    // when they cannot be allocated); the light curve's power-law clip limits.
    CDevelopProcessor();
    ~CDevelopProcessor() override;

    // Parameters: a CDevelopParams (anything else gives an empty result). See the header comment;
    // a failed or cancelled run leaves the run status at 3, and the parameters are recorded in
    // every case.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 0; }
    int32_t CanSplitIntoStrips(CFilterParams*) override { return 0; }
    int32_t WritesIntoSharedOutput() override { return 0; }
    // The held input bitmap, then the local-contrast filter's.
    void ReleaseInput() override;
    int32_t CanRunOnGpu(CFilterParams*) override { return 0; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }
    int32_t GetStripOverlap(int32_t, CFilterParams*) override { return 0; }

    // Releases the caches that the new input makes stale, then copies it.
    void SetInput(const DevelopInput& input);
    // Compares the parameters and the working bitmap with those of the last run and releases
    // what they make stale; then records the working size, the second-image size and the
    // demosaiced mark.
    void ReleaseStaleCaches(const CDevelopParams& params, const CDIBPtr& working);

    // The pipeline drivers (the full pipeline for mode 0, tone only, region render,
    // pre-geometry cached, clone/heal preview), the effects stage and the geometry stage. Each
    // answers the developed bitmap, or an empty one at the first step that fails.
    CDIBPtr RunFullPipeline(CDIBPtr working, CDevelopParams& params);
    CDIBPtr RunToneOnlyPipeline(CDIBPtr working, CDevelopParams& params);
    CDIBPtr RunRegionPipeline(CDIBPtr source, CDevelopParams& params);
    CDIBPtr RunPreGeometryCachedPipeline(CDIBPtr source, CDevelopParams& params);
    CDIBPtr RunCloneHealPreviewPipeline(CDIBPtr source, CDevelopParams& params);
    // width and height: the size of the driver's result.
    CDIBPtr ApplyEffectsStage(CDIBPtr source, CDevelopParams& params, int32_t width, int32_t height);
    // The geometry stage (stages/GeometryStage.cpp): vignette, the RAW flip and the quarter turns,
    // lens distortion and correction, perspective or straightening, clone/heal and the crop. With
    // inPlace the caller's handle follows every intermediate result; otherwise the caller's handle
    // stays as it is and the result is never the source bitmap itself. skipVignette: no vignette;
    // geometryOnly: no chromatic aberration, fringes or TCA; ignoreRawOrientation: no RAW flip or
    // turn; cloneHeal: 1 runs clone/heal inside, any other non-zero value only keeps the crop a
    // step of its own; forceFast: interpolation 1 for every warp.
    CDIBPtr ApplyGeometryStage(CDIBPtr& source, CDevelopParams& params, int32_t inPlace, int32_t skipVignette,
                               int32_t geometryOnly, int32_t ignoreRawOrientation, int32_t cloneHeal,
                               int32_t forceFast);
    // The detail stage the drivers run after the tone stages: noise reduction, the local blur of
    // negative Detail sharpness and sharpening. imageRect: the working bitmap's place in the
    // stage's frame; useProcessingScale: the denoisers and the sharpening radius take the input's
    // processing scale (else 1); forceRefresh: the filters treat the image as new; useFullSize:
    // fullSize is the full image's size (else the working bitmap's is). reserved and last are not
    // read. The working bitmap itself when nothing applies; empty when a filter fails or is
    // cancelled.
    CDIBPtr ApplyDetailStage(CDIBPtr source, const RECT& imageRect, CDevelopParams& params,
                             int32_t useProcessingScale, int32_t forceRefresh, int32_t reserved, int32_t useFullSize,
                             SIZE fullSize, int32_t last);
    // The vignette stage (stages/VignetteStage.cpp): the processor's vignette correction with the
    // Vignette group's radius and strength (linear data up to the RAW white level for a RAW
    // run's 64-bit bitmap); a rectangle of a full image when both sourceRect and fullSize are
    // given. The result carries the vignette mark (2); empty when the filter fails or is cancelled.
    CDIBPtr ApplyVignetteStage(int32_t inPlace, CDIBPtr source, CDevelopParams& params,
                               const RECT* sourceRect = nullptr, const SIZE* fullSize = nullptr);
    // The clone/heal stage (stages/CloneHealStage.cpp): the strokes of the CloneHeal group that the
    // manager has not applied yet, applied to the manager's image through the run's geometry
    // (unprocessed: the size of the unprocessed source; crop: the crop the strokes are mapped
    // through, null for the parameters' own). On success the manager holds the result, marked 16,
    // and the texts of the strokes applied; result is empty on failure. Returns result.
    CDIBPtr ApplyCloneHealStage(CDIBPtr& result, CDevelopParams& params, CRefPtr<CCloneHealCacheMgr> holder,
                                SIZE unprocessed, const CDevelopCropParams* crop);

    // New references to the local-contrast filter's brightening and darkening level maps.
    CDIBPtr GetBrighteningLevelMap() const { return m_LocalContrast.GetWhiteLevelMap(); }
    CDIBPtr GetDarkeningLevelMap() const { return m_LocalContrast.GetBlackLevelMap(); }
    const DevelopInput& GetInput() const { return m_Input; }
    RAWColorSetup& GetRawColorSetup() { return m_RawColorSetup; }
    int32_t GetRunStatus() const { return m_nRunStatus; }

    // Every cache the processor holds released: the five cached bitmaps, the local-contrast level
    // maps, the sharpening filter's images (used by SetInput and ReleaseStaleCaches).
    void ReleaseAllCaches();

    // Members in the order of the processor's record.
    DevelopInput m_Input;
    std::unique_ptr<CDevelopParams> m_pLastParams;
    SIZE m_LastWorkingSize = {0, 0};
    SIZE m_DisplayImageSize = {0, 0};
    SIZE m_SecondImageSize = {0, 0};
    uint32_t m_nDemosaicedMark = 0;
    int32_t m_nRunStatus = 0;
    CDIBPtr m_pPreGeometryCache;  // mode 3
    CDIBPtr m_pLensCorrectedCache;  // mode 3
    CDIBPtr m_pRegionCache;         // mode 2
    CDIBPtr m_pOutputCache;         // mode 4
    CDIBPtr m_pDefringeMaskCache;
    CRefPtr<CCloneHealCacheMgr> m_CloneHealCache;
    std::unique_ptr<uint16_t[]> m_pToneCurveCache;      // R, G, B: 3 x 65536 entries
    std::unique_ptr<uint16_t[]> m_pLocalExposureTable;  // 256 x 256 entries
    double m_dLocalExposureKey = 0.0;
    CLocalContrastEnhancement m_LocalContrast;
    CLCELightCurve m_LightCurve;
    std::unique_ptr<uint32_t[]> m_pLevelHistograms[2];  // 256 x 256 counts each
    int32_t m_bTablesValid = 0;
    std::unique_ptr<CDevelopParams> m_pToneTableParams;  // what the tone tables were built for
    std::unique_ptr<CAdvancedColorProcessor> m_pColorProcessor;
    std::unique_ptr<CDemosaik> m_pDemosaic;
    CVignetteCorrection m_VignetteCorrection;
    CDistortionCorrection m_DistortionCorrection;
    CDNGLensCorrection m_DNGLensCorrection;  // formats 40 and 48, alpha left as the warp writes it
    CUnsharpMask m_UnsharpMask;
    CHistogramSet m_HistogramSets[2];
    std::shared_ptr<CNeutralPixelPreview> m_pNeutralPreview;
    RAWColorSetup m_RawColorSetup;
    // The develop input's three noise values at the last successful sharpening run: other values
    // make the sharpening filter drop its cached images first.
    int32_t m_anSharpenedNoiseValues[3] = {0, 0, 0};

private:
    CDIBPtr RunDriver(DevelopDriver driver, CDIBPtr working, CDevelopParams& params);
    void ReleaseLocalContrastMaps();
};
