// Colour reduction: true-colour rows to palette indexes or to 16-bit RGB 5-5-5.
//
// CColorCubeQuantizer maps in one pass onto a fixed colour cube (or straight to 5-5-5) with no
// dithering, 8x8 ordered dithering or Floyd-Steinberg error diffusion. CMedianCutQuantizer builds
// an optimised palette by median cut from a colour histogram and maps with Floyd-Steinberg
// diffusion. ReduceColorsToPalette runs either over a whole bitmap.
//
// Components are handled in the bitmap's byte order: component 0 is blue, 1 green, 2 red.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

class CDIBPtr;

// Clamps a sample plus an error into 0..255; indexable from -256 to 1151.
class CRangeLimitTable {
public:
    CRangeLimitTable();
    uint8_t operator[](int index) const { return m_table[index + 256]; }

private:
    uint8_t m_table[256 + 1152];
};

class CColorCubeQuantizer {
public:
    enum Mode : int32_t {
        kNoDither = 0,        // cube index, or truncation to 5-5-5 when there is no cube
        kOrdered = 1,         // 8x8 ordered dither onto the cube
        kFloydSteinberg = 2,  // error diffusion onto the cube
        kOrdered555 = 3,      // ordered dither to 5-5-5 words
        kOrdered555To24 = 4,  // ordered dither to 5-bit levels, written as 24-bit pixels
    };

    CColorCubeQuantizer();
    ~CColorCubeQuantizer();
    CColorCubeQuantizer(const CColorCubeQuantizer&) = delete;
    CColorCubeQuantizer& operator=(const CColorCubeQuantizer&) = delete;

    // colorCount 2..256 builds a cube (counts below 8 cannot give two levels per component and
    // are refused); any other count builds none and suits the 5-5-5 modes. sourceBits is 24, 16
    // (5-5-5) or 1, 4, 8 with a palette of paletteEntries entries. Returns false when the
    // combination cannot be mapped.
    bool Init(int32_t colorCount, int32_t mode, int32_t width, int32_t sourceBits, const RGBQUAD* palette,
              uint32_t paletteEntries = 256);

    // Maps pixels firstX..lastX (-1: the last pixel) of one source row to the target row: one
    // index a byte with a cube, else one 5-5-5 word a pixel (three bytes in mode 4). The
    // Floyd-Steinberg modes always map the whole row.
    void MapRow(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX = 0, int32_t lastX = -1)
    {
        (this->*m_mapRow)(source, target, row, firstX, lastX);
    }

    // Writes the cube's colours (reserved byte 0); returns their number.
    int32_t GetPalette(RGBQUAD* palette) const;
    int32_t GetColorCount() const { return m_actualColors; }
    int32_t GetLevels(int component) const { return m_levels[component]; }
    // Ordered-dither table entry of one cell (row-major, 0..63), slot and input value.
    uint8_t GetDitherEntry(int cell, int slot, int value) const { return m_dither[cell][slot][value]; }

    // Matrix of table slot 0..2 (value at row r, column c).
    static int DitherMatrixValue(int slot, int row, int column);

private:
    using RowMapper = void (CColorCubeQuantizer::*)(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t);

    bool BuildColorCube();
    void BuildDitherTables();
    void ReadPixel(const uint8_t* source, int32_t x, int& blue, int& green, int& red) const;
    int32_t LastX(int32_t lastX) const { return lastX < 0 || lastX >= m_width ? m_width - 1 : lastX; }
    int ColorIndex(int component, int value) const { return m_colorIndex[component][value + 255]; }

    void MapRowNoDither(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);
    void MapRowOrdered(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);
    void MapRowOrderedIndexed(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);
    void MapRowOrdered555(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);
    void MapRowFloydSteinberg(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);
    void MapRowFloydSteinbergIndexed(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX,
                                     int32_t lastX);
    template <bool kIndexed>
    void FloydSteinbergRow(const uint8_t* source, uint8_t* target, int32_t row);
    template <bool kIndexed>
    void OrderedRow(const uint8_t* source, uint8_t* target, int32_t row, int32_t firstX, int32_t lastX);

    RowMapper m_mapRow;
    uint8_t m_sourcePalette[3][256];  // red, green, blue planes
    uint8_t m_colorMap[3][256];       // component 0..2 of each cube colour
    uint8_t m_colorIndex[3][766];     // level x block size for inputs -255..510
    int32_t m_requestedColors;
    int32_t m_actualColors;
    int32_t m_components;
    int32_t m_levels[3];
    int32_t m_mode;
    int32_t m_width;
    int32_t m_sourceBits;
    uint8_t m_dither[64][3][256];
    std::unique_ptr<int16_t[]> m_errors;  // (width + 2) entries per component
    CRangeLimitTable m_rangeLimit;
};

// Median-cut histogram box: inclusive cell bounds, volume and occupied-cell count.
struct MedianCutBox {
    int32_t c0min, c0max, c1min, c1max, c2min, c2max;
    int32_t volume;
    int32_t colorCount;
};

class CMedianCutQuantizer {
public:
    CMedianCutQuantizer();
    ~CMedianCutQuantizer();
    CMedianCutQuantizer(const CMedianCutQuantizer&) = delete;
    CMedianCutQuantizer& operator=(const CMedianCutQuantizer&) = delete;

    // Prepares for at most colorCount (1..256) colours and rows of width pixels.
    bool Init(int32_t colorCount, int32_t width);
    // Counts each pixel of a 24-bit row into the histogram.
    void AddRow(const uint8_t* row);
    // Builds the palette from the histogram by median cut.
    void SelectColors();
    // Takes colour-count entries as the palette instead of building one.
    void SetPalette(const RGBQUAD* palette);
    // Writes the palette (reserved byte 0) and returns its entry count.
    int32_t GetPalette(RGBQUAD* palette) const;
    int32_t GetColorCount() const { return m_colorCount; }
    // Maps one 24-bit row to one palette index a byte with Floyd-Steinberg diffusion; rows run
    // alternately left to right and right to left, starting left to right.
    void MapRow(const uint8_t* source, uint8_t* target, int32_t width) { (this->*m_mapRow)(source, target, width); }

    // Histogram cell (blue >> 3, green >> 2, red >> 3); after colour selection, palette index + 1
    // or 0 while not yet computed.
    uint16_t GetCell(int c0, int c1, int c2) const { return m_histogram[(c0 * 64 + c1) * 32 + c2]; }

private:
    using RowMapper = void (CMedianCutQuantizer::*)(const uint8_t*, uint8_t*, int32_t);

    uint16_t& Cell(int c0, int c1, int c2) { return m_histogram[(c0 * 64 + c1) * 32 + c2]; }
    void UpdateBox(MedianCutBox& box);
    int32_t MedianCut(MedianCutBox* boxes, int32_t count, int32_t target);
    void ComputeColor(const MedianCutBox& box, int32_t index);
    void FillInverseColorMap(int c0, int c1, int c2);
    int32_t FindNearbyColors(int minc0, int minc1, int minc2, uint8_t* colors) const;
    void FindBestColors(int minc0, int minc1, int minc2, int32_t count, const uint8_t* colors, uint8_t* best) const;
    void MapRowFloydSteinberg(const uint8_t* source, uint8_t* target, int32_t width);

    RowMapper m_mapRow;
    uint8_t m_colorMap[3][256];  // blue, green, red
    int32_t m_colorCount;
    int32_t m_width;
    int32_t m_dither;
    std::unique_ptr<uint16_t[]> m_histogram;  // 32 x 64 x 32 cells
    std::unique_ptr<int16_t[]> m_errors;      // (width + 2) x 3, interleaved
    bool m_oddRow;
    int16_t m_errorLimit[511];  // index -255..255
    CRangeLimitTable m_rangeLimit;
};

// Reduces a bitmap to an 8-bit palette (colorCount 2..256) or to 16-bit 5-5-5 (colorCount 0).
// Methods for 8 bits: 0, 1, 2 the colour cube without dithering, ordered, Floyd-Steinberg; 3 median
// cut to 236 colours; any other the cube with modeArgument as its mode. For 16 bits: 0 truncation,
// 1 ordered dither, any other modeArgument. The output handle is empty on failure.
void ReduceColorsToPalette(CDIBPtr& output, const CDIBPtr& source, int32_t method, int32_t targetBits,
                           int32_t colorCount, int32_t modeArgument);
