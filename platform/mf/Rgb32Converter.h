// CRgb32Converter: turns an uncompressed YUV video frame, as a Media Foundation Source Reader
// delivers it, into 32-bit B,G,R,X rows from the top without padding (what the reader delivers when
// it is asked for RGB32 output).
//
// Windows' Source Reader converts to RGB32 itself in its video processor. Wine's reader refuses
// RGB32 and delivers the decoder's own format; the frame grabber then selects an uncompressed native
// type and converts here. Handled layouts: NV12, I420 (and IYUV), YV12, YUY2 and UYVY.
//
// Row pitches come from MF_MT_DEFAULT_STRIDE or the buffer's own pitch when either is known; else
// the layout is recognised by the buffer's length, tightly packed or with rows padded to 4 bytes.
// The colour matrix follows MF_MT_YUV_MATRIX and the range MF_MT_VIDEO_NOMINAL_RANGE; without a
// matrix, SD frames are BT.601 and HD frames (1280 wide or 720 high and more) BT.709.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class YuvFormat { None, NV12, I420, YV12, YUY2, UYVY };

YuvFormat YuvFormatFromSubtype(const GUID& subtype);

// Where the planes of one frame lie in a buffer.
struct YuvFrameLayout {
    size_t lumaPitch = 0;      // bytes per row of the luma plane (packed formats: of the only plane)
    size_t chromaPitch = 0;    // bytes per row of each chroma plane (NV12: of the interleaved plane)
    size_t firstChroma = 0;    // offset of U (NV12: UV; YV12: V)
    size_t secondChroma = 0;   // offset of the second chroma plane (I420: V, YV12: U)
    size_t totalBytes = 0;     // bytes the frame occupies
};

class CRgb32Converter {
public:
    // Takes the format from a media type: subtype, MF_MT_FRAME_SIZE, MF_MT_DEFAULT_STRIDE,
    // MF_MT_YUV_MATRIX and MF_MT_VIDEO_NOMINAL_RANGE. False when the subtype is not one it converts
    // or the frame size is missing.
    bool Configure(IMFMediaType* type);
    // The same from plain values: defaultStride 0 when unknown, matrix an MFVideoTransferMatrix
    // value (0 unknown), range an MFNominalRange value (0 unknown).
    bool Configure(YuvFormat format, uint32_t width, uint32_t height, int32_t defaultStride, uint32_t matrix,
                   uint32_t range);

    bool IsConfigured() const { return m_format != YuvFormat::None && m_width != 0 && m_height != 0; }
    YuvFormat Format() const { return m_format; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // The matrix and range actually used (after the SD/HD default).
    uint32_t EffectiveMatrix() const { return m_effectiveMatrix; }
    bool FullRange() const { return m_fullRange; }

    // The layout of a buffer of `length` bytes; bufferPitch is the buffer's own luma pitch (0 when it
    // has none). False when no layout of this format fits the buffer.
    bool ResolveLayout(size_t length, size_t bufferPitch, YuvFrameLayout* layout) const;

    // Converts one frame into width * height * 4 bytes; false (output emptied) when the buffer does
    // not hold a frame of the configured format and size.
    bool Convert(const uint8_t* data, size_t length, size_t bufferPitch, std::vector<uint8_t>* output) const;
    // Converts one frame straight into 24-bit rows as a bottom-up DIB stores them: frame row y (from
    // the top) becomes rows + (height - 1 - y) x rowStride, its pixels the first three bytes of what
    // Convert gives, the bytes after them up to rowStride 0. False (nothing written) when the buffer
    // does not hold a frame of the configured format and size or a row does not fit rowStride.
    bool ConvertToBottomUpRows24(const uint8_t* data, size_t length, size_t bufferPitch, uint8_t* rows,
                                 size_t rowStride) const;

private:
    void BuildTables();
    YuvFrameLayout LayoutForPitches(size_t lumaPitch, size_t chromaPitch) const;
    template <YuvFormat Format, int PixelBytes>
    void ConvertRow(const uint8_t* data, const YuvFrameLayout& layout, int y, uint8_t* out) const;
    template <YuvFormat Format, int PixelBytes>
    void ConvertRows(const uint8_t* data, const YuvFrameLayout& layout, uint8_t* first, ptrdiff_t step,
                     size_t padding) const;
    template <int PixelBytes>
    void ConvertRowsOf(const uint8_t* data, const YuvFrameLayout& layout, uint8_t* first, ptrdiff_t step,
                       size_t padding) const;

    YuvFormat m_format = YuvFormat::None;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    size_t m_defaultStride = 0;
    uint32_t m_effectiveMatrix = 0;
    bool m_fullRange = false;
    // 16.16 fixed-point contributions of each 8-bit code value.
    int32_t m_luma[256] = {};
    int32_t m_redFromV[256] = {};
    int32_t m_greenFromU[256] = {};
    int32_t m_greenFromV[256] = {};
    int32_t m_blueFromU[256] = {};
};
