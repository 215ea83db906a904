// Tuning adjustments for the tone stages' tests: 8-bit masks drawn by a function and adjustments
// added to a parameter set's Tuning group, enabled and active.
#pragma once

#include <cstdint>
#include <functional>

#include "core/DIBFactory.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/settings/DevelopParams.h"

// An 8-bit mask whose byte at (x, y), y counted from the top, is value(x, y); empty without the
// process-wide factory.
inline CDIBPtr MakeTuningMask(int32_t width, int32_t height, const std::function<uint8_t(int32_t, int32_t)>& value)
{
    CDIBPtr dib;
    if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
        factory->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 8);
    if (dib.IsNull())
        return dib;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            PutByte(dib, x, height - 1 - y, value(x, y));
    return dib;
}

// A new enabled, active adjustment with that stroke mask at the end of the Tuning group, which is
// switched on.
inline CSelectiveAdjustment& AddTuningAdjustment(CDevelopParams& params, const CDIBPtr& mask)
{
    CSelectiveAdjustment a;
    a.Mask = mask;
    a.Enabled = 1;
    a.Active = 1;
    params.Tuning.Active = 1;
    params.Tuning.Entries.push_back(a);
    return params.Tuning.Entries.back();
}
