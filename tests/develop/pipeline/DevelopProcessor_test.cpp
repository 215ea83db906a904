// The develop processor's object, its cache rules and its run dispatch. Every cache is seeded with
// a bitmap of its own, so that a case shows exactly which caches one change releases; the drivers
// are replaced through the test hook where a case needs a driver that succeeds.
#include "imaging/develop/pipeline/DevelopProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "develop/support/DevelopTestBitmaps.h"

namespace {

// One bit per cache, so that a set of caches is a single number the tables can list and compare.
// Seed fills the caches behind these bits, Released sets the bit of each one found empty, and
// Names turns a set into text. The bit position is also the index into the list in Names, so a new
// cache needs its bit, its name, a larger loop bound there, and a line in both Seed and Released.
enum Cache : uint32_t {
    kPreGeometry = 1u << 0,
    kLensCorrected = 1u << 1,
    kRegion = 1u << 2,
    kOutput = 1u << 3,
    kDefringe = 1u << 4,
    kLevelMaps = 1u << 5,
    kSharpening = 1u << 6,
    kCloneHeal = 1u << 7,
    kToneTables = 1u << 8,  // the tables-valid flag
    kToneCurve = 1u << 9,
};

// The tests compare these texts, not the raw numbers, so that a failure prints which caches
// differ. The set kRegion | kOutput is 4 | 8 = 12 and gives "region, output"; an empty set gives
// "none".
std::string Names(uint32_t set)
{
    // Ordered by bit position: names[2] belongs to 1u << 2. A name out of order would not fail a
    // test, since both sides are translated alike, but would mislead whoever reads the failure.
    static const char* const names[] = {"pre-geometry", "lens-corrected", "region", "output", "defringe",
                                        "level maps", "sharpening", "clone/heal", "tone tables", "tone curve"};
    std::string s;
    for (int i = 0; i < 10; ++i)
        if (set & (1u << i))
            s += std::string(s.empty() ? "" : ", ") + names[i];
    return s.empty() ? "none" : s;
}

class DevelopProcessorTest : public DevelopBitmapTest {
public:
    // The default size of 6 x 4 is the one the tests record as the last working size, so a case
    // that needs a size change has to ask for another, such as 7 x 4. The flags are the creation
    // flags; 0x20 is the demosaiced mark.
    CDIBPtr Bitmap(int32_t width = 6, int32_t height = 4, uint16_t bits = 24, uint32_t flags = 0)
    {
        return Make(width, height, bits, 0, nullptr, false, flags);
    }

    // Every cache holds a bitmap of its own, the tone tables count as valid.
    void Seed(CDevelopProcessor& p)
    {
        p.m_pPreGeometryCache = Bitmap();
        p.m_pLensCorrectedCache = Bitmap();
        p.m_pRegionCache = Bitmap();
        p.m_pOutputCache = Bitmap();
        p.m_pDefringeMaskCache = Bitmap();
        p.m_LocalContrast.m_pBlackMap = Bitmap(6, 4, 8);
        p.m_LocalContrast.m_pWhiteMap = Bitmap(6, 4, 8);
        p.m_LocalContrast.m_nWhiteRadiusKey = 12;
        p.m_UnsharpMask.m_pPlaneY = Bitmap(6, 4, 8);
        p.m_UnsharpMask.m_pEdgeMask = Bitmap(6, 4, 8);
        // A failed ASSERT leaves only this function, not the test that called it, and it needs a
        // function returning void.
        ASSERT_TRUE(p.m_CloneHealCache);
        p.m_CloneHealCache->SetCachedImage(Bitmap());
        p.m_bTablesValid = 1;
        // The 196608 entries stay uninitialised. Released looks only at whether the array exists,
        // so no test may read values from it.
        p.m_pToneCurveCache.reset(new uint16_t[3 * 65536]);
    }

    // The caches that are empty now.
    static uint32_t Released(const CDevelopProcessor& p)
    {
        uint32_t set = 0;
        if (p.m_pPreGeometryCache.IsNull())
            set |= kPreGeometry;
        if (p.m_pLensCorrectedCache.IsNull())
            set |= kLensCorrected;
        if (p.m_pRegionCache.IsNull())
            set |= kRegion;
        if (p.m_pOutputCache.IsNull())
            set |= kOutput;
        if (p.m_pDefringeMaskCache.IsNull())
            set |= kDefringe;
        // The two maps count as released only together. If a change dropped just one of them, the
        // bit would stay clear and the comparison would show the level maps as kept. The two
        // sharpening planes below follow the same rule.
        if (p.m_LocalContrast.m_pBlackMap.IsNull() && p.m_LocalContrast.m_pWhiteMap.IsNull())
            set |= kLevelMaps;
        if (p.m_UnsharpMask.m_pPlaneY.IsNull() && p.m_UnsharpMask.m_pEdgeMask.IsNull())
            set |= kSharpening;
        if (p.m_CloneHealCache->GetCachedImage().IsNull())
            set |= kCloneHeal;
        // The tone tables have no pointer to test here; a cleared flag is what marks them for
        // rebuilding.
        if (p.m_bTablesValid == 0)
            set |= kToneTables;
        if (!p.m_pToneCurveCache)
            set |= kToneCurve;
        return set;
    }
};

// Pins the state a new processor starts from, before SetInput or a run. The later tests build on
// it: the clone/heal cache and both parameter sets must exist, and the tone tables must start out
// invalid.
TEST_F(DevelopProcessorTest, ConstructedMembers)
{
    CDevelopProcessor p;
    EXPECT_EQ((std::vector<int32_t>{40, 48, 72, 80}), p.m_vSupportedFormats);
    EXPECT_EQ(3, p.m_nAlphaMode);
    EXPECT_EQ(0, p.GetFilterId());
    // The questions that take parameters are asked with null, so the processor has to answer them
    // without looking at a parameter set.
    EXPECT_EQ(0, p.CanSplitIntoStrips(nullptr));
    EXPECT_EQ(0, p.WritesIntoSharedOutput());
    EXPECT_EQ(0, p.CanRunOnGpu(nullptr));
    EXPECT_EQ(1, p.SupportsAlpha(nullptr));
    EXPECT_EQ(0, p.GetStripOverlap(100, nullptr));
    EXPECT_EQ(8134u, p.GetNameStringId());
    EXPECT_EQ(1u, p.m_LightCurve.GetToneSpace());
    for (const auto& h : p.m_pLevelHistograms) {
        // Asserted before the indexing below, which would otherwise read through a null pointer.
        // The first and last of the 65536 levels stand for the whole histogram being cleared.
        ASSERT_TRUE(h);
        EXPECT_EQ(0u, h[0]);
        EXPECT_EQ(0u, h[65535]);
    }
    EXPECT_TRUE(p.m_pColorProcessor);
    EXPECT_TRUE(p.m_pDemosaic);
    EXPECT_TRUE(p.m_CloneHealCache);
    EXPECT_TRUE(p.m_pNeutralPreview);
    ASSERT_TRUE(p.m_pLastParams);
    ASSERT_TRUE(p.m_pToneTableParams);
    EXPECT_EQ(0u, p.m_pLastParams->Sharpening->Active);  // the sets are made for RGB
    EXPECT_EQ(0, p.m_bTablesValid);
    EXPECT_EQ(0, p.m_nRunStatus);
    EXPECT_FALSE(p.m_pToneCurveCache);
    EXPECT_EQ(256, p.m_HistogramSets[0].GetBinCount());
}

// Each row goes from an old input to a changed copy of it and names the exact set that SetInput
// must release. A release too many fails as well as one too few, since the whole sets are
// compared.
TEST_F(DevelopProcessorTest, SetInputReleasesWhatTheNewInputMakesStale)
{
    // The rows are best read in pairs. Entering mode 3 from mode 0, or leaving it for mode 2,
    // releases the level maps, while staying in mode 3 keeps them. Mode 2 keeps the region and
    // sharpening caches unless the region rectangle changes too.
    const struct {
        const char* what;
        int32_t oldMode;
        // A plain function pointer, so the lambdas cannot capture anything; the fixture is handed
        // in as an argument for the rows that need to make bitmaps.
        void (*change)(DevelopInput& input, DevelopProcessorTest& t);
        uint32_t released;
    } cases[] = {
        {"mode 0 again", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 0; },
         kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput | kDefringe},
        {"mode 1", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 1; },
         kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput},
        {"mode 2", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 2; },
         kPreGeometry | kLensCorrected | kOutput},
        {"mode 3", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 3; },
         kRegion | kSharpening | kOutput | kDefringe | kLevelMaps},
        {"mode 4", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 4; },
         kRegion | kSharpening | kPreGeometry | kLensCorrected},
        {"mode 5", 0, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 5; },
         kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput | kDefringe},
        {"leaving mode 3", 3, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 2; },
         kPreGeometry | kLensCorrected | kOutput | kLevelMaps},
        {"staying in mode 3", 3, [](DevelopInput& in, DevelopProcessorTest&) { in.Mode = 3; },
         kRegion | kSharpening | kOutput | kDefringe},
        {"display image of another size", 2,
         [](DevelopInput& in, DevelopProcessorTest& t) {
             in.Mode = 2;
             // The old display image is 5 x 5. Mode 2 to mode 2 with a 9 x 9 image adds the level
             // maps to what mode 2 releases anyway.
             in.DisplayImage = t.Bitmap(9, 9);
         },
         kPreGeometry | kLensCorrected | kOutput | kLevelMaps},
        {"region rectangle in mode 3", 3,
         [](DevelopInput& in, DevelopProcessorTest&) {
             in.Mode = 3;
             // The expected set is the same as for staying in mode 3 with no change of rectangle,
             // so here the rectangle costs nothing extra.
             in.RegionRect = RECT{1, 2, 30, 40};
         },
         kRegion | kSharpening | kOutput | kDefringe},
        {"region rectangle in mode 2", 2,
         [](DevelopInput& in, DevelopProcessorTest&) {
             in.Mode = 2;
             // In mode 2 the new rectangle does count: region, sharpening and defringe are
             // released on top of the pre-geometry, lens-corrected and output caches that mode 2
             // drops by itself.
             in.RegionRect = RECT{1, 2, 30, 40};
         },
         kRegion | kSharpening | kOutput | kDefringe | kPreGeometry | kLensCorrected},
        {"eight-bit to sixteen-bit delivery", 3,
         [](DevelopInput& in, DevelopProcessorTest& t) {
             in.Mode = 3;
             in.EightBitsPerChannel = 0;
             // With a 64-bit full image the change of delivery is a complete restart. Everything
             // goes except the clone/heal cache, which is missing from the expected set on
             // purpose.
             in.FullImage = t.Bitmap(6, 4, 64);
         },
         kPreGeometry | kLensCorrected | kRegion | kOutput | kDefringe | kLevelMaps | kSharpening | kToneTables |
             kToneCurve},
        {"eight-bit to sixteen-bit with a 24-bit first image", 3,
         [](DevelopInput& in, DevelopProcessorTest& t) {
             in.Mode = 3;
             in.EightBitsPerChannel = 0;
             // The cleared flag alone does not cause the restart. With a 24-bit full image the
             // result is just that of staying in mode 3, and the tone curve and tone tables
             // survive.
             in.FullImage = t.Bitmap(6, 4, 24);
         },
         kRegion | kSharpening | kOutput | kDefringe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDevelopProcessor p;
        DevelopInput old;
        old.Mode = c.oldMode;
        old.EightBitsPerChannel = 1;
        old.DisplayImage = Bitmap(5, 5);
        // Gives the processor its previous input to compare with. It comes before the sizes, the
        // exposure mark and the seeding, so that its own releases and resets cannot touch them.
        p.SetInput(old);
        // Nonzero sizes and an active exposure group are planted so that a restart is visible
        // below: a processor fresh from its constructor could not show that they had been reset.
        p.m_LastWorkingSize = SIZE{6, 4};
        p.m_SecondImageSize = SIZE{6, 4};
        p.m_pLastParams->Exposure->Active = 1;
        Seed(p);
        // Starting from a copy keeps every field the row does not touch equal to the old input, so
        // the release can be put down to the fields it sets.
        DevelopInput next = old;
        c.change(next, *this);
        p.SetInput(next);
        EXPECT_EQ(Names(c.released), Names(Released(p)));
        EXPECT_EQ(next.Mode, p.GetInput().Mode);
        // The tone curve appears only in the row with the complete restart, so its bit tells which
        // of the two outcomes to check for the parameters and sizes.
        if (c.released & kToneCurve) {
            // Everything starts again: sizes and the last parameters too.
            EXPECT_EQ(0, p.m_LastWorkingSize.cx);
            EXPECT_EQ(0, p.m_SecondImageSize.cy);
            EXPECT_EQ(0u, p.m_pLastParams->Exposure->Active);
        } else {
            EXPECT_EQ(1u, p.m_pLastParams->Exposure->Active);
        }
    }
}

TEST_F(DevelopProcessorTest, SetInputCopiesTheInput)
{
    CDevelopProcessor p;
    DevelopInput in;
    in.Mode = 1;
    in.ProcessingScale = 0.5;
    in.DisplayImage = Bitmap(3, 3);
    in.RawInfo.m_nWhiteLevel = 16383;
    p.SetInput(in);
    EXPECT_EQ(1, p.GetInput().Mode);
    EXPECT_EQ(0.5, p.GetInput().ProcessingScale);
    EXPECT_EQ(16383, p.GetInput().RawInfo.m_nWhiteLevel);
    // The input holds a handle, and the processor must end up with the caller's bitmap and not
    // with another one.
    EXPECT_TRUE(p.GetInput().DisplayImage == in.DisplayImage);
    EXPECT_EQ(3, p.m_DisplayImageSize.cx);
}

// One change of the parameters, the input or the working bitmap between two runs.
struct StaleCase {
    // The working bitmap is passed by reference, so that a row can replace it with one of another
    // size or with other flags. All four arguments start out equal to the previous run, and a row
    // changes only what it names.
    const char* what;
    void (*change)(CDevelopParams& next, DevelopInput& input, DevelopProcessorTest& t, CDIBPtr& working);
    uint32_t released;
};

// Plays two runs in a row without any driver: the first call of ReleaseStaleCaches sets the
// baseline, the second sees one change and must release exactly the listed caches.
TEST_F(DevelopProcessorTest, ReleaseStaleCachesTable)
{
    // Some sets are smaller than the change suggests. The sharpening amount releases the
    // pre-geometry and lens-corrected caches but keeps the sharpening planes, which noise
    // reduction does release. Camera curves cost only the defringe mask. The exposure row keeps
    // the tone tables; a test further down covers how a run invalidates those.
    const StaleCase cases[] = {
        {"nothing", [](CDevelopParams&, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {}, 0},
        {"exposure",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.Exposure->Exposure = 0.7; },
         kDefringe | kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput},
        {"working size",
         [](CDevelopParams&, DevelopInput&, DevelopProcessorTest& t, CDIBPtr& w) { w = t.Bitmap(7, 4); },
         kDefringe | kCloneHeal | kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput | kLevelMaps |
             kToneTables},
        {"defringe radius",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {
             n.ChromaticAberration->nDefringeRadius = 3;
         },
         kDefringe | kCloneHeal | kRegion | kSharpening | kOutput},
        {"defringe radius on a RAW input",
         [](CDevelopParams& n, DevelopInput& in, DevelopProcessorTest&, CDIBPtr&) {
             n.ChromaticAberration->nDefringeRadius = 3;
             // The same radius change as in the row before, but a RAW input adds the pre-geometry
             // and lens-corrected caches to the set.
             in.IsRaw = 1;
         },
         kDefringe | kCloneHeal | kRegion | kSharpening | kOutput | kPreGeometry | kLensCorrected},
        {"quarter turn",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.Rotation->Rotate90 = 1; },
         kDefringe | kCloneHeal | kRegion | kSharpening | kLensCorrected | kOutput | kLevelMaps | kToneTables},
        {"sharpening amount",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.Sharpening->Amount = 50; },
         kPreGeometry | kLensCorrected},
        {"noise reduction",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.NoiseReduction->Luma = 0.4; },
         kSharpening | kPreGeometry | kLensCorrected},
        {"red eye",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {
             // The three lists run in parallel, one entry per eye, so they are extended together.
             n.RedEye->EyePositions.push_back(EyePosition{0.2, 0.3});
             n.RedEye->EyeSizes.push_back(0.01);
             n.RedEye->EyeDarkeningAmounts.push_back(0.5);
         },
         kRegion | kSharpening},
        {"clone/heal stroke",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {
             n.CloneHeal->Strokes.push_back(L"stroke");
         },
         kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput | kLevelMaps | kToneTables},
        {"demosaiced mark",
         [](CDevelopParams&, DevelopInput&, DevelopProcessorTest& t, CDIBPtr& w) { w = t.Bitmap(6, 4, 24, 0x20); },
         kRegion | kSharpening},
        {"lens profile byte",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {
             n.LensDistortion->AutoLensCorrectionParams->m_bPrimaryFlag = 1;
         },
         kPreGeometry | kLensCorrected},
        {"lens vignette",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.Vignette->Strength = 20; },
         kDefringe | kCloneHeal | kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput | kLevelMaps |
             kToneTables},
        {"second image of another size",
         [](CDevelopParams&, DevelopInput& in, DevelopProcessorTest& t, CDIBPtr&) { in.LocalLevelsImage = t.Bitmap(3, 2); },
         kDefringe | kCloneHeal | kRegion | kSharpening | kOutput | kLevelMaps | kToneTables},
        {"enabled detail adjustment",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) {
             CSelectiveAdjustment a;
             // The entry is switched on at both levels, in itself and in its group, so that the
             // adjustment really is in effect.
             a.Enabled = 1;
             a.Active = 1;
             n.Detail.Active = 1;
             n.Detail.Entries.push_back(a);
         },
         kSharpening},
        {"tuning group switched on",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.Tuning.Active = 1; },
         kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput},
        {"temperature of a custom white balance",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.WhiteBalance->Temperature = 3000; },
         kDefringe | kRegion | kSharpening | kPreGeometry | kLensCorrected | kOutput},
        {"camera curves",
         [](CDevelopParams& n, DevelopInput&, DevelopProcessorTest&, CDIBPtr&) { n.CameraCurves->Active = 1; },
         kDefringe},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        CDevelopProcessor p;
        CDevelopParams last(false);
        // These groups are active in both sets, so that their rows change a single value inside an
        // active group and not the group's switch.
        last.Exposure->Active = 1;
        last.Rotation->Active = 1;
        last.Vignette->Active = 1;
        last.WhiteBalance->Active = 1;
        // A custom white balance, because the temperature row depends on it: with the as-shot
        // setting a new temperature releases nothing, as the next test shows.
        last.WhiteBalance->AsShot = 0;
        CDIBPtr working = Bitmap();
        p.ReleaseStaleCaches(last, working);  // records the sizes and the mark
        *p.m_pLastParams = last;
        // Seeded only now, as the first call above has already released whatever an unknown
        // working size makes stale.
        Seed(p);
        CDevelopParams next(false);
        // The rows write through the group pointers, so this relies on the assignment giving next
        // groups of its own. Shared groups would change the recorded set along with it and hide
        // the difference.
        next = last;
        DevelopInput input;
        c.change(next, input, *this, working);
        // Assigned directly and not through SetInput, whose own releases would otherwise mix with
        // those of ReleaseStaleCaches.
        p.m_Input = input;
        p.ReleaseStaleCaches(next, working);
        EXPECT_EQ(Names(c.released), Names(Released(p)));
        // The call also has to record the new state for the following run: width 7 in the working
        // size row, and the 0x20 bit in the demosaiced mark row.
        EXPECT_EQ(working->GetWidth(), p.m_LastWorkingSize.cx);
        EXPECT_EQ(working->GetCreateFlags() & 0x20u, p.m_nDemosaicedMark);
    }
}

// The counterpart to the temperature row of the table. The group is active and the value differs,
// yet the caches stay because the as-shot setting makes the temperature irrelevant.
TEST_F(DevelopProcessorTest, AsShotWhiteBalanceIgnoresTheTemperature)
{
    CDevelopProcessor p;
    CDevelopParams last(false);
    last.WhiteBalance->Active = 1;
    last.WhiteBalance->AsShot = 1;
    CDIBPtr working = Bitmap();
    p.ReleaseStaleCaches(last, working);
    *p.m_pLastParams = last;
    Seed(p);
    CDevelopParams next(false);
    next = last;
    next.WhiteBalance->Temperature = 2500;
    p.ReleaseStaleCaches(next, working);
    EXPECT_EQ("none", Names(Released(p)));
}

// What the hook saw of each call.
struct HookLog {
    std::vector<DevelopDriver> calls;
    std::vector<CDIB*> working;
    // Stays at -1 until the effects stage is called, which no real width can be.
    int32_t effectsWidth = -1;
    int32_t effectsHeight = -1;
    CDIBPtr answer;  // what a driver answers; the effects stage answers its source
    bool effectsFail = false;
};
// The hook is a plain function and carries no state, so it finds the log of the running test
// through this pointer. It is set only between SetUp and TearDown.
HookLog* g_log = nullptr;

// Stands in for every driver and for the effects stage. A driver call returns the prepared answer,
// whatever it was given; the effects stage passes its source through, so that a test can recognise
// the driver's bitmap in the final result.
CDIBPtr Hook(CDevelopProcessor& p, DevelopDriver driver, CDIBPtr working, CDevelopParams&, int32_t w, int32_t h)
{
    g_log->calls.push_back(driver);
    g_log->working.push_back(working.GetSafe());
    if (driver == DevelopDriver::kEffectsStage) {
        g_log->effectsWidth = w;
        g_log->effectsHeight = h;
        return g_log->effectsFail ? CDIBPtr() : working;
    }
    // A driver that succeeds also has to report it in the run status. A null answer leaves the
    // status at running, which is how the tests tell a failed run.
    if (!g_log->answer.IsNull())
        p.m_nRunStatus = CDevelopProcessor::kStatusDone;
    return g_log->answer;
}

class DevelopProcessorRunTest : public DevelopProcessorTest {
protected:
    void SetUp() override
    {
        DevelopProcessorTest::SetUp();
        // The pointer stays good when a test assigns a fresh HookLog to log, since that replaces
        // the contents and not the object.
        g_log = &log;
        previous = SetDevelopDriverHookForTesting(&Hook);
    }
    void TearDown() override
    {
        // The hook goes first and the log pointer after it, so that the hook is not installed
        // while g_log is null. Putting back the previous hook keeps later tests on the drivers
        // they expect.
        SetDevelopDriverHookForTesting(previous);
        g_log = nullptr;
        DevelopProcessorTest::TearDown();
    }
    HookLog log;
    DevelopDriverHook previous = nullptr;
};

// Lens correction and the light curve both on.
void LensAndLightCurve(CDevelopParams& p)
{
    p.ChromaticAberration->Active = 1;
    p.ChromaticAberration->nRedCyan = 10;
    p.Lighting->Active = 1;
    p.Lighting->Mode = 2;
}

// Follows a run from the choice of driver through the effects stage to the returned bitmap. The
// mode picks the driver; when the full pipeline is allowed, modes 2 and 3 move to it only if the
// parameters call for it.
TEST_F(DevelopProcessorRunTest, ModesChooseTheirDrivers)
{
    const struct {
        const char* what;
        int32_t mode;
        bool allowFull;
        void (*params)(CDevelopParams&);
        DevelopDriver driver;
        int working;  // 0 the source, 1 the full image, 2 the display image
        bool secondImageReleased;
    } cases[] = {
        {"mode 0", 0, false, [](CDevelopParams&) {}, DevelopDriver::kFullPipeline, 0, false},
        {"mode 1", 1, false, [](CDevelopParams&) {}, DevelopDriver::kToneOnly, 0, false},
        {"mode 2", 2, false, LensAndLightCurve, DevelopDriver::kRegion, 0, false},
        {"mode 2 with the full pipeline allowed", 2, true, LensAndLightCurve, DevelopDriver::kFullPipeline, 1, true},
        {"mode 2 allowed, light curve off", 2, true,
         [](CDevelopParams& p) {
             // Lens correction without the light curve. In mode 2 this is not enough for the full
             // pipeline, although the permission is given, so the region driver still works on the
             // source.
             p.ChromaticAberration->Active = 1;
             p.ChromaticAberration->nRedCyan = 10;
         },
         DevelopDriver::kRegion, 0, false},
        {"mode 3", 3, false, LensAndLightCurve, DevelopDriver::kPreGeometryCached, 0, false},
        {"mode 3 allowed with lens correction", 3, true, LensAndLightCurve, DevelopDriver::kFullPipeline, 0, true},
        {"mode 3 allowed with a post-crop vignette", 3, true,
         [](CDevelopParams& p) {
             // In mode 3 one reason is enough: the vignette here, or the strokes in the next row,
             // leads to the full pipeline without any lens correction. Unlike mode 2, it keeps
             // working on the source and not on the full image.
             p.PostCropVignette->Active = 1;
             p.PostCropVignette->Strength = -0.3;
         },
         DevelopDriver::kFullPipeline, 0, true},
        {"mode 3 allowed with clone/heal strokes", 3, true,
         [](CDevelopParams& p) {
             p.CloneHeal->Active = 1;
             p.CloneHeal->Strokes.push_back(L"s");
         },
         DevelopDriver::kFullPipeline, 0, true},
        {"mode 3 allowed with nothing that needs it", 3, true, [](CDevelopParams&) {},
         DevelopDriver::kPreGeometryCached, 0, false},
        {"mode 4", 4, false, [](CDevelopParams&) {}, DevelopDriver::kCloneHealPreview, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log = HookLog();
        // 11 x 7 matches none of the input bitmaps, so the size checks below prove that the
        // effects stage gets the dimensions of the driver's result and not those of the source.
        log.answer = Bitmap(11, 7);
        CDevelopProcessor p;
        DevelopInput in;
        in.Mode = c.mode;
        in.AllowFullPipeline = c.allowFull ? 1 : 0;
        in.FullImage = Bitmap(12, 8);
        in.DisplayImage = Bitmap(3, 2);
        in.LocalLevelsImage = Bitmap(4, 4);
        p.SetInput(in);
        CDevelopParams params(false);
        c.params(params);
        CDIBPtr source = Bitmap();
        CDIBPtr result = p.RunBasic(source, &params);
        ASSERT_EQ(2u, log.calls.size());
        EXPECT_EQ(c.driver, log.calls[0]);
        // Indexed by the working column of the table. Source, full image and display image are
        // three separate bitmaps, so the pointer shows which one the driver was given.
        const CDIB* expected[] = {source.Get(), in.FullImage.Get(), in.DisplayImage.Get()};
        EXPECT_EQ(expected[c.working], log.working[0]);
        EXPECT_EQ(DevelopDriver::kEffectsStage, log.calls[1]);
        EXPECT_EQ(log.answer.Get(), log.working[1]);
        EXPECT_EQ(11, log.effectsWidth);
        EXPECT_EQ(7, log.effectsHeight);
        EXPECT_TRUE(result == log.answer);
        // The second image is dropped exactly in the rows that end in the full pipeline by way of
        // modes 2 and 3; plain mode 0 uses the same driver but keeps it.
        EXPECT_EQ(c.secondImageReleased, p.GetInput().LocalLevelsImage.IsNull());
        EXPECT_EQ(CDevelopProcessor::kStatusDone, p.GetRunStatus());
    }
}

// Three ways for a run to end before any driver. Even then the parameters become the last ones,
// which the exposure of 1.25 proves.
TEST_F(DevelopProcessorRunTest, NoWorkingBitmapOrAnUnknownModeRunsNothingButRecordsTheParameters)
{
    const struct {
        const char* what;
        int32_t mode;
        bool source;
    } cases[] = {{"mode 4 without a display image", 4, true}, {"mode 5", 5, true}, {"mode 0 without source", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log = HookLog();
        // An answer is ready, so an empty result can only mean that no driver was asked.
        log.answer = Bitmap();
        CDevelopProcessor p;
        DevelopInput in;
        in.Mode = c.mode;
        p.SetInput(in);
        CDevelopParams params(false);
        params.Exposure->Active = 1;
        params.Exposure->Exposure = 1.25;
        CDIBPtr source = c.source ? Bitmap() : CDIBPtr();
        EXPECT_TRUE(p.RunBasic(source, &params).IsNull());
        EXPECT_TRUE(log.calls.empty());
        EXPECT_EQ(CDevelopProcessor::kStatusRunning, p.GetRunStatus());
        EXPECT_EQ(1.25, p.m_pLastParams->Exposure->Exposure);
    }
}

TEST_F(DevelopProcessorRunTest, AFailingDriverOrEffectsStageGivesNothing)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    CDIBPtr source = Bitmap();
    log.answer = CDIBPtr();
    EXPECT_TRUE(p.RunBasic(source, &params).IsNull());
    EXPECT_EQ(1u, log.calls.size());  // no effects stage after a failed driver
    EXPECT_EQ(CDevelopProcessor::kStatusRunning, p.GetRunStatus());
    // Clears the calls of the first run, so that the count of 2 below covers one driver and one
    // effects stage.
    log = HookLog();
    log.answer = Bitmap();
    log.effectsFail = true;
    EXPECT_TRUE(p.RunBasic(source, &params).IsNull());
    EXPECT_EQ(2u, log.calls.size());
}

// The tables remember the parameters they were built with in m_pToneTableParams, apart from the
// last parameters of the run. Exposure is compared with that set, which is why ReleaseStaleCaches
// alone leaves the flag set on an exposure change.
TEST_F(DevelopProcessorRunTest, AnExposureChangeFromTheToneTablesInvalidatesThem)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    CDIBPtr source = Bitmap();
    log.answer = Bitmap();
    p.RunBasic(source, &params);  // the first run records the sizes
    // Set only after the first run, because a new working size clears the flag and would hide what
    // the exposure does.
    p.m_bTablesValid = 1;
    p.RunBasic(source, &params);
    EXPECT_EQ(1, p.m_bTablesValid);
    params.Exposure->Active = 1;
    params.Exposure->Exposure = 0.5;
    p.RunBasic(source, &params);
    EXPECT_EQ(0, p.m_bTablesValid);
    // An inactive group counts as 0 EV on both sides.
    p.m_bTablesValid = 1;
    // The stored value is 2.0 and the new one 0.5, but both groups are inactive, so 0 EV meets 0
    // EV and the flag must survive.
    p.m_pToneTableParams->Exposure->Exposure = 2.0;
    params.Exposure->Active = 0;
    p.RunBasic(source, &params);
    EXPECT_EQ(1, p.m_bTablesValid);
}

// Reads the first pixel of row 0 as four 16-bit channels with alpha last, so the bitmap has to be
// 64 bits per pixel. Copying the bytes avoids reading the row through a pointer of another type.
uint16_t Alpha64(const CDIBPtr& dib)
{
    uint16_t px[4];
    std::memcpy(px, RowOf(dib, 0), sizeof px);
    return px[3];
}

TEST_F(DevelopProcessorRunTest, ResultsWithAlphaLeaveOpaque)
{
    CDevelopProcessor p;
    CDevelopParams params(false);
    CDIBPtr source = Bitmap();
    log.answer = Bitmap(2, 2, 64);
    // Alpha starts at 7, so the 65535 expected below can only have been written by the run. The
    // driver's bitmap is not the caller's, so it may be changed directly and is returned itself.
    PutRGBA64(log.answer, 0, 0, 1, 2, 3, 7);
    CDIBPtr result = p.RunBasic(source, &params);
    ASSERT_TRUE(result == log.answer);
    EXPECT_EQ(65535, Alpha64(result));
    // 24-bit results have no alpha to set.
    log.answer = Bitmap(2, 2, 24);
    PutBGR(log.answer, 0, 0, 9, 8, 7);
    result = p.RunBasic(source, &params);
    // The first byte is the blue value 9. An alpha step that treated the row as having a fourth
    // channel could overwrite colour bytes.
    EXPECT_EQ(9, RowOf(result, 0)[0]);
}

// Making the result opaque writes into it, which matters when a driver returns the caller's own
// bitmap. Without in-place permission the run must answer with another bitmap and leave the
// source's alpha at 10; with it, the source itself becomes opaque.
TEST_F(DevelopProcessorRunTest, TheCallersBitmapKeepsItsAlphaUnlessInPlace)
{
    for (int32_t inPlace : {0, 1}) {
        SCOPED_TRACE(inPlace);
        CDevelopProcessor p;
        CDevelopParams params(false);
        params.m_bInPlace = inPlace;
        CDIBPtr source = Bitmap(2, 1, 32);
        // The fourth byte of a 32-bit pixel is its alpha; 10 differs from the 255 that the run
        // sets.
        RowOf(source, 0)[3] = 10;
        log.answer = source;  // the driver hands the source itself back
        CDIBPtr result = p.RunBasic(source, &params);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(255, RowOf(result, 0)[3]);
        if (inPlace == 0) {
            EXPECT_FALSE(result == source);
            EXPECT_EQ(10, RowOf(source, 0)[3]);
        } else {
            EXPECT_TRUE(result == source);
        }
    }
}

// Uses the fixture without the hook, so these runs go through the real dispatch and must end
// before a driver is needed.
TEST_F(DevelopProcessorTest, ARecordThatIsNoDevelopSetFailsAndAFailedRunStaysRunning)
{
    CDevelopProcessor p;
    CDIBPtr source = Bitmap();
    // The record given here is a null pointer, and RunBasic has to answer with an empty bitmap
    // instead of reading through it.
    CFilterParams* other = nullptr;
    EXPECT_TRUE(p.RunBasic(source, other).IsNull());
    // A mode without a driver: empty, and the run status stays at running.
    DevelopInput input;
    input.Mode = 7;
    p.SetInput(input);
    CDevelopParams params(false);
    EXPECT_TRUE(p.RunBasic(source, &params).IsNull());
    EXPECT_EQ(CDevelopProcessor::kStatusRunning, p.GetRunStatus());
    // The strip entry point must fail in the same way for a mode that has no driver.
    EXPECT_TRUE(p.RunInStrips(source, &params).IsNull());
}

// The local contrast member holds an input handle of its own, so releasing only the processor's
// would leave that bitmap held.
TEST_F(DevelopProcessorTest, ReleaseInputReleasesBothInputs)
{
    CDevelopProcessor p;
    p.m_pInputDIB = Bitmap();
    p.m_LocalContrast.m_pInputDIB = Bitmap();
    p.ReleaseInput();
    EXPECT_TRUE(p.m_pInputDIB.IsNull());
    EXPECT_TRUE(p.m_LocalContrast.m_pInputDIB.IsNull());
}

}  // namespace
