// CBandScaler: a streaming area-average reducer. The caller hands it one source row at a time;
// whenever enough rows have arrived it writes one finished target row, each target pixel being
// the average of the source pixels under it in integer fixed point (4096 = one target pixel or
// row). Output is 8-bit grey (from 1-, 4- and 8-bit palette rows) or 24-bit B,G,R (from palette
// rows, 16-bit 5-5-5 and 24-bit rows). CThreeRowSharpener optionally sharpens the finished rows
// with a 3 x 3 kernel before they reach the caller. Reductions only: a source pixel or row never
// covers more than one target pixel or row plus a part of the next.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "imaging/filters/resample/Resample.h"

// The sharpening kernel on one row of width pixels of channels bytes (1 or 3) between the rows
// above and below: the first and last pixels are copied, every other sample becomes
// s = 28 x centre - 2 x (left + right + above + below) - (the four diagonal neighbours), written
// as 0 below 0, 255 above 4080, else (s + 7) >> 4. Writes the pixels of out only.
void SharpenRowBetween(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int32_t width,
                       int32_t channels, uint8_t* out);

class CThreeRowSharpener {
public:
    // Clears the three rows; -1 when they cannot be allocated.
    int32_t Init(SIZE size, int32_t bits);
    // Takes the next finished row and writes one sharpened row (the row before it) when one is
    // ready: 1 when outputRow was written. After the last of height rows one more call hands out
    // the last row. Images below 3 pixels wide or high pass every row through unchanged.
    int32_t AddRow(const uint8_t* inputRow, uint8_t* outputRow);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bits = 0;
    int32_t m_stride = 0;
    std::unique_ptr<uint8_t[]> m_block;
    uint8_t* m_oldest = nullptr;
    uint8_t* m_middle = nullptr;
    uint8_t* m_newest = nullptr;
    int32_t m_received = 0;
};

class CBandScaler {
public:
    CBandScaler() = default;
    CBandScaler(const CBandScaler&) = delete;
    CBandScaler& operator=(const CBandScaler&) = delete;

    // 0 when the scaler is ready. The palette (read for sources of 8 bits or fewer) is copied up
    // to 2^bits entries; entries the source does not have are black. -1 when a step comes out
    // as 0 (a reduction beyond the fixed-point range), a size is not positive, the target is
    // larger than the source on either axis or memory cannot be had. The scaler runs the vector
    // row members when ActiveIsa() is AVX2 at Init, else the scalar ones, their reference.
    int32_t Init(SIZE sourceSize, SIZE targetSize, int32_t sourceBits, int32_t grey, const RGBQUAD* palette,
                 uint32_t paletteEntries, int32_t sharpen);
    // Feeds source row 0, 1, 2, ... in the source's own layout; 1 when a finished target row of
    // GetTargetStride() bytes was written at targetRow.
    int32_t AddRow(const uint8_t* sourceRow, uint8_t* targetRow);

    // Readies a freshly made scaler without sharpening to build target rows from targetRow on,
    // for a caller that splits one reduction into bands of target rows: the scaler is moved on
    // as feeding source rows would move it, without reading them, up to the source row that
    // finishes target row targetRow - 1, whose index is returned (0 for target row 0). The caller
    // feeds source rows from that index on. The first call then writes target row
    // targetRow - 1 from a partial sum, to be dropped; from there on every call answers and
    // writes exactly as a scaler fed from source row 0 would, since a finished target row leaves
    // nothing behind but the rest of its last source row. -1 for a scaler that sharpens, has
    // been fed or is not ready, or a row outside the target.
    int32_t SkipToTargetRow(int32_t targetRow);

    // How many source rows from the next one on only add to the column sums of the target row
    // being built (none of them finishes it); 0 once every target row is finished.
    int32_t RowsBeforeNextFinish() const;
    // Takes the next count source rows at once, count at most RowsBeforeNextFinish(): the same
    // as count calls of AddRow (which would all answer 0), with the rows of a 24-bit source
    // added together on the vector members. 0, or -1 (nothing taken) for a count out of range.
    int32_t AddRowsWithinTargetRow(const uint8_t* const* rows, int32_t count);

    int32_t GetTargetStride() const { return m_targetStride; }
    int32_t GetVerticalStep() const { return m_verticalStep; }

private:
    int32_t Allocate();
    // One grey byte or B, G, R per pixel of a source row (the row itself for 24-bit rows); null
    // for a layout the scaler does not read.
    const uint8_t* DecodeRow(const uint8_t* sourceRow);
    void AccumulateSourceRow(const uint8_t* sourceRow);
    void FinishTargetRow(const uint8_t* sourceRow);
    void StoreRow(uint8_t* out) const;
    // The vector members' tables of the horizontal reduction (B, G, R output narrower than the
    // source): per target pixel its first source pixel and its run of weights; -1 without memory.
    int32_t BuildSpans();

    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    int32_t m_targetWidth = 0;
    int32_t m_targetHeight = 0;
    int32_t m_sourceBits = 0;
    int32_t m_outputBits = 0;
    int32_t m_grey = 0;
    std::unique_ptr<RGBQUAD[]> m_palette;
    std::unique_ptr<uint8_t[]> m_rowBuffer;       // 4 x source width, and room the vector loads read
    std::unique_ptr<uint8_t[]> m_sharpenerInput;  // (target width + 1) x 3
    std::unique_ptr<uint8_t[]> m_decoded;         // the current source row, 3 bytes a pixel
    int32_t m_horizontalStep = 0;
    int32_t m_verticalStep = 0;
    std::unique_ptr<uint32_t[]> m_sums;  // one sum per source column and channel
    int32_t m_distance = 0;
    int32_t m_rowWeight = 0;
    int32_t m_rowsFinished = 0;
    int32_t m_targetStride = 0;
    int32_t m_sharpen = 1;
    CThreeRowSharpener m_sharpener;
    bool m_vector = false;
    std::unique_ptr<int32_t[]> m_spanFirst;    // target width entries
    std::unique_ptr<int32_t[]> m_spanOffset;   // target width + 1 entries
    std::unique_ptr<int16_t[]> m_spanWeights;  // m_spanOffset[target width] entries
};
