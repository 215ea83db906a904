/*
 * Adjusts colours by hue band, hue and saturation selections and a tone wheel, either in HSL (mode
 * 0) or through CIECAM02 appearance values (other modes). Setup copies the settings and turns the
 * sliders into tables; outside mode 0 it also runs Evaluate on each node of a colour table, which
 * ProcessPixelByCLUT then looks up. Apply chooses per pixel between that table and a direct
 * Evaluate when local or extra changes are involved. Setup must succeed before pixels are
 * processed, and PrepareLocalAdjustments must have run for local weights to have an effect. The
 * pixel methods only read the shared tables, so neither preparation may run at the same time as
 * them.
 */
#include "imaging/develop/colour/AdvancedColorProcessor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

constexpr int32_t kBands = CAdvancedColorProcessorParams::kBands;
constexpr int32_t kCurveEntries = CAdvancedColorProcessorParams::kCurveEntries;
constexpr float kImageWhiteJ = 7.824f;  // CIECAM02 lightness of the image white under these conditions

// The white point is D65 on a scale of 100, while AppearanceOfLinear supplies XYZ with white at Y
// = 1. That is why image white has a J near 7.8 and not 100, and why the lightness factors in
// Evaluate are built around 7.82.
CCIECAM02Model MakeModel()
{
    return CCIECAM02Model(95.047, 100.0, 108.883, 4.0, 20.0, 1.0);
}

int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return std::min(std::max(v, lo), hi);
}

float ClampUnit(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

// sRGB decoding with the develop pipeline's constants.
float Decode(float c)
{
    // Not clamped: levels above the maximum decode to more than 1 and negative ones stay on the
    // linear segment, so pow gets no negative base.
    return c <= 0.04045f ? c * 0.07739938f : std::pow(c * 0.9478673f + 0.0521327f, 2.4f);
}

// Clamps first, since out-of-gamut colours arrive from the XYZ matrix with channels below 0 or
// above 1.
float Encode(float c)
{
    c = std::min(c, 1.0f);
    if (c < 0.0f)
        c = 0.0f;
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The processor's hue scale: hh = 0 lies at CIECAM02 hue 32 degrees.
float RotatedHue(float h)
{
    // The offset is 328 / 360. Hue 32 gives 1.0, which wraps to 0, and hue 122 gives 1.25, which
    // wraps to 0.25.
    const float x = h / 360.0f + 0.9111111f;
    return x - std::floor(x);
}

int32_t TableIndex(float v)
{
    return ClampInt(RoundHalfEven(v), 0, 255);
}

// Setup hands these vectors on as bare pointers and copies the curves with a fixed count, so a
// wrong size has to be refused here.
bool SlidersValid(const CAdvancedColorProcessorParams& p)
{
    for (const std::vector<float>* v :
         {&p.HueSliders, &p.SaturationSliders, &p.BrightnessSliders, &p.ContrastSliders, &p.BalanceSliders}) {
        if (v->size() != static_cast<size_t>(kBands))
            return false;
    }
    for (const std::vector<int32_t>* c : {&p.HueCurve, &p.SaturationCurve, &p.BrightnessCurve}) {
        if (c->size() != static_cast<size_t>(kCurveEntries))
            return false;
    }
    return true;
}

// Used both when Setup builds the masks and when Evaluate adds the selections, so the two follow
// the same condition.
bool SelectionsTakePart(const CAdvancedColorProcessorParams& p)
{
    return !p.Selections.empty() && (p.ShowSelection != 0 || !p.IsDefaultSelection());
}

// Neutral is saturation 0 with lightness 0.5. A hue on its own changes nothing, because a tint
// needs saturation.
bool ToneWheelChanges(const CAdvancedColorProcessorParams& p)
{
    for (const ToneWheelRange* r : {&p.Shadows, &p.Midtones, &p.Highlights}) {
        if (r->Saturation != 0.0f || r->Lightness != 0.5f)
            return true;
    }
    return false;
}

// Moves each channel toward the tint colour by w / 65536 (16 bits) or w / 256 (8 bits).
void Tint(int32_t out[3], const int32_t tint[3], int32_t w, int32_t shift)
{
    // The product needs 64 bits: 65535 * 52428 is about 3.4 billion. With out 100, tint 200, w 128
    // and shift 8 the channel moves by 50. The shift rounds downward, so a difference of -1 still
    // moves by -1.
    for (int c = 0; c < 3; ++c)
        out[c] += static_cast<int32_t>((static_cast<int64_t>(tint[c] - out[c]) * w) >> shift);
}

// Gives the fully saturated tint on the same scale as the channels that Tint will change, 16 or 8
// bits.
void TintColour(float hueDegrees, float lightness, bool sixteen, int32_t tint[3])
{
    if (sixteen) {
        uint16_t r, g, b;
        HSLToRGB16(hueDegrees / 360.0f, 1.0f, lightness, &r, &g, &b);
        tint[0] = r;
        tint[1] = g;
        tint[2] = b;
    } else {
        uint8_t r, g, b;
        HSLToRGB8(hueDegrees / 360.0f, 1.0f, lightness, &r, &g, &b);
        tint[0] = r;
        tint[1] = g;
        tint[2] = b;
    }
}

}  // namespace

// What one evaluation needs beyond the processor's tables: the record and the differences
// between the colour-table build and the direct evaluation of Apply.
struct CAdvancedColorProcessor::Evaluation {
    // Borrowed, so the record must outlive the evaluation.
    const CAdvancedColorProcessorParams* Params;
    bool Table;             // colour-table build: 16-bit output, highlight, mask display, balance, mix
    bool Highlight;         // the selected range is highlighted (table only)
    int32_t Selected;       // its index
    bool MaskDisplay;       // selection membership as grey (table only)
    bool Mix;               // mode 2 channel mix (table only)
    int32_t GridRed, GridGreen, GridBlue;  // node indices 0 .. 27 (table only)
    float SaturationDelta;  // extra saturation and vibrance, fractions (Apply only)
    float VibranceDelta;
    bool Local;             // local sums present (Apply only)
    float LocalSaturation, LocalHue, LocalBrightness, LocalContrast;
};

CAdvancedColorProcessor::CAdvancedColorProcessor() : model(MakeModel()), contrastCurves(kContrastCurves)
{
    // Curve v sits in slot v + 100; Evaluate adds the same 100 when it picks one.
    for (int32_t v = -100; v <= 100; ++v)
        BuildContrastCurve(contrastCurves[v + 100].data(), v);
}

CAdvancedColorProcessor::~CAdvancedColorProcessor() = default;

// The hue lumas and tone curves do not depend on the settings and are built once; the weights are
// derived from the curves on each call.
void CAdvancedColorProcessor::BuildToneTables()
{
    if (!hueLumaBuilt) {
        // Luma of each hue at half saturation and half lightness.
        float lo = 1e30f;
        float hi = -1e30f;
        for (int32_t i = 0; i < 256; ++i) {
            const float x = static_cast<float>(i) * 0.003921569f;
            // Entry 255 reaches x = 1 and so sector 6, which shares the red case with sector 0 and
            // closes the hue circle.
            const int32_t sector = static_cast<int32_t>(x * 6.0f);
            const float f = x * 6.0f - static_cast<float>(sector);
            // Half saturation at half lightness keeps every channel between 0.25 and 0.75.
            const float up = 0.25f + 0.5f * f;
            const float down = 0.75f - 0.5f * f;
            float c[3];
            switch (sector) {
            case 1: c[0] = down; c[1] = 0.75f; c[2] = 0.25f; break;
            case 2: c[0] = 0.25f; c[1] = 0.75f; c[2] = up; break;
            case 3: c[0] = 0.25f; c[1] = down; c[2] = 0.75f; break;
            case 4: c[0] = up; c[1] = 0.25f; c[2] = 0.75f; break;
            case 5: c[0] = 0.75f; c[1] = 0.25f; c[2] = down; break;
            default: c[0] = 0.75f; c[1] = up; c[2] = 0.25f; break;  // sectors 0 and 6
            }
            int32_t v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = static_cast<uint8_t>(static_cast<int32_t>(c[k] * 255.0f + 0.5f));
            // The integer weights sum to 1024, hence the shift by 10; 512 rounds to nearest.
            hueLuma[i] = static_cast<float>((306 * v[0] + 601 * v[1] + 117 * v[2] + 512) >> 10) * 0.003921569f;
            lo = std::min(lo, hueLuma[i]);
            hi = std::max(hi, hueLuma[i]);
        }
        // Halfway between the darkest and the brightest hue. Evaluate lifts shadow tints whose hue
        // lies below it.
        hueLumaMiddle = (hi + lo) / 2.0f;
        hueLumaBuilt = true;
    }
    if (!toneCurvesBuilt) {
        BuildShadowsCurve(shadowsCurve.data(), 256);
        BuildMidtonesCurve(midtonesCurve.data(), 256);
        BuildHighlightsCurve(highlightsCurve.data(), 256);
        toneCurvesBuilt = true;
    }
    for (int32_t i = 0; i < 256; ++i) {
        shadowsWeight[i] = static_cast<float>(shadowsCurve[i]) * 0.003921569f;
        // Divides by 350 where the others divide by 255, so a curve value of 255 weighs 0.73 for
        // midtones and 1 for shadows and highlights.
        midtonesWeight[i] = static_cast<float>(midtonesCurve[i]) * 0.0028571428f;
        highlightsWeight[i] = static_cast<float>(highlightsCurve[i]) * 0.003921569f;
    }
}

// The order matters: the band tables, masks, tone wheel and mode have to be in place before
// FillColorTable evaluates with them. A failure in the first two tests leaves the previous state
// alone; a later one returns after tables have already been replaced.
bool CAdvancedColorProcessor::Setup(const CAdvancedColorProcessorParams& params, bool is16Bit)
{
    if (!SlidersValid(params))
        return false;
    // The processor keeps its own copy, which ProcessPixelDispatch uses later, whatever the caller
    // does with params.
    std::unique_ptr<CAdvancedColorProcessorParams> copy(
        static_cast<CAdvancedColorProcessorParams*>(params.Clone()));
    if (!copy)
        return false;
    current = std::move(copy);

    BuildHueBandCurve(params.HueSliders.data(), hueBand.data());
    BuildHueBandCurve(params.SaturationSliders.data(), saturationBand.data());
    BuildHueBandCurve(params.BrightnessSliders.data(), brightnessBand.data());
    BuildHueBandCurve(params.ContrastSliders.data(), contrastBand.data());
    BuildHueBandCurve(params.BalanceSliders.data(), balanceBand.data());

    const bool toneActive = ToneWheelChanges(params);
    if (toneActive) {
        BuildToneTables();
        // Lightness is recentred so that 0 is neutral, negative darkens and positive brightens.
        // Evaluate reads these records only while toneWheelActive is set.
        shadows = {params.Shadows.Hue, params.Shadows.Saturation, params.Shadows.Lightness - 0.5f};
        midtones = {params.Midtones.Hue, params.Midtones.Saturation, params.Midtones.Lightness - 0.5f};
        highlights = {params.Highlights.Hue, params.Highlights.Saturation, params.Highlights.Lightness - 0.5f};
    }
    toneWheelActive = toneActive;

    if (SelectionsTakePart(params)) {
        BuildHueRangeMasks(params.Selections, hueMasks);
        BuildSaturationRangeMasks(params.Selections, colourfulnessMasks);
    }

    is16 = is16Bit;
    maximum = is16Bit ? 65535 : 255;
    maximumF = static_cast<float>(maximum);
    // Lets a plain truncation reach the top level: 1.0 * 255.5 becomes 255.
    maximumPlusHalf = maximumF + 0.5f;
    mode = params.Mode;
    // Depends on the bit depth alone, so it is rebuilt when the size differs: 256 or 65536
    // entries. After a failed allocation it stays empty, and the next Setup tries again.
    if (decoded.size() != static_cast<size_t>(maximum) + 1) {
        try {
            decoded.resize(static_cast<size_t>(maximum) + 1);
        } catch (const std::bad_alloc&) {
            decoded.clear();  // Apply decodes every channel on the spot
        }
        for (size_t v = 0; v < decoded.size(); ++v)
            decoded[v] = Decode(static_cast<float>(v) / maximumF);
    }

    if (mode == 0) {
        saturation = static_cast<int32_t>(params.Saturation * 100.0f + 0.5f);
        vibrance = params.Vibrance;
        // The skin tables do not depend on the settings and are built the first time mode 0 is set
        // up.
        if (skinTableSize != 256) {
            if (!skin.BuildTables({50, 50, 85, 85}, 256))
                return false;
            skinTableSize = 256;
        }
        weakProtection = skin.WeakProtection();
        strongProtection = skin.StrongProtection();
        // Lets ProcessPixel skip the saturation and hue step when all three curves are zero and
        // nothing else asks for a change.
        curvesActive = false;
        for (int32_t i = 0; i < kCurveEntries; ++i) {
            hueCurve[i] = params.HueCurve[i];
            saturationCurve[i] = params.SaturationCurve[i];
            brightnessCurve[i] = params.BrightnessCurve[i];
            if (hueCurve[i] != 0 || saturationCurve[i] != 0 || brightnessCurve[i] != 0)
                curvesActive = true;
        }
        return true;
    }

    // Allocated once and refilled by each later Setup in these modes.
    if (!table) {
        try {
            table.reset(new CColorTable16);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    FillColorTable(params);
    return true;
}

// Evaluates an even grid of encoded sRGB colours: node 0 is 0.0 and node 27 is 1.0 on each axis.
// The results are stored in 16 bits whatever the image depth.
void CAdvancedColorProcessor::FillColorTable(const CAdvancedColorProcessorParams& params)
{
    Evaluation e{};
    e.Params = &params;
    e.Table = true;
    // The index is checked against both mask lists because Evaluate uses it on them without a
    // test.
    e.Highlight = !hueMasks.empty() && (params.ShowSelection != 0 || params.IsDefaultSelection()) &&
                  !params.Selections.empty() && params.SelectedIndex >= 0 &&
                  static_cast<size_t>(params.SelectedIndex) < hueMasks.size() &&
                  static_cast<size_t>(params.SelectedIndex) < colourfulnessMasks.size();
    e.Selected = params.SelectedIndex;
    e.MaskDisplay = params.MaskDisplay != 0;
    e.Mix = params.MixRed >= 0 || params.MixBlue >= 0 || params.MixGreen >= 0 || params.BrightnessOffset != 0;
    CColorTable16& nodes = *table;
    // The evaluation allocates nothing and cannot fail.
    ParallelRows(0, CColorTable16::kNodes, RowsOptions{}, [&](int32_t r) {
        // Each row works on its own copy, since the grid indices change per node and rows run in
        // parallel. Rows write different nodes and need no lock.
        Evaluation node = e;
        node.GridRed = r;
        for (int32_t g = 0; g < CColorTable16::kNodes; ++g) {
            node.GridGreen = g;
            for (int32_t b = 0; b < CColorTable16::kNodes; ++b) {
                node.GridBlue = b;
                int32_t out[3];
                Evaluate(node,
                         Appearance(static_cast<float>(r) / 27.0f, static_cast<float>(g) / 27.0f,
                                    static_cast<float>(b) / 27.0f),
                         out);
                uint16_t* cell = nodes.Node(r, g, b);
                for (int c = 0; c < 3; ++c)
                    cell[c] = static_cast<uint16_t>(out[c]);
            }
        }
    });
}

CCIECAM02Model::Correlates CAdvancedColorProcessor::Appearance(float red, float green, float blue) const
{
    return AppearanceOfLinear(Decode(red), Decode(green), Decode(blue));
}

CCIECAM02Model::Correlates CAdvancedColorProcessor::AppearanceOfPixel(int32_t r, int32_t g, int32_t b) const
{
    // Channels inside the range are decoded from the table of their levels, others on the spot.
    auto linear = [this](int32_t v) {
        return v >= 0 && static_cast<size_t>(v) < decoded.size() ? decoded[v]
                                                                 : Decode(static_cast<float>(v) / maximumF);
    };
    return AppearanceOfLinear(linear(r), linear(g), linear(b));
}

// Multiplies by the linear sRGB to XYZ matrix for D65; white (1, 1, 1) comes out at Y = 1.
CCIECAM02Model::Correlates CAdvancedColorProcessor::AppearanceOfLinear(float lr, float lg, float lb) const
{
    const float x = 0.4124f * lr + 0.3576f * lg + 0.1805f * lb;
    const float y = 0.2126f * lr + 0.7152f * lg + 0.0722f * lb;
    const float z = 0.0193f * lr + 0.1192f * lg + 0.9505f * lb;
    return model.Forward(x, y, z);
}

// Works from the lightness J, saturation s and hue h of one colour. It gathers the changes into A
// (saturation), k (brightness), C (contrast) and H (hue), applies them, converts back to sRGB and
// finally mixes in the tone wheel tints. The table build and Apply share it; e.Table decides which
// terms count and which output scale is used.
void CAdvancedColorProcessor::Evaluate(const Evaluation& e, const CCIECAM02Model::Correlates& cam, int32_t out[3]) const
{
    const CAdvancedColorProcessorParams& p = *e.Params;
    const bool sixteen = e.Table || is16;
    const int32_t outMax = e.Table ? 65535 : maximum;

    const float J = static_cast<float>(cam.J);
    float s = static_cast<float>(cam.s);
    float h = static_cast<float>(cam.h);
    const float hh = RotatedHue(h);
    const int32_t hi = TableIndex(hh * 255.0f);
    // The saturation masks cover s from 0 to 102 in 256 steps; anything above uses the last one.
    const int32_t si = TableIndex(s * 2.5f);
    // The masks come from Setup and the selections from the caller's record, so the loops stop at
    // the shortest of the three lists.
    const size_t selections = std::min({p.Selections.size(), hueMasks.size(), colourfulnessMasks.size()});

    float outF[3];
    // Captured by reference in toOutput, so it must hold its final value before toOutput is
    // called.
    bool grey = false;
    auto toOutput = [&](double X, double Y, double Z) {
        const float fx = static_cast<float>(X);
        const float fy = static_cast<float>(Y);
        const float fz = static_cast<float>(Z);
        outF[0] = Encode(3.2406f * fx - 1.5372f * fy - 0.4986f * fz);
        outF[1] = Encode(-0.9689f * fx + 1.8758f * fy + 0.0415f * fz);
        outF[2] = Encode(0.0557f * fx - 0.204f * fy + 1.057f * fz);
        for (int c = 0; c < 3; ++c) {
            const int32_t v = e.Table ? static_cast<int32_t>(outF[c] * 65535.0f + 0.5f)
                                      : static_cast<int32_t>(outF[c] * maximumPlusHalf);
            out[c] = ClampInt(v, 0, outMax);
        }
        // Rounding in the matrices can leave the channels of a neutral colour slightly apart;
        // copying green makes them equal.
        if (grey)
            out[0] = out[2] = out[1];
    };

    if (e.Table && e.MaskDisplay) {
        // The selection membership as a grey: white for a colour inside every selection.
        float w = 0.0f;
        // Memberships add up. A weight of 1 in one selection already gives image white, and a
        // larger sum is clipped in Encode.
        for (size_t i = 0; i < selections; ++i)
            w += hueMasks[i][hi] * colourfulnessMasks[i][si];
        double X, Y, Z;
        model.ReverseFromJsh(w * kImageWhiteJ, 0.0, p.HueShift * 180.0f + 0.5f, &X, &Y, &Z);
        grey = true;  // no saturation left
        toOutput(X, Y, Z);
        return;
    }

    // Hue weights and the protection of saturated blues.
    const float g1 = std::exp(-15.0f * ((hh - 0.0833333f) * (hh - 0.0833333f)));
    // Measures the distance around the hue circle from 0.9, the point opposite 0.4. For hh = 0
    // this is 0.5 - 0.4 = 0.1, so g2 is exp(-0.15) = 0.86 and has no jump where hue wraps.
    const float g2a = 0.5f - std::fabs(hh - 0.4f);
    const float g2 = std::exp(-15.0f * (g2a * g2a));
    const float g3 = std::exp(-15.0f * ((hh - 0.75f) * (hh - 0.75f)));
    // Starts at s = 50 and reaches 1 at s = 100. At hh = 0.75 and s = 75 it is 0.5, so protect
    // halves a saturation increase.
    const float q = std::max(0.0f, (s - 50.0f) * 0.02f);
    const float protect = 1.0f - g3 * q;

    float A = p.Saturation + (e.Table ? 0.0f : e.SaturationDelta);
    // Reductions are not damped; protection applies to increases.
    if (A > 0.0f)
        A *= protect;
    const float s2 = s * s;
    // Grows with the square of s, so greys do not react to the brightness of a hue band: s = 50
    // passes on a quarter of the slider and s = 100 all of it.
    float k = s2 * 0.0001f * brightnessBand[hi];
    float C = contrastBand[hi];
    float H = 0.0f;
    float B = 0.0f;

    bool highlighted = false;
    if (e.Table && e.Highlight) {
        const float w = hueMasks[e.Selected][hi] * colourfulnessMasks[e.Selected][si];
        // Brightens the selected range and darkens the rest, changing sign at w = 0.4. In mode 1,
        // full membership also adds 1 to A and none subtracts 1, so the other colours fade toward
        // grey.
        k = (w * 0.0002f - 0.00008f) * s2;
        if (mode == 1) {
            A = 2.0f * w + A - 1.0f;
            highlighted = true;
        }
    }

    float ratio = 1.0f;
    if (mode == 1) {
        H = hueBand[hi];
        if (!highlighted)
            A += saturationBand[hi];
        if (SelectionsTakePart(p)) {
            for (size_t i = 0; i < selections; ++i) {
                const ColorWheelSelection& sel = p.Selections[i];
                const float w = hueMasks[i][hi] * colourfulnessMasks[i][si];
                A += static_cast<float>(sel.Saturation) * 0.01f * w;
                // Hue is scaled by pi / 100 and multiplied by 45 degrees further down: a value of
                // 100 at full weight turns the hue by about 141 degrees.
                H += static_cast<float>(sel.Hue) * 0.03141593f * w;
                C += static_cast<float>(sel.Contrast) * 0.01f * w;
                k += s2 * 0.0001f * static_cast<float>(sel.Brightness) * 0.01f * w;
                if (e.Table)
                    B += static_cast<float>(sel.ContrastBalance) * 0.01f;
            }
        }
        if (e.Local) {
            A += e.LocalSaturation;
            H += e.LocalHue;
            k += s2 * 0.0001f * e.LocalBrightness;
            C += e.LocalContrast;
        }
    } else if (mode == 2) {
        // Black and white.
        A = e.Table ? 0.0f : e.SaturationDelta;
        // Darkening counts double. The local brightness is added afterwards and is therefore not
        // doubled.
        if (k < 0.0f)
            k *= 2.0f;
        if (e.Local) {
            k += s2 * 0.0001f * e.LocalBrightness;
            C += e.LocalContrast;
        }
        // Without toning s becomes 0, which makes the result grey further down. With toning, every
        // colour takes the tone hue, and the 32 degrees undo the offset of RotatedHue. The band
        // lookups still follow the original hue, as hi was computed before.
        if (p.ToneStrength == 0.0f) {
            s = 0.0f;
        } else {
            s *= p.ToneStrength;
            h = p.ToneHue + 32.0f;
        }
        if (e.Table && e.Mix) {
            // Compares the mixed grey with the normal luma of the node. Weights adding up to 100
            // leave white alone: 27 * 100 * 0.0910714 rounds to 246, and so does the luma, giving
            // a ratio of 1.
            const int32_t mixed = ClampInt(
                static_cast<int32_t>(
                    static_cast<float>(p.MixRed * e.GridRed + p.MixBlue * e.GridBlue + p.MixGreen * e.GridGreen) *
                        0.091071434f +
                    0.5f),
                0, 255);
            const int32_t luma = static_cast<int32_t>(static_cast<float>(e.GridBlue) * 1.0017858f +
                                                      static_cast<float>(e.GridRed) * 2.7321432f +
                                                      static_cast<float>(e.GridGreen) * 5.3732142f + 0.5f);
            // The black node has luma 0 and would divide by zero.
            ratio = luma != 0 ? static_cast<float>(mixed) / static_cast<float>(luma) : 0.0f;
        }
    }

    // Lightness exponent.
    float J1 = J;
    // The positive case equals J * (40 / J) ^ (0.6 * k): J = 4 with k = 0.5 rises to about 8. The
    // negative case also scales with J, so dark tones move less: J = 4 with k = -0.5 falls to
    // about 0.96.
    if (k > 0.0f)
        J1 = 10.0f * std::pow(0.1f * J, 1.0f - 0.6f * k) * std::pow(2.0f, 1.2f * k);
    else if (k < 0.0f)
        J1 = 10.0f * std::pow(0.1f * J, 1.0f - 0.4f * k * J) * std::pow(2.0f, 0.5f * k * J);

    // Contrast through the curve of the band's (and the selections') balance.
    const int32_t balance = ClampInt(static_cast<int32_t>((B + balanceBand[hi]) * 100.0f), 0, 100);
    // Maps image white at 7.824 to level 255; brighter results stop there. From here on lightness
    // has 256 steps, even without contrast.
    const int32_t j = ClampInt(static_cast<int32_t>(J1 * 32.594814f), 0, 255);
    const int32_t* curve = contrastCurves[balance + 100].data();
    // C blends between the level itself at 0 and the curve at 1; a negative C bends the other way
    // by the same amount.
    float J2 = (static_cast<float>(curve[j] - j) * C + static_cast<float>(j)) * 0.030559883f * ratio;
    if (e.Table)
        J2 += static_cast<float>(p.BrightnessOffset) * 0.030679723f;

    int32_t t = 0;
    float L = 0.0f;
    if (toneWheelActive) {
        // The tone weights follow the original lightness J, not the one changed by brightness and
        // contrast. t runs to 255 and L to 1 at image white.
        t = TableIndex(J * 32.592026f);
        L = J * 0.12781186f;
        const float sl = shadows.Lightness;
        // Raising the shadows acts 2.2 times as strongly as lowering them: at full weight, +0.5
        // adds 1.1 to J2 and -0.5 takes away 0.5.
        J2 += highlightsWeight[t] * highlights.Lightness * 3.0f + midtonesWeight[t] * midtones.Lightness +
              sl * shadowsWeight[t] * (sl > 0.0f ? 2.2f : 1.0f);
    }

    // Vibrance and saturation changes of s.
    const float V = p.Vibrance + (e.Table ? 0.0f : e.VibranceDelta);
    float dV = 0.0f;
    if (V != 0.0f) {
        // Hues near the two bells gain least from vibrance. With u at its cap of 0.9, V = 1 raises
        // s by at most a tenth; with u at 0 and no blue protection it doubles s.
        const float u = std::min(g2 * 0.9f + g1 * 0.4f, 0.9f);
        float f;
        if (V <= 0.0f)
            f = std::max(0.0f, std::max(0.0f, 1.0f - u / 3.0f) * V * 1.5f + 1.0f);
        else
            f = std::max(0.0f, 1.0f - u) * V * protect + 1.0f;
        dV = f * s - s;
    }
    // An increase works at half rate, so A = 1 gives up to 1.5 * s, while A = -1 removes s
    // completely. Joined with the vibrance change, +10 and +4 give +10, but +10 and -4 give +6.
    float dA = 0.0f;
    if (A > 0.0f)
        dA = (std::max(0.0f, 1.0f - (g2 * 0.2f + g1 * 0.1f)) * A * 0.5f + 1.0f) * s - s;
    else if (A < 0.0f)
        dA = std::max(A + 1.0f, 0.0f) * s - s;
    // Two changes of one sign give the larger, opposite signs add.
    const float d = std::min(std::max(dA + dV, std::min(dA, dV)), std::max(dA, dV));

    float h2 = h + H * 45.0f;
    if (e.Table)
        h2 += p.HueShift * 180.0f;
    const float s1 = s + d;
    // Has to be set before toOutput runs.
    grey = s1 <= 0.0f;
    double X, Y, Z;
    model.ReverseFromJsh(J2, s1, h2, &X, &Y, &Z);
    toOutput(X, Y, Z);

    // Each tint works on the result of the one before, so the order shadows, highlights, midtones
    // affects the colour.
    if (!toneWheelActive)
        return;
    const int32_t shift = sixteen ? 16 : 8;
    int32_t tint[3];
    if (shadows.Saturation > 0.0f) {
        const float sl = shadows.Lightness;
        float lx = sl > 0.0f ? L + 0.3f * sl : L;
        // 0.7083334 is 255 / 360 and turns degrees into an index of hueLuma. When the shadows are
        // raised, hues darker than the middle get a lighter tint in proportion to what they lack.
        const float luma = hueLuma[ClampInt(static_cast<int32_t>(shadows.Hue * 0.7083334f), 0, 255)];
        if (sl > 0.0f && luma < hueLumaMiddle)
            lx += (hueLumaMiddle - luma) * shadowsWeight[t] * sl * 2.0f;
        TintColour(shadows.Hue, ClampUnit(lx), sixteen, tint);
        // The factor caps the mix at about 80 percent for full saturation and weight. It must
        // match shift: 52428 / 65536 for 16 bits, 204 / 256 for 8 bits. Highlights and midtones
        // use 65 and 55 percent in the same way.
        Tint(out, tint, static_cast<int32_t>(shadows.Saturation * shadowsWeight[t] * (sixteen ? 52428.0f : 204.0f)),
             shift);
    }
    if (highlights.Saturation > 0.0f) {
        const float lx = L - highlights.Saturation * 0.05f + std::min(highlights.Lightness, 0.0f) * 0.2f;
        TintColour(highlights.Hue, ClampUnit(lx), sixteen, tint);
        Tint(out, tint,
             static_cast<int32_t>(highlights.Saturation * highlightsWeight[t] * (sixteen ? 42597.75f : 165.75f)),
             shift);
    }
    if (midtones.Saturation > 0.0f) {
        TintColour(midtones.Hue, ClampUnit(L), sixteen, tint);
        Tint(out, tint,
             static_cast<int32_t>(midtones.Saturation * midtonesWeight[t] * (sixteen ? 36044.25f : 140.25f)), shift);
    }
}

// Without a table the pixel is clamped and otherwise left alone.
void CAdvancedColorProcessor::ProcessPixelByCLUT(int32_t& r, int32_t& g, int32_t& b) const
{
    r = ClampInt(r, 0, maximum);
    g = ClampInt(g, 0, maximum);
    b = ClampInt(b, 0, maximum);
    if (!table)
        return;
    uint16_t in[3];
    uint16_t out[3];
    if (is16) {
        in[0] = static_cast<uint16_t>(r);
        in[1] = static_cast<uint16_t>(g);
        in[2] = static_cast<uint16_t>(b);
        table->Evaluate(in, out);
        r = out[0];
        g = out[1];
        b = out[2];
    } else {
        // Places the level in the middle of its 16-bit range so that small interpolation errors do
        // not change it: 200 becomes 51327, and 51327 >> 8 is 200 again.
        in[0] = static_cast<uint16_t>(r * 256 + 127);
        in[1] = static_cast<uint16_t>(g * 256 + 127);
        in[2] = static_cast<uint16_t>(b * 256 + 127);
        table->Evaluate(in, out);
        r = out[0] >> 8;
        g = out[1] >> 8;
        b = out[2] >> 8;
    }
}

void CAdvancedColorProcessor::TransformPixel(int32_t& r, int32_t& g, int32_t& b) const
{
    // ProcessPixel adds the stored vibrance itself but not the stored saturation, so the
    // saturation is passed in here and added to the delta in ProcessPixelDispatch.
    if (mode == 0)
        ProcessPixel(r, g, b, saturation, 0, LocalAdjustmentWeights());
    else
        ProcessPixelByCLUT(r, g, b);
}

void CAdvancedColorProcessor::ProcessPixelDispatch(int32_t& r, int32_t& g, int32_t& b, int32_t saturationDelta,
                                                   int32_t vibranceDelta, const LocalAdjustmentWeights& weights) const
{
    if (mode != 0) {
        if (current)
            Apply(*current, r, g, b, saturationDelta, vibranceDelta, weights);
        return;
    }
    ProcessPixel(r, g, b, saturationDelta + saturation, vibranceDelta, weights);
}

// Converts to HSL, adjusts S and the hue from tables indexed by hue, and shifts brightness last.
// Higher saturation is rebuilt through HSL; lower saturation is blended toward a luma grey. The
// int deltas are percentages.
void CAdvancedColorProcessor::ProcessPixel(int32_t& r, int32_t& g, int32_t& b, int32_t saturationDelta,
                                           int32_t vibranceDelta, const LocalAdjustmentWeights& weights) const
{
    r = ClampInt(r, 0, maximum);
    g = ClampInt(g, 0, maximum);
    b = ClampInt(b, 0, maximum);
    const int32_t mx = std::max({r, g, b});
    const int32_t mn = std::min({r, g, b});
    // Also keeps dist, the divisor of the hue formulas below, from being zero.
    if (mx == mn)
        return;  // grey: no hue to work on
    const float twiceMax = is16 ? 131070.0f : 510.0f;
    const float L = static_cast<float>(mx + mn) / twiceMax;
    const int32_t dInt = mx - mn;
    const float dist = static_cast<float>(dInt);
    const float S = L <= 0.5f ? dist / static_cast<float>(mx + mn)
                              : dist / (twiceMax - static_cast<float>(mx + mn));
    const float sixD = 6.0f * dist;
    float h;
    // For (200, 100, 50) L is 0.49, S is 0.6 and h is 1/6 - 100/900 = 0.056, or 20 degrees. When
    // red is the maximum and green equals blue, h is 1 and not 0, so the last table entry applies.
    if (r == mx)
        h = g != mn ? 1.0f / 6.0f - static_cast<float>(mx - g) / sixD : 5.0f / 6.0f + static_cast<float>(mx - b) / sixD;
    else if (g == mx)
        h = b == mn ? 1.0f / 6.0f + static_cast<float>(mx - r) / sixD : 0.5f - static_cast<float>(mx - b) / sixD;
    else
        h = r != mn ? 5.0f / 6.0f - static_cast<float>(mx - r) / sixD : 0.5f + static_cast<float>(mx - g) / sixD;

    const int32_t hi = TableIndex(h * 255.0f);
    float Bs = static_cast<float>(brightnessCurve[hi]);
    float S1 = S;
    int32_t Hs = 0;
    if (curvesActive || saturationDelta != 0 || vibranceDelta != 0 || !weights.empty()) {
        int32_t Ss = saturationCurve[hi] + saturationDelta;
        Hs = hueCurve[hi];
        for (const LocalAdjustmentWeight& w : weights) {
            // Indices without a prepared table are ignored.
            if (w.Index < 0 || static_cast<size_t>(w.Index) >= localSaturation.size())
                continue;
            const size_t i = static_cast<size_t>(w.Index);
            Ss += static_cast<int32_t>(localSaturation[i][hi] * 100.0f * w.Weight);
            Bs += localBrightness[i][hi] * 100.0f * w.Weight;
            Hs += static_cast<int32_t>(localHue[i][hi] * 30.0f * w.Weight);
        }
        // Below zero -100 removes all saturation; above zero the scale is 1/64, so +64 doubles it.
        S1 = Ss < 0 ? S * (1.0f + static_cast<float>(Ss) * 0.01f) : S * (1.0f + static_cast<float>(Ss) * 0.015625f);
    }

    const float V = static_cast<float>(vibranceDelta) * 0.01f + vibrance;
    if (V != 0.0f) {
        // Skin hues are protected from the change; without skin tables nothing is.
        const float* protection = V > 0.0f ? strongProtection : weakProtection;
        const float t = (protection != nullptr ? protection[hi] : 1.0f) * V;
        // Favours pale colours: t = 0.5 multiplies S1 by 1.8 at S = 0.2, but by 1.1 at S = 0.9.
        // The negative case can fall below zero, which the clamp afterwards catches.
        if (t > 0.0f)
            S1 = S1 * (2.0f * t * (1.0f - S) + 1.0f);
        else if (t < 0.0f)
            S1 = S1 + 1.2f * t * S;
    }
    S1 = ClampUnit(S1);
    const bool desaturate = S1 < S;

    int32_t c[3] = {r, g, b};
    if (Hs != 0 || !desaturate) {
        // Hue changes count in 1/256 of the circle and are subtracted, with a wrap by one turn.
        float h1 = h - static_cast<float>(Hs) / 256.0f;
        if (h1 < 0.0f)
            h1 += 1.0f;
        else if (h1 > 1.0f)
            h1 -= 1.0f;
        h1 = ClampUnit(h1);
        // When saturation falls, the rebuild keeps the old S because the blend below takes care of
        // the loss; using S1 here would reduce it twice.
        const float sat = desaturate ? S : S1;
        if (is16) {
            uint16_t o[3];
            HSLToRGB16(h1, sat, L, &o[0], &o[1], &o[2]);
            c[0] = o[0];
            c[1] = o[1];
            c[2] = o[2];
        } else {
            uint8_t o[3];
            HSLToRGB8(h1, sat, L, &o[0], &o[1], &o[2]);
            c[0] = o[0];
            c[1] = o[1];
            c[2] = o[2];
        }
    }
    // S1 is at least 0 and below S, so S is not zero in the division.
    if (desaturate) {
        // Toward the 79/156/21 luma grey by S1 / S.
        const double f = static_cast<double>(S1) / static_cast<double>(S);
        const double qd = 1.0 - f;
        // The weights sum to 256, hence the shift by 8. They are scaled by the lost share, so f =
        // 0.5 gives 40, 78 and 10, and grey is half the luma.
        const int32_t grey = (static_cast<int32_t>(std::nearbyint(qd * 79.0)) * c[0] +
                              static_cast<int32_t>(std::nearbyint(qd * 156.0)) * c[1] +
                              static_cast<int32_t>(std::nearbyint(qd * 21.0)) * c[2]) >>
                             8;
        for (int k = 0; k < 3; ++k)
            c[k] = ClampInt(static_cast<int32_t>(std::nearbyint(c[k] * f + grey)), 0, maximum);
    }
    if (Bs != 0.0f) {
        if (is16)
            Bs *= 256.0f;
        // m is the distance to black or white, whichever is nearer. The factor is about 0.87 at
        // mid lightness and close to 0 at both ends, and S keeps near-greys still. For (200, 100,
        // 50) with Bs = 10 at 8 bits, delta is 10.
        const float m = L > 0.5f ? 1.0f - L : L;
        const double factor = 1.0 - 0.2 * std::pow(4.8, 1.04 - 2.6 * static_cast<double>(m));
        const int32_t delta = static_cast<int32_t>(std::nearbyint(factor * 2.0 * Bs * S));
        for (int k = 0; k < 3; ++k)
            c[k] = ClampInt(c[k] + delta, 0, maximum);
    }
    r = c[0];
    g = c[1];
    b = c[2];
}

// Takes the short route through the colour table when nothing local, no extra delta, no tone wheel
// and no selection is involved, and evaluates the pixel directly otherwise. The sliders come from
// params but the tables from the last Setup, so both must describe the same settings.
void CAdvancedColorProcessor::Apply(const CAdvancedColorProcessorParams& params, int32_t& r, int32_t& g, int32_t& b,
                                    int32_t saturationDelta, int32_t vibranceDelta,
                                    const LocalAdjustmentWeights& weights) const
{
    const CCIECAM02Model::Correlates cam = AppearanceOfPixel(r, g, b);
    const int32_t hi = TableIndex(RotatedHue(static_cast<float>(cam.h)) * 255.0f);

    float ls = 0.0f, lbri = 0.0f, lh = 0.0f, lc = 0.0f;
    for (const LocalAdjustmentWeight& w : weights) {
        if (w.Index < 0 || static_cast<size_t>(w.Index) >= localSaturation.size())
            continue;
        const size_t i = static_cast<size_t>(w.Index);
        ls += w.Weight * localSaturation[i][hi];
        lbri += w.Weight * localBrightness[i][hi];
        lh += w.Weight * localHue[i][hi];
        lc += w.Weight * localContrast[i][hi];
    }
    // Weights whose contributions come to zero at this hue count as no local change.
    const bool noLocal = weights.empty() || (ls == 0.0f && lbri == 0.0f && lh == 0.0f && lc == 0.0f);
    if (noLocal && saturationDelta == 0 && vibranceDelta == 0 && !toneWheelActive &&
        (mode != 1 || (params.ShowSelection == 0 && params.IsDefaultSelection()))) {
        // Such a pixel returns with its exact values instead of passing through the interpolated
        // table.
        const bool untouched = params.Saturation == 0.0f && params.Vibrance == 0.0f && saturationBand[hi] == 0.0f &&
                               hueBand[hi] == 0.0f && brightnessBand[hi] == 0.0f && contrastBand[hi] == 0.0f &&
                               mode != 2;
        if (!untouched)
            TransformPixel(r, g, b);
        return;
    }

    // Value initialisation leaves Table false, so the result has the image's own depth and the
    // table-only terms stay out.
    Evaluation e{};
    e.Params = &params;
    e.SaturationDelta = static_cast<float>(saturationDelta) * 0.01f;
    e.VibranceDelta = static_cast<float>(vibranceDelta) * 0.01f;
    e.Local = true;
    e.LocalSaturation = ls;
    e.LocalHue = lh;
    e.LocalBrightness = lbri;
    e.LocalContrast = lc;
    int32_t out[3];
    Evaluate(e, cam, out);
    r = out[0];
    g = out[1];
    b = out[2];
}

// Replaces the tables of an earlier call. The four lists grow together, which is why the pixel
// methods check an index against localSaturation alone.
void CAdvancedColorProcessor::PrepareLocalAdjustments(const CDevelopParams& params)
{
    localSaturation.clear();
    localHue.clear();
    localBrightness.clear();
    localContrast.clear();
    for (const CSelectiveAdjustment& entry : params.Tuning.Entries) {
        bool colourWork;
        {
            // The inner block drops the mask handle as soon as the test is done.
            const CDIBPtr mask = entry.GetMask();
            colourWork = !mask.IsNull() && entry.Active != 0 && HasBandAdjustments(entry.Bands);
        }
        // An entry without colour work still gets zero tables, so that
        // LocalAdjustmentWeight::Index stays equal to the entry's position.
        HueTable sat{}, hue{}, bri{}, con{};
        if (colourWork) {
            float values[4][kBands];
            for (int32_t i = 0; i < kBands; ++i) {
                values[0][i] = static_cast<float>(entry.Bands.Sat[i]) * 0.01f;
                // Hue is scaled twice as strongly as the others: a band value of 50 enters as 1.0,
                // the other kinds as 0.5.
                values[1][i] = static_cast<float>(entry.Bands.Hue[i]) * 0.02f;
                values[2][i] = static_cast<float>(entry.Bands.Bri[i]) * 0.01f;
                values[3][i] = static_cast<float>(entry.Bands.Contrast[i]) * 0.01f;
            }
            BuildHueBandCurve(values[0], sat.data());
            BuildHueBandCurve(values[1], hue.data());
            BuildHueBandCurve(values[2], bri.data());
            BuildHueBandCurve(values[3], con.data());
        }
        localSaturation.push_back(sat);
        localHue.push_back(hue);
        localBrightness.push_back(bri);
        localContrast.push_back(con);
    }
}
