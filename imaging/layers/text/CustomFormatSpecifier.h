// CustomFormatSpecifier: the drawing effect that carries what a DirectWrite layout cannot hold
// itself for a run of text: its colour and its fake bold and fake italic. The text renderer reads
// it back from every glyph run, underline and strikethrough.
//
// The static setters change one of the three properties over a text range and keep the others
// run by run: each run inside the range gets a new specifier copied from the one it had (or the
// defaults), so specifiers are never shared between runs that were set separately.
//
// The reference count is a plain integer (the text objects live on one thread) and starts at 0:
// the first reference is the layout's.
#pragma once

#include <d2d1.h>
#include <dwrite.h>

#include <functional>

// Its own interface id is {476F1902-8960-4AB4-BED5-D92A88FC7C35} (declared below for __uuidof).
class CustomFormatSpecifier final : public IUnknown {
public:
    CustomFormatSpecifier() = default;
    CustomFormatSpecifier(const CustomFormatSpecifier&) = delete;
    CustomFormatSpecifier& operator=(const CustomFormatSpecifier&) = delete;

    // Answers IUnknown and its own id with itself; anything else with E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // The specifier behind a drawing effect, with one reference, or null when it is none.
    static CustomFormatSpecifier* FromDrawingEffect(IUnknown* effect);

    static HRESULT SetForegroundColor(IDWriteTextLayout* layout, const D2D1_COLOR_F& color, DWRITE_TEXT_RANGE range);
    static HRESULT SetFakeBold(IDWriteTextLayout* layout, int fakeBold, DWRITE_TEXT_RANGE range);
    static HRESULT SetFakeItalic(IDWriteTextLayout* layout, int fakeItalic, DWRITE_TEXT_RANGE range);

    // Walks the drawing-effect runs of the range: each gets a new specifier holding the values of
    // the run's old one (or the defaults where there is none), changed by action. Stops at the
    // first failing call and returns it; S_OK for an empty range.
    static HRESULT ModifyRange(IDWriteTextLayout* layout, DWRITE_TEXT_RANGE range,
                               const std::function<void(CustomFormatSpecifier&)>& action);

private:
    ~CustomFormatSpecifier() = default;

    ULONG m_references = 0;

public:
    D2D1_COLOR_F Color = {0.0f, 0.0f, 0.0f, 1.0f};
    BOOL FakeBold = FALSE;
    BOOL FakeItalic = FALSE;
};

__CRT_UUID_DECL(CustomFormatSpecifier, 0x476F1902, 0x8960, 0x4AB4, 0xBE, 0xD5, 0xD9, 0x2A, 0x88, 0xFC, 0x7C, 0x35)
