// CTextLayoutHolder: a text layer's text with its live DirectWrite layout. Pair kerning is kept on
// over the whole text.
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <string>

class CTextLayoutHolder {
public:
    // A layout of the text in the base format ("Arial", 400, normal, 5, 132.0, "en-us", no wrap,
    // paragraph alignment far), at most 1000 x 1000, with pair kerning. Without a factory, or when
    // the format or the layout cannot be made, the holder keeps the text without a layout.
    CTextLayoutHolder(IDWriteFactory* factory, std::wstring text);
    CTextLayoutHolder(const CTextLayoutHolder&) = delete;
    CTextLayoutHolder& operator=(const CTextLayoutHolder&) = delete;

    // Takes the text and, when it is another one, the layout (a reference of its own; the old one
    // is released), then switches pair kerning on again over the whole new text.
    void SetText(std::wstring text, IDWriteTextLayout* layout);

    const std::wstring& Text() const { return m_text; }
    IDWriteTextLayout* Layout() const { return m_layout.Get(); }

private:
    void EnablePairKerning();

    IDWriteFactory* m_factory;  // the shared factory (not referenced)
    Microsoft::WRL::ComPtr<IDWriteTextLayout> m_layout;
    std::wstring m_text;
};
