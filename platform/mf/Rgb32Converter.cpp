#include "platform/mf/Rgb32Converter.h"
#include "platform/ParallelRows.h"

#include <mfapi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

size_t RoundUp4(size_t value) { return (value + 3) & ~static_cast<size_t>(3); }

inline uint8_t Clamp8(int32_t value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Luma and blue coefficients of the matrices of MFVideoTransferMatrix.
struct MatrixCoefficients {
    double kr;
    double kb;
};

MatrixCoefficients CoefficientsOf(uint32_t matrix)
{
    switch (matrix) {
    case MFVideoTransferMatrix_BT709:
        return {0.2126, 0.0722};
    case MFVideoTransferMatrix_SMPTE240M:
        return {0.212, 0.087};
    case 4:  // BT.2020, 10 and 12 bit
    case 5:
        return {0.2627, 0.0593};
    default:
        return {0.299, 0.114};
    }
}

}  // namespace

YuvFormat YuvFormatFromSubtype(const GUID& subtype)
{
    if (subtype == MFVideoFormat_NV12)
        return YuvFormat::NV12;
    if (subtype == MFVideoFormat_I420 || subtype == MFVideoFormat_IYUV)
        return YuvFormat::I420;
    if (subtype == MFVideoFormat_YV12)
        return YuvFormat::YV12;
    if (subtype == MFVideoFormat_YUY2)
        return YuvFormat::YUY2;
    if (subtype == MFVideoFormat_UYVY)
        return YuvFormat::UYVY;
    return YuvFormat::None;
}

bool CRgb32Converter::Configure(IMFMediaType* type)
{
    m_format = YuvFormat::None;
    if (type == nullptr)
        return false;
    GUID subtype{};
    UINT64 frameSize = 0;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &frameSize)))
        return false;
    UINT32 stride = 0;
    if (FAILED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)))
        stride = 0;
    UINT32 matrix = 0;
    if (FAILED(type->GetUINT32(MF_MT_YUV_MATRIX, &matrix)))
        matrix = 0;
    UINT32 range = 0;
    if (FAILED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range)))
        range = 0;
    return Configure(YuvFormatFromSubtype(subtype), static_cast<uint32_t>(frameSize >> 32),
                     static_cast<uint32_t>(frameSize), static_cast<int32_t>(stride), matrix, range);
}

bool CRgb32Converter::Configure(YuvFormat format, uint32_t width, uint32_t height, int32_t defaultStride,
                                uint32_t matrix, uint32_t range)
{
    m_format = YuvFormat::None;
    if (format == YuvFormat::None || width == 0 || height == 0 || width > 0x10000 || height > 0x10000)
        return false;
    m_format = format;
    m_width = width;
    m_height = height;
    // A negative default stride marks bottom-up rows, which only RGB formats use; its size still
    // gives the pitch.
    m_defaultStride = static_cast<size_t>(std::abs(static_cast<int64_t>(defaultStride)));
    bool known = matrix == MFVideoTransferMatrix_BT709 || matrix == MFVideoTransferMatrix_BT601 ||
                 matrix == MFVideoTransferMatrix_SMPTE240M || matrix == 4 || matrix == 5;
    if (!known)
        matrix = (width >= 1280 || height >= 720) ? MFVideoTransferMatrix_BT709 : MFVideoTransferMatrix_BT601;
    m_effectiveMatrix = matrix;
    m_fullRange = range == MFNominalRange_0_255;
    BuildTables();
    return true;
}

void CRgb32Converter::BuildTables()
{
    const MatrixCoefficients k = CoefficientsOf(m_effectiveMatrix);
    const double kg = 1.0 - k.kr - k.kb;
    const double lumaScale = m_fullRange ? 1.0 : 255.0 / 219.0;
    const double lumaOffset = m_fullRange ? 0.0 : 16.0;
    const double chromaScale = m_fullRange ? 1.0 : 255.0 / 224.0;
    const double fixed = 65536.0;
    for (int code = 0; code < 256; ++code) {
        double y = (code - lumaOffset) * lumaScale;
        double c = (code - 128) * chromaScale;
        // Half of one unit is added to the luma term so that the shift rounds.
        m_luma[code] = static_cast<int32_t>(std::lround(y * fixed + fixed / 2));
        m_redFromV[code] = static_cast<int32_t>(std::lround(2.0 * (1.0 - k.kr) * c * fixed));
        m_blueFromU[code] = static_cast<int32_t>(std::lround(2.0 * (1.0 - k.kb) * c * fixed));
        m_greenFromU[code] = static_cast<int32_t>(std::lround(-2.0 * k.kb * (1.0 - k.kb) / kg * c * fixed));
        m_greenFromV[code] = static_cast<int32_t>(std::lround(-2.0 * k.kr * (1.0 - k.kr) / kg * c * fixed));
    }
}

YuvFrameLayout CRgb32Converter::LayoutForPitches(size_t lumaPitch, size_t chromaPitch) const
{
    const size_t rows = m_height;
    const size_t chromaRows = (static_cast<size_t>(m_height) + 1) / 2;
    YuvFrameLayout layout;
    layout.lumaPitch = lumaPitch;
    layout.chromaPitch = chromaPitch;
    switch (m_format) {
    case YuvFormat::NV12:
        layout.firstChroma = lumaPitch * rows;
        layout.totalBytes = layout.firstChroma + chromaPitch * chromaRows;
        break;
    case YuvFormat::I420:
    case YuvFormat::YV12:
        layout.firstChroma = lumaPitch * rows;
        layout.secondChroma = layout.firstChroma + chromaPitch * chromaRows;
        layout.totalBytes = layout.secondChroma + chromaPitch * chromaRows;
        break;
    case YuvFormat::YUY2:
    case YuvFormat::UYVY:
        layout.totalBytes = lumaPitch * rows;
        break;
    case YuvFormat::None:
        break;
    }
    return layout;
}

bool CRgb32Converter::ResolveLayout(size_t length, size_t bufferPitch, YuvFrameLayout* layout) const
{
    if (!IsConfigured() || layout == nullptr)
        return false;
    const size_t chromaWidth = (static_cast<size_t>(m_width) + 1) / 2;
    const bool packed = m_format == YuvFormat::YUY2 || m_format == YuvFormat::UYVY;
    const bool planar = m_format == YuvFormat::I420 || m_format == YuvFormat::YV12;
    const size_t minimumLumaPitch = packed ? 4 * chromaWidth : m_width;
    const size_t minimumChromaPitch = planar ? chromaWidth : 2 * chromaWidth;

    // A pitch the buffer or the media type states: the chroma rows of the planar layouts are half
    // as long as the luma rows, NV12's interleaved chroma rows as long.
    size_t statedPitch = bufferPitch != 0 ? bufferPitch : m_defaultStride;
    if (statedPitch != 0) {
        size_t chromaPitch = planar ? statedPitch / 2 : (packed ? 0 : statedPitch);
        if (statedPitch < minimumLumaPitch || (!packed && chromaPitch < minimumChromaPitch))
            return false;
        YuvFrameLayout stated = LayoutForPitches(statedPitch, chromaPitch);
        if (stated.totalBytes > length)
            return false;
        *layout = stated;
        return true;
    }

    // No stated pitch: tightly packed rows, or every row padded to 4 bytes (what GStreamer-based
    // decoders deliver). Only a layout that fills the buffer exactly is taken.
    const YuvFrameLayout candidates[] = {
        LayoutForPitches(minimumLumaPitch, packed ? 0 : minimumChromaPitch),
        LayoutForPitches(RoundUp4(minimumLumaPitch), packed ? 0 : RoundUp4(minimumChromaPitch)),
    };
    for (const YuvFrameLayout& candidate : candidates) {
        if (candidate.totalBytes == length) {
            *layout = candidate;
            return true;
        }
    }
    return false;
}

namespace {

inline uint8_t* PutPixel(uint8_t* out, int32_t luma, int32_t blue, int32_t green, int32_t red, int pixelBytes)
{
    out[0] = Clamp8((luma + blue) >> 16);
    out[1] = Clamp8((luma + green) >> 16);
    out[2] = Clamp8((luma + red) >> 16);
    if (pixelBytes == 4)
        out[3] = 0xFF;
    return out + pixelBytes;
}

}  // namespace

// Row y of the frame (from the top) into `out`: width pixels of B, G, R (and 0xFF for 4 bytes a
// pixel). Two neighbouring pixels share their chroma samples in every handled layout, so the chroma
// terms are looked up once a pair.
template <YuvFormat Format, int PixelBytes>
void CRgb32Converter::ConvertRow(const uint8_t* data, const YuvFrameLayout& layout, int y, uint8_t* out) const
{
    const int width = static_cast<int>(m_width);
    const uint8_t* lumaRow = data + static_cast<size_t>(y) * layout.lumaPitch;
    if (Format == YuvFormat::YUY2 || Format == YuvFormat::UYVY) {
        // One 4-byte macropixel per two pixels: Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY).
        constexpr int y0 = Format == YuvFormat::YUY2 ? 0 : 1;
        constexpr int u = Format == YuvFormat::YUY2 ? 1 : 0;
        constexpr int v = Format == YuvFormat::YUY2 ? 3 : 2;
        for (int x = 0; x < width; x += 2) {
            const uint8_t* macro = lumaRow + static_cast<size_t>(x / 2) * 4;
            const int32_t blue = m_blueFromU[macro[u]];
            const int32_t green = m_greenFromU[macro[u]] + m_greenFromV[macro[v]];
            const int32_t red = m_redFromV[macro[v]];
            out = PutPixel(out, m_luma[macro[y0]], blue, green, red, PixelBytes);
            if (x + 1 < width)
                out = PutPixel(out, m_luma[macro[y0 + 2]], blue, green, red, PixelBytes);
        }
        return;
    }
    const size_t chromaOffset = static_cast<size_t>(y / 2) * layout.chromaPitch;
    const uint8_t* uRow;
    const uint8_t* vRow;
    size_t chromaStep = 1;  // distance between neighbouring U (or V) samples
    if (Format == YuvFormat::NV12) {
        uRow = data + layout.firstChroma + chromaOffset;
        vRow = uRow + 1;
        chromaStep = 2;
    } else if (Format == YuvFormat::I420) {
        uRow = data + layout.firstChroma + chromaOffset;
        vRow = data + layout.secondChroma + chromaOffset;
    } else {
        vRow = data + layout.firstChroma + chromaOffset;
        uRow = data + layout.secondChroma + chromaOffset;
    }
    for (int x = 0; x < width; x += 2) {
        const size_t c = static_cast<size_t>(x / 2) * chromaStep;
        const int32_t blue = m_blueFromU[uRow[c]];
        const int32_t green = m_greenFromU[uRow[c]] + m_greenFromV[vRow[c]];
        const int32_t red = m_redFromV[vRow[c]];
        out = PutPixel(out, m_luma[lumaRow[x]], blue, green, red, PixelBytes);
        if (x + 1 < width)
            out = PutPixel(out, m_luma[lumaRow[x + 1]], blue, green, red, PixelBytes);
    }
}

// Every row of the frame: row y goes to first + y x step, followed by `padding` zero bytes.
template <YuvFormat Format, int PixelBytes>
void CRgb32Converter::ConvertRows(const uint8_t* data, const YuvFrameLayout& layout, uint8_t* first,
                                  ptrdiff_t step, size_t padding) const
{
    const int height = static_cast<int>(m_height);
    const size_t pixelBytes = static_cast<size_t>(m_width) * PixelBytes;
    // The conversion cannot fail.
    RowsOptions options;
    options.serial = height < 256;
    ParallelRows(0, height, options, [&](int32_t y) {
        uint8_t* out = first + static_cast<ptrdiff_t>(y) * step;
        ConvertRow<Format, PixelBytes>(data, layout, y, out);
        if (padding != 0)
            std::memset(out + pixelBytes, 0, padding);
    });
}

template <int PixelBytes>
void CRgb32Converter::ConvertRowsOf(const uint8_t* data, const YuvFrameLayout& layout, uint8_t* first,
                                    ptrdiff_t step, size_t padding) const
{
    switch (m_format) {
    case YuvFormat::NV12: ConvertRows<YuvFormat::NV12, PixelBytes>(data, layout, first, step, padding); return;
    case YuvFormat::I420: ConvertRows<YuvFormat::I420, PixelBytes>(data, layout, first, step, padding); return;
    case YuvFormat::YV12: ConvertRows<YuvFormat::YV12, PixelBytes>(data, layout, first, step, padding); return;
    case YuvFormat::YUY2: ConvertRows<YuvFormat::YUY2, PixelBytes>(data, layout, first, step, padding); return;
    case YuvFormat::UYVY: ConvertRows<YuvFormat::UYVY, PixelBytes>(data, layout, first, step, padding); return;
    case YuvFormat::None: return;
    }
}

bool CRgb32Converter::Convert(const uint8_t* data, size_t length, size_t bufferPitch,
                              std::vector<uint8_t>* output) const
{
    if (output == nullptr)
        return false;
    output->clear();
    YuvFrameLayout layout;
    if (data == nullptr || !ResolveLayout(length, bufferPitch, &layout))
        return false;
    const size_t rowBytes = static_cast<size_t>(m_width) * 4;
    output->resize(rowBytes * m_height);
    ConvertRowsOf<4>(data, layout, output->data(), static_cast<ptrdiff_t>(rowBytes), 0);
    return true;
}

bool CRgb32Converter::ConvertToBottomUpRows24(const uint8_t* data, size_t length, size_t bufferPitch, uint8_t* rows,
                                              size_t rowStride) const
{
    YuvFrameLayout layout;
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    if (data == nullptr || rows == nullptr || rowStride < rowBytes || !ResolveLayout(length, bufferPitch, &layout))
        return false;
    uint8_t* top = rows + static_cast<size_t>(m_height - 1) * rowStride;
    ConvertRowsOf<3>(data, layout, top, -static_cast<ptrdiff_t>(rowStride), rowStride - rowBytes);
    return true;
}
