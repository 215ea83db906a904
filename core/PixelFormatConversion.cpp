/*
 * Routes a conversion between two format codes to one converter or to a chain of them.
 * ConvertDIBFormat first rejects pairs the cost table does not know, then tries the direct pairs,
 * then reaches the deep and 32-bit targets through a 24-bit step, and finally uses the general
 * converter, reducing deep or 32-bit sources to 24 bits first. The same cost table lets
 * ChooseBestSupportedFormat pick a target from a list before any pixel is touched.
 */
#include "core/PixelFormatConversion.h"

#include <memory>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConverters.h"

namespace {

// The convertible codes, in the column order of the cost table.
constexpr int32_t kCostCodes[11] = {37, 40, 48, 65, 68, 72, 80, 129, 132, 136, 296};

// Each row ranks all eleven targets from 0 (the same code) to 10 (the lossiest or costliest).
constexpr int8_t kCosts[11][11] = {
    /* 37 */ {0, 1, 3, 10, 8, 6, 7, 9, 5, 4, 2},
    /* 40 */ {3, 0, 2, 10, 8, 6, 7, 9, 5, 4, 1},
    /* 48 */ {3, 2, 0, 10, 8, 7, 6, 9, 5, 4, 1},
    /* 65 */ {7, 8, 10, 0, 2, 4, 6, 1, 3, 5, 9},
    /* 68 */ {5, 6, 8, 10, 0, 2, 4, 9, 1, 3, 7},
    /* 72 */ {6, 3, 5, 10, 8, 0, 2, 9, 7, 1, 4},
    /* 80 */ {6, 4, 1, 10, 8, 2, 0, 9, 7, 3, 5},
    /* 129 */ {5, 3, 4, 9, 8, 6, 7, 0, 1, 2, 10},
    /* 132 */ {5, 2, 3, 10, 8, 6, 7, 9, 0, 1, 4},
    /* 136 */ {4, 1, 3, 10, 8, 5, 6, 9, 7, 0, 2},
    /* 296 */ {3, 2, 1, 10, 8, 6, 7, 9, 5, 4, 0},
};

int CostIndex(int32_t code)
{
    for (int i = 0; i < 11; ++i)
        if (kCostCodes[i] == code)
            return i;
    return -1;
}

using DirectConverter = CDIBPtr (*)(const CDIBPtr&, ProgressCallback, void*);

// Pairs that one direct converter handles.
struct DirectPair {
    int32_t source;
    int32_t target;
    DirectConverter convert;
};

constexpr DirectPair kDirectPairs[] = {
    {kPixelFormatBGR24, kPixelFormatBGRA32, &Convert24To32},
    {kPixelFormatBGRA32, kPixelFormatGray8, &Convert32ToGray8},
    {kPixelFormatBGRA32, kPixelFormatBGR24, &Convert32To24},
    {kPixelFormatBGRA32, kPixelFormatRGBA64, &Convert32To64},
    {kPixelFormatGray8, kPixelFormatBGRA32, &ConvertGray8To32},
    {kPixelFormatGray16, kPixelFormatBGRA32, &ConvertGray16To32},
    {kPixelFormatRGBA64, kPixelFormatBGRA32, &Convert64To32},
    {kPixelFormatRGBA64, kPixelFormatGray16, &Convert64ToGray16},
    {kPixelFormatGray16, kPixelFormatRGBA64, &ConvertGray16To64},
};

// From 24 bits to the deep and alpha targets.
DirectConverter From24(int32_t target)
{
    switch (target) {
    case kPixelFormatRGBA64:
        return &Convert24To64;
    case kPixelFormatGray16:
        return &Convert24ToGray16;
    default:
        return &Convert24To32;
    }
}

}  // namespace

int32_t GetFormatConversionCost(int32_t source, int32_t target)
{
    const int from = CostIndex(source);
    const int to = CostIndex(target);
    // An unknown code must be caught here, because -1 would index outside the table. From 40 to 72
    // reads row 1, column 5: cost 6.
    if (from < 0 || to < 0)
        return -1;
    return kCosts[from][to];
}

int32_t ChooseBestSupportedFormat(int32_t source, const int32_t* list, int32_t count)
{
    int32_t best = -1;
    int32_t bestCost = 0;
    // Walking backwards with a strict comparison keeps the later entry on a tie. For source 72 and
    // the list 40, 136, 296 the costs seen are 4, 1 and 3, so 136 wins.
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t cost = GetFormatConversionCost(source, list[i]);
        if (cost < 0)
            continue;
        if (best == -1 || cost < bestCost) {
            best = list[i];
            bestCost = cost;
        }
    }
    return best;
}

CDIBPtr ConvertDIBFormat(const CDIBPtr& source, int32_t target, ProgressCallback callback, void* context,
                         const RGBQUAD* palette, int32_t colours)
{
    if (source.IsNull())
        return CDIBPtr();
    // Bitmaps are made through the process-wide factory; keep it for the whole conversion.
    const std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIB* dib = source.Get();
    const int32_t code = dib->GetFormat();

    // With 8 bits or fewer and a palette, a same-code request goes on: its cost is 0, no direct
    // pair matches, and it reaches the general converter together with that palette.
    if (code == target && (dib->GetBitCount() > 8 || palette == nullptr))
        return source;
    // Codes outside the table: no converter accepts them.
    if (GetFormatConversionCost(code, target) < 0)
        return CDIBPtr();

    CDIBPtr result;
    bool routed = false;
    for (const DirectPair& pair : kDirectPairs) {
        if (pair.source == code && pair.target == target) {
            result = pair.convert(source, callback, context);
            routed = true;
            break;
        }
    }

    // The general converter does not produce these three targets, so whatever has no direct pair
    // goes through 24 bits: 132 to 48 becomes 132 to 40, then Convert24To64.
    if (!routed && (target == kPixelFormatRGBA64 || target == kPixelFormatGray16 || target == kPixelFormatBGRA32)) {
        if (code == kPixelFormatBGR24) {
            result = From24(target)(source, callback, context);
        } else {
            // Through 24 bits; the second step reports its rows from 0 again.
            CDIBPtr intermediate = ConvertDIBFormatGeneral(source, kPixelFormatBGR24, callback, context, palette, colours);
            if (!intermediate.IsNull())
                result = From24(target)(intermediate, callback, context);
        }
        // Set even when a step failed, so an empty result is not tried again by the block below.
        routed = true;
    }

    if (!routed) {
        // Only targets of 24 bits or fewer are left. The general converter reads neither 48 nor
        // 80, and takes 32 bits only towards 24, so these sources are reduced first.
        DirectConverter to24 = nullptr;
        if (code == kPixelFormatRGBA64)
            to24 = &Convert64To24;
        else if (code == kPixelFormatGray16)
            to24 = &ConvertGray16To24;
        else if (code == kPixelFormatBGRA32)
            to24 = &Convert32To24;
        if (to24 != nullptr) {
            CDIBPtr intermediate = to24(source, callback, context);
            if (intermediate.IsNull())
                return CDIBPtr();
            // Reached from 48 and 80; 296 to 40 is a direct pair.
            if (target == kPixelFormatBGR24)
                result = intermediate;
            else
                result = ConvertDIBFormatGeneral(intermediate, target, callback, context, palette, colours);
        } else {
            result = ConvertDIBFormatGeneral(source, target, callback, context, palette, colours);
        }
    }

    if (result.IsNull())
        return CDIBPtr();
    return result;
}
