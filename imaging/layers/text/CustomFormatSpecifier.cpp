#include "imaging/layers/text/CustomFormatSpecifier.h"

#include <wrl/client.h>

#include <algorithm>
#include <new>

using Microsoft::WRL::ComPtr;

HRESULT STDMETHODCALLTYPE CustomFormatSpecifier::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(CustomFormatSpecifier)) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CustomFormatSpecifier::AddRef()
{
    return ++m_references;
}

ULONG STDMETHODCALLTYPE CustomFormatSpecifier::Release()
{
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

CustomFormatSpecifier* CustomFormatSpecifier::FromDrawingEffect(IUnknown* effect)
{
    void* specifier = nullptr;
    if (effect == nullptr || FAILED(effect->QueryInterface(__uuidof(CustomFormatSpecifier), &specifier)))
        return nullptr;
    return static_cast<CustomFormatSpecifier*>(static_cast<IUnknown*>(specifier));
}

HRESULT CustomFormatSpecifier::SetForegroundColor(IDWriteTextLayout* layout, const D2D1_COLOR_F& color,
                                                  DWRITE_TEXT_RANGE range)
{
    return ModifyRange(layout, range, [&color](CustomFormatSpecifier& specifier) { specifier.Color = color; });
}

HRESULT CustomFormatSpecifier::SetFakeBold(IDWriteTextLayout* layout, int fakeBold, DWRITE_TEXT_RANGE range)
{
    return ModifyRange(layout, range, [fakeBold](CustomFormatSpecifier& specifier) { specifier.FakeBold = fakeBold; });
}

HRESULT CustomFormatSpecifier::SetFakeItalic(IDWriteTextLayout* layout, int fakeItalic, DWRITE_TEXT_RANGE range)
{
    return ModifyRange(layout, range,
                       [fakeItalic](CustomFormatSpecifier& specifier) { specifier.FakeItalic = fakeItalic; });
}

HRESULT CustomFormatSpecifier::ModifyRange(IDWriteTextLayout* layout, DWRITE_TEXT_RANGE range,
                                           const std::function<void(CustomFormatSpecifier&)>& action)
{
    const UINT64 end = static_cast<UINT64>(range.startPosition) + range.length;
    if (range.startPosition >= end)
        return S_OK;
    if (layout == nullptr)
        return E_INVALIDARG;
    UINT64 position = range.startPosition;
    while (position < end) {
        ComPtr<IUnknown> effect;
        DWRITE_TEXT_RANGE run = {};
        HRESULT hr = layout->GetDrawingEffect(static_cast<UINT32>(position), effect.GetAddressOf(), &run);
        if (FAILED(hr))
            return hr;
        // The new specifier is held here while the layout takes its own reference.
        ComPtr<CustomFormatSpecifier> specifier = new (std::nothrow) CustomFormatSpecifier();
        if (!specifier)
            return E_OUTOFMEMORY;
        if (effect) {
            ComPtr<CustomFormatSpecifier> old;
            hr = effect->QueryInterface(__uuidof(CustomFormatSpecifier), reinterpret_cast<void**>(old.GetAddressOf()));
            if (FAILED(hr))
                return hr;
            specifier->Color = old->Color;
            specifier->FakeBold = old->FakeBold;
            specifier->FakeItalic = old->FakeItalic;
        }
        action(*specifier.Get());
        // A run reported as ending at or before the position would not move on: the rest of the
        // range is then one run.
        UINT64 runEnd = static_cast<UINT64>(run.startPosition) + run.length;
        if (runEnd <= position)
            runEnd = end;
        const UINT64 pieceEnd = std::min(end, runEnd);
        const DWRITE_TEXT_RANGE piece = {static_cast<UINT32>(position), static_cast<UINT32>(pieceEnd - position)};
        hr = layout->SetDrawingEffect(specifier.Get(), piece);
        if (FAILED(hr))
            return hr;
        position = pieceEnd;
    }
    return S_OK;
}
