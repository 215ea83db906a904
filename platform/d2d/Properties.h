// ID2D1Properties behind an effect and behind the sub-properties of each property: entries by
// index (custom properties from 0, system properties from 0x80000000) and by name, with types,
// sizes, raw bytes for the UNKNOWN type, and the binding functions doing the work.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/EffectXml.h"

#include <functional>
#include <string>
#include <vector>

namespace d2d {

struct PropertyEntry {
  UINT32 index = 0;
  std::wstring name;
  D2D1_PROPERTY_TYPE type = D2D1_PROPERTY_TYPE_UNKNOWN;
  // Null setter: read-only. The getter follows the binding contract: (data, size, actual size).
  std::function<HRESULT(const BYTE*, UINT32)> set;
  std::function<HRESULT(BYTE*, UINT32, UINT32*)> get;
  // The sub-properties, when the entry has any.
  std::function<HRESULT(ID2D1Properties**)> sub;
};

class PropertyTable {
 public:
  void Add(PropertyEntry entry) { entries_.push_back(std::move(entry)); }
  UINT32 CustomCount() const;
  const PropertyEntry* ByIndex(UINT32 index) const;
  const PropertyEntry* ByName(const wchar_t* name) const;

  HRESULT GetPropertyName(UINT32 index, PWSTR name, UINT32 nameCount) const;
  UINT32 GetPropertyNameLength(UINT32 index) const;
  D2D1_PROPERTY_TYPE GetType(UINT32 index) const;
  UINT32 GetPropertyIndex(PCWSTR name) const;
  HRESULT SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 dataSize) const;
  HRESULT GetValue(UINT32 index, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 dataSize) const;
  UINT32 GetValueSize(UINT32 index) const;
  HRESULT GetSubProperties(UINT32 index, ID2D1Properties** subProperties) const;

 private:
  std::vector<PropertyEntry> entries_;
};

// A getter over fixed bytes: a null buffer or zero size reports the size; a buffer of another
// size is E_INVALIDARG, except strings and blobs, where a short buffer is 0x8007007A.
HRESULT CopyOut(const std::vector<BYTE>& value, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 dataSize, UINT32* actual);

// The read-only sub-properties of one described property (DisplayName, Min, Max, Default,
// Fields, IsReadOnly, Index).
HRESULT CreateSubProperties(const PropertyDescription& description, UINT32 index, bool readOnly,
                            ID2D1Properties** out);

// An ID2D1Properties over a table of its own.
class PropertyList final : public ID2D1Properties {
  D2D_LAYER_REFCOUNT
 public:
  PropertyTable table;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  UINT32 STDMETHODCALLTYPE GetPropertyCount() const override { return table.CustomCount(); }
  HRESULT STDMETHODCALLTYPE GetPropertyName(UINT32 index, PWSTR name, UINT32 nameCount) const override {
    return table.GetPropertyName(index, name, nameCount);
  }
  UINT32 STDMETHODCALLTYPE GetPropertyNameLength(UINT32 index) const override {
    return table.GetPropertyNameLength(index);
  }
  D2D1_PROPERTY_TYPE STDMETHODCALLTYPE GetType(UINT32 index) const override { return table.GetType(index); }
  UINT32 STDMETHODCALLTYPE GetPropertyIndex(PCWSTR name) const override { return table.GetPropertyIndex(name); }
  HRESULT STDMETHODCALLTYPE SetValueByName(PCWSTR name, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                           UINT32 dataSize) override {
    return table.SetValue(table.GetPropertyIndex(name), type, data, dataSize);
  }
  HRESULT STDMETHODCALLTYPE SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data,
                                     UINT32 dataSize) override {
    return table.SetValue(index, type, data, dataSize);
  }
  HRESULT STDMETHODCALLTYPE GetValueByName(PCWSTR name, D2D1_PROPERTY_TYPE type, BYTE* data,
                                           UINT32 dataSize) const override {
    return table.GetValue(table.GetPropertyIndex(name), type, data, dataSize);
  }
  HRESULT STDMETHODCALLTYPE GetValue(UINT32 index, D2D1_PROPERTY_TYPE type, BYTE* data,
                                     UINT32 dataSize) const override {
    return table.GetValue(index, type, data, dataSize);
  }
  UINT32 STDMETHODCALLTYPE GetValueSize(UINT32 index) const override { return table.GetValueSize(index); }
  HRESULT STDMETHODCALLTYPE GetSubProperties(UINT32 index, ID2D1Properties** sub) const override {
    return table.GetSubProperties(index, sub);
  }
};

}  // namespace d2d
