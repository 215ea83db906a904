#include "imaging/develop/effects/ColorLUT.h"

#include "core/DIB.h"
#include "core/PixelFormat.h"
#include "imaging/develop/effects/DevelopEffectContext.h"
#include "imaging/effects/looks/D2DEffect3DLUT.h"
#include "imaging/filters/gpu/Direct2DManager.h"

using Microsoft::WRL::ComPtr;

CColorLUT::CColorLUT()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGRA32};
}

CColorLUT::~CColorLUT() = default;

CDIBPtr CColorLUT::RunBasic(CDIBPtr& source, CFilterParams* filterParams)
{
    const CColorLUTParams* params = dynamic_cast<const CColorLUTParams*>(filterParams);
    if (params == nullptr || params->m_vecData.empty())
        return source;
    if (source.IsNull())
        return CDIBPtr();
    const UINT32 n = params->m_nExtentX > 0 ? static_cast<UINT32>(params->m_nExtentX) : 0;
    const LUTTileGrid grid = Choose3DLUTTileGrid(n);
    CDIBPtr result;
    RunD2DEffectOnOwnContext(
        result, source, D2D1::SizeU(static_cast<UINT32>(source->GetWidth()), static_cast<UINT32>(source->GetHeight())),
        [&](const std::shared_ptr<CDirect2DContextWrapper>& wrapper, const ComPtr<ID2D1Bitmap1>& input) {
            ShowDevelopEffectContext(wrapper);
            ComPtr<ID2D1Effect> effect;
            switch (MakeRegisteredEffect(effect, wrapper, &CD2DEffect3DLUT::Register, CLSID_D2DEffect3DLUT)) {
            case EffectMade::NotRegistered:
                OutputDebugStringW(L"3D LUT effect registration failed!");
                return ComPtr<ID2D1Effect>();
            case EffectMade::NotCreated:
                OutputDebugStringW(L"3D LUT effect creation failed!");
                return ComPtr<ID2D1Effect>();
            case EffectMade::Made:
                break;
            }
            m_pLUTTexture.Reset();
            Create3DLUTBitmap(m_pLUTTexture, wrapper, params->m_vecData.data(), params->m_vecData.size(), n, grid);
            if (!m_pLUTTexture)
                return ComPtr<ID2D1Effect>();
            const D2D1_VECTOR_2F dims{static_cast<float>(grid.columns), static_cast<float>(grid.rows)};
            SetEffectValue(effect.Get(), CD2DEffect3DLUT::kDims, dims);
            SetEffectValue(effect.Get(), CD2DEffect3DLUT::kTileSize, static_cast<float>(n));
            effect->SetInput(0, input.Get(), TRUE);
            effect->SetInput(1, m_pLUTTexture.Get(), TRUE);
            return effect;
        });
    return result;
}
