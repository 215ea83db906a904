/*
 * Reduces bitmaps to a palette of at most 256 colours or to 5-5-5 colour, row by row. One
 * quantiser maps onto a fixed grid of evenly spaced colours; the other counts the source pixels
 * first and picks its colours by median cut. In both, Init builds the tables and selects a row
 * mapper. The error-diffusing mappers keep an error line between calls, so rows must come in
 * order. Median cut also needs its rows counted and SelectColors called, or a palette set, before
 * the first row is mapped. ReduceColorsToPalette drives either one over a whole bitmap.
 */
#include "core/ColorQuantizer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"

// ---------------------------------------------------------------------------------------------
// Range limit

CRangeLimitTable::CRangeLimitTable()
{
    // -256..-1: 0; 0..255: identity; 256..639: 255; 640..1023: 0; 1024..1151: 0..127.
    uint8_t* table = m_table + 256;
    // Indexes may be negative because table points 256 bytes into the array. One lookup therefore
    // clamps the sum of a sample and an error: -20 gives 0 and 300 gives 255.
    for (int i = -256; i < 0; ++i)
        table[i] = 0;
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    for (int i = 256; i < 640; ++i)
        table[i] = 255;
    for (int i = 640; i < 1024; ++i)
        table[i] = 0;
    for (int i = 1024; i < 1152; ++i)
        table[i] = static_cast<uint8_t>(i - 1024);
}

namespace {

// Expands a 5-5-5 word into blue, green, red bytes (5-bit values in the high bits).
inline void Expand555(uint16_t word, int& blue, int& green, int& red)
{
    // The low three bits of each result stay 0, so full intensity comes out as 248, not 255: the
    // word 0x7FFF gives 248, 248, 248.
    blue = (word << 3) & 0xF8;
    green = (word >> 2) & 0xF8;
    red = (word >> 7) & 0xF8;
}

// Keeps the top five bits of each component: red in bits 10 to 14, green in 5 to 9, blue in 0 to
// 4. Inputs must be 0 to 255, because blue is shifted without a mask and a larger value would
// spill into green. Blue 255, green 0, red 128 gives 31 + 16384 = 0x401F.
inline uint16_t Pack555(int blue, int green, int red)
{
    return static_cast<uint16_t>(((red & 0xF8) << 7) | ((green & 0xF8) << 2) | (blue >> 3));
}

// Writes count colours of a blue, green, red colour map as palette entries (reserved byte 0).
int32_t WriteColorMap(const uint8_t (&map)[3][256], int32_t count, RGBQUAD* palette)
{
    // The caller's array must have room for count entries; a count of 0 writes nothing.
    for (int32_t i = 0; i < count; ++i) {
        palette[i].rgbBlue = map[0][i];
        palette[i].rgbGreen = map[1][i];
        palette[i].rgbRed = map[2][i];
        palette[i].rgbReserved = 0;
    }
    return count;
}

// Floyd-Steinberg shares of one component's error (all carried as 16 times the error): 3/16 go to
// the pixel below-behind, whose sum is complete now and is stored; 5/16 to the pixel below, kept
// as the next below-behind sum; 1/16 to the pixel below-ahead; 7/16 to the next pixel of the row.
struct DiffusionState {
    // Share for the next pixel of the row; the caller adds it to the stored sum before dividing by
    // 16.
    int carried = 0;
    // The 1/16 share of the pixel just handled, which joins the 5/16 share of the next one.
    int below = 0;
    // Sum for the entry under the pixel just handled. It still lacks the 3/16 share of the next
    // pixel, so the caller must store the last one after its loop.
    int belowBehind = 0;

    void Spread(int err, int16_t& belowBehindEntry)
    {
        // Adding twice the error repeatedly gives 3, 5 and 7 times the error. An error of 10
        // yields 30, 50, 10 and 70, which add up to 160, so the whole error is passed on. The
        // order matters: belowBehind and below are each read before they are replaced.
        const int twice = err * 2;
        const int once = err;
        err += twice;
        belowBehindEntry = static_cast<int16_t>(belowBehind + err);
        err += twice;
        belowBehind = below + err;
        below = once;
        err += twice;
        carried = err;
    }
};

// The 8x8 Bayer matrix, built by M(2n) = [[4M, 4M + 2], [4M + 3, 4M + 1]].
struct BayerMatrix {
    int value[8][8];
    BayerMatrix()
    {
        value[0][0] = 0;
        // Each pass doubles the filled square in place, from 1x1 to 8x8, ending with the values 0
        // to 63. The first pass turns the single 0 into the rows 0 2 and 3 1.
        for (int size = 1; size < 8; size *= 2) {
            for (int r = 0; r < size; ++r) {
                for (int c = 0; c < size; ++c) {
                    // The old value is read first because its own cell is overwritten next; the
                    // other three targets lie outside the square being read.
                    const int m = 4 * value[r][c];
                    value[r][c] = m;
                    value[r][c + size] = m + 2;
                    value[r + size][c] = m + 3;
                    value[r + size][c + size] = m + 1;
                }
            }
        }
    }
};

// Built on the first call and shared afterwards.
const BayerMatrix& Bayer()
{
    static const BayerMatrix matrix;
    return matrix;
}

// The third dither matrix, used for red in the cube modes and blue in the 5-5-5 modes.
constexpr int kThirdDitherMatrix[8][8] = {
    {44, 28, 35, 19, 47, 31, 32, 16},
    {4, 52, 11, 59, 7, 55, 8, 56},
    {36, 20, 43, 27, 39, 23, 50, 24},
    {14, 62, 1, 49, 13, 61, 2, 50},
    {46, 30, 33, 17, 45, 29, 34, 18},
    {6, 54, 9, 57, 5, 53, 10, 58},
    {38, 22, 41, 26, 37, 21, 42, 26},
    {12, 60, 3, 51, 15, 63, 0, 48},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour cube

CColorCubeQuantizer::CColorCubeQuantizer()
    : m_mapRow(&CColorCubeQuantizer::MapRowNoDither),
      m_requestedColors(0),
      m_actualColors(0),
      m_components(3),
      m_levels{0, 0, 0},
      m_mode(0),
      m_width(0),
      m_sourceBits(0)
{
    // A new object has no cube and a width of 0; Init has to succeed before rows are mapped.
    std::memset(m_sourcePalette, 0, sizeof(m_sourcePalette));
    std::memset(m_colorMap, 0, sizeof(m_colorMap));
    std::memset(m_colorIndex, 0, sizeof(m_colorIndex));
}

CColorCubeQuantizer::~CColorCubeQuantizer() = default;

// Returns a threshold from 0 to 63. The slots use different patterns, so the three components do
// not all step up at the same pixels. Slot 1 is the Bayer matrix with its rows shifted by five:
// row 0 reads row 5, row 4 reads row 1.
int CColorCubeQuantizer::DitherMatrixValue(int slot, int row, int column)
{
    switch (slot) {
    case 0:
        return Bayer().value[row][column];
    case 1:
        return Bayer().value[(row + 5) % 8][column];
    default:
        return kThirdDitherMatrix[row][column];
    }
}

// Rows may be mapped only after this returns true; a failure can leave the object partly set up. A
// colour count of 2 to 256 asks for a cube. Other counts leave it out, and kNoDither then writes
// 5-5-5 words instead of indexes. Counts 2 to 7 fail in every mode, since the smallest cube has 2
// x 2 x 2 colours.
bool CColorCubeQuantizer::Init(int32_t colorCount, int32_t mode, int32_t width, int32_t sourceBits,
                               const RGBQUAD* palette, uint32_t paletteEntries)
{
    m_requestedColors = colorCount;
    m_actualColors = 0;
    m_components = 3;
    m_levels[0] = m_levels[1] = m_levels[2] = 0;
    m_mode = mode;
    m_width = width;
    m_sourceBits = sourceBits;
    m_errors.reset();
    if (width < 1)
        return false;

    // Stored red first, the reverse of the blue-first colour map; ReadPixel allows for this.
    // Entries past the given count stay 0, so an index beyond a short palette reads as black.
    std::memset(m_sourcePalette, 0, sizeof(m_sourcePalette));
    if (palette != nullptr) {
        const uint32_t entries = std::min<uint32_t>(paletteEntries, 256);
        for (uint32_t i = 0; i < entries; ++i) {
            m_sourcePalette[0][i] = palette[i].rgbRed;
            m_sourcePalette[1][i] = palette[i].rgbGreen;
            m_sourcePalette[2][i] = palette[i].rgbBlue;
        }
    }

    // What each mode can read: the cube and 5-5-5 truncation and the 5-5-5 dither read 24-bit
    // rows; the dithered cube modes also read 5-5-5 words and palette indexes.
    const bool indexedSource = sourceBits == 1 || sourceBits == 4 || sourceBits == 8;
    switch (mode) {
    case kNoDither:
    case kOrdered555:
    case kOrdered555To24:
        if (sourceBits != 24)
            return false;
        break;
    case kOrdered:
    case kFloydSteinberg:
        if (!(sourceBits == 24 || sourceBits == 16 || (indexedSource && palette != nullptr)))
            return false;
        break;
    default:
        return false;
    }

    const bool wantsCube = colorCount >= 2 && colorCount <= 256;
    if (wantsCube && !BuildColorCube())
        return false;
    // The dithered cube modes need a cube to dither onto.
    if ((mode == kOrdered || mode == kFloydSteinberg) && !wantsCube)
        return false;

    // A zeroed error line for each component, laid out as three planes of width + 2 entries. The
    // two extra entries take shares that fall just outside the row.
    if (mode == kFloydSteinberg) {
        const size_t entries = static_cast<size_t>(width + 2) * 3;
        m_errors.reset(new int16_t[entries]);
        std::fill_n(m_errors.get(), entries, int16_t(0));
    }
    // Must follow BuildColorCube, because the tables for kOrdered use its levels and index parts.
    // The 5-5-5 tables need neither.
    if (mode == kOrdered || mode == kOrdered555 || mode == kOrdered555To24)
        BuildDitherTables();

    const bool indexed = indexedSource && palette != nullptr;
    switch (mode) {
    case kNoDither:
        m_mapRow = &CColorCubeQuantizer::MapRowNoDither;
        break;
    case kOrdered:
        m_mapRow = indexed ? &CColorCubeQuantizer::MapRowOrderedIndexed : &CColorCubeQuantizer::MapRowOrdered;
        break;
    case kFloydSteinberg:
        m_mapRow = indexed ? &CColorCubeQuantizer::MapRowFloydSteinbergIndexed
                           : &CColorCubeQuantizer::MapRowFloydSteinberg;
        break;
    default:
        // Serves both 5-5-5 modes and checks m_mode itself to choose the output format.
        m_mapRow = &CColorCubeQuantizer::MapRowOrdered555;
        break;
    }
    return true;
}

bool CColorCubeQuantizer::BuildColorCube()
{
    const int32_t count = m_requestedColors;
    int32_t total;
    // The split into 5 blue, 8 green and 6 red levels uses all 240 entries. The general search
    // would stop at 6 x 6 x 6 = 216, since one more green level gives 252.
    if (count == 240) {
        m_levels[0] = 5;
        m_levels[1] = 8;
        m_levels[2] = 6;
        total = 240;
    } else {
        // Finds the largest n whose cube fits. For 256 that is 6 (216 colours, as 7 cubed is 343).
        // Green then grows to 7 levels for 252 colours; red would need 294, so the pass ends
        // there.
        int32_t n = 1;
        while ((n + 1) * (n + 1) * (n + 1) <= count)
            ++n;
        // Each component needs two levels, because the code below divides by levels - 1.
        if (n < 2)
            return false;
        m_levels[0] = m_levels[1] = m_levels[2] = n;
        total = n * n * n;
        // One pass, green first, then red, then blue; it stops at the first that does not fit.
        static constexpr int kOrder[3] = {1, 2, 0};
        for (int component : kOrder) {
            // Dividing first is exact, because total is the product of the three levels.
            const int32_t grown = total / m_levels[component] * (m_levels[component] + 1);
            if (grown > count)
                break;
            ++m_levels[component];
            total = grown;
        }
    }
    m_actualColors = total;

    // Colours are numbered with blue most significant and red least.
    int32_t block = total;
    // After the division, block is the index distance between neighbouring levels of this
    // component. With 240 colours it is 48 for blue, 6 for green and 1 for red, so an index is 48
    // * blue + 6 * green + red.
    for (int component = 0; component < 3; ++component) {
        const int32_t levels = m_levels[component];
        block /= levels;
        for (int32_t j = 0; j < levels; ++j) {
            // Spreads the levels evenly over 0 to 255 with rounding; 6 levels give 0, 51, 102,
            // 153, 204 and 255.
            const int value = (j * 255 + (levels - 1) / 2) / (levels - 1);
            for (int32_t start = j * block; start < total; start += block * levels)
                for (int32_t k = 0; k < block; ++k)
                    m_colorMap[component][start + k] = static_cast<uint8_t>(value);
        }

        // Level of each input: the first whose upper bound is at least the input.
        uint8_t* index = m_colorIndex[component] + 255;
        int32_t level = 0;
        // Bounds are the rounded half-way points between levels. With 6 levels the first two are
        // 26 and 77, so 0 to 26 take level 0 and 27 to 77 take level 1. The bound of the last
        // level is at least 255 (281 here), so level cannot run past the end.
        auto upperBound = [levels](int32_t j) { return ((2 * j + 1) * 255 + levels - 1) / (2 * (levels - 1)); };
        int32_t bound = upperBound(0);
        for (int v = 0; v <= 255; ++v) {
            while (v > bound)
                bound = upperBound(++level);
            // The level is stored already multiplied by its block, so a palette index is the plain
            // sum of three lookups.
            index[v] = static_cast<uint8_t>(level * block);
        }
        // Pads both sides, so that inputs from -255 to 510 are clamped by the lookup itself. The
        // ordered dither adds its offset without a range check and relies on this.
        for (int j = 1; j <= 255; ++j) {
            index[-j] = index[0];
            index[255 + j] = index[255];
        }
    }
    return true;
}

// Works out the result for every input byte at each of the 64 matrix positions and for each slot,
// so that a dithered pixel needs just three lookups.
void CColorCubeQuantizer::BuildDitherTables()
{
    const bool to555 = m_mode == kOrdered555 || m_mode == kOrdered555To24;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const int cell = r * 8 + c;
            for (int slot = 0; slot < 3; ++slot) {
                const int d = DitherMatrixValue(slot, r, c);
                uint8_t* table = m_dither[cell][slot];
                if (to555) {
                    for (int v = 0; v < 256; ++v) {
                        // Steps up to the next 5-bit level when the three bits to be lost exceed
                        // the threshold. For d = 32 the limit is 31 * 7 = 217: a remainder of 4
                        // (252) steps up, one of 3 (189) does not.
                        const int up = (v & 7) * 63 > (d - 1) * 7 ? 1 : 0;
                        // A step up from level 31 gives 256, which the range table turns into 255;
                        // a plain cast to a byte would wrap it to 0.
                        table[v] = m_rangeLimit[((v >> 3) + up) << 3];
                    }
                } else {
                    // The offset spans about one level step around zero: with 6 levels, 51 apart,
                    // d = 0 gives 25 and d = 63 gives -23. The widest case, 2 levels, runs from
                    // 127 to -119 and stays within the padding of the index table.
                    const int offset = (16575 - 510 * d) / (130 * (m_levels[slot] - 1));
                    for (int v = 0; v < 256; ++v)
                        table[v] = static_cast<uint8_t>(ColorIndex(slot, v + offset));
                }
            }
        }
    }
}

// Returns the size of the cube, which can be below the requested count, such as 252 for 256. The
// array needs room for that many entries.
int32_t CColorCubeQuantizer::GetPalette(RGBQUAD* palette) const
{
    return WriteColorMap(m_colorMap, m_actualColors, palette);
}

inline void CColorCubeQuantizer::ReadPixel(const uint8_t* source, int32_t x, int& blue, int& green, int& red) const
{
    switch (m_sourceBits) {
    case 24:
        blue = source[3 * x];
        green = source[3 * x + 1];
        red = source[3 * x + 2];
        return;
    case 16:
        Expand555(reinterpret_cast<const uint16_t*>(source)[x], blue, green, red);
        return;
    default: {
        // Packed pixels start at the high end of a byte: x = 0 is the upper nibble at 4 bits and
        // bit 7 at 1 bit.
        int index;
        if (m_sourceBits == 8)
            index = source[x];
        else if (m_sourceBits == 4)
            index = (x & 1) ? (source[x >> 1] & 0x0F) : (source[x >> 1] >> 4);
        else
            index = (source[x >> 3] >> (7 - (x & 7))) & 1;
        red = m_sourcePalette[0][index];
        green = m_sourcePalette[1][index];
        blue = m_sourcePalette[2][index];
        return;
    }
    }
}

// With a cube the whole row is mapped, whatever firstX and lastX say; the 5-5-5 branch starts at
// firstX and ends at the limit from LastX. The row number has no effect, since truncation does not
// depend on position.
void CColorCubeQuantizer::MapRowNoDither(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX,
                                         int32_t lastX)
{
    if (m_requestedColors >= 2 && m_requestedColors <= 256) {
        for (int32_t x = 0; x < m_width; ++x) {
            const uint8_t* p = source + 3 * x;
            target[x] = static_cast<uint8_t>(ColorIndex(0, p[0]) + ColorIndex(1, p[1]) + ColorIndex(2, p[2]));
        }
        return;
    }
    uint16_t* words = reinterpret_cast<uint16_t*>(target);
    const int32_t last = LastX(lastX);
    for (int32_t x = std::max(firstX, 0); x <= last; ++x) {
        const uint8_t* p = source + 3 * x;
        words[x] = Pack555(p[0], p[1], p[2]);
    }
}

// Pixels are read and written at their absolute x, so a partial range lands where a full row would
// put it. The source must not be indexed when kIndexed is false, as that branch handles just
// 24-bit and 5-5-5 pixels.
template <bool kIndexed>
void CColorCubeQuantizer::OrderedRow(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX,
                                     int32_t lastX)
{
    const int cellRow = (row & 7) * 8;
    const int32_t last = LastX(lastX);
    int32_t x = std::max(firstX, 0);
    // The pattern is tied to x, not to firstX, so a row mapped in pieces matches one mapped at
    // once.
    int column = x & 7;
    for (; x <= last; ++x) {
        int blue, green, red;
        if constexpr (kIndexed) {
            ReadPixel(source, x, blue, green, red);
        } else {
            if (m_sourceBits == 24) {
                blue = source[3 * x];
                green = source[3 * x + 1];
                red = source[3 * x + 2];
            } else {
                Expand555(reinterpret_cast<const uint16_t*>(source)[x], blue, green, red);
            }
        }
        const uint8_t (*cell)[256] = m_dither[cellRow + column];
        // Each table entry is an index part with the dither offset already applied, so the sum is
        // the palette index.
        target[x] = static_cast<uint8_t>(cell[0][blue] + cell[1][green] + cell[2][red]);
        column = (column + 1) & 7;
    }
}

void CColorCubeQuantizer::MapRowOrdered(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX,
                                        int32_t lastX)
{
    OrderedRow<false>(source, target, row, firstX, lastX);
}

void CColorCubeQuantizer::MapRowOrderedIndexed(const uint8_t* source, uint8_t* target, int32_t row,
                                               int32_t firstX, int32_t lastX)
{
    OrderedRow<true>(source, target, row, firstX, lastX);
}

// Dithers 24-bit pixels to five bits a component. These tables do not depend on cube levels, so
// any slot can serve any component. The matrix row runs one ahead of the bitmap row: row 7 uses
// matrix row 0.
void CColorCubeQuantizer::MapRowOrdered555(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX,
                                           int32_t lastX)
{
    // The slots serve red, green, blue in that order here.
    const int cellRow = ((row + 1) & 7) * 8;
    const int32_t last = LastX(lastX);
    int32_t x = std::max(firstX, 0);
    int column = x & 7;
    uint16_t* words = reinterpret_cast<uint16_t*>(target);
    for (; x <= last; ++x) {
        const uint8_t* p = source + 3 * x;
        const uint8_t (*cell)[256] = m_dither[cellRow + column];
        const int red = cell[0][p[2]];
        const int green = cell[1][p[1]];
        const int blue = cell[2][p[0]];
        // Table values are multiples of 8, or 255 at the top, so packing keeps their level.
        if (m_mode == kOrdered555) {
            words[x] = Pack555(blue, green, red);
        } else {
            target[3 * x] = static_cast<uint8_t>(blue);
            target[3 * x + 1] = static_cast<uint8_t>(green);
            target[3 * x + 2] = static_cast<uint8_t>(red);
        }
        column = (column + 1) & 7;
    }
}

// Even rows run left to right and odd rows right to left, so that errors do not drift to one side.
// m_errors holds the sums left by the previous row, so rows have to be mapped whole, once each and
// in ascending order.
template <bool kIndexed>
void CColorCubeQuantizer::FloydSteinbergRow(const uint8_t* source, uint8_t* target, int32_t row)
{
    const int32_t width = m_width;
    const bool rightToLeft = (row & 1) != 0;
    const int dir = rightToLeft ? -1 : 1;
    int32_t x = rightToLeft ? width - 1 : 0;
    // The error entries are offset by one column: entry e belongs to column e - 1, so that the
    // pixels below-behind and below-ahead of both end columns have a slot.
    int32_t entry = rightToLeft ? width + 1 : 0;
    int16_t* errors[3];
    for (int c = 0; c < 3; ++c)
        errors[c] = m_errors.get() + static_cast<size_t>(c) * (width + 2);

    DiffusionState state[3];
    for (int32_t n = width; n > 0; --n, x += dir, entry += dir) {
        int sample[3];
        if constexpr (kIndexed) {
            ReadPixel(source, x, sample[0], sample[1], sample[2]);
        } else {
            if (m_sourceBits == 24) {
                sample[0] = source[3 * x];
                sample[1] = source[3 * x + 1];
                sample[2] = source[3 * x + 2];
            } else {
                Expand555(reinterpret_cast<const uint16_t*>(source)[x], sample[0], sample[1], sample[2]);
            }
        }
        int index = 0;
        for (int c = 0; c < 3; ++c) {
            // The entry one step ahead holds the previous row's sum for column x. It is read
            // before the loop reaches it and overwrites it with a sum for the next row, so one
            // line serves both. Adding 8 rounds the division by 16: a carried 70 and a stored 0
            // give 78 >> 4 = 4.
            int value = (state[c].carried + errors[c][entry + dir] + 8) >> 4;
            // The shifted sum lies between -255 and 255, so with a sample added it stays within
            // -255 to 510, inside the range table.
            value = m_rangeLimit[value + sample[c]];
            const int part = ColorIndex(c, value);
            index += part;
            // The error is measured from the clamped value, which keeps it bounded even where the
            // palette cannot reach a colour.
            state[c].Spread(value - m_colorMap[c][part], errors[c][entry]);
        }
        target[x] = static_cast<uint8_t>(index);
    }
    // entry now stands on the last column handled. No further pixel will add to its sum, so it is
    // stored here; shares for pixels past the end are dropped.
    for (int c = 0; c < 3; ++c)
        errors[c][entry] = static_cast<int16_t>(state[c].belowBehind);
}

// The range arguments are ignored, because the diffusion runs over the whole row.
void CColorCubeQuantizer::MapRowFloydSteinberg(const uint8_t* source, uint8_t* target, int32_t row, int32_t,
                                               int32_t)
{
    FloydSteinbergRow<false>(source, target, row);
}

void CColorCubeQuantizer::MapRowFloydSteinbergIndexed(const uint8_t* source, uint8_t* target, int32_t row,
                                                      int32_t, int32_t)
{
    FloydSteinbergRow<true>(source, target, row);
}

// ---------------------------------------------------------------------------------------------
// Median cut

namespace {
constexpr int kHistogramCells = 32 * 64 * 32;
// Cell widths in sample units (blue 5 bits, green 6 bits, red 5 bits) and the distance weights of
// the components (blue 1, green 3, red 2).
constexpr int kShift0 = 3, kShift1 = 2, kShift2 = 3;
constexpr int kScale0 = 1, kScale1 = 3, kScale2 = 2;
}  // namespace

CMedianCutQuantizer::CMedianCutQuantizer()
    : m_mapRow(&CMedianCutQuantizer::MapRowFloydSteinberg), m_colorCount(0), m_width(0), m_dither(1), m_oddRow(false)
{
    std::memset(m_colorMap, 0, sizeof(m_colorMap));
    std::memset(m_errorLimit, 0, sizeof(m_errorLimit));
}

CMedianCutQuantizer::~CMedianCutQuantizer() = default;

// Resets the counts, errors and direction, so one object can serve several images in turn. The
// order of use is then AddRow for the rows, SelectColors, and mapping; SetPalette can stand in for
// the first two steps.
bool CMedianCutQuantizer::Init(int32_t colorCount, int32_t width)
{
    if (colorCount < 1 || colorCount > 256 || width < 1)
        return false;
    m_colorCount = colorCount;
    m_width = width;
    m_dither = 1;
    std::memset(m_colorMap, 0, sizeof(m_colorMap));
    m_histogram.reset(new uint16_t[kHistogramCells]);
    std::fill_n(m_histogram.get(), kHistogramCells, uint16_t(0));
    // Errors are interleaved here, three to an entry, unlike the separate planes of the cube
    // quantiser. There is again one spare entry at each end.
    const size_t entries = static_cast<size_t>(width + 2) * 3;
    m_errors.reset(new int16_t[entries]);
    std::fill_n(m_errors.get(), entries, int16_t(0));

    // Errors below 16 pass unchanged, 16 to 47 are halved above 16, larger ones stop at 32.
    int16_t* limit = m_errorLimit + 255;
    int out = 0;
    int in = 0;
    for (; in < 16; ++in, ++out) {
        limit[in] = static_cast<int16_t>(out);
        limit[-in] = static_cast<int16_t>(-out);
    }
    // in is stepped before its parity is tested, so out grows at every second input: 16 and 17
    // give 16, 18 gives 17, 47 gives 31. At 48 out has reached 32 and stays there.
    for (; in < 48; ++in, out += (in & 1) ? 0 : 1) {
        limit[in] = static_cast<int16_t>(out);
        limit[-in] = static_cast<int16_t>(-out);
    }
    for (; in <= 255; ++in) {
        limit[in] = static_cast<int16_t>(out);
        limit[-in] = static_cast<int16_t>(-out);
    }

    m_mapRow = &CMedianCutQuantizer::MapRowFloydSteinberg;
    m_oddRow = false;
    return true;
}

// Counts m_width pixels of a 24-bit row. Rows must be added before SelectColors, which turns the
// histogram into a cache of palette indexes.
void CMedianCutQuantizer::AddRow(const uint8_t* row)
{
    for (int32_t x = 0; x < m_width; ++x) {
        const uint8_t* p = row + 3 * x;
        uint16_t& cell = Cell(p[0] >> kShift0, p[1] >> kShift1, p[2] >> kShift2);
        // Counts stop at 65535. Wrapping to 0 would make a heavily used cell look empty and lose
        // its colour.
        if (cell < 65535)
            ++cell;
    }
}

// Shrinks a box to its occupied cells and recomputes volume and colorCount. It must follow each
// change of the bounds, as MedianCut chooses boxes by these values. A box without counts keeps its
// bounds.
void CMedianCutQuantizer::UpdateBox(MedianCutBox& box)
{
    int lo[3] = {box.c0min, box.c1min, box.c2min};
    int hi[3] = {box.c0max, box.c1max, box.c2max};

    // Whether the plane at value v of one axis, within the current bounds of the others, holds a
    // non-zero count.
    auto planeHasCount = [&](int axis, int v) {
        int from[3] = {lo[0], lo[1], lo[2]};
        int to[3] = {hi[0], hi[1], hi[2]};
        from[axis] = to[axis] = v;
        for (int c0 = from[0]; c0 <= to[0]; ++c0)
            for (int c1 = from[1]; c1 <= to[1]; ++c1)
                for (int c2 = from[2]; c2 <= to[2]; ++c2)
                    if (Cell(c0, c1, c2) != 0)
                        return true;
        return false;
    };
    // Each bound moves inward to the first plane with a count, axis by axis, minimum first.
    for (int axis = 0; axis < 3; ++axis) {
        // The lambda sees lo and hi by reference, so each trimmed axis makes the later scans
        // smaller. An axis one plane wide cannot shrink and is skipped.
        if (hi[axis] > lo[axis])
            for (int v = lo[axis]; v <= hi[axis]; ++v)
                if (planeHasCount(axis, v)) {
                    lo[axis] = v;
                    break;
                }
        if (hi[axis] > lo[axis])
            for (int v = hi[axis]; v >= lo[axis]; --v)
                if (planeHasCount(axis, v)) {
                    hi[axis] = v;
                    break;
                }
    }
    box.c0min = lo[0];
    box.c0max = hi[0];
    box.c1min = lo[1];
    box.c1max = hi[1];
    box.c2min = lo[2];
    box.c2max = hi[2];

    // volume is really the squared length of the weighted diagonal. The full box has sides 248,
    // 756 and 496, which gives 879056. A box of a single cell gives 0, which marks it as not
    // splittable.
    const int dist0 = ((hi[0] - lo[0]) << kShift0) * kScale0;
    const int dist1 = ((hi[1] - lo[1]) << kShift1) * kScale1;
    const int dist2 = ((hi[2] - lo[2]) << kShift2) * kScale2;
    box.volume = dist0 * dist0 + dist1 * dist1 + dist2 * dist2;

    // Counts occupied cells, not pixels, so a large area of one colour does not attract splits.
    int32_t occupied = 0;
    for (int c0 = lo[0]; c0 <= hi[0]; ++c0)
        for (int c1 = lo[1]; c1 <= hi[1]; ++c1)
            for (int c2 = lo[2]; c2 <= hi[2]; ++c2)
                if (Cell(c0, c1, c2) != 0)
                    ++occupied;
    box.colorCount = occupied;
}

// Splits boxes until there are target of them or none can be split, and returns the number
// reached. The array needs room for target entries, and its first count boxes must have been
// through UpdateBox.
int32_t CMedianCutQuantizer::MedianCut(MedianCutBox* boxes, int32_t count, int32_t target)
{
    while (count < target) {
        MedianCutBox* chosen = nullptr;
        // Early splits go to the box with the most occupied cells, later ones to the box with the
        // longest diagonal. For a target of 236 the change comes at 119 boxes, since 118 * 2 still
        // equals the target.
        if (count * 2 <= target) {
            int32_t most = 0;
            for (int32_t i = 0; i < count; ++i)
                if (boxes[i].colorCount > most && boxes[i].volume > 0) {
                    chosen = &boxes[i];
                    most = boxes[i].colorCount;
                }
        } else {
            int32_t largest = 0;
            for (int32_t i = 0; i < count; ++i)
                if (boxes[i].volume > largest) {
                    chosen = &boxes[i];
                    largest = boxes[i].volume;
                }
        }
        // Once pixels have been counted, this means that every box is down to one cell, so the
        // palette ends up shorter than asked for.
        if (chosen == nullptr)
            break;

        // The new box starts as a copy to take over the bounds of the axes that are not cut.
        MedianCutBox* added = &boxes[count];
        *added = *chosen;
        const int extent0 = ((chosen->c0max - chosen->c0min) << kShift0) * kScale0;
        const int extent1 = ((chosen->c1max - chosen->c1min) << kShift1) * kScale1;
        const int extent2 = ((chosen->c2max - chosen->c2min) << kShift2) * kScale2;
        // Ties favour green, then red; blue only when strictly longest.
        int axis = 1;
        int longest = extent1;
        if (extent2 > longest) {
            longest = extent2;
            axis = 2;
        }
        if (extent0 > longest)
            axis = 0;
        // Both halves hold counts: UpdateBox left an occupied plane at each end, and the longest
        // axis has its maximum above its minimum. A green range of 0 to 63 becomes 0 to 31 and 32
        // to 63.
        switch (axis) {
        case 0: {
            const int middle = (chosen->c0max + chosen->c0min) / 2;
            chosen->c0max = middle;
            added->c0min = middle + 1;
            break;
        }
        case 1: {
            const int middle = (chosen->c1max + chosen->c1min) / 2;
            chosen->c1max = middle;
            added->c1min = middle + 1;
            break;
        }
        default: {
            const int middle = (chosen->c2max + chosen->c2min) / 2;
            chosen->c2max = middle;
            added->c2min = middle + 1;
            break;
        }
        }
        UpdateBox(*chosen);
        UpdateBox(*added);
        ++count;
    }
    return count;
}

void CMedianCutQuantizer::ComputeColor(const MedianCutBox& box, int32_t index)
{
    // The sums are 64 bits wide because 65536 cells of up to 65535 counts each, times a sample
    // value, overflow 32 bits.
    int64_t total = 0, sum0 = 0, sum1 = 0, sum2 = 0;
    for (int c0 = box.c0min; c0 <= box.c0max; ++c0)
        for (int c1 = box.c1min; c1 <= box.c1max; ++c1)
            for (int c2 = box.c2min; c2 <= box.c2max; ++c2) {
                const int64_t count = Cell(c0, c1, c2);
                if (count == 0)
                    continue;
                total += count;
                // Each cell stands for its centre: blue cell 31 for 31 * 8 + 4 = 252, green cell
                // 63 for 63 * 4 + 2 = 254. An all-white image therefore gives the colour 252, 254,
                // 252.
                sum0 += ((c0 << kShift0) + ((1 << kShift0) >> 1)) * count;
                sum1 += ((c1 << kShift1) + ((1 << kShift1) >> 1)) * count;
                sum2 += ((c2 << kShift2) + ((1 << kShift2) >> 1)) * count;
            }
    if (total == 0) {
        // Only a histogram that never saw a pixel has an empty box.
        m_colorMap[0][index] = m_colorMap[1][index] = m_colorMap[2][index] = 0;
        return;
    }
    // Adding half of total rounds the mean to the nearest value.
    m_colorMap[0][index] = static_cast<uint8_t>((sum0 + total / 2) / total);
    m_colorMap[1][index] = static_cast<uint8_t>((sum1 + total / 2) / total);
    m_colorMap[2][index] = static_cast<uint8_t>((sum2 + total / 2) / total);
}

void CMedianCutQuantizer::SelectColors()
{
    const int32_t target = m_colorCount;
    std::unique_ptr<MedianCutBox[]> boxes(new MedianCutBox[target]);
    // Starts with the whole colour space, which UpdateBox then trims to the cells that were
    // counted.
    boxes[0] = MedianCutBox{0, 31, 0, 63, 0, 31, 0, 0};
    UpdateBox(boxes[0]);
    const int32_t found = MedianCut(boxes.get(), 1, target);
    for (int32_t i = 0; i < found; ++i)
        ComputeColor(boxes[i], i);
    // The number found replaces the number asked for, and from here on limits GetPalette and the
    // colour search.
    m_colorCount = found;
    // From here on the histogram caches palette index + 1 per cell.
    std::fill_n(m_histogram.get(), kHistogramCells, uint16_t(0));
}

// The array must hold m_colorCount entries. The cache is emptied too, as its indexes would refer
// to the old colours.
void CMedianCutQuantizer::SetPalette(const RGBQUAD* palette)
{
    for (int32_t i = 0; i < m_colorCount; ++i) {
        m_colorMap[0][i] = palette[i].rgbBlue;
        m_colorMap[1][i] = palette[i].rgbGreen;
        m_colorMap[2][i] = palette[i].rgbRed;
    }
    std::fill_n(m_histogram.get(), kHistogramCells, uint16_t(0));
}

int32_t CMedianCutQuantizer::GetPalette(RGBQUAD* palette) const
{
    return WriteColorMap(m_colorMap, m_colorCount, palette);
}

// Drops the colours that cannot be nearest to any cell of the update box. Some colour lies within
// smallestMax of every point in the box, so one whose closest approach is farther away is out. On
// the blue axis alone, with a box from 4 to 28, colour 10 is at most 18 away (324 squared out) and
// colour 50 at least 22 (484), so 50 is dropped.
int32_t CMedianCutQuantizer::FindNearbyColors(int minc0, int minc1, int minc2, uint8_t* colors) const
{
    // The update box spans 24, 28 and 24 sample units from its lower corner.
    const int maxc0 = minc0 + 24, maxc1 = minc1 + 28, maxc2 = minc2 + 24;
    const int centre0 = (minc0 + maxc0) >> 1;
    const int centre1 = (minc1 + maxc1) >> 1;
    const int centre2 = (minc2 + maxc2) >> 1;
    const int mins[3] = {minc0, minc1, minc2};
    const int maxs[3] = {maxc0, maxc1, maxc2};
    const int centres[3] = {centre0, centre1, centre2};
    const int scales[3] = {kScale0, kScale1, kScale2};

    int32_t minDistance[256];
    int32_t smallestMax = 0x7FFFFFFF;
    for (int32_t i = 0; i < m_colorCount; ++i) {
        int32_t minDist = 0, maxDist = 0;
        for (int c = 0; c < 3; ++c) {
            const int value = m_colorMap[c][i];
            int t;
            if (value < mins[c]) {
                t = (value - mins[c]) * scales[c];
                minDist += t * t;
                t = (value - maxs[c]) * scales[c];
                maxDist += t * t;
            } else if (value > maxs[c]) {
                t = (value - maxs[c]) * scales[c];
                minDist += t * t;
                t = (value - mins[c]) * scales[c];
                maxDist += t * t;
            } else {
                // Within the range the smallest distance on this axis is 0, and the farther edge
                // is the one on the other side of the centre.
                t = (value <= centres[c] ? value - maxs[c] : value - mins[c]) * scales[c];
                maxDist += t * t;
            }
        }
        minDistance[i] = minDist;
        if (maxDist < smallestMax)
            smallestMax = maxDist;
    }
    int32_t kept = 0;
    // The colour that set smallestMax passes its own test, so a palette that is not empty yields
    // at least one candidate.
    for (int32_t i = 0; i < m_colorCount; ++i)
        if (minDistance[i] <= smallestMax)
            colors[kept++] = static_cast<uint8_t>(i);
    return kept;
}

void CMedianCutQuantizer::FindBestColors(int minc0, int minc1, int minc2, int32_t count, const uint8_t* colors,
                                         uint8_t* best) const
{
    constexpr int kCells = 4 * 8 * 4;
    // Steps between cell centres in weighted units.
    constexpr int step0 = (1 << kShift0) * kScale0;
    constexpr int step1 = (1 << kShift1) * kScale1;
    constexpr int step2 = (1 << kShift2) * kScale2;
    int32_t bestDistance[kCells];
    std::fill_n(bestDistance, kCells, 0x7FFFFFFF);

    for (int32_t i = 0; i < count; ++i) {
        const int color = colors[i];
        int32_t inc0 = (minc0 - m_colorMap[0][color]) * kScale0;
        int32_t dist0 = inc0 * inc0;
        int32_t inc1 = (minc1 - m_colorMap[1][color]) * kScale1;
        dist0 += inc1 * inc1;
        int32_t inc2 = (minc2 - m_colorMap[2][color]) * kScale2;
        dist0 += inc2 * inc2;
        // Squared distances are stepped by differences: moving d by s adds 2ds + s squared, and
        // that increment grows by 2 * s * s each time. For blue with d = 4 and s = 8, 16 plus 128
        // is 144 (12 squared), and plus 256 is 400 (20 squared).
        inc0 = inc0 * (2 * step0) + step0 * step0;
        inc1 = inc1 * (2 * step1) + step1 * step1;
        inc2 = inc2 * (2 * step2) + step2 * step2;

        // Cells are numbered with red running fastest; FillInverseColorMap copies best back in the
        // same order.
        int cell = 0;
        int32_t xx0 = inc0;
        for (int ic0 = 0; ic0 < 4; ++ic0) {
            int32_t dist1 = dist0;
            int32_t xx1 = inc1;
            for (int ic1 = 0; ic1 < 8; ++ic1) {
                int32_t dist2 = dist1;
                int32_t xx2 = inc2;
                for (int ic2 = 0; ic2 < 4; ++ic2, ++cell) {
                    // The comparison is strict, so on a tie the earlier candidate wins, which is
                    // the one with the lower palette index.
                    if (dist2 < bestDistance[cell]) {
                        bestDistance[cell] = dist2;
                        best[cell] = static_cast<uint8_t>(color);
                    }
                    dist2 += xx2;
                    xx2 += 2 * step2 * step2;
                }
                dist1 += xx1;
                xx1 += 2 * step1 * step1;
            }
            dist0 += xx0;
            xx0 += 2 * step0 * step0;
        }
    }
}

// One miss fills all 128 cells of the surrounding update box, so nearby colours are then found
// without a search.
void CMedianCutQuantizer::FillInverseColorMap(int c0, int c1, int c2)
{
    // Update boxes are 4 x 8 x 4 cells.
    const int box0 = c0 >> 2, box1 = c1 >> 3, box2 = c2 >> 2;
    // An update box is 32 sample units wide on each axis, hence the shift by 5; the added half
    // cell leads to the centre of its first cell. Blue cell 13 is in box 3, whose first centre is
    // 96 + 4 = 100.
    const int minc0 = (box0 << 5) + ((1 << kShift0) >> 1);
    const int minc1 = (box1 << 5) + ((1 << kShift1) >> 1);
    const int minc2 = (box2 << 5) + ((1 << kShift2) >> 1);

    uint8_t candidates[256];
    const int32_t count = FindNearbyColors(minc0, minc1, minc2, candidates);
    uint8_t best[4 * 8 * 4] = {};
    FindBestColors(minc0, minc1, minc2, count, candidates, best);

    int cell = 0;
    // Indexes are stored plus 1, so that 0 can mean not filled yet. Index 255 becomes 256, which
    // needs the 16-bit cell.
    for (int i0 = 0; i0 < 4; ++i0)
        for (int i1 = 0; i1 < 8; ++i1)
            for (int i2 = 0; i2 < 4; ++i2, ++cell)
                Cell((box0 << 2) + i0, (box1 << 3) + i1, (box2 << 2) + i2) = static_cast<uint16_t>(best[cell] + 1);
}

// The direction flips with each call that maps pixels, not with a row number, so each row must be
// passed once and in order. The histogram must already serve as the cache, since leftover counts
// would be taken for palette indexes.
void CMedianCutQuantizer::MapRowFloydSteinberg(const uint8_t* source, uint8_t* target, int32_t width)
{
    // The error line was sized for m_width, so a wider row is cut to it.
    if (width > m_width)
        width = m_width;
    if (width < 1)
        return;
    int dir;
    const uint8_t* in;
    uint8_t* out;
    int16_t* errors;
    if (m_oddRow) {
        in = source + static_cast<size_t>(width - 1) * 3;
        out = target + (width - 1);
        dir = -1;
        // Starts at the spare entry past the last column, so that one step in direction dir reads
        // the last column itself.
        errors = m_errors.get() + static_cast<size_t>(width + 1) * 3;
        m_oddRow = false;
    } else {
        in = source;
        out = target;
        dir = 1;
        errors = m_errors.get();
        m_oddRow = true;
    }
    const int dir3 = dir * 3;
    const int16_t* limit = m_errorLimit + 255;

    DiffusionState state[3];
    for (int32_t n = width; n > 0; --n) {
        int value[3];
        for (int c = 0; c < 3; ++c) {
            int e = (state[c].carried + errors[dir3 + c] + 8) >> 4;
            e = std::clamp(e, -255, 255);
            // Damps large errors before they are applied: an error of 100 changes the sample by
            // just 32. This limits the streaks that follow strong edges.
            value[c] = m_rangeLimit[limit[e] + in[c]];
        }
        // cached refers to the histogram cell itself, so after FillInverseColorMap it holds the
        // new entry and cached - 1 is a valid index.
        uint16_t& cached = Cell(value[0] >> kShift0, value[1] >> kShift1, value[2] >> kShift2);
        if (cached == 0)
            FillInverseColorMap(value[0] >> kShift0, value[1] >> kShift1, value[2] >> kShift2);
        const int index = cached - 1;
        *out = static_cast<uint8_t>(index);
        for (int c = 0; c < 3; ++c)
            state[c].Spread(value[c] - m_colorMap[c][index], errors[c]);
        in += dir3;
        out += dir;
        errors += dir3;
    }
    for (int c = 0; c < 3; ++c)
        errors[c] = static_cast<int16_t>(state[c].belowBehind);
}

// ---------------------------------------------------------------------------------------------
// Whole bitmaps

void ReduceColorsToPalette(CDIBPtr& output, const CDIBPtr& source, int32_t method, int32_t targetBits,
                           int32_t colorCount, int32_t modeArgument)
{
    // The output is emptied first and set at the very end, so the caller gets either a finished
    // bitmap or null. It must not be the same object as source, which would then be emptied before
    // it is read.
    output.Reset();
    if (source.IsNull())
        return;

    // Median cut always aims at 236 colours; a smaller declared palette could not hold them.
    constexpr int32_t kMedianCutColors = 236;
    bool medianCut = false;
    int32_t mode = 0;
    int32_t quantizerColors = colorCount;
    uint32_t paletteSize = 0;
    if (targetBits == 8) {
        if (colorCount < 2 || colorCount > 256)
            return;
        if (method >= 0 && method <= 2)
            mode = method;
        else if (method == 3)
            medianCut = true;
        else
            mode = modeArgument;
        // Only the cube modes write one index a byte.
        if (!medianCut && (mode < CColorCubeQuantizer::kNoDither || mode > CColorCubeQuantizer::kFloydSteinberg))
            return;
        // Asking for 16 colours with median cut still declares 236 entries, while asking for 256
        // declares 256.
        paletteSize = static_cast<uint32_t>(medianCut ? std::max(colorCount, kMedianCutColors) : colorCount);
    } else if (targetBits == 16) {
        if (colorCount != 0)
            return;
        mode = method == 0 ? CColorCubeQuantizer::kNoDither
               : method == 1 ? CColorCubeQuantizer::kOrdered555
                             : modeArgument;
        // Only truncation and the ordered dither write one 5-5-5 word a pixel.
        if (mode != CColorCubeQuantizer::kNoDither && mode != CColorCubeQuantizer::kOrdered555)
            return;
        // Lies outside 2 to 256, so Init builds no cube and kNoDither packs 5-5-5 words.
        quantizerColors = 65536;
    } else {
        return;
    }

    CDIB* dib = source.Get();
    const int32_t width = dib->GetWidth();
    const int32_t height = dib->GetHeight();
    std::unique_ptr<CColorCubeQuantizer> cube;
    std::unique_ptr<CMedianCutQuantizer> median;
    if (medianCut) {
        // The histogram and the median cut mapper read three bytes a pixel, so other depths give
        // no result.
        if (dib->GetBitCount() != 24)
            return;
        median = std::make_unique<CMedianCutQuantizer>();
        if (!median->Init(kMedianCutColors, width))
            return;
    } else {
        cube = std::make_unique<CColorCubeQuantizer>();
        if (!cube->Init(quantizerColors, mode, width, dib->GetBitCount(), dib->GetPalette(), dib->GetPaletteSize()))
            return;
    }

    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return;
    CDIBPtr target;
    factory->GetDIB(target, width, height, static_cast<uint16_t>(targetBits), paletteSize, nullptr, false, 0);
    if (target.IsNull())
        return;
    {
        // Both lock objects live in this block, so they are destroyed before the palette and
        // header are written.
        std::optional<CDIBLockedBitsPointerAccess> sourceLock = dib->Lock(source);
        std::optional<CDIBLockedBitsPointerAccess> targetLock = target->Lock(target);
        if (!sourceLock || !targetLock)
            return;
        const DIBRowPointerFunctor sourceRow = sourceLock->GetFunctor_GetRowPointer();
        const DIBRowPointerFunctor targetRow = targetLock->GetFunctor_GetRowPointer();
        if (medianCut) {
            // The palette depends on the whole image, so every row is counted before the first one
            // is mapped.
            for (int32_t row = 0; row < height; ++row)
                median->AddRow(sourceRow(row));
            median->SelectColors();
            for (int32_t row = 0; row < height; ++row)
                median->MapRow(sourceRow(row), targetRow(row), width);
        } else {
            // Floyd-Steinberg carries errors from one row to the next, which is why the rows run
            // upwards from 0.
            for (int32_t row = 0; row < height; ++row)
                cube->MapRow(sourceRow(row), targetRow(row), row, 0, width - 1);
        }
    }

    if (targetBits == 8) {
        // The quantiser's colours go at the start of the palette; the declared size is the count.
        BITMAPINFOHEADER* header = target->GetHeader();
        RGBQUAD* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(header) + sizeof(BITMAPINFOHEADER));
        if (medianCut)
            median->GetPalette(table);
        else
            cube->GetPalette(table);
        // The declared size can exceed the number of colours just written: a cube for 256 fills
        // 252 entries, and the header still says 256.
        header->biClrUsed = paletteSize;
        header->biClrImportant = paletteSize;
        target->UpdateFromHeader();
    }
    output = target;
}
