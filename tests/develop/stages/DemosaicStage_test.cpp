// The demosaic hand-off: the pass-through of a marked source, the region copy against a crop made
// in the test, the filter's record field by field (through a recording filter), progress and
// cancel of the copy, and the refused inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "develop/support/ProgressLog.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace {

constexpr uint32_t kRGGB = 0x94949494u;

// A demosaic filter that keeps a copy of the record it was run with, and how many progress calls
// a log had seen when the run began (the calls made before the demosaic's own).
class RecordingDemosaik : public CDemosaik {
public:
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override
    {
        ++runs;
        if (auto* r = dynamic_cast<CDemosaikParams*>(params))
            record = *r;
        if (log != nullptr)
            callsBeforeRun = log->calls.size();
        return CDemosaik::RunBasic(source, params);
    }
    int runs = 0;
    CDemosaikParams record;
    const ProgressLog* log = nullptr;
    size_t callsBeforeRun = 0;
};

class DemosaicStageTest : public DevelopBitmapTest {
protected:
    // A Bayer mosaic: each pixel holds its filter colour's sample only.
    CDIBPtr Mosaic(int32_t width, int32_t height, uint32_t seed)
    {
        CDIBPtr dib = Make(width, height, 64);
        TestRandom random(seed);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // Image row r = height - 1 - y; colour index of RGGB at (r, x).
                const int32_t r = height - 1 - y;
                const int c = (r & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
                uint16_t v[4] = {0, 0, 0, 0};
                v[c] = static_cast<uint16_t>(random.Below(60000) + 1000);
                PutRGBA64(dib, x, y, v[0], v[1], v[2], v[3]);
            }
        return dib;
    }

    static std::vector<uint8_t> Bytes(const CDIBPtr& dib)
    {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < dib->GetHeight(); ++y) {
            const uint8_t* row = RowOf(dib, y);
            out.insert(out.end(), row, row + 8 * static_cast<size_t>(dib->GetWidth()));
        }
        return out;
    }

    // The RAW description of an RGGB mosaic, and a recording demosaic filter in the processor.
    RecordingDemosaik* SetUpProcessor(CDevelopProcessor& p)
    {
        p.m_Input.IsRaw = 1;
        RAWImageInfo& info = p.m_Input.RawInfo;
        info.m_nCFAPattern = static_cast<int32_t>(kRGGB);
        info.m_nColorPlanes = 3;
        for (int i = 0; i < 4; ++i)
            info.m_adChannelGains[i] = 1.0 + 0.25 * i;
        info.m_aCFATable[2][3] = 2;
        p.m_Input.DemosaicMethod = 0;
        auto* recorder = new RecordingDemosaik;
        p.m_pDemosaic.reset(recorder);
        return recorder;
    }
};

TEST_F(DemosaicStageTest, AMarkedSourcePassesOnTheWholeSourcePathOnly)
{
    CDevelopProcessor p;
    RecordingDemosaik* recorder = SetUpProcessor(p);
    CDevelopParams params(true);
    CDIBPtr source = Mosaic(16, 12, 1);
    source->AddCreateFlags(0x20);
    CDIBPtr same = p.ApplyDemosaicStage(source, RECT{0, 0, 16, 12}, params, 1);
    EXPECT_EQ(source.GetSafe(), same.GetSafe());
    EXPECT_EQ(0, recorder->runs);

    // The crop path copies and demosaics again; the source is left as it was.
    const std::vector<uint8_t> before = Bytes(source);
    CDIBPtr again = p.ApplyDemosaicStage(source, RECT{0, 0, 16, 12}, params, 0);
    ASSERT_FALSE(again.IsNull());
    EXPECT_NE(source.GetSafe(), again.GetSafe());
    EXPECT_EQ(1, recorder->runs);
    EXPECT_EQ(before, Bytes(source));
    EXPECT_NE(0u, again->GetCreateFlags() & 0x20);
}

TEST_F(DemosaicStageTest, TheRegionCopyIsDemosaicedWithTheDescriptionsRecord)
{
    CDevelopProcessor p;
    RecordingDemosaik* recorder = SetUpProcessor(p);
    CDevelopParams params(true);
    params.m_dProgressStart = 0.25;
    params.m_dProgressEnd = 0.75;
    CDIBPtr source = Mosaic(20, 14, 2);
    const RECT region{4, 2, 16, 12};  // image coordinates: 12 x 10 from (4, 2)
    CDIBPtr result = p.ApplyDemosaicStage(source, region, params, 0);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(12, result->GetWidth());
    EXPECT_EQ(10, result->GetHeight());
    EXPECT_NE(0u, result->GetCreateFlags() & 0x20);

    const CDemosaikParams& r = recorder->record;
    EXPECT_EQ(0, r.m_bAutoConvertFormat);
    EXPECT_EQ(0, r.m_nFirstRow);
    EXPECT_EQ(10, r.m_nLastRow);
    EXPECT_EQ(0.25, r.m_dProgressStart);
    EXPECT_EQ(0.75, r.m_dProgressEnd);
    EXPECT_EQ(static_cast<int32_t>(kRGGB), r.m_nFilters);
    EXPECT_EQ(0, std::memcmp(r.m_aXTransPattern, p.m_Input.RawInfo.m_aCFATable, 36));
    EXPECT_EQ(0, r.m_nInputLayout);
    EXPECT_EQ(1, r.m_nQuality);
    EXPECT_EQ(1, r.m_nRowFactor);
    EXPECT_EQ(1, r.m_nColumnFactor);
    EXPECT_EQ(3, r.m_nColors);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(1.0 + 0.25 * i, r.m_adMultipliers[i]);
    EXPECT_EQ(1, r.m_bBalanceChannels);

    // The same filter on a crop made here: output (x, y) is source (left + x, top + y).
    CDIBPtr crop = Make(12, 10, 64);
    for (int32_t y = 0; y < 10; ++y) {
        const uint8_t* in = RowOf(source, 14 - 1 - (2 + y)) + 8 * 4;
        std::memcpy(RowOf(crop, 10 - 1 - y), in, 8 * 12);
    }
    CDemosaikParams record = r;
    CDemosaik reference;
    CDIBPtr expected = reference.RunInStrips(crop, &record);
    ASSERT_FALSE(expected.IsNull());
    EXPECT_EQ(Bytes(expected), Bytes(result));
}

TEST_F(DemosaicStageTest, TheLastRowFollowsTheVerticalFactor)
{
    CDevelopProcessor p;
    RecordingDemosaik* recorder = SetUpProcessor(p);
    p.m_Input.RawInfo.m_nVerticalFactor = 2;
    CDevelopParams params(true);
    CDIBPtr source = Mosaic(8, 11, 3);
    p.ApplyDemosaicStage(source, RECT{0, 0, 8, 11}, params, 0);
    ASSERT_EQ(1, recorder->runs);
    EXPECT_EQ(5, recorder->record.m_nLastRow);
    EXPECT_EQ(2, recorder->record.m_nRowFactor);
}

TEST_F(DemosaicStageTest, ProgressAndCancelOfTheCopy)
{
    CDevelopProcessor p;
    RecordingDemosaik* recorder = SetUpProcessor(p);
    CDevelopParams params(true);
    ProgressLog log;
    log.answer = 0;
    params.m_pfnProgress = &ProgressLog::Callback;
    params.m_pProgressContext = &log;
    params.m_dProgressStart = 0.125;  // 12.5 rounds half away from zero
    CDIBPtr source = Mosaic(10, 250, 4);
    EXPECT_TRUE(p.ApplyDemosaicStage(source, RECT{0, 0, 10, 250}, params, 0).IsNull());
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(13, log.calls[0].first);
    EXPECT_EQ(100, log.calls[0].second);
    EXPECT_EQ(0, recorder->runs);

    // Without the cancel: the image of a run without a callback.
    log.answer = 1;
    log.calls.clear();
    recorder->log = &log;
    CDIBPtr withProgress = p.ApplyDemosaicStage(source, RECT{0, 0, 10, 250}, params, 0);
    ASSERT_EQ(1, recorder->runs);
    // The copy's calls are the ones before the demosaic began (the demosaic's own calls count rows
    // done on every thread, so how many of them still round to the start depends on the threads'
    // pace). The copy asks on rows 0, 100 and 200 of the calling thread at most, each time with the
    // stage's start.
    const size_t copyCalls = recorder->callsBeforeRun;
    EXPECT_GE(copyCalls, 1u);
    EXPECT_LE(copyCalls, 3u);
    for (size_t i = 0; i < copyCalls && i < log.calls.size(); ++i)
        EXPECT_EQ((std::pair<int32_t, int32_t>(13, 100)), log.calls[i]) << "call " << i;
    recorder->log = nullptr;
    params.m_pfnProgress = nullptr;
    CDIBPtr plain = p.ApplyDemosaicStage(source, RECT{0, 0, 10, 250}, params, 0);
    ASSERT_FALSE(withProgress.IsNull());
    ASSERT_FALSE(plain.IsNull());
    EXPECT_EQ(Bytes(plain), Bytes(withProgress));
}

TEST_F(DemosaicStageTest, RefusedInputs)
{
    CDevelopProcessor p;
    SetUpProcessor(p);
    CDevelopParams params(true);
    // Not 64 bits per pixel, on either path.
    CDIBPtr rgb = Make(8, 8, 24);
    EXPECT_TRUE(p.ApplyDemosaicStage(rgb, RECT{0, 0, 8, 8}, params, 0).IsNull());
    EXPECT_TRUE(p.ApplyDemosaicStage(rgb, RECT{0, 0, 8, 8}, params, 1).IsNull());
    EXPECT_TRUE(p.ApplyDemosaicStage(CDIBPtr(), RECT{0, 0, 8, 8}, params, 1).IsNull());
    // A vertical factor of 0.
    CDIBPtr mosaic = Mosaic(8, 8, 5);
    p.m_Input.RawInfo.m_nVerticalFactor = 0;
    EXPECT_TRUE(p.ApplyDemosaicStage(mosaic, RECT{0, 0, 8, 8}, params, 0).IsNull());
    p.m_Input.RawInfo.m_nVerticalFactor = 1;
    // A region reaching outside the mosaic, or empty.
    EXPECT_TRUE(p.ApplyDemosaicStage(mosaic, RECT{0, 0, 9, 8}, params, 0).IsNull());
    EXPECT_TRUE(p.ApplyDemosaicStage(mosaic, RECT{-1, 0, 8, 8}, params, 0).IsNull());
    EXPECT_TRUE(p.ApplyDemosaicStage(mosaic, RECT{3, 3, 3, 8}, params, 0).IsNull());
    // No mosaic pattern: the filter answers empty, so does the stage, unmarked.
    p.m_Input.RawInfo.m_nCFAPattern = 0;
    EXPECT_TRUE(p.ApplyDemosaicStage(mosaic, RECT{0, 0, 8, 8}, params, 0).IsNull());
}

}  // namespace
