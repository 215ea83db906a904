// Small steps the compositor's two source files share.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>

namespace compositorsteps {

// A layer opacity percentage as the passes take it: the percentage as a float times the float
// 0.01.
inline float OpacityOf(int32_t percent)
{
    return static_cast<float>(percent) * 0.01f;
}

// numerator / denominator as floats; 1 when the denominator has no pixels (a layer without a
// bitmap, such as a group drawn from its own image, is at the output's scale).
inline float WidthRatio(float numerator, float denominator)
{
    return denominator > 0.0f ? numerator / denominator : 1.0f;
}
inline float WidthRatio(LONG numerator, LONG denominator)
{
    return WidthRatio(static_cast<float>(numerator), static_cast<float>(denominator));
}

inline D2D1_SIZE_U SizeOf(SIZE size)
{
    return D2D1_SIZE_U{static_cast<UINT32>(size.cx), static_cast<UINT32>(size.cy)};
}

// The region's width and height.
inline D2D1_SIZE_U RegionSize(const RECT& region)
{
    return D2D1_SIZE_U{static_cast<UINT32>(region.right - region.left), static_cast<UINT32>(region.bottom - region.top)};
}

// Makes the bitmap the device context's target and clears it to transparent; the old target is
// put back when this goes.
class TargetSwap {
public:
    TargetSwap(ID2D1DeviceContext* context, ID2D1Bitmap1* target) : m_context(context)
    {
        m_context->GetTarget(m_saved.GetAddressOf());
        m_context->SetTarget(target);
        const D2D1_COLOR_F transparent{0.0f, 0.0f, 0.0f, 0.0f};
        m_context->Clear(&transparent);
    }
    ~TargetSwap()
    {
        m_context->SetTarget(m_saved.Get());
    }
    TargetSwap(const TargetSwap&) = delete;
    TargetSwap& operator=(const TargetSwap&) = delete;

private:
    ID2D1DeviceContext* m_context;
    Microsoft::WRL::ComPtr<ID2D1Image> m_saved;
};

}  // namespace compositorsteps
