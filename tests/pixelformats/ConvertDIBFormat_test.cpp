#include <gtest/gtest.h>

#include <set>

#include "core/PixelFormatConversion.h"
#include "support/PixelTestSupport.h"

namespace {

const int32_t kCodes[11] = {37, 40, 48, 65, 68, 72, 80, 129, 132, 136, 296};

TEST(FormatConversionCost, Table)
{
    EXPECT_EQ(GetFormatConversionCost(40, 296), 1);
    EXPECT_EQ(GetFormatConversionCost(40, 0), -1);
    EXPECT_EQ(GetFormatConversionCost(0, 40), -1);
    EXPECT_EQ(GetFormatConversionCost(129, 296), 10);
    EXPECT_EQ(GetFormatConversionCost(65, 129), 1);
    EXPECT_EQ(GetFormatConversionCost(80, 48), 1);
    EXPECT_EQ(GetFormatConversionCost(48, 72), 7);
    EXPECT_EQ(GetFormatConversionCost(136, 40), 1);
    EXPECT_EQ(GetFormatConversionCost(296, 37), 3);
    EXPECT_EQ(GetFormatConversionCost(72, 40), 3);
    EXPECT_EQ(GetFormatConversionCost(36, 36), -1);
    // Every row ranks the eleven targets with the costs 0 to 10, 0 on the diagonal.
    for (int32_t source : kCodes) {
        std::set<int32_t> costs;
        for (int32_t target : kCodes)
            costs.insert(GetFormatConversionCost(source, target));
        EXPECT_EQ(costs.size(), 11u) << source;
        EXPECT_EQ(*costs.begin(), 0);
        EXPECT_EQ(*costs.rbegin(), 10);
        EXPECT_EQ(GetFormatConversionCost(source, source), 0);
    }
}

TEST(ChooseBestSupportedFormat, Cases)
{
    const int32_t list1[] = {72, 296, 48};
    EXPECT_EQ(ChooseBestSupportedFormat(40, list1, 3), 296);
    const int32_t list2[] = {72, 65};
    EXPECT_EQ(ChooseBestSupportedFormat(40, list2, 2), 72);
    EXPECT_EQ(ChooseBestSupportedFormat(40, list2, 0), -1);
    const int32_t outside[] = {0, 41, 1000};
    EXPECT_EQ(ChooseBestSupportedFormat(40, outside, 3), -1);
    EXPECT_EQ(ChooseBestSupportedFormat(0, list1, 3), -1);
    // 48 and 296 both cost 1 from 80? No: from 296, 48 costs 1 and 40 costs 2.
    const int32_t list3[] = {40, 48};
    EXPECT_EQ(ChooseBestSupportedFormat(296, list3, 2), 48);
    // Equal costs: the entry nearest the end wins.
    const int32_t ties[] = {132, 4000, 129};  // from 65: 132 costs 3, 129 costs 1
    EXPECT_EQ(ChooseBestSupportedFormat(65, ties, 3), 129);
    const int32_t twice[] = {72, 65, 72};
    EXPECT_EQ(ChooseBestSupportedFormat(40, twice, 3), 72);
}

class ConvertDIBFormatTest : public PixelFormatTest {};

TEST_F(ConvertDIBFormatTest, SameCodeIsTheSameBitmap)
{
    CDIBPtr rgb = Make(3, 3, 24);
    ASSERT_EQ(rgb.GetRefCount(), 1);
    CDIBPtr same = ConvertDIBFormat(rgb, 40, nullptr, nullptr);
    EXPECT_TRUE(same == rgb);
    EXPECT_EQ(rgb.GetRefCount(), 2);

    const RGBQUAD colours[2] = {Quad(0, 0, 255), Quad(0, 255, 0)};
    CDIBPtr eight = Make(3, 3, 8, 2, colours);
    ASSERT_EQ(eight->GetFormat(), 136);
    EXPECT_TRUE(ConvertDIBFormat(eight, 136, nullptr, nullptr) == eight);

    // With a palette given, an 8-bit bitmap is mapped onto it.
    SetPixel(eight, 0, 0, {1});
    const RGBQUAD target[2] = {Quad(0, 250, 0), Quad(0, 0, 250)};
    CDIBPtr mapped = ConvertDIBFormat(eight, 136, nullptr, nullptr, target, 2);
    ASSERT_FALSE(mapped.IsNull());
    EXPECT_FALSE(mapped == eight);
    EXPECT_EQ(mapped->GetPalette()[0].rgbGreen, 250);
    EXPECT_EQ(GetPixel(mapped, 0, 0), Pixel({0}));  // green moved to entry 0
    EXPECT_EQ(GetPixel(mapped, 1, 0), Pixel({1}));  // red to entry 1
    EXPECT_EQ(GetPixel(eight, 0, 0), Pixel({1}));   // the source is untouched

    // More than 8 bits: the palette changes nothing.
    EXPECT_TRUE(ConvertDIBFormat(rgb, 40, nullptr, nullptr, target, 2) == rgb);
}

// Each route shows in its progress reports: every row (serial direct converters and most general
// members), every tenth row (the general 24-bit member), two passes (palette building).
struct Route {
    int32_t source;
    int32_t target;
    int32_t resultFormat;
    std::vector<std::pair<int32_t, int32_t>> schedule;  // empty: a parallel converter, checked apart
};

TEST_F(ConvertDIBFormatTest, Routes)
{
    const int h = 25;
    const auto every = Schedule(0, h, h);
    const auto tenth = Schedule(0, h, h, 0, 10);
    const auto twoPass = Concat(Schedule(0, h, 2 * h), Schedule(0, h, 2 * h, h));
    const Route routes[] = {
        {40, 296, 296, every},                      // Convert24To32
        {296, 40, 40, every},                       // Convert32To24
        {296, 48, 48, every},                       // Convert32To64
        {72, 296, 296, every},                      // ConvertGray8To32
        {80, 296, 296, every},                      // ConvertGray16To32
        {48, 296, 296, every},                      // Convert64To32
        {48, 80, 80, every},                        // Convert64ToGray16
        {80, 48, 48, every},                        // ConvertGray16To64
        {40, 48, 48, every},                        // Convert24To64
        {40, 80, 80, every},                        // Convert24ToGray16
        {296, 80, 80, Concat(tenth, every)},        // general to 24, then Convert24ToGray16
        {65, 296, 296, Concat(tenth, every)},       // general to 24, then Convert24To32
        {37, 48, 48, Concat(tenth, every)},         // general to 24, then Convert24To64
        {136, 80, 80, Concat(tenth, every)},
        {80, 40, 40, every},                        // ConvertGray16To24 only
        {80, 72, 72, Concat(every, every)},         // ConvertGray16To24, then the grey member
        {296, 136, 136, Concat(every, twoPass)},    // Convert32To24, then two passes
        {40, 136, 136, twoPass},
        {40, 72, 72, every},
        {37, 40, 40, tenth},
        {40, 37, 37, every},
        {129, 65, 65, Schedule(0, h, h, 0, 10)},    // black and white: every tenth row
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(testing::Message() << route.source << " -> " << route.target);
        CDIBPtr source;
        if (route.source == 129) {
            const RGBQUAD colours[2] = {Quad(0, 0, 0), Quad(0, 0, 255)};
            source = Make(6, h, 1, 2, colours);
        } else if (route.source == 136) {
            const RGBQUAD colours[2] = {Quad(0, 0, 0), Quad(0, 0, 255)};
            source = Make(6, h, 8, 2, colours);
        } else if (route.source == 65) {
            source = Make(6, h, 1);
        } else {
            const uint16_t bits = route.source == 40 ? 24 : route.source == 296 ? 32 : route.source == 48 ? 64
                                : route.source == 72 ? 8 : 16;
            source = Make(6, h, bits, 0, nullptr, route.source == 80);
        }
        ASSERT_EQ(source->GetFormat(), route.source);
        ProgressLog log;
        CDIBPtr result = ConvertDIBFormat(source, route.target, &ProgressLog::Callback, &log);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(result->GetFormat(), route.resultFormat);
        EXPECT_EQ(log.calls, route.schedule);
        EXPECT_EQ(source.GetRefCount(), 1);  // intermediates and the source are let go
    }
}

TEST_F(ConvertDIBFormatTest, ParallelRoutes)
{
    // 296 -> 72 and 48 -> 40 run their rows in parallel; thread 0 reports a prefix of the rows.
    const std::pair<uint16_t, int32_t> routes[] = {{32, 72}, {64, 40}, {64, 136}};
    for (const auto& [bits, target] : routes) {
        CDIBPtr source = Make(6, 40, bits);
        ProgressLog log;
        CDIBPtr result = ConvertDIBFormat(source, target, &ProgressLog::Callback, &log);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(result->GetFormat(), target);
        // (0, 40) before the first row, the calling thread's rows, (40, 40) after the last.
        ASSERT_GE(log.calls.size(), 2u);
        EXPECT_EQ(log.calls.front(), std::make_pair(0, 40));
        size_t i = 1;
        for (; i < log.calls.size() && log.calls[i].second == 40 && log.calls[i].first != 40; ++i)
            EXPECT_EQ(log.calls[i].first, static_cast<int32_t>(i - 1));
        ASSERT_LT(i, log.calls.size());
        EXPECT_EQ(log.calls[i], std::make_pair(40, 40));
        const std::vector<std::pair<int32_t, int32_t>> rest(log.calls.begin() + i + 1, log.calls.end());
        if (target == 136)
            EXPECT_EQ(rest, Concat(Schedule(0, 40, 80), Schedule(0, 40, 80, 40)));
        else
            EXPECT_TRUE(rest.empty());
    }
}

TEST_F(ConvertDIBFormatTest, PixelsAlongTwoStepRoutes)
{
    // 296 to 80 drops alpha, then weighs the colour: (7, 7, 7) is 1798.
    CDIBPtr bgra = Make(2, 1, 32);
    Fill(bgra, {7, 7, 7, 0});
    CDIBPtr grey = ConvertDIBFormat(bgra, 80, nullptr, nullptr);
    ASSERT_FALSE(grey.IsNull());
    EXPECT_EQ(GetPixel(grey, 1, 0), Words({1798}));

    // 65 to 296 goes through the palette with opaque alpha.
    CDIBPtr mono = Make(9, 2, 1);
    RowOf(mono, 1)[1] = 0x80;  // pixel 8 of row 1 white
    CDIBPtr result = ConvertDIBFormat(mono, 296, nullptr, nullptr);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(GetPixel(result, 8, 1), Pixel({255, 255, 255, 255}));
    EXPECT_EQ(GetPixel(result, 7, 1), Pixel({0, 0, 0, 255}));

    // 48 to 72 reduces to 24 bits first, then weighs the high bytes.
    CDIBPtr deep = Make(1, 1, 64);
    Fill(deep, Words({0xFF00, 0, 0, 0xFFFF}));
    CDIBPtr grey8 = ConvertDIBFormat(deep, 72, nullptr, nullptr);
    ASSERT_FALSE(grey8.IsNull());
    EXPECT_EQ(GetPixel(grey8, 0, 0), Pixel({76}));
}

TEST_F(ConvertDIBFormatTest, CancelInTheFirstStepStopsEverything)
{
    const std::pair<uint16_t, int32_t> routes[] = {{32, 80}, {1, 296}, {64, 136}, {32, 65}, {24, 136}};
    for (const auto& [bits, target] : routes) {
        CDIBPtr source = Make(4, 30, bits);
        ProgressLog log;
        log.cancelAt = 0;
        EXPECT_TRUE(ConvertDIBFormat(source, target, &ProgressLog::Callback, &log).IsNull()) << bits << " " << target;
        EXPECT_EQ(log.calls.size(), 1u) << bits << " " << target;
        EXPECT_EQ(source.GetRefCount(), 1);
    }
}

TEST_F(ConvertDIBFormatTest, RefusesWhatItCannotConvert)
{
    EXPECT_TRUE(ConvertDIBFormat(CDIBPtr(), 40, nullptr, nullptr).IsNull());
    CDIBPtr rgb = Make(2, 2, 24);
    EXPECT_TRUE(ConvertDIBFormat(rgb, -1, nullptr, nullptr).IsNull());
    EXPECT_TRUE(ConvertDIBFormat(rgb, 0, nullptr, nullptr).IsNull());
    EXPECT_TRUE(ConvertDIBFormat(rgb, 24, nullptr, nullptr).IsNull());
    CDIBPtr deep = Make(2, 2, 64);
    EXPECT_TRUE(ConvertDIBFormat(deep, 41, nullptr, nullptr).IsNull());
    CDIBPtr twoBit = Make(2, 2, 2);
    ASSERT_FALSE(twoBit.IsNull());
    ASSERT_EQ(twoBit->GetFormat(), 0);
    EXPECT_TRUE(ConvertDIBFormat(twoBit, 40, nullptr, nullptr).IsNull());
    const int32_t list[] = {40, 296};
    EXPECT_TRUE(ConvertDIBFormat(twoBit, ChooseBestSupportedFormat(twoBit->GetFormat(), list, 2), nullptr, nullptr).IsNull());
}

TEST_F(ConvertDIBFormatTest, LosslessRoundTrips)
{
    // Grey images survive 24 -> 72 -> 24; black and white survives 24 -> 65 -> 24.
    CDIBPtr grey = Make(13, 4, 24);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t x = 0; x < 13; ++x) {
            const uint8_t g = static_cast<uint8_t>(r * 60 + x * 4);
            SetPixel(grey, x, r, {g, g, g});
        }
    CDIBPtr mono = Make(13, 4, 24);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t x = 0; x < 13; ++x) {
            const uint8_t v = ((x + r) % 3 == 0) ? 255 : 0;
            SetPixel(mono, x, r, {v, v, v});
        }
    struct Trip { CDIBPtr image; int32_t via; };
    const Trip trips[] = {{grey, 72}, {grey, 296}, {grey, 48}, {mono, 65}, {mono, 68}};
    for (const Trip& trip : trips) {
        CDIBPtr there = ConvertDIBFormat(trip.image, trip.via, nullptr, nullptr);
        ASSERT_FALSE(there.IsNull()) << trip.via;
        CDIBPtr back = ConvertDIBFormat(there, 40, nullptr, nullptr);
        ASSERT_FALSE(back.IsNull()) << trip.via;
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(RowBytes(back, r), RowBytes(trip.image, r)) << trip.via << " row " << r;
    }
    // 32 -> 64 -> 32 keeps alpha.
    CDIBPtr bgra = Make(3, 2, 32);
    SetPixel(bgra, 1, 1, {1, 2, 3, 4});
    CDIBPtr back = ConvertDIBFormat(ConvertDIBFormat(bgra, 48, nullptr, nullptr), 296, nullptr, nullptr);
    EXPECT_EQ(GetPixel(back, 1, 1), Pixel({1, 2, 3, 4}));
}

}  // namespace
