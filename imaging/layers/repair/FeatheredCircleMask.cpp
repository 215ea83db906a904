#include "imaging/layers/repair/FeatheredCircleMask.h"

#include <cmath>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/convolution/GaussianBlur.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "platform/ParallelRows.h"

CDIBPtr CreateFeatheredCircleMask(FeatheredMaskCache& cache, int32_t diameter, int32_t feather, int32_t bitDepth)
{
    if (!cache.mask.IsNull() && cache.diameter == diameter && cache.feather == feather &&
        cache.mask->GetBitCount() == bitDepth)
        return cache.mask;
    if (bitDepth != 8 && bitDepth != 16)
        return CDIBPtr();
    const int32_t side = diameter + 2 * feather;
    const int32_t centre = side / 2;
    const int32_t radius = diameter / 2;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory || side <= 0)
        return CDIBPtr();
    CDIBPtr mask;
    factory->GetDIB(mask, static_cast<uint32_t>(side), static_cast<uint32_t>(side), static_cast<uint16_t>(bitDepth), 0,
                    nullptr, bitDepth == 16);
    if (mask.IsNull())
        return mask;
    {
        auto access = mask->Lock(mask);
        if (!access)
            return CDIBPtr();
        const DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
        if (ParallelRows(0, side, RowsOptions{}, [&](int32_t y) {
            uint8_t* row = rows(y);
            const float dy = static_cast<float>(y - centre);
            for (int32_t x = 0; x < side; ++x) {
                const float dx = static_cast<float>(x - centre);
                const bool inside = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)) < radius;
                if (bitDepth == 8)
                    row[x] = inside ? 255 : 0;
                else
                    reinterpret_cast<uint16_t*>(row)[x] = inside ? 65535 : 0;
            }
            }) != RowsEnd::Done)
            return CDIBPtr();
    }
    if (feather > 0) {
        CGaussianBlur blur;
        CGaussianBlurParams params;
        params.m_fRadius = static_cast<float>(feather);
        params.m_bIntegerWidth = 1;
        mask = blur.RunInStrips(mask, &params);
        if (mask.IsNull())
            return mask;
    }
    cache.mask = mask;
    cache.diameter = diameter;
    cache.feather = feather;
    return mask;
}
