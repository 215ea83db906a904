#include "imaging/layers/text/TextLayoutHolder.h"

#include <dwrite_1.h>

#include <utility>

#include "imaging/layers/text/TextLayoutFormat.h"

using Microsoft::WRL::ComPtr;

CTextLayoutHolder::CTextLayoutHolder(IDWriteFactory* factory, std::wstring text)
    : m_factory(factory), m_text(std::move(text))
{
    ComPtr<IDWriteTextFormat> format;
    if (m_factory == nullptr || FAILED(CreateBaseTextFormat(m_factory, format)))
        return;
    if (FAILED(m_factory->CreateTextLayout(m_text.c_str(), static_cast<UINT32>(m_text.size()), format.Get(),
                                           1000.0f, 1000.0f, m_layout.ReleaseAndGetAddressOf()))) {
        m_layout.Reset();
        return;
    }
    EnablePairKerning();
}

void CTextLayoutHolder::SetText(std::wstring text, IDWriteTextLayout* layout)
{
    m_text = std::move(text);
    if (layout != m_layout.Get())
        m_layout = layout;
    EnablePairKerning();
}

void CTextLayoutHolder::EnablePairKerning()
{
    ComPtr<IDWriteTextLayout1> layout1;
    if (m_layout && SUCCEEDED(m_layout.As(&layout1)))
        layout1->SetPairKerning(TRUE, DWRITE_TEXT_RANGE{0, static_cast<UINT32>(m_text.size())});
}
