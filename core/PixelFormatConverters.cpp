/*
 * Changes bitmaps between the 24-, 32- and 64-bit and grey layouts by running a small row lambda
 * through one shared template, ConvertRows. A converter names the source bit count, the target and
 * the row order; the template makes the result, holds the locks and handles progress. Blue comes
 * first in 24- and 32-bit rows but red in 64-bit rows, so lambdas between them swap channels 0 and
 * 2. ConvertTo8BitsPerChannel picks a converter and repoints the caller's handle, while
 * DesaturateInPlace writes into the bitmap it is given.
 */
#include "core/PixelFormatConverters.h"

#include <omp.h>

#include <atomic>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "platform/ParallelRows.h"

namespace {

// Whether ConvertRows walks the rows on the calling thread or hands them to ParallelRows. A row
// lambda used with kParallel must write nothing but its own target row.
enum class RowOrder { kSerial, kParallel };

// Decides which factory call makes the result and, for 16 bits, separates grey from 5-5-5, which
// share a bit count.
enum class TargetKind {
    kPlain,      // the bit count alone
    kGray16,     // 16 bits with the 16-bit-grey flag
    kGray8Ramp,  // CDIBFactory::GetGray8DIB
};

struct TargetSpec {
    uint16_t bitCount;
    TargetKind kind;
};

// Views a row as 16-bit words, for 16-bit grey and the 64-bit layout: pixel x is word x of a grey
// row and starts at word 4x of a 64-bit row.
inline uint16_t* Words(uint8_t* row) { return reinterpret_cast<uint16_t*>(row); }
inline const uint16_t* Words(const uint8_t* row) { return reinterpret_cast<const uint16_t*>(row); }

// The row loop every converter follows: make the target, lock both, convert each row, report it
// and stop when the callback asks. In parallel mode the rows are shared among an OpenMP team in
// contiguous blocks; only thread 0 reports, after each of its rows, and a cancel raises a shared
// flag that makes the remaining rows of every thread be skipped.
template <class ConvertRow>
CDIBPtr ConvertRows(const CDIBPtr& source, uint16_t sourceBits, TargetSpec target, RowOrder order,
                    ProgressCallback callback, void* context, ConvertRow convertRow)
{
    // Compares the bit count alone, so a caller with a 16-bit source must already know that it is
    // grey and not 5-5-5.
    if (source.IsNull() || source->GetBitCount() != sourceBits)
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();

    const int32_t width = source->GetWidth();
    const int32_t height = source->GetHeight();
    CDIBPtr result;
    if (target.kind == TargetKind::kGray8Ramp)
        factory->GetGray8DIB(result, width, height);
    else
        factory->GetDIB(result, width, height, target.bitCount, 0, nullptr, target.kind == TargetKind::kGray16, 0);
    if (result.IsNull())
        return CDIBPtr();

    {
        // The enclosing block ends both lock objects before the finished bitmap is handed back; an
        // early return ends them too and gives up the partly filled result.
        std::optional<CDIBLockedBitsPointerAccess> targetLock = result->Lock(result);
        std::optional<CDIBLockedBitsPointerAccess> sourceLock = source->Lock(source);
        if (!targetLock || !sourceLock)
            return CDIBPtr();
        const DIBRowPointerFunctor sourceRow = sourceLock->GetFunctor_GetRowPointer();
        const DIBRowPointerFunctor targetRow = targetLock->GetFunctor_GetRowPointer();

        if (order == RowOrder::kSerial) {
            for (int32_t row = 0; row < height; ++row) {
                convertRow(sourceRow(row), targetRow(row), width);
                // The report comes after the row is converted and carries its index: 3 rows report
                // 0, 1 and 2, never 3. A 0 answer on the last row still discards the whole result.
                if (callback != nullptr && callback(context, row, height) == 0)
                    return CDIBPtr();
            }
        } else {
            // The calling thread reports (row, height) after its rows, (0, height) before the first
            // and (height, height) after the last; a 0 answer gives no result.
            const auto ask = [&](const RowsReport& r) {
                // After a row its index is sent, at the other moments the count of rows done, so
                // one callback signature covers both.
                return callback(context, r.moment == RowsReport::Moment::Row ? r.row : r.done, height) != 0;
            };
            RowsOptions options;
            if (callback != nullptr)
                options.progress = RowsProgress(ask);
            // On any other end some rows may be unconverted, so the result is given up.
            if (ParallelRows(0, height, options,
                             [&](int32_t row) { convertRow(sourceRow(row), targetRow(row), width); }) != RowsEnd::Done)
                return CDIBPtr();
        }
    }
    return result;
}

// 8-bit channel to a 16-bit word with the value in the high byte.
inline uint16_t Widen(uint8_t value) { return static_cast<uint16_t>(value << 8); }
// Drops the low byte without rounding, so it undoes Widen exactly: 200 widens to 51200 and comes
// back as 200, while the word 511 gives 1.
inline uint8_t HighByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

}  // namespace

CDIBPtr Convert24To32(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 24, {32, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* out, int32_t width) {
                           for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
                               out[0] = in[0];
                               out[1] = in[1];
                               out[2] = in[2];
                               out[3] = 255;
                           }
                       });
}

CDIBPtr Convert32To24(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 32, {24, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* out, int32_t width) {
                           for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                               // The fourth source byte is skipped: alpha is discarded, not
                               // blended. FlattenAlphaOntoWhite is the variant that keeps its
                               // effect on the colour.
                               out[0] = in[0];
                               out[1] = in[1];
                               out[2] = in[2];
                           }
                       });
}

CDIBPtr ConvertGray8To32(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 8, {32, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* out, int32_t width) {
                           for (int32_t x = 0; x < width; ++x, out += 4) {
                               out[0] = out[1] = out[2] = in[x];
                               out[3] = 255;
                           }
                       });
}

CDIBPtr Convert32ToGray8(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    // An 8-bit target without a palette gets the factory's grey ramp, the identity for 8 bits.
    return ConvertRows(source, 32, {8, TargetKind::kPlain}, RowOrder::kParallel, callback, context,
                       [](const uint8_t* in, uint8_t* out, int32_t width) {
                           // Green, red and alpha are not read: blue 10, green 200, red 30 gives
                           // 10. After DesaturateInPlace the three colour bytes are equal, so blue
                           // is then the luminance.
                           for (int32_t x = 0; x < width; ++x)
                               out[x] = in[4 * x];
                       });
}

CDIBPtr Convert24To64(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 24, {64, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* outBytes, int32_t width) {
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
                               // Byte 2 is red and becomes word 0. A colour byte of 255 becomes
                               // 65280, which HighByte turns back into 255, while the alpha below
                               // is set to the full 65535.
                               out[0] = Widen(in[2]);
                               out[1] = Widen(in[1]);
                               out[2] = Widen(in[0]);
                               out[3] = 65535;
                           }
                       });
}

CDIBPtr Convert64To24(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    // The null test comes first because GetFormat is called on the source before ConvertRows can
    // check it.
    if (source.IsNull() || source->GetFormat() != kPixelFormatRGBA64)
        return CDIBPtr();
    return ConvertRows(source, 64, {24, TargetKind::kPlain}, RowOrder::kParallel, callback, context,
                       [](const uint8_t* inBytes, uint8_t* out, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                               out[0] = HighByte(in[2]);
                               out[1] = HighByte(in[1]);
                               out[2] = HighByte(in[0]);
                           }
                       });
}

CDIBPtr Convert32To64(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 32, {64, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* outBytes, int32_t width) {
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                               out[0] = Widen(in[2]);
                               out[1] = Widen(in[1]);
                               out[2] = Widen(in[0]);
                               // Multiplying by 257 puts the byte into both halves of the word, so
                               // 255 becomes 65535, the opaque value, and 128 becomes 32896;
                               // HighByte restores the byte.
                               out[3] = static_cast<uint16_t>(in[3] * 257);
                           }
                       });
}

CDIBPtr Convert64To32(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 64, {32, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* out, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                               out[0] = HighByte(in[2]);
                               out[1] = HighByte(in[1]);
                               out[2] = HighByte(in[0]);
                               // Alpha is kept at 8 bits: 65535 becomes 255, and words below 256
                               // fall to 0.
                               out[3] = HighByte(in[3]);
                           }
                       });
}

CDIBPtr Convert24ToGray16(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    // 257 times the weights 0.59, 0.11 and 0.3, so that white becomes 65535; summed in this order.
    return ConvertRows(source, 24, {16, TargetKind::kGray16}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* outBytes, int32_t width) {
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x, in += 3) {
                               // in[1] is green, in[0] blue and in[2] red. The cast below cuts the
                               // fraction off: green 255 alone gives 38665.65, stored as 38665.
                               const double grey = (in[1] * 151.63 + in[0] * 28.27) + in[2] * 77.1;
                               out[x] = static_cast<uint16_t>(grey);
                           }
                       });
}

CDIBPtr Convert64ToGray16(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 64, {16, TargetKind::kGray16}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* outBytes, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x, in += 4) {
                               // Red comes first here, so the weights follow that word order. They
                               // add up to 1 because the input already spans 16 bits; red 1001
                               // alone gives 300.3, stored as 300. Alpha is ignored.
                               const double grey = (in[0] * 0.3 + in[1] * 0.59) + in[2] * 0.11;
                               out[x] = static_cast<uint16_t>(grey);
                           }
                       });
}

CDIBPtr ConvertGray16To24(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 16, {24, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* out, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           // The low byte is lost: grey 4660 gives 18 in all three bytes.
                           for (int32_t x = 0; x < width; ++x, out += 3)
                               out[0] = out[1] = out[2] = HighByte(in[x]);
                       });
}

CDIBPtr ConvertGray16To32(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 16, {32, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* out, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           for (int32_t x = 0; x < width; ++x, out += 4) {
                               out[0] = out[1] = out[2] = HighByte(in[x]);
                               out[3] = 255;
                           }
                       });
}

CDIBPtr ConvertGray16To64(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    return ConvertRows(source, 16, {64, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* outBytes, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x, out += 4) {
                               // The word is copied whole, so no grey precision is lost, unlike on
                               // a route through 24 bits.
                               out[0] = out[1] = out[2] = in[x];
                               out[3] = 65535;
                           }
                       });
}

CDIBPtr ConvertToGray8(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    // The result's ramp must map each index to the same grey level, because the lambda stores the
    // high byte of the grey word as the index.
    return ConvertRows(source, 16, {8, TargetKind::kGray8Ramp}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* inBytes, uint8_t* out, int32_t width) {
                           const uint16_t* in = Words(inBytes);
                           for (int32_t x = 0; x < width; ++x)
                               out[x] = HighByte(in[x]);
                       });
}

CDIBPtr ConvertToGray16(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    // Index bytes are taken as grey levels without reading the palette, so the source must be a
    // mask or have an identity grey ramp. Level 128 becomes 32768.
    return ConvertRows(source, 8, {16, TargetKind::kGray16}, RowOrder::kSerial, callback, context,
                       [](const uint8_t* in, uint8_t* outBytes, int32_t width) {
                           uint16_t* out = Words(outBytes);
                           for (int32_t x = 0; x < width; ++x)
                               out[x] = Widen(in[x]);
                       });
}

CDIBPtr FlattenAlphaOntoWhite(const CDIBPtr& source, ProgressCallback callback, void* context)
{
    if (source.IsNull())
        return CDIBPtr();
    if (source->GetBitCount() == 32) {
        return ConvertRows(source, 32, {24, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                           [](const uint8_t* in, uint8_t* out, int32_t width) {
                               for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
                                   const int transparency = 255 - in[3];
                                   // Moves each channel towards 255 by its distance from it times
                                   // the transparency. Black with alpha 128: 255 x 127 = 32385,
                                   // and >> 8 gives 126. With alpha 255 the channel is unchanged.
                                   for (int c = 0; c < 3; ++c)
                                       out[c] = static_cast<uint8_t>(in[c] + (((255 - in[c]) * transparency) >> 8));
                               }
                           });
    }
    if (source->GetBitCount() == 64) {
        // The result's alpha is opaque: the colour now stands on white.
        return ConvertRows(source, 64, {64, TargetKind::kPlain}, RowOrder::kSerial, callback, context,
                           [](const uint8_t* inBytes, uint8_t* outBytes, int32_t width) {
                               const uint16_t* in = Words(inBytes);
                               uint16_t* out = Words(outBytes);
                               for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                                   // Unsigned arithmetic is needed below: the largest product,
                                   // 65535 x 65535 = 4294836225, fits 32 unsigned bits but not a
                                   // signed int.
                                   const uint32_t transparency = 65535u - in[3];
                                   for (int c = 0; c < 3; ++c)
                                       out[c] = static_cast<uint16_t>(in[c] + (((65535u - in[c]) * transparency) >> 16));
                                   out[3] = 65535;
                               }
                           });
    }
    return CDIBPtr();
}

bool ConvertTo8BitsPerChannel(CDIBPtr& handle, ProgressCallback callback, void* context)
{
    if (handle.IsNull())
        return false;
    CDIB* dib = handle.Get();
    const int32_t format = dib->GetFormat();
    // Other formats count as success without any work, so a true result does not mean that the
    // handle was repointed.
    if (format != kPixelFormatRGBA64 && format != kPixelFormatGray16)
        return true;

    CDIBPtr reduced;
    // Deep colour drops to 24 bits and loses its alpha; deep grey goes to one 8-bit channel and so
    // stays grey.
    if (dib->GetBitCount() == 64) {
        reduced = Convert64To24(handle, callback, context);
    } else if (dib->GetBitCount() == 16 && dib->IsGrayscale()) {
        reduced = ConvertToGray8(handle, callback, context);
    } else {
        return true;
    }
    if (reduced.IsNull())
        return false;
    // dib points at the bitmap behind the old handle, so its flags are read before the assignment
    // below, which may release that bitmap.
    reduced->AddCreateFlags(dib->GetCreateFlags());
    handle = reduced;
    return true;
}

// Works in the bitmap's own memory instead of making a new one, so every handle to this bitmap
// shows the change.
bool DesaturateInPlace(const CDIBPtr& handle)
{
    if (handle.IsNull())
        return false;
    const uint16_t bitCount = handle->GetBitCount();
    if (bitCount != 32 && bitCount != 64)
        return false;
    // The lock must live until ParallelRows has returned, as the row lambda writes through
    // pointers derived from it.
    std::optional<CDIBLockedBitsPointerAccess> lock = handle->Lock(handle);
    if (!lock)
        return false;
    const DIBRowPointerFunctor rowPointer = lock->GetFunctor_GetRowPointer();
    const int32_t width = lock->width;
    const int32_t height = lock->height;

    // The weights 306, 601 and 117 add up to 1024; 512 rounds.
    return ParallelRows(0, height, RowsOptions{}, [&](int32_t row) {
        uint8_t* p = rowPointer(row);
        if (bitCount == 32) {
            for (int32_t x = 0; x < width; ++x, p += 4) {
                // The luminance is computed before the writes, since they overwrite its inputs.
                // Red 255 alone: 306 x 255 + 512 = 78542, and >> 10 gives 76. White stays 255.
                const uint8_t l = static_cast<uint8_t>((306 * p[2] + 601 * p[1] + 117 * p[0] + 512) >> 10);
                p[0] = p[1] = p[2] = l;
            }
        } else {
            uint16_t* w = Words(p);
            for (int32_t x = 0; x < width; ++x, w += 4) {
                // Red is word 0 here. The largest sum, 1024 x 65535 + 512 = 67108352, fits 32
                // bits.
                const uint16_t l = static_cast<uint16_t>((306u * w[0] + 601u * w[1] + 117u * w[2] + 512u) >> 10);
                w[0] = w[1] = w[2] = l;
            }
        }
    }) == RowsEnd::Done;
}
