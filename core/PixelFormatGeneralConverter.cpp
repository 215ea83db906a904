// The general converter towards the 5-5-5 and palette layouts: one member per target code. Sources
// are expanded row by row to blue, green, red and mapped through the colour reducers where the
// target has fewer colours; palettes and bits are copied where the depth does not change.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/ColorQuantizer.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"

// Turns one bitmap into another pixel layout, with ConvertDIBFormatGeneral as the entry. It locks
// the source, gathers its geometry, bits and a padded colour table into SourceRows, and picks a
// member by target code. A member creates a TargetBitmap, sets its palette if the layout has one,
// fills the rows while asking Progress whether to go on, and hands the result out through Finish.
// Rows reach the colour reducers through ExpandTo24, which uses the row expanders at the top. A
// failed allocation, an unsupported source code and a stop from the callback all come back as the
// same null pointer.
void ExpandRGB555RowTo24(const uint8_t* source, uint8_t* target, int32_t width)
{
    const uint16_t* words = reinterpret_cast<const uint16_t*>(source);
    // Runs left to right with a target wider than the source, so the two buffers must not overlap:
    // pixel 0 already writes byte 2, which belongs to the second source word.
    for (int32_t x = 0; x < width; ++x, target += 3) {
        const uint16_t word = words[x];
        // Each 5-bit channel lands in the top five bits of its byte and the low three stay 0, so
        // full intensity becomes 248, not 255. For example 0x7C00 gives blue 0, green 0, red 248.
        target[0] = static_cast<uint8_t>((word << 3) & 0xF8);
        target[1] = static_cast<uint8_t>((word >> 2) & 0xF8);
        target[2] = static_cast<uint8_t>((word >> 7) & 0xF8);
    }
}

namespace {
// Writes the 3 bytes of pixel x in blue, green, red order; the fourth byte of the entry is
// dropped.
inline void PutEntry(uint8_t* target, int32_t x, const RGBQUAD& entry)
{
    uint8_t* p = target + 3 * static_cast<size_t>(x);
    p[0] = entry.rgbBlue;
    p[1] = entry.rgbGreen;
    p[2] = entry.rgbRed;
}
}  // namespace

void ExpandPalette1RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette)
{
    // Going from the last pixel to the first lets source and target start at the same address:
    // pixel x writes bytes 3x to 3x + 2, and the smaller x still to come read only bytes below
    // those. The leftmost pixel is the top bit, so x = 10 reads byte 1 and shifts it by 5.
    for (int32_t x = width - 1; x >= 0; --x)
        PutEntry(target, x, palette[(source[x >> 3] >> (7 - (x & 7))) & 1]);
}

void ExpandPalette4RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette)
{
    // Right to left for the same reason as the 1-bit expander. Even pixels sit in the high nibble:
    // x = 5 reads the low nibble of byte 2.
    for (int32_t x = width - 1; x >= 0; --x) {
        const uint8_t pair = source[x >> 1];
        PutEntry(target, x, palette[(x & 1) ? (pair & 0x0F) : (pair >> 4)]);
    }
}

void ExpandPalette8RowTo24(const uint8_t* source, uint8_t* target, int32_t width, const RGBQUAD* palette)
{
    // Any index from 0 to 255 may occur in the row, so the palette must have 256 readable entries,
    // even when the image declares fewer colours.
    for (int32_t x = width - 1; x >= 0; --x)
        PutEntry(target, x, palette[source[x]]);
}

// Keeps the indices and only widens them, so the palette that belongs to the source still applies
// to the result. It also works in place, as pixel x writes byte x and the remaining pixels read
// bytes below it.
void ExpandIndex4RowTo8(const uint8_t* source, uint8_t* target, int32_t width)
{
    for (int32_t x = width - 1; x >= 0; --x) {
        const uint8_t pair = source[x >> 1];
        target[x] = static_cast<uint8_t>((x & 1) ? (pair & 0x0F) : (pair >> 4));
    }
}

namespace {

// The locked source as the members read it.
struct SourceRows {
    int32_t code = 0;
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* bits = nullptr;
    // Bytes from one stored row to the next, padding included; Bytes relies on it to cover the
    // whole block.
    uint64_t stride = 0;
    uint32_t paletteEntries = 0;  // entries of the header's colour table
    // An index beyond the declared entries reads black here instead of running past the table,
    // which is why the row expanders can index it unchecked.
    RGBQUAD palette[256] = {};    // the colour table, padded with black

    // The row number is widened before the multiplication, so the offset of a late row in a large
    // bitmap does not overflow 32 bits.
    const uint8_t* Row(int32_t row) const { return bits + static_cast<size_t>(row) * stride; }
    uint64_t Bytes() const { return stride * static_cast<uint64_t>(height); }
};

// Carries the caller's callback and its context through the members. A null callback means the
// conversion runs to its end; a return of 0 makes the member drop its unfinished target and return
// null.
struct Progress {
    ProgressCallback callback;
    void* context;
    // False when the callback asks to stop.
    bool Report(int32_t done, int32_t total) const { return callback == nullptr || callback(context, done, total) != 0; }
};

// The target of a member: made with the bit count and no palette (a palette target starts with the
// factory's grey ramp), locked until Finish.
class TargetBitmap {
public:
    // Must succeed before any other method is used, since they dereference the bitmap and the lock
    // without a check. The depth is recorded last and later limits SetPalette.
    bool Create(int32_t width, int32_t height, uint16_t bitCount)
    {
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        if (!factory)
            return false;
        factory->GetDIB(m_dib, width, height, bitCount, 0, nullptr, false, 0);
        if (m_dib.IsNull())
            return false;
        m_lock = m_dib->Lock(m_dib);
        if (!m_lock || m_lock->bits == nullptr)
            return false;
        m_bitCount = bitCount;
        return true;
    }

    // Valid only between Create and Finish, because the address comes from the lock.
    uint8_t* Row(int32_t row) { return m_lock->bits + static_cast<size_t>(row) * m_lock->stride; }
    uint8_t* Bits() { return m_lock->bits; }

    // Writes count entries (at most the depth allows) and makes them the palette size.
    void SetPalette(const RGBQUAD* entries, uint32_t count)
    {
        // At 4 bits the limit is 1 << 4 = 16 entries, at 1 bit it is 2; a larger count would write
        // past the colour table into what follows it.
        count = std::min<uint32_t>(count, 1u << m_bitCount);
        BITMAPINFOHEADER* header = m_dib->GetHeader();
        // The colour table starts directly behind the BITMAPINFOHEADER, so the entries go there
        // through the raw header pointer. Entries past count keep what the factory put there.
        std::memcpy(reinterpret_cast<uint8_t*>(header) + sizeof(BITMAPINFOHEADER), entries, count * sizeof(RGBQUAD));
        header->biClrUsed = count;
        header->biClrImportant = count;
    }

    // Refreshes the cached format and palette size from the final header and hands the bitmap out.
    CDIBPtr Finish()
    {
        // The lock is released before the bitmap is refreshed and moved out. Afterwards this
        // object holds neither, so Finish is the last call on it.
        m_lock.reset();
        m_dib->UpdateFromHeader();
        return std::move(m_dib);
    }

private:
    // Declared before the lock, so on an early return the lock is destroyed first and this pointer
    // to the bitmap after it.
    CDIBPtr m_dib;
    std::optional<CDIBLockedBitsPointerAccess> m_lock;
    uint16_t m_bitCount = 0;
};

// Grey layouts count as palette layouts, since their pixels are also indices into a colour table.
bool IsPaletteCode(int32_t code)
{
    switch (code) {
    case kPixelFormatGray1:
    case kPixelFormatGray4:
    case kPixelFormatGray8:
    case kPixelFormatPalette1:
    case kPixelFormatPalette4:
    case kPixelFormatPalette8:
        return true;
    default:
        return false;
    }
}

// The codes the reducing members read: 5-5-5, 24-bit and every palette layout.
bool IsReducibleCode(int32_t code)
{
    // 32-bit sources are left out, so a member that checks only this refuses them; ConvertAnyTo24
    // admits them separately.
    return code == kPixelFormatRGB555 || code == kPixelFormatBGR24 || IsPaletteCode(code);
}

// Blue, green, red of a source row: the row itself for 24 bits, else the row buffer filled from it.
const uint8_t* ExpandTo24(const SourceRows& source, int32_t row, uint8_t* buffer)
{
    // The buffer needs 3 bytes for each pixel of the width. Callers must use the returned pointer,
    // because a 24-bit row is handed back in place and the buffer stays untouched.
    const uint8_t* in = source.Row(row);
    switch (source.code) {
    case kPixelFormatBGR24:
        return in;
    case kPixelFormatRGB555:
        ExpandRGB555RowTo24(in, buffer, source.width);
        return buffer;
    // Grey sources take their colours from their own table like palette sources, so a grey image
    // with an unusual table keeps the colours it shows.
    case kPixelFormatGray1:
    case kPixelFormatPalette1:
        ExpandPalette1RowTo24(in, buffer, source.width, source.palette);
        return buffer;
    case kPixelFormatGray4:
    case kPixelFormatPalette4:
        ExpandPalette4RowTo24(in, buffer, source.width, source.palette);
        return buffer;
    case kPixelFormatGray8:
    case kPixelFormatPalette8:
        ExpandPalette8RowTo24(in, buffer, source.width, source.palette);
        return buffer;
    case kPixelFormatBGRA32:
        for (int32_t x = 0; x < source.width; ++x) {
            // The fourth byte of the pixel is skipped, so alpha is dropped without blending.
            buffer[3 * x] = in[4 * x];
            buffer[3 * x + 1] = in[4 * x + 1];
            buffer[3 * x + 2] = in[4 * x + 2];
        }
        return buffer;
    default:
        // The members check the source code before the first row, so they do not reach this null
        // and pass the result on untested.
        return nullptr;
    }
}

// 8 indices a byte, the first in the most significant bit; a partial last byte has 0 in its low bits.
void PackIndices1(const uint8_t* indices, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; x += 8) {
        uint8_t byte = 0;
        const int32_t end = std::min(width, x + 8);
        for (int32_t i = x; i < end; ++i)
            byte |= static_cast<uint8_t>((indices[i] & 1) << (7 - (i - x)));
        // The byte is assigned whole, so earlier contents of the target do not matter. With a
        // width of 10 the second byte holds pixels 8 and 9 in bits 7 and 6.
        target[x >> 3] = byte;
    }
}

// 2 indices a byte, the first in the high nibble; an odd last pixel leaves the low nibble 0.
void PackIndices4(const uint8_t* indices, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; x += 2) {
        uint8_t byte = static_cast<uint8_t>((indices[x] & 0x0F) << 4);
        if (x + 1 < width)
            byte |= static_cast<uint8_t>(indices[x + 1] & 0x0F);
        target[x >> 1] = byte;
    }
}

// Two 1-bit indices a byte: the first pixel's bit in bit 4, the second's in bit 0.
void Repack1To4(const uint8_t* source, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; x += 2) {
        // Source bits 1, 0, 1, 1 become the bytes 0x10 and 0x11.
        uint8_t byte = static_cast<uint8_t>(((source[x >> 3] >> (7 - (x & 7))) & 1) << 4);
        if (x + 1 < width)
            byte |= static_cast<uint8_t>((source[(x + 1) >> 3] >> (7 - ((x + 1) & 7))) & 1);
        target[x >> 1] = byte;
    }
}

// One byte per pixel holding 0 or 1, so the source's two palette entries keep their positions.
void Expand1To8(const uint8_t* source, uint8_t* target, int32_t width)
{
    for (int32_t x = 0; x < width; ++x)
        target[x] = static_cast<uint8_t>((source[x >> 3] >> (7 - (x & 7))) & 1);
}

std::vector<RGBQUAD> GreyRamp(int entries, int step)
{
    std::vector<RGBQUAD> ramp(entries);
    for (int i = 0; i < entries; ++i) {
        // The last value must stay within a byte or it wraps: 16 entries at step 17 end at 15 x 17
        // = 255, and 256 entries at step 1 also end at 255.
        const uint8_t v = static_cast<uint8_t>(i * step);
        ramp[i] = RGBQUAD{v, v, v, 0};
    }
    return ramp;
}

// Same depth: the source palette and every byte of the rows, in one block each.
CDIBPtr CopyPaletteAndBits(const SourceRows& source, uint16_t bitCount)
{
    // Callers pass the source's own depth. The block copy takes its length from the source, so it
    // relies on a target of the same width, height and depth having the same row layout.
    TargetBitmap target;
    if (!target.Create(source.width, source.height, bitCount))
        return CDIBPtr();
    target.SetPalette(source.palette, source.paletteEntries);
    std::memcpy(target.Bits(), source.bits, source.Bytes());
    return target.Finish();
}

// Maps every source row through a quantiser fixed to the given palette, packing the indices into
// the target's depth. Reports (offset + row, total) after each row.
CDIBPtr MapOntoPalette(const SourceRows& source, uint16_t bitCount, const RGBQUAD* palette, int32_t count,
                       const Progress& progress, int32_t offset, int32_t total)
{
    TargetBitmap target;
    if (!target.Create(source.width, source.height, bitCount))
        return CDIBPtr();
    CMedianCutQuantizer quantizer;
    if (!quantizer.Init(count, source.width))
        return CDIBPtr();
    // The quantiser and the target get the same entries in the same order, so that an index from
    // MapRow names the right colour in the finished bitmap. Exactly count entries are copied from
    // the palette for the target, so the caller must supply that many.
    quantizer.SetPalette(palette);
    target.SetPalette(palette, count);

    std::vector<uint8_t> rowBuffer(static_cast<size_t>(source.width) * 3);
    std::vector<uint8_t> indices(source.width);
    for (int32_t row = 0; row < source.height; ++row) {
        const uint8_t* rgb = ExpandTo24(source, row, rowBuffer.data());
        // At 8 bits an index is already a target byte and goes straight into the row; the smaller
        // depths collect a row of indices first and pack it below.
        uint8_t* out = bitCount == 8 ? target.Row(row) : indices.data();
        quantizer.MapRow(rgb, out, source.width);
        if (bitCount == 1)
            PackIndices1(indices.data(), target.Row(row), source.width);
        else if (bitCount == 4)
            PackIndices4(indices.data(), target.Row(row), source.width);
        // A stop discards the partly filled target, whose lock and memory go with the local
        // object.
        if (!progress.Report(offset + row, total))
            return CDIBPtr();
    }
    return target.Finish();
}

// Two passes: every row into the histogram, then the palette is built and every row mapped.
CDIBPtr QuantizeTwoPass(const SourceRows& source, uint16_t bitCount, int32_t count, const Progress& progress)
{
    const int32_t height = source.height;
    CMedianCutQuantizer quantizer;
    if (!quantizer.Init(count, source.width))
        return CDIBPtr();
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(source.width) * 3);
    for (int32_t row = 0; row < height; ++row) {
        // This pass only gathers colours and the next one reads the same rows again, so the source
        // must stay locked through both.
        quantizer.AddRow(ExpandTo24(source, row, rowBuffer.data()));
        // Both passes share one scale: with 100 rows this one reports 0 to 99 of 200 and the
        // mapping pass 100 to 199.
        if (!progress.Report(row, 2 * height))
            return CDIBPtr();
    }
    quantizer.SelectColors();
    RGBQUAD palette[256] = {};
    // The number returned here, not the number asked for, becomes the palette size of the target.
    const int32_t colours = quantizer.GetPalette(palette);
    return MapOntoPalette(source, bitCount, palette, colours, progress, height, 2 * height);
}

// Number of palette entries asked for, or the depth's maximum when 0 or more than fits.
int32_t EntryCount(int32_t colours, int32_t maximum)
{
    // With a maximum of 16, a request for 10 gives 10, while 0, -1 and 300 all give 16.
    if (colours <= 0 || colours > maximum)
        return maximum;
    return colours;
}

// ---- members

CDIBPtr ConvertAnyToGray1(const SourceRows& source, const Progress& progress)
{
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    // Black is index 0 and white is index 1, so a set bit in the result is a white pixel.
    static const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 1))
        return CDIBPtr();
    target.SetPalette(kBlackWhite, 2);
    CMedianCutQuantizer quantizer;
    if (!quantizer.Init(2, source.width))
        return CDIBPtr();
    quantizer.SetPalette(kBlackWhite);

    std::vector<uint8_t> rowBuffer(static_cast<size_t>(source.width) * 3);
    std::vector<uint8_t> indices(source.width);
    for (int32_t row = 0; row < source.height; ++row) {
        // Pixels are matched by colour, not by index, so a 1-bit source whose table lists white
        // first still comes out with its colours the right way round.
        quantizer.MapRow(ExpandTo24(source, row, rowBuffer.data()), indices.data(), source.width);
        PackIndices1(indices.data(), target.Row(row), source.width);
        // Asked at rows 0, 10, 20 and so on, so a stop takes effect up to ten rows late.
        if (row % 10 == 0 && !progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

// Only a 1-bit palette source keeps its two colours; every other accepted source is reduced to
// black and white.
CDIBPtr ConvertAnyToColor1(const SourceRows& source, const Progress& progress)
{
    if (source.code == kPixelFormatPalette1)
        return CopyPaletteAndBits(source, 1);
    return ConvertAnyToGray1(source, progress);
}

// 1-bit indices into a 4-bit target that keeps the source's two entries.
CDIBPtr Repack1BitTo4Bit(const SourceRows& source, const Progress& progress)
{
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 4))
        return CDIBPtr();
    // Only indices 0 and 1 occur in the repacked rows, so two entries are enough although the
    // depth has room for 16.
    target.SetPalette(source.palette, 2);
    for (int32_t row = 0; row < source.height; ++row) {
        Repack1To4(source.Row(row), target.Row(row), source.width);
        if (!progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

CDIBPtr ConvertAnyToGray4(const SourceRows& source, const Progress& progress)
{
    switch (source.code) {
    case kPixelFormatGray1:
        // A 1-bit grey source skips the 16-step ramp: its two entries are carried over and its
        // pixels only repacked. A 1-bit palette source is mapped onto the ramp instead.
        return Repack1BitTo4Bit(source, progress);
    case kPixelFormatGray4:
        return CopyPaletteAndBits(source, 4);
    default:
        break;
    }
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    const std::vector<RGBQUAD> ramp = GreyRamp(16, 17);
    return MapOntoPalette(source, 4, ramp.data(), 16, progress, 0, source.height);
}

CDIBPtr ConvertAnyToColor4(const SourceRows& source, const Progress& progress, const RGBQUAD* palette,
                           int32_t colours)
{
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    const int32_t count = EntryCount(colours, 16);
    // A supplied palette takes precedence over every copy below, so even a 4-bit source is mapped
    // again. It must hold count entries, which means 16 when colours is 0 or less. There is no
    // histogram pass, so progress starts at the halfway mark.
    if (palette != nullptr)
        return MapOntoPalette(source, 4, palette, count, progress, source.height, 2 * source.height);
    // Without a supplied palette, count matters only to the deeper sources; 1- and 4-bit ones
    // already fit and keep their own entries.
    switch (source.code) {
    case kPixelFormatRGB555:
    case kPixelFormatBGR24:
    case kPixelFormatGray8:
    case kPixelFormatPalette8:
        return QuantizeTwoPass(source, 4, count, progress);
    case kPixelFormatGray1:
    case kPixelFormatPalette1:
        return Repack1BitTo4Bit(source, progress);
    default:  // 68, 132
        return CopyPaletteAndBits(source, 4);
    }
}

// Computes the grey of each pixel directly instead of searching a palette; this works because
// entry i of the ramp is grey i, so the luminance is the index.
CDIBPtr ConvertAnyToGray8(const SourceRows& source, const Progress& progress)
{
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 8))
        return CDIBPtr();
    const std::vector<RGBQUAD> ramp = GreyRamp(256, 1);
    target.SetPalette(ramp.data(), 256);

    auto luminance = [](int red, int green, int blue) {
        // The weights add up to 1024, which the shift divides out, so a grey input returns
        // unchanged and white stays 255. Pure red gives 306 x 255 = 78030, shifted to 76.
        return static_cast<uint8_t>((306 * red + 601 * green + 117 * blue) >> 10);
    };
    uint8_t table[256] = {};
    // Each colour of an indexed source is weighed once here, leaving one lookup per pixel in the
    // loop. Indices beyond the declared entries stay 0, the same black as in the padded palette.
    for (uint32_t i = 0; i < source.paletteEntries && i < 256; ++i)
        table[i] = luminance(source.palette[i].rgbRed, source.palette[i].rgbGreen, source.palette[i].rgbBlue);

    const int32_t width = source.width;
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(width) * 3);
    for (int32_t row = 0; row < source.height; ++row) {
        const uint8_t* in = source.Row(row);
        uint8_t* out = target.Row(row);
        switch (source.code) {
        case kPixelFormatRGB555:
        case kPixelFormatBGR24: {
            const uint8_t* rgb = ExpandTo24(source, row, rowBuffer.data());
            // The row is in blue, green, red order while the function takes red first, hence the
            // descending offsets.
            for (int32_t x = 0; x < width; ++x, rgb += 3)
                out[x] = luminance(rgb[2], rgb[1], rgb[0]);
            break;
        }
        case kPixelFormatGray1:
        case kPixelFormatPalette1:
            for (int32_t x = 0; x < width; ++x)
                out[x] = table[(in[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case kPixelFormatGray4:
        case kPixelFormatPalette4:
            for (int32_t x = 0; x < width; ++x)
                out[x] = table[(x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4)];
            break;
        default:  // 72, 136
            for (int32_t x = 0; x < width; ++x)
                out[x] = table[in[x]];
            break;
        }
        if (!progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

CDIBPtr ConvertAnyToColor8(const SourceRows& source, const Progress& progress, const RGBQUAD* palette,
                           int32_t colours)
{
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    const int32_t count = EntryCount(colours, 256);
    // As with the 4-bit target, a supplied palette forces a mapping for every source and must hold
    // count entries, here 256 when colours is 0 or less.
    if (palette != nullptr)
        return MapOntoPalette(source, 8, palette, count, progress, source.height, 2 * source.height);
    switch (source.code) {
    case kPixelFormatRGB555:
    case kPixelFormatBGR24:
        return QuantizeTwoPass(source, 8, count, progress);
    case kPixelFormatGray8:
    case kPixelFormatPalette8:
        // An 8-bit source already fits, so it keeps its own table and the requested colour count
        // is not applied.
        return CopyPaletteAndBits(source, 8);
    default:
        break;
    }
    // 1- and 4-bit sources: the palette carries over, each index gets its own byte.
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 8))
        return CDIBPtr();
    target.SetPalette(source.palette, source.paletteEntries);
    // Only 1- and 4-bit sources get this far, so one test is enough to choose the expander.
    const bool oneBit = source.code == kPixelFormatGray1 || source.code == kPixelFormatPalette1;
    for (int32_t row = 0; row < source.height; ++row) {
        if (oneBit)
            Expand1To8(source.Row(row), target.Row(row), source.width);
        else
            ExpandIndex4RowTo8(source.Row(row), target.Row(row), source.width);
        if (!progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

CDIBPtr ConvertAnyToRGB555(const SourceRows& source, const Progress& progress)
{
    if (!IsReducibleCode(source.code))
        return CDIBPtr();
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 16))
        return CDIBPtr();
    if (source.code == kPixelFormatRGB555) {
        // An equal layout needs no reducer; the block is copied in one step and the callback is
        // not called.
        std::memcpy(target.Bits(), source.bits, source.Bytes());
        return target.Finish();
    }
    // A colour count outside 2..256 builds no cube: the reducer dithers straight to 5-5-5.
    CColorCubeQuantizer reducer;
    if (!reducer.Init(32878, CColorCubeQuantizer::kOrdered555, source.width, 24, nullptr))
        return CDIBPtr();
    std::vector<uint8_t> rowBuffer(static_cast<size_t>(source.width) * 3);
    for (int32_t row = 0; row < source.height; ++row) {
        reducer.MapRow(ExpandTo24(source, row, rowBuffer.data()), target.Row(row), row, 0, -1);
        if (!progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

CDIBPtr ConvertAnyTo24(const SourceRows& source, const Progress& progress)
{
    if (!IsReducibleCode(source.code) && source.code != kPixelFormatBGRA32)
        return CDIBPtr();
    TargetBitmap target;
    if (!target.Create(source.width, source.height, 24))
        return CDIBPtr();
    // Only the pixel bytes of a 24-bit row are copied, not its padding.
    const size_t rowBytes = static_cast<size_t>(source.width) * 3;
    for (int32_t row = 0; row < source.height; ++row) {
        uint8_t* out = target.Row(row);
        if (source.code == kPixelFormatBGR24)
            std::memcpy(out, source.Row(row), rowBytes);
        else
            ExpandTo24(source, row, out);  // the target row serves as the expansion buffer
        if (row % 10 == 0 && !progress.Report(row, source.height))
            return CDIBPtr();
    }
    return target.Finish();
}

}  // namespace

CDIBPtr ConvertDIBFormatGeneral(const CDIBPtr& source, int32_t target, ProgressCallback callback, void* context,
                                const RGBQUAD* palette, int32_t colours)
{
    if (source.IsNull())
        return CDIBPtr();
    CDIB* dib = source.Get();
    // Nothing to do, so the caller gets the same bitmap back, not a copy, and a change to the
    // result changes the source. A supplied palette rules this out at 8 bits or less, because the
    // pixels may have to be mapped onto it.
    if (dib->GetFormat() == target && (dib->GetBitCount() > 8 || palette == nullptr))
        return source;

    // Held until the function returns, since SourceRows points into the locked bits for the whole
    // conversion.
    std::optional<CDIBLockedBitsPointerAccess> lock = dib->Lock(source);
    if (!lock || lock->bits == nullptr)
        return CDIBPtr();
    auto rows = std::make_unique<SourceRows>();
    rows->code = dib->GetFormat();
    rows->width = lock->width;
    rows->height = lock->height;
    rows->bits = lock->bits;
    rows->stride = GetHeaderRowStride(dib->GetHeader());
    // The cap keeps the copy below within the 256 entries of the table; the rest stay black.
    rows->paletteEntries = std::min<uint32_t>(lock->paletteEntries, 256);
    if (lock->palette != nullptr)
        std::memcpy(rows->palette, lock->palette, rows->paletteEntries * sizeof(RGBQUAD));
    const Progress progress{callback, context};

    // The supplied palette and colour count reach only the 4- and 8-bit palette targets; for the
    // others they have no influence on the pixels.
    switch (target) {
    case kPixelFormatGray1:
        return ConvertAnyToGray1(*rows, progress);
    case kPixelFormatPalette1:
        return ConvertAnyToColor1(*rows, progress);
    case kPixelFormatGray4:
        return ConvertAnyToGray4(*rows, progress);
    case kPixelFormatPalette4:
        return ConvertAnyToColor4(*rows, progress, palette, colours);
    case kPixelFormatGray8:
        return ConvertAnyToGray8(*rows, progress);
    case kPixelFormatPalette8:
        return ConvertAnyToColor8(*rows, progress, palette, colours);
    case kPixelFormatRGB555:
        return ConvertAnyToRGB555(*rows, progress);
    case kPixelFormatBGR24:
        return ConvertAnyTo24(*rows, progress);
    default:
        return CDIBPtr();
    }
}
