// Small pieces the pixel filters share: a new bitmap shaped like a source, the row table of a
// locked bitmap, a locked mask with its row addresses, and the run of a filter that fills one
// output from one source.
#pragma once

#include <windows.h>


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/DIB.h"
#include "core/DIBLock.h"
#include "core/DIBPtr.h"
#include "imaging/filters/framework/ImageFilter.h"
#include "platform/ParallelRows.h"

// A locked mask handed to pixel loops: the reader lock and the row-address function over it.
struct LockedMask {
    explicit LockedMask(CDIBLockedBitsPointerAccess&& access)
        : Lock(std::move(access)), Rows(Lock.GetFunctor_GetRowPointer())
    {
    }

    CDIBLockedBitsPointerAccess Lock;
    DIBRowPointerFunctor Rows;
};
using LockedMaskList = std::vector<std::unique_ptr<LockedMask>>;

// Runs rows(y0, y1, buffer) over bands of kBandRows rows of an image `height` rows high on
// `threads` OpenMP threads (0: the OpenMP maximum), each thread with a buffer of bufferBytes bytes
// of its own, made before any band runs. Bands of a few rows keep the source rows that a band of a
// neighbourhood filter reads in the core's cache. False when a buffer could not be had or a band
// failed.
template <class Rows>
bool RunInRowBands(int32_t height, size_t bufferBytes, int32_t threads, Rows rows)
{
    constexpr int32_t kBandRows = 16;
    const int32_t bands = (height + kBandRows - 1) / kBandRows;
    RowsOptions options;
    options.threads = threads;
    PerThreadScratch<std::vector<uint8_t>> buffers;
    if (!buffers.Make(options, [bufferBytes] { return std::vector<uint8_t>(bufferBytes); }))
        return false;
    return ParallelRowsWith(0, bands, options, buffers, [&](int32_t band, std::vector<uint8_t>& buffer) {
               const int32_t y0 = band * kBandRows;
               rows(y0, std::min(height, y0 + kBandRows), buffer.data());
           }) == RowsEnd::Done;
}

// A new bitmap with the source's width, height, bit count and palette (16-bit grey stays grey),
// through the process-wide factory; empty when none can be made.
CDIBPtr MakeBitmapLike(const CDIBPtr& source);
// The same with another size (empty for a negative one).
CDIBPtr MakeBitmapLike(const CDIBPtr& source, SIZE size);

// MakeBitmapLike for a filter that writes every byte of every row before anything reads them: the
// pixel memory may hold an earlier bitmap's bytes (CDIBFactory::GetDIBForOverwrite), so the filter
// writes each row's padding too (ClearRowPadding).
CDIBPtr MakeBitmapLikeForOverwrite(const CDIBPtr& source);
CDIBPtr MakeBitmapLikeForOverwrite(const CDIBPtr& source, SIZE size);

// Zeroes the bytes of a storage row of the locked bitmap past its pixels, up to the stride.
inline void ClearRowPadding(const CDIBLockedBitsPointerAccess& lock, uint8_t* row)
{
    const size_t pixelBytes = (static_cast<size_t>(lock.width) * lock.bitCount + 7) / 8;
    if (lock.stride > pixelBytes)
        std::memset(row + pixelBytes, 0, lock.stride - pixelBytes);
}

// A new bitmap without palette entries (an 8-bit one is grey) through the process-wide factory;
// empty when none can be made.
CDIBPtr MakeBitmap(int32_t width, int32_t height, uint16_t bitCount);

// The address of every storage row of a locked bitmap (row 0 is the bottom row); false when a row
// has no address.
bool CollectRows(const CDIBLockedBitsPointerAccess& lock, std::vector<uint8_t*>& rows);

// The run most pixel filters share: the source is the filter's input while it lasts, the output
// (a new bitmap like the source when none is given) and the source are locked, and
// body(output access, source access) fills the output. The result is the output when the body
// succeeds; empty for an empty source, an output that cannot be had, a failed lock, a failing body
// or a failed allocation.
template <class Body>
CDIBPtr RunPixelBody(CImageFilter& filter, CDIBPtr& source, CDIBPtr output, Body&& body)
{
    if (source.IsNull())
        return CDIBPtr();
    filter.m_pInputDIB = source;
    CDIBPtr result;
    try {
        if (output.IsNull())
            output = MakeBitmapLike(source);
        if (!output.IsNull()) {
            auto from = source->Lock(source);
            auto to = output->Lock(output);
            if (from && to && std::forward<Body>(body)(*to, *from))
                result = output;
        }
    } catch (const std::bad_alloc&) {
        result.Reset();
    }
    filter.ReleaseInput();
    return result;
}

// RunPixelBody for a record of class R: body(output access, source access, record). Empty when the
// record is of another class.
template <class R, class Body>
CDIBPtr RunRecordBody(CImageFilter& filter, CDIBPtr& source, CFilterParams* params, Body&& body,
                      CDIBPtr output = CDIBPtr())
{
    const R* record = dynamic_cast<const R*>(params);
    if (record == nullptr)
        return CDIBPtr();
    return RunPixelBody(filter, source, std::move(output),
                        [&](const CDIBLockedBitsPointerAccess& to, const CDIBLockedBitsPointerAccess& from) {
                            return body(to, from, *record);
                        });
}

// RunRecordBody for a filter that writes into the record's shared output when it has one.
template <class R, class Body>
CDIBPtr RunSharedOutputBody(CImageFilter& filter, CDIBPtr& source, CFilterParams* params, Body&& body)
{
    CDIBPtr target = params == nullptr ? CDIBPtr() : params->m_pTargetDIB;
    return RunRecordBody<R>(filter, source, params, std::forward<Body>(body), target);
}

// The rows of a body's output and source: false unless both have bits and one width and height.
bool CollectBodyRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                     std::vector<uint8_t*>& out, std::vector<uint8_t*>& in);

// The same for a body of one depth: false unless both bitmaps have that bit count.
bool CollectBodyRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                     std::vector<uint8_t*>& out, std::vector<uint8_t*>& in, uint16_t bitCount);

// The rows a filter writing into a shared output processes: FirstRow .. LastRow - 1 of the
// record's target when it has one, else 0 .. height - 1. False for a range outside the image.
bool StripRows(const CFilterParams& params, int32_t height, int32_t& first, int32_t& last);

// CollectBodyRows of one depth, then StripRows over the source's height.
bool CollectStripRows(const CDIBLockedBitsPointerAccess& destination, const CDIBLockedBitsPointerAccess& source,
                      const CFilterParams& params, uint16_t bitCount, std::vector<uint8_t*>& out,
                      std::vector<uint8_t*>& in, int32_t& first, int32_t& last);

// The blue, green and red bytes of a COLORREF (red in its lowest byte).
inline void ColourBytes(uint32_t colour, uint8_t bgr[3])
{
    bgr[0] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    bgr[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
    bgr[2] = static_cast<uint8_t>(colour & 0xFF);
}

// Calls the record's progress callback, when it has one, with (done, total); false when it asks
// to stop.
inline bool ReportProgress(const CFilterParams& params, int32_t done, int32_t total)
{
    return params.m_pfnProgress == nullptr || params.m_pfnProgress(params.m_pProgressContext, done, total) != 0;
}

// What a row loop tells the record's callback as its first value: the rows finished on every
// thread, or the row the calling thread has just finished (0 before the first row, the height
// after the last). The second value is the height.
enum class ReportedRow { Finished, Index };

// The row runner's progress through a record's callback (platform/ParallelRows.h).
struct RecordRowsProgress {
    const CFilterParams& params;
    ReportedRow reported = ReportedRow::Finished;

    bool operator()(const RowsReport& r) const
    {
        const bool index = reported == ReportedRow::Index && r.moment == RowsReport::Moment::Row;
        return ReportProgress(params, index ? r.row : r.done, r.total);
    }
};

// Options of a row loop that reports through ask when the record has a callback, asked after every
// `every`-th row.
inline RowsOptions RecordRows(const RecordRowsProgress& ask, int32_t every = 1)
{
    RowsOptions options;
    if (ask.params.m_pfnProgress != nullptr)
        options.progress = RowsProgress(ask, every);
    return options;
}
