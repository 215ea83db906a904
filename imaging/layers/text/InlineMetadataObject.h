// CInlineMetadataObject: the inline object that shows a metadata value in the middle of a text
// layer's text. It keeps the value in a small layout of its own, in the format of the range it
// replaces, measures itself from that layout and draws that layout through the same renderer and
// drawing context as the text around it.
//
// The reference count is a plain integer (one thread) and starts at 0: the first reference is the
// layout's that holds the object.
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>

#include "imaging/layers/text/StringWithFormating.h"

// Its own interface id is {5D1B4FF2-A597-4ABA-83F4-441BE360F1ED} (declared below for __uuidof).
class CInlineMetadataObject final : public IDWriteInlineObject {
public:
    // Stores both strings; with a factory, the value's own layout is made in the base format
    // ("Arial", 400, normal, 5, 132.0, "en-us", no wrap, paragraph alignment far), at most 1 x 1.
    CInlineMetadataObject(IDWriteFactory* factory, std::wstring tag, std::wstring value);
    CInlineMetadataObject(const CInlineMetadataObject&) = delete;
    CInlineMetadataObject& operator=(const CInlineMetadataObject&) = delete;

    // The object behind an inline object, with one reference, or null when it is none.
    static CInlineMetadataObject* FromInlineObject(IUnknown* object);

    // Answers IDWriteInlineObject, its own id and IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // The drawing context's InlinePosition holds TextPosition while the own layout draws.
    HRESULT STDMETHODCALLTYPE Draw(void* clientDrawingContext, IDWriteTextRenderer* renderer, FLOAT originX,
                                   FLOAT originY, BOOL isSideways, BOOL isRightToLeft,
                                   IUnknown* clientDrawingEffect) override;
    // The measured size of the value (of a "T" in the value's format when the value is empty),
    // with the first line's baseline.
    HRESULT STDMETHODCALLTYPE GetMetrics(DWRITE_INLINE_OBJECT_METRICS* metrics) override;
    HRESULT STDMETHODCALLTYPE GetOverhangMetrics(DWRITE_OVERHANG_METRICS* overhangs) override;
    HRESULT STDMETHODCALLTYPE GetBreakConditions(DWRITE_BREAK_CONDITION* breakConditionBefore,
                                                 DWRITE_BREAK_CONDITION* breakConditionAfter) override;

    // Gives the whole value the format (and, when it is custom, its colour and fake flags), then
    // sets the layout's maximum height to its measured height.
    void SetFormat(const FormatProps& format);
    // The format as read back from the value's layout at its first position.
    FormatProps ReadFormat() const;

    const std::wstring& GetTagString() const { return m_tagString; }
    const std::wstring& GetValueString() const { return m_valueString; }
    IDWriteTextLayout* GetLayout() const { return m_layout.Get(); }
    uint32_t GetTextPosition() const { return m_textPosition; }
    void SetTextPosition(uint32_t position) { m_textPosition = position; }

private:
    ~CInlineMetadataObject() = default;

    ULONG m_references = 0;
    IDWriteFactory* m_factory = nullptr;  // the shared factory, which outlives every object
    Microsoft::WRL::ComPtr<IDWriteTextLayout> m_layout;
    std::wstring m_tagString;
    std::wstring m_valueString;
    uint32_t m_textPosition = 0;
};

__CRT_UUID_DECL(CInlineMetadataObject, 0x5D1B4FF2, 0xA597, 0x4ABA, 0x83, 0xF4, 0x44, 0x1B, 0xE3, 0x60, 0xF1, 0xED)
