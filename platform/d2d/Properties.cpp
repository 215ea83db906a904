/*
 * Serves Direct2D property calls from a flat list of entries and builds the read-only lists that
 * describe a property. PropertyTable finds an entry by index or name, checks the requested type
 * and hands the bytes to the entry's own set, get or sub function. CreateSubProperties fills a
 * PropertyList with fixed-value entries whose getters end in CopyOut. Nested lists are not built
 * up front: an entry keeps a copy of its description and creates a new list at each request.
 */
#include "platform/d2d/Properties.h"

#include <cstring>

namespace d2d {

// Indices from 0x80000000 up are left out, so PropertyList::GetPropertyCount reports custom
// properties only, although system ones can still be reached by index or name.
UINT32 PropertyTable::CustomCount() const {
  UINT32 n = 0;
  for (const auto& e : entries_)
    if (e.index < 0x80000000u) ++n;
  return n;
}

// Linear search in which the entry added first wins if an index occurs twice. The pointer refers
// into the vector, so a later Add may invalidate it.
const PropertyEntry* PropertyTable::ByIndex(UINT32 index) const {
  for (const auto& e : entries_)
    if (e.index == index) return &e;
  return nullptr;
}

const PropertyEntry* PropertyTable::ByName(const wchar_t* name) const {
  if (!name) return nullptr;
  for (const auto& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

HRESULT PropertyTable::GetPropertyName(UINT32 index, PWSTR name, UINT32 nameCount) const {
  const PropertyEntry* e = ByIndex(index);
  if (!e) return D2DERR_INVALID_PROPERTY;
  // The count is in characters and must include the terminator, which GetPropertyNameLength leaves
  // out: "Min" has length 3 but needs nameCount 4.
  if (!name || nameCount < e->name.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(name, e->name.c_str(), (e->name.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

UINT32 PropertyTable::GetPropertyNameLength(UINT32 index) const {
  const PropertyEntry* e = ByIndex(index);
  return e ? UINT32(e->name.size()) : 0;
}

D2D1_PROPERTY_TYPE PropertyTable::GetType(UINT32 index) const {
  const PropertyEntry* e = ByIndex(index);
  return e ? e->type : D2D1_PROPERTY_TYPE_UNKNOWN;
}

UINT32 PropertyTable::GetPropertyIndex(PCWSTR name) const {
  const PropertyEntry* e = ByName(name);
  // PropertyList's by-name calls pass this result straight on as an index, so an unknown name ends
  // as D2DERR_INVALID_PROPERTY in SetValue or GetValue, provided no entry uses the invalid index
  // itself.
  return e ? e->index : D2D1_INVALID_PROPERTY_INDEX;
}

HRESULT PropertyTable::SetValue(UINT32 index, D2D1_PROPERTY_TYPE type, const BYTE* data, UINT32 dataSize) const {
  return ComGuard([&]() -> HRESULT {
    const PropertyEntry* e = ByIndex(index);
    if (!e) return D2DERR_INVALID_PROPERTY;
    // UNKNOWN skips the type check and passes the bytes through raw; another type must match the
    // entry exactly, as nothing is converted.
    if (type != D2D1_PROPERTY_TYPE_UNKNOWN && type != e->type) return E_INVALIDARG;
    if (!e->set) return E_INVALIDARG;  // read-only
    return e->set(data, dataSize);
  });
}

HRESULT PropertyTable::GetValue(UINT32 index, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 dataSize) const {
  return ComGuard([&]() -> HRESULT {
    const PropertyEntry* e = ByIndex(index);
    if (!e) return D2DERR_INVALID_PROPERTY;
    if (type != D2D1_PROPERTY_TYPE_UNKNOWN && type != e->type) return E_INVALIDARG;
    if (!e->get) return E_INVALIDARG;
    return e->get(data, dataSize, nullptr);
  });
}

UINT32 PropertyTable::GetValueSize(UINT32 index) const {
  const PropertyEntry* e = ByIndex(index);
  if (!e || !e->get) return 0;
  UINT32 actual = 0;
  // Asks the getter for the size alone by giving it no buffer. A failing getter, a missing one and
  // an unknown index all give 0, so callers can't tell these from an empty value.
  if (FAILED(e->get(nullptr, 0, &actual))) return 0;
  return actual;
}

HRESULT PropertyTable::GetSubProperties(UINT32 index, ID2D1Properties** subProperties) const {
  return ComGuard([&]() -> HRESULT {
    if (!subProperties) return E_POINTER;
    *subProperties = nullptr;
    const PropertyEntry* e = ByIndex(index);
    if (!e) return D2DERR_INVALID_PROPERTY;
    if (!e->sub) return D2DERR_NO_SUBPROPERTIES;
    return e->sub(subProperties);
  });
}

HRESULT CopyOut(const std::vector<BYTE>& value, D2D1_PROPERTY_TYPE type, BYTE* data, UINT32 dataSize,
                UINT32* actual) {
  UINT32 size = UINT32(value.size());
  if (actual) *actual = size;
  // Without a buffer this is a size query, which succeeds only if there is somewhere to put the
  // size. PropertyTable::GetValue passes no actual pointer, so there a null buffer gives
  // E_INVALIDARG.
  if (!data || dataSize == 0) return actual ? S_OK : E_INVALIDARG;
  bool variable = type == D2D1_PROPERTY_TYPE_STRING || type == D2D1_PROPERTY_TYPE_BLOB;
  // Strings and blobs accept a larger buffer, other types need the exact size. For a 4-byte value,
  // dataSize 2 gives the insufficient-buffer error, 8 gives E_INVALIDARG and 4 copies.
  if (variable ? dataSize < size : dataSize != size)
    return variable || dataSize < size ? HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) : E_INVALIDARG;
  std::memcpy(data, value.data(), size);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyList::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1Properties)) {
    *out = static_cast<ID2D1Properties*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

namespace {

PropertyEntry FixedEntry(UINT32 index, std::wstring name, D2D1_PROPERTY_TYPE type, std::vector<BYTE> value) {
  PropertyEntry e;
  e.index = index;
  e.name = std::move(name);
  e.type = type;
  // The lambda owns a copy of the bytes, so the entry outlives the caller's vector. Leaving set
  // empty is what makes the entry read-only.
  e.get = [value, type](BYTE* data, UINT32 size, UINT32* actual) { return CopyOut(value, type, data, size, actual); };
  return e;
}

std::vector<BYTE> StringBytes(const std::wstring& s) {
  // The terminator is part of the value, so with 2-byte wchar_t "Min" takes 8 bytes.
  std::vector<BYTE> v((s.size() + 1) * sizeof(wchar_t));
  std::memcpy(v.data(), s.c_str(), v.size());
  return v;
}

std::vector<BYTE> U32Bytes(uint32_t x) {
  std::vector<BYTE> v(4);
  std::memcpy(v.data(), &x, 4);
  return v;
}

}  // namespace

HRESULT CreateSubProperties(const PropertyDescription& description, UINT32 index, bool readOnly,
                            ID2D1Properties** out) {
  if (!out) return E_POINTER;
  ComPtr<PropertyList> list;
  list = Adopt(new (std::nothrow) PropertyList());
  if (!list) return E_OUTOFMEMORY;
  UINT32 custom = 0;
  for (const auto& child : description.children) {
    UINT32 slot;
    if (child.name == L"DisplayName") slot = D2D1_SUBPROPERTY_DISPLAYNAME;
    else if (child.name == L"Min") slot = D2D1_SUBPROPERTY_MIN;
    else if (child.name == L"Max") slot = D2D1_SUBPROPERTY_MAX;
    else if (child.name == L"Default") slot = D2D1_SUBPROPERTY_DEFAULT;
    else slot = custom++;
    PropertyEntry e = FixedEntry(slot, child.name, child.type, child.value);
    if (!child.children.empty() || !child.fieldNames.empty()) {
      // Copied because the getter may run after the caller's description is gone. The nested list
      // is always read-only and reports this child's slot as its Index.
      PropertyDescription nested = child;
      e.sub = [nested, slot](ID2D1Properties** sub) { return CreateSubProperties(nested, slot, true, sub); };
    }
    list->table.Add(std::move(e));
  }
  list->table.Add(FixedEntry(D2D1_SUBPROPERTY_ISREADONLY, L"IsReadOnly", D2D1_PROPERTY_TYPE_BOOL, U32Bytes(readOnly)));
  list->table.Add(FixedEntry(D2D1_SUBPROPERTY_INDEX, L"Index", D2D1_PROPERTY_TYPE_UINT32, U32Bytes(index)));
  if (!description.fieldNames.empty()) {
    // Fields: an array whose sub-properties are the field names, by index.
    std::vector<std::wstring> names = description.fieldNames;
    PropertyEntry fields =
        FixedEntry(D2D1_SUBPROPERTY_FIELDS, L"Fields", D2D1_PROPERTY_TYPE_ARRAY, U32Bytes(UINT32(names.size())));
    // Each call builds a new list in which entry i has the field name both as its name and as its
    // string value; the array's own value is just the number of fields.
    fields.sub = [names](ID2D1Properties** sub) -> HRESULT {
      ComPtr<PropertyList> fieldList;
      fieldList = Adopt(new (std::nothrow) PropertyList());
      if (!fieldList) return E_OUTOFMEMORY;
      for (UINT32 i = 0; i < names.size(); ++i)
        fieldList->table.Add(FixedEntry(i, names[i], D2D1_PROPERTY_TYPE_STRING, StringBytes(names[i])));
      *sub = fieldList.Detach();
      return S_OK;
    };
    list->table.Add(std::move(fields));
  }
  *out = list.Detach();
  return S_OK;
}

}  // namespace d2d
