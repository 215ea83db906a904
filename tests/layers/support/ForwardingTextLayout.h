// A DirectWrite text layout that forwards every call to a real layout, except those a test
// scripts: hit-testing, cluster, line and text metrics, and the drawing-effect getter and setter.
// It answers IDWriteTextLayout, IDWriteTextFormat and IUnknown only.
#pragma once

#include <dwrite.h>
#include <wrl/client.h>

#include <functional>

namespace layertest {

class ForwardingTextLayout final : public IDWriteTextLayout {
 public:
  explicit ForwardingTextLayout(IDWriteTextLayout *inner) : inner_(inner) {}

  std::function<HRESULT(UINT32, BOOL, FLOAT *, FLOAT *, DWRITE_HIT_TEST_METRICS *)> onHitTestTextPosition;
  std::function<HRESULT(DWRITE_CLUSTER_METRICS *, UINT32, UINT32 *)> onGetClusterMetrics;
  std::function<HRESULT(DWRITE_LINE_METRICS *, UINT32, UINT32 *)> onGetLineMetrics;
  std::function<HRESULT(DWRITE_TEXT_METRICS *)> onGetMetrics;
  std::function<HRESULT(UINT32, IUnknown **, DWRITE_TEXT_RANGE *)> onGetDrawingEffect;
  std::function<HRESULT(IUnknown *, DWRITE_TEXT_RANGE)> onSetDrawingEffect;

  IDWriteTextLayout *Inner() const { return inner_.Get(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteTextFormat) || riid == __uuidof(IDWriteTextLayout)) {
      *out = static_cast<IDWriteTextLayout *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE SetTextAlignment(DWRITE_TEXT_ALIGNMENT alignment) override {
    return Format()->SetTextAlignment(alignment);
  }
  HRESULT STDMETHODCALLTYPE SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT alignment) override {
    return Format()->SetParagraphAlignment(alignment);
  }
  HRESULT STDMETHODCALLTYPE SetWordWrapping(DWRITE_WORD_WRAPPING wrapping) override {
    return Format()->SetWordWrapping(wrapping);
  }
  HRESULT STDMETHODCALLTYPE SetReadingDirection(DWRITE_READING_DIRECTION direction) override {
    return Format()->SetReadingDirection(direction);
  }
  HRESULT STDMETHODCALLTYPE SetFlowDirection(DWRITE_FLOW_DIRECTION direction) override {
    return Format()->SetFlowDirection(direction);
  }
  HRESULT STDMETHODCALLTYPE SetIncrementalTabStop(FLOAT tabstop) override {
    return Format()->SetIncrementalTabStop(tabstop);
  }
  HRESULT STDMETHODCALLTYPE SetTrimming(const DWRITE_TRIMMING *trimming, IDWriteInlineObject *trimming_sign) override {
    return Format()->SetTrimming(trimming, trimming_sign);
  }
  HRESULT STDMETHODCALLTYPE SetLineSpacing(DWRITE_LINE_SPACING_METHOD spacing, FLOAT line_spacing,
                                           FLOAT baseline) override {
    return Format()->SetLineSpacing(spacing, line_spacing, baseline);
  }
  DWRITE_TEXT_ALIGNMENT STDMETHODCALLTYPE GetTextAlignment() override { return Format()->GetTextAlignment(); }
  DWRITE_PARAGRAPH_ALIGNMENT STDMETHODCALLTYPE GetParagraphAlignment() override {
    return Format()->GetParagraphAlignment();
  }
  DWRITE_WORD_WRAPPING STDMETHODCALLTYPE GetWordWrapping() override { return Format()->GetWordWrapping(); }
  DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetReadingDirection() override { return Format()->GetReadingDirection(); }
  DWRITE_FLOW_DIRECTION STDMETHODCALLTYPE GetFlowDirection() override { return Format()->GetFlowDirection(); }
  FLOAT STDMETHODCALLTYPE GetIncrementalTabStop() override { return Format()->GetIncrementalTabStop(); }
  HRESULT STDMETHODCALLTYPE GetTrimming(DWRITE_TRIMMING *options, IDWriteInlineObject **trimming_sign) override {
    return Format()->GetTrimming(options, trimming_sign);
  }
  HRESULT STDMETHODCALLTYPE GetLineSpacing(DWRITE_LINE_SPACING_METHOD *method, FLOAT *spacing,
                                           FLOAT *baseline) override {
    return Format()->GetLineSpacing(method, spacing, baseline);
  }
  HRESULT STDMETHODCALLTYPE GetFontCollection(IDWriteFontCollection **collection) override {
    return Format()->GetFontCollection(collection);
  }
  UINT32 STDMETHODCALLTYPE GetFontFamilyNameLength() override { return Format()->GetFontFamilyNameLength(); }
  HRESULT STDMETHODCALLTYPE GetFontFamilyName(WCHAR *name, UINT32 size) override {
    return Format()->GetFontFamilyName(name, size);
  }
  DWRITE_FONT_WEIGHT STDMETHODCALLTYPE GetFontWeight() override { return Format()->GetFontWeight(); }
  DWRITE_FONT_STYLE STDMETHODCALLTYPE GetFontStyle() override { return Format()->GetFontStyle(); }
  DWRITE_FONT_STRETCH STDMETHODCALLTYPE GetFontStretch() override { return Format()->GetFontStretch(); }
  FLOAT STDMETHODCALLTYPE GetFontSize() override { return Format()->GetFontSize(); }
  UINT32 STDMETHODCALLTYPE GetLocaleNameLength() override { return Format()->GetLocaleNameLength(); }
  HRESULT STDMETHODCALLTYPE GetLocaleName(WCHAR *name, UINT32 size) override {
    return Format()->GetLocaleName(name, size);
  }
  HRESULT STDMETHODCALLTYPE SetMaxWidth(FLOAT maxWidth) override { return inner_->SetMaxWidth(maxWidth); }
  HRESULT STDMETHODCALLTYPE SetMaxHeight(FLOAT maxHeight) override { return inner_->SetMaxHeight(maxHeight); }
  HRESULT STDMETHODCALLTYPE SetFontCollection(IDWriteFontCollection *collection, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontCollection(collection, range);
  }
  HRESULT STDMETHODCALLTYPE SetFontFamilyName(const WCHAR *name, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontFamilyName(name, range);
  }
  HRESULT STDMETHODCALLTYPE SetFontWeight(DWRITE_FONT_WEIGHT weight, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontWeight(weight, range);
  }
  HRESULT STDMETHODCALLTYPE SetFontStyle(DWRITE_FONT_STYLE style, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontStyle(style, range);
  }
  HRESULT STDMETHODCALLTYPE SetFontStretch(DWRITE_FONT_STRETCH stretch, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontStretch(stretch, range);
  }
  HRESULT STDMETHODCALLTYPE SetFontSize(FLOAT size, DWRITE_TEXT_RANGE range) override {
    return inner_->SetFontSize(size, range);
  }
  HRESULT STDMETHODCALLTYPE SetUnderline(WINBOOL underline, DWRITE_TEXT_RANGE range) override {
    return inner_->SetUnderline(underline, range);
  }
  HRESULT STDMETHODCALLTYPE SetStrikethrough(WINBOOL strikethrough, DWRITE_TEXT_RANGE range) override {
    return inner_->SetStrikethrough(strikethrough, range);
  }
  HRESULT STDMETHODCALLTYPE SetDrawingEffect(IUnknown *effect, DWRITE_TEXT_RANGE range) override {
    return onSetDrawingEffect ? onSetDrawingEffect(effect, range) : inner_->SetDrawingEffect(effect, range);
  }
  HRESULT STDMETHODCALLTYPE SetInlineObject(IDWriteInlineObject *object, DWRITE_TEXT_RANGE range) override {
    return inner_->SetInlineObject(object, range);
  }
  HRESULT STDMETHODCALLTYPE SetTypography(IDWriteTypography *typography, DWRITE_TEXT_RANGE range) override {
    return inner_->SetTypography(typography, range);
  }
  HRESULT STDMETHODCALLTYPE SetLocaleName(const WCHAR *locale, DWRITE_TEXT_RANGE range) override {
    return inner_->SetLocaleName(locale, range);
  }
  FLOAT STDMETHODCALLTYPE GetMaxWidth() override { return inner_->GetMaxWidth(); }
  FLOAT STDMETHODCALLTYPE GetMaxHeight() override { return inner_->GetMaxHeight(); }
  HRESULT STDMETHODCALLTYPE GetFontCollection(UINT32 pos, IDWriteFontCollection **collection,
                                              DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontCollection(pos, collection, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontFamilyNameLength(UINT32 pos, UINT32 *len, DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontFamilyNameLength(pos, len, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontFamilyName(UINT32 position, WCHAR *name, UINT32 name_size,
                                              DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontFamilyName(position, name, name_size, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontWeight(UINT32 position, DWRITE_FONT_WEIGHT *weight,
                                          DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontWeight(position, weight, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontStyle(UINT32 currentPosition, DWRITE_FONT_STYLE *style,
                                         DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontStyle(currentPosition, style, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontStretch(UINT32 position, DWRITE_FONT_STRETCH *stretch,
                                           DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontStretch(position, stretch, range);
  }
  HRESULT STDMETHODCALLTYPE GetFontSize(UINT32 position, FLOAT *size, DWRITE_TEXT_RANGE *range) override {
    return inner_->GetFontSize(position, size, range);
  }
  HRESULT STDMETHODCALLTYPE GetUnderline(UINT32 position, WINBOOL *has_underline, DWRITE_TEXT_RANGE *range) override {
    return inner_->GetUnderline(position, has_underline, range);
  }
  HRESULT STDMETHODCALLTYPE GetStrikethrough(UINT32 position, WINBOOL *has_strikethrough,
                                             DWRITE_TEXT_RANGE *range) override {
    return inner_->GetStrikethrough(position, has_strikethrough, range);
  }
  HRESULT STDMETHODCALLTYPE GetDrawingEffect(UINT32 position, IUnknown **effect, DWRITE_TEXT_RANGE *range) override {
    return onGetDrawingEffect ? onGetDrawingEffect(position, effect, range)
                              : inner_->GetDrawingEffect(position, effect, range);
  }
  HRESULT STDMETHODCALLTYPE GetInlineObject(UINT32 position, IDWriteInlineObject **object,
                                            DWRITE_TEXT_RANGE *range) override {
    return inner_->GetInlineObject(position, object, range);
  }
  HRESULT STDMETHODCALLTYPE GetTypography(UINT32 position, IDWriteTypography **typography,
                                          DWRITE_TEXT_RANGE *range) override {
    return inner_->GetTypography(position, typography, range);
  }
  HRESULT STDMETHODCALLTYPE GetLocaleNameLength(UINT32 position, UINT32 *length, DWRITE_TEXT_RANGE *range) override {
    return inner_->GetLocaleNameLength(position, length, range);
  }
  HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, WCHAR *name, UINT32 name_size,
                                          DWRITE_TEXT_RANGE *range) override {
    return inner_->GetLocaleName(position, name, name_size, range);
  }
  HRESULT STDMETHODCALLTYPE Draw(void *context, IDWriteTextRenderer *renderer, FLOAT originX, FLOAT originY) override {
    return inner_->Draw(context, renderer, originX, originY);
  }
  HRESULT STDMETHODCALLTYPE GetLineMetrics(DWRITE_LINE_METRICS *metrics, UINT32 max_count,
                                           UINT32 *actual_count) override {
    return onGetLineMetrics ? onGetLineMetrics(metrics, max_count, actual_count)
                            : inner_->GetLineMetrics(metrics, max_count, actual_count);
  }
  HRESULT STDMETHODCALLTYPE GetMetrics(DWRITE_TEXT_METRICS *metrics) override {
    return onGetMetrics ? onGetMetrics(metrics) : inner_->GetMetrics(metrics);
  }
  HRESULT STDMETHODCALLTYPE GetOverhangMetrics(DWRITE_OVERHANG_METRICS *overhangs) override {
    return inner_->GetOverhangMetrics(overhangs);
  }
  HRESULT STDMETHODCALLTYPE GetClusterMetrics(DWRITE_CLUSTER_METRICS *metrics, UINT32 max_count,
                                              UINT32 *act_count) override {
    return onGetClusterMetrics ? onGetClusterMetrics(metrics, max_count, act_count)
                               : inner_->GetClusterMetrics(metrics, max_count, act_count);
  }
  HRESULT STDMETHODCALLTYPE DetermineMinWidth(FLOAT *min_width) override {
    return inner_->DetermineMinWidth(min_width);
  }
  HRESULT STDMETHODCALLTYPE HitTestPoint(FLOAT pointX, FLOAT pointY, WINBOOL *is_trailinghit, WINBOOL *is_inside,
                                         DWRITE_HIT_TEST_METRICS *metrics) override {
    return inner_->HitTestPoint(pointX, pointY, is_trailinghit, is_inside, metrics);
  }
  HRESULT STDMETHODCALLTYPE HitTestTextPosition(UINT32 textPosition, WINBOOL is_trailinghit, FLOAT *pointX,
                                                FLOAT *pointY, DWRITE_HIT_TEST_METRICS *metrics) override {
    return onHitTestTextPosition ? onHitTestTextPosition(textPosition, is_trailinghit, pointX, pointY, metrics)
                                 : inner_->HitTestTextPosition(textPosition, is_trailinghit, pointX, pointY, metrics);
  }
  HRESULT STDMETHODCALLTYPE HitTestTextRange(UINT32 textPosition, UINT32 textLength, FLOAT originX, FLOAT originY,
                                             DWRITE_HIT_TEST_METRICS *metrics, UINT32 max_metricscount,
                                             UINT32 *actual_metricscount) override {
    return inner_->HitTestTextRange(textPosition, textLength, originX, originY, metrics, max_metricscount,
                                    actual_metricscount);
  }

 private:
  ~ForwardingTextLayout() = default;
  IDWriteTextFormat *Format() const { return inner_.Get(); }

  Microsoft::WRL::ComPtr<IDWriteTextLayout> inner_;
  ULONG refs_ = 0;
};

}  // namespace layertest
