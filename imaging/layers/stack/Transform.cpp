#include "imaging/layers/stack/Transform.h"


#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/DIBFactory.h"
#include "core/WinUtils.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/layers/stack/TransformRows.h"
#include "platform/d2d/Matrix.h"
#include "platform/ParallelRows.h"

namespace {

bool IsIdentity(const D2D1_MATRIX_3X2_F& m)
{
    return m._11 == 1.0f && m._12 == 0.0f && m._21 == 0.0f && m._22 == 1.0f && m._31 == 0.0f && m._32 == 0.0f;
}

template <class T>
int32_t TransformOnCpu(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params, int32_t format)
{
    if (source.IsNull() || output.IsNull() || source->GetFormat() != format || output->GetFormat() != format)
        return 0;
    if (params.m_nInterpolation < 0 || params.m_nInterpolation > 2)
        return 0;
    transformrows::Sampling sampling{};
    sampling.inverse = params.m_Matrix;
    if (!d2d::Invert(sampling.inverse))
        return 0;
    const bool transparent = params.m_bTransparentBackground != 0;
    sampling.background = sizeof(T) == 1 ? transformrows::Background32(params.m_clrBackground, transparent)
                                         : transformrows::Background64(params.m_clrBackground, transparent);
    sampling.interpolation = params.m_nInterpolation;
    sampling.transparentEdgeFallback = params.m_bTransparentEdgeFallback;

    auto from = source->Lock(source);
    auto to = output->Lock(output);
    if (!from || !to)
        return 0;
    sampling.width = from->width;
    sampling.height = from->height;
    std::vector<uint8_t*> in, out;
    if (!CollectRows(*from, in) || !CollectRows(*to, out))
        return 0;
    std::vector<const T*> rows(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        rows[i] = reinterpret_cast<const T*>(in[i]);
    transformrows::NoteEvenRows(sampling, rows.data());

    const int32_t width = to->width, height = to->height;
    const double start = params.m_dProgressStart, end = params.m_dProgressEnd;
    // The calling thread reports the finished rows' share of the range.
    const auto ask = [&](const RowsReport& r) {
        const int32_t percent = static_cast<int32_t>(std::lround((double(r.done) / height * (end - start) + start) * 100.0));
        return params.m_pfnProgress(params.m_pProgressContext, percent, 100) != 0;
    };
    RowsOptions options;
    if (params.m_pfnProgress != nullptr)
        options.progress = RowsProgress(ask);
    return ParallelRows(0, height, options, [&](int32_t y) {
               transformrows::TransformRowFast(sampling, rows.data(), y, 0, width,
                                               reinterpret_cast<T*>(out[size_t(y)]));
               ClearRowPadding(*to, out[size_t(y)]);
           }) == RowsEnd::Done
               ? 1
               : 0;
}

}  // namespace

int32_t IP_Transform(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params)
{
    CDeltaTimer timer(L"IP_Transform");
    try {
        return TransformOnCpu<uint8_t>(output, source, params, kPixelFormatBGRA32);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int32_t IP_Transform64(CDIBPtr& output, const CDIBPtr& source, const CTransformParams& params)
{
    CDeltaTimer timer(L"IP_Transform64");
    try {
        return TransformOnCpu<uint16_t>(output, source, params, kPixelFormatRGBA64);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

CTransform::CTransform()
{
    m_vSupportedFormats = {kPixelFormatBGRA32, kPixelFormatRGBA64};
    m_nAlphaMode = 2;
}

CTransform::~CTransform() = default;

CDIBPtr CTransform::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const CTransformParams* record = dynamic_cast<const CTransformParams*>(params);
    if (record == nullptr || source.IsNull())
        return CDIBPtr();
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr result;
    if (IsIdentity(record->m_Matrix)) {
        factory->CopyDIB(result, source);
        ReleaseInput();
        return result;
    }
    D2D1_MATRIX_3X2_F inverse = record->m_Matrix;
    const int32_t format = source->GetFormat();
    if ((format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64) && d2d::Invert(inverse) &&
        record->m_nInterpolation >= 0 && record->m_nInterpolation <= 2 && record->m_nOutputWidth > 0 &&
        record->m_nOutputHeight > 0) {
        // Both paths write every byte of every row of the output.
        CDIBPtr output;
        factory->GetDIBForOverwrite(output, static_cast<uint32_t>(record->m_nOutputWidth),
                        static_cast<uint32_t>(record->m_nOutputHeight), source->GetBitCount(),
                        source->GetPaletteSize(), source->GetPalette());
        if (!output.IsNull()) {
            const bool deep = format == kPixelFormatRGBA64;
            bool cancelled = false;
            int32_t done = deep ? IP_TransformGPU_64(output, source, *record, &cancelled)
                                : IP_TransformGPU(output, source, *record, &cancelled);
            if (done == 0 && !cancelled) {
                DebugTrace(deep ? L"IP_TransformGPU_64 failed" : L"IP_TransformGPU failed");
                done = deep ? IP_Transform64(output, source, *record) : IP_Transform(output, source, *record);
            }
            if (done != 0)
                result = output;
        }
    }
    ReleaseInput();
    return result;
}

template <class T>
AmpArrayView<T>::AmpArrayView(const CDIBPtr& bitmap)
{
    if (bitmap.IsNull())
        throw -1;
    m_bitmap = MakeContiguousDIB(bitmap);
    if (m_bitmap.IsNull())
        throw -1;
    m_access = m_bitmap->Lock(m_bitmap);
    if (!m_access || m_access->bits == nullptr)
        throw -1;
    m_data = reinterpret_cast<T*>(m_access->bits);
    m_rows = m_access->height;
    m_pitch = m_access->stride;
    m_columns = static_cast<int32_t>(m_pitch / sizeof(T));
}

template <class T>
bool AmpArrayView<T>::CopyBackInto(const CDIBPtr& target) const
{
    if (target.IsSame(m_bitmap.GetSafe()))
        return true;
    if (target.IsNull())
        return false;
    auto access = target->Lock(target);
    if (!access || access->height != m_rows)
        return false;
    const size_t bytes = std::min<size_t>(access->stride, m_pitch);
    const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    for (int32_t r = 0; r < m_rows; ++r) {
        uint8_t* row = rows(r);
        if (row == nullptr)
            return false;
        std::memcpy(row, Row(r), bytes);
    }
    return true;
}

template class AmpArrayView<uint32_t>;
template class AmpArrayView<uint64_t>;

AmpArrayView32 MakeAmpArrayView32(const CDIBPtr& bitmap)
{
    return AmpArrayView32(bitmap);
}

AmpArrayView64 MakeAmpArrayView64(const CDIBPtr& bitmap)
{
    return AmpArrayView64(bitmap);
}
