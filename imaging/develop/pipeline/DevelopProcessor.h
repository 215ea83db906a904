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
// the system develops an image, and its helpers (pipeline/DevelopEntry.cpp).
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

// The key of an adjustment mask map: an adjustment group by its tag value and its kind
// (CSelectiveAdjustmentGroup::kTuning or kDetail). Ordered by tag, then kind.
struct AdjustmentMaskKey {
    int32_t TagValue = 0;
    int32_t Kind = 0;
    bool operator<(const AdjustmentMaskKey& other) const
    {
        return TagValue != other.TagValue ? TagValue < other.TagValue : Kind < other.Kind;
    }
};
// Stroke masks handed to a develop run: per group, the masks of its adjustments 0 to 7 (an empty
// handle leaves that adjustment's mask as it is). The arrays belong to the caller.
using AdjustmentMaskArray = CDIBPtr[8];
using AdjustmentMaskMap = std::map<AdjustmentMaskKey, AdjustmentMaskArray*>;

// Develops a RAW or RGB source into result with the develop-settings text (null or empty: the
// defaults for RAW or RGB). For RAW (isRaw non-zero) rawInfo describes the data and must be given,
// asShot (four floats, may be null) are the camera's as-shot multipliers and cameraCurves the
// legacy camera-curves text. scale: the processing scale of the source; inPlace: the result may
// be the source bitmap itself; eightBits: deliver 8 bits per channel. masks: stroke masks for the
// run's adjustment groups, masksRotation the groups' rotation-pending value when a mask is given.
// A RAW result of 64 bits per pixel is opaque. result is empty on failure or cancel (the debugger
// then gets "ApplyDevelopProcessing: Failed!\n").
void ApplyDevelopProcessing(CDIBPtr& result, CDIBPtr source, int32_t isRaw, const float* asShot,
                            const RAWImageInfo* rawInfo, const wchar_t* cameraCurves, const wchar_t* settings,
                            double scale, ProgressCallback progress, void* context, int32_t inPlace,
                            int32_t eightBits, const AdjustmentMaskMap* masks, int32_t masksRotation);

// An RGB rendering of RAW data with default settings (demosaic, then the RGB tone and colour stage
// with the render parameters' output profile), from which pixel-targeting masks are computed;
// 64-bit results opaque. Empty on failure.
void RenderRAWForMasks(CDIBPtr& result, CDIBPtr source, double scale, const float* asShot,
                       const RAWImageInfo* rawInfo, const wchar_t* cameraCurves);

// Every adjustment of the Tuning, then of the Detail group gets its pixel-targeting mask from the
// image when it targets by luminance or colour wheel; every other adjustment loses its targeting
// mask. Nothing happens for an empty image.
void PreparePixelTargetingMasks(CDevelopParams& params, CDIBPtr image);
// The luminance band of an adjustment's targeting settings as 256 levels: 0 below Luma0, rising to
// 255 at Luma1, 255 up to Luma2, falling to 0 at Luma3; complemented with LumaInvert.
void BuildPixelTargetingLumaCurve(const PixelTargetingParams& settings, uint8_t curve[256]);
// One adjustment's targeting mask from the image (empty when none can be made).
void BuildPixelTargetingMask(CSelectiveAdjustment& adjustment, CDIBPtr image);

// Takes the stroke masks (and pixel-targeting masks) of the group's enabled, active adjustments
// through the geometry of the run, each on a processor of its own made for the run input; every
// other adjustment loses its stroke mask, and so does every adjustment of a group without one in
// use. The mask-frame state of the group decides whether a RAW run (0 or 1, 1 without the RAW
// orientation) or an RGB run (0) transforms at all.
void TransformSelectiveAdjustmentMasks(CSelectiveAdjustmentGroup& group, CDevelopParams& params,
                                       const DevelopInput& input, int32_t isRaw);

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
    // The geometric part of the region render: the input's region of the display image (the
    // whole display when empty) rendered from the full-resolution source, through the reverse
    // mapping, the DNG warp and the region geometry, at display resolution. Empty on failure, or
    // when the display image or the developed frame has no area.
    CDIBPtr RenderDisplayRegion(CDevelopParams& params);
    // One rectangle of the display image for the clone/heal preview: clone/heal (on the
    // processor's manager, or the input's when the processor's is empty), local levels, the tone
    // stages on region with the local-adjustment masks offset by (maskX, maskY), eight bits. A
    // bitmap of the region's size, or empty on failure.
    CDIBPtr RenderPreviewRegion(CDIBPtr source, CDevelopParams& params, RECT region, int32_t maskX, int32_t maskY);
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
    // The geometry of the run on a cut-out of the source (stages/RegionGeometryStage.cpp): the
    // source lies at region inside a full frame of that size, both carried through every step;
    // the result covers target of the developed image (region then equals target, unless the
    // bitmap holds less). Bicubic warps; inPlace as for ApplyGeometryStage. Empty on failure.
    CDIBPtr ApplyGeometryToRegion(CDIBPtr& source, CDevelopParams& params, SIZE& frame, RECT& region,
                                  const RECT& target, int32_t inPlace);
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

    // The demosaiced form of a RAW mosaic (64 bits per pixel): with wholeSource, a source already
    // marked as demosaiced is the result itself; otherwise the region is copied out first. The
    // demosaic filter runs with the RAW description's pattern, factors and gains, and its result
    // carries the demosaiced mark. Empty for a source that is not 64 bits per pixel, a vertical
    // factor of 0, a failed copy or filter, or a cancel.
    CDIBPtr ApplyDemosaicStage(CDIBPtr source, const RECT& region, CDevelopParams& params, int32_t wholeSource);

    // The RAW tone and colour stage: demosaiced camera values (64 bits per pixel) into the output
    // space, the linear steps (raw scaling to local white balance, the first half of a two-stage
    // light curve, working encode and camera curves) and the tone steps (fringe removal to the
    // output encode, clipping display, mask overlay, statistics) as asked. region: the part of the
    // source rendered (the Tuning group's render rectangle replaces it); linearInput: the source
    // holds scaled working values already; fullSize with fullWidth and fullHeight: the source is
    // a region of an image of that size; the level maps of the local-levels stage (empty ones come
    // from the local-contrast cache); spare: not read; fringeMask: 8-bit, where fringes are
    // removed; mask offsets: the region's place in the Tuning masks. Empty on failure or cancel.
    CDIBPtr ApplyRAWToneColorStage(CDIBPtr source, RECT& region, CDevelopParams& params, int32_t linearInput,
                                   int32_t skipStatistics, int32_t linearSteps, int32_t toneSteps, int32_t fullSize,
                                   int32_t fullWidth, int32_t fullHeight, CDIBPtr brighteningMap,
                                   CDIBPtr darkeningMap, CDIBPtr spare, CDIBPtr fringeMask,
                                   int32_t skipPostCropVignette, int32_t maskOffsetX, int32_t maskOffsetY);

    // The RGB tone and colour stage: exposure, light curve, levels, fill light and contrast, white
    // balance, the colour processor, overlay colours, cross process, split tone and tone curves,
    // each also through painted Tuning adjustments, on a 24-, 32- or 64-bit colour or an 8-bit
    // palette or 16-bit grey source; then clarity, soft focus and the post-crop vignette, and with
    // skipStatistics 0 the histograms of the whole source. RAW input is handed to
    // ApplyRAWToneColorStage with both step groups. region: the part rendered (the Tuning group's
    // render rectangle replaces it); empty level maps are filled from the local-contrast cache;
    // fullSize with fullWidth and fullHeight: the source is the region cut out of an image of that
    // size; mask offsets: the region's place in the Tuning masks. The result has the region's
    // size, the source's format, palette and flags, or is the parameters' target bitmap written at
    // source coordinates. Empty on failure or cancel.
    CDIBPtr ApplyRGBToneColorStage(CDIBPtr source, RECT& region, CDevelopParams& params, int32_t skipStatistics,
                                   CDIBPtr& brighteningMap, CDIBPtr& darkeningMap, int32_t fullSize,
                                   int32_t fullWidth, int32_t fullHeight, int32_t skipPostCropVignette,
                                   int32_t maskOffsetX, int32_t maskOffsetY);

    // The light curve's two level maps of the source (of a default rendering of RAW data), made at
    // 8 bits per channel and kept in the local-contrast filter's cache: 1 when they are ready (also
    // when maps of the source's size are cached already), 0 on failure or cancel.
    int32_t ApplyLocalLevelsStage(CDIBPtr source, CDevelopParams& params);

    // The tone-curve cache for the parameters' ToneCurves group at that table size (and master
    // curve only, for grey images): the cached tables while they were built for the same curves
    // (those of the last run's parameters), size and form, else new ones. Null when they cannot
    // be made.
    const uint16_t* PrepareToneCurveCache(const CDevelopParams& params, int32_t entries, int32_t masterOnly);

    // The soft edge mask of fringe removal: edges of the source, 8-bit grey, blurred by the
    // defringe radius times scale (at least 1). Kept in the processor and reused for any source
    // of the same width, height and format. Empty on failure.
    CDIBPtr BuildDefringeEdgeMask(CDIBPtr source, CDevelopParams& params, float scale);

    // The light curve from the Lighting group: its stored curves, the simple sliders, the bands or
    // the automatic curves (which need the level histograms). 1 when filled, 0 for another mode
    // or without histograms.
    int32_t PrepareLightCurve(CDIBPtr source, CDevelopParams& params);
    // The two level histograms (maximum channel by brightening level, each channel by darkening
    // level) against the local-contrast filter's level maps, computed once per parameter change:
    // 1 when they are valid afterwards, 0 when a level map is missing or of another size.
    int32_t ComputeLevelHistograms(CDIBPtr source, CDevelopParams& params);
    int32_t ComputeLevelHistogramsRGB(CDIBPtr source, CDevelopParams& params);
    // convert 1: the pixels pass through the RAW colour set-up first; 0: their high bytes count.
    int32_t ComputeLevelHistogramsRAW(CDIBPtr source, CDevelopParams& params, int32_t convert);
    // The WhiteBalance group's channel multipliers (1.0 each when it is off or as shot).
    void GetWhiteBalanceMultipliers(const CDevelopParams& params, double& r, double& g, double& b,
                                    double strength);

    // The region out is the region in grown by every stroke of the CloneHeal group that comes
    // within brush radius of it: for each such stroke point the square of the radius about it and
    // the same square moved by the stroke's source offset (the geometry of the run maps the
    // strokes; unprocessed: the size of the unprocessed source).
    void ExtendRegionForCloneHeal(const RECT& in, RECT& out, const CDevelopParams& params, SIZE unprocessed);
    // The rectangle of a source of that size (before any geometry) that the region of its
    // developed image needs: the region carried back through the crop, perspective or
    // straightening, lens distortion, the quarter turn and the RAW flip, grown by a pixel at each
    // warp and clamped to the source.
    RECT GeometryReverseTransformROI(const CDevelopParams& params, SIZE source, const RECT& region);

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
    int32_t m_nToneCurveCacheEntries = 0;     // the table size the cache was built for
    int32_t m_nToneCurveCacheMasterOnly = 0;  // and whether only the master curve went in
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
    // The tone stages' fractions of pixels in the top and in the bottom bin of the final
    // histogram set.
    double m_dClippedHigh = 0.0;
    double m_dClippedLow = 0.0;
    // The pixel format of the source that the defringe edge mask was made from.
    int32_t m_nDefringeMaskSourceFormat = 0;
    // The develop input's three noise values at the last successful sharpening run: other values
    // make the sharpening filter drop its cached images first.
    int32_t m_anSharpenedNoiseValues[3] = {0, 0, 0};

private:
    CDIBPtr RunDriver(DevelopDriver driver, CDIBPtr working, CDevelopParams& params);
    // The tone and colour stages of the drivers of modes 2 to 4 on region of the working bitmap
    // (stages/DriverSteps.cpp): for RAW data the linear pass, the defringe edge mask when fringes
    // are removed, and the finishing pass on the linear result; otherwise the RGB stage. full: the
    // size of the image the working bitmap is a region of, {0, 0} for none (then the full-size flag
    // is 0, else it is set whenever the bitmap handed to a stage has another size).
    CDIBPtr ApplyDriverToneStages(CDIBPtr working, RECT& region, CDevelopParams& params, SIZE full,
                                  int32_t skipPostCropVignette, int32_t maskX, int32_t maskY);
    void ReleaseLocalContrastMaps();
};

// A new develop processor into out, or none when it cannot be allocated.
void CreateDevelopProcessor(std::unique_ptr<CDevelopProcessor>& out);
