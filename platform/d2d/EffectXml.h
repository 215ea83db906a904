// The registration description of an effect: the XML text handed to RegisterEffectFromString,
// read into its system properties, inputs and typed custom properties with their sub-properties.
#pragma once

#include "platform/d2d/D2DCompat.h"

#include <string>
#include <vector>

namespace d2d {

// One named, typed value: a custom property, or one of its sub-properties (DisplayName, Min,
// Max, Default, Fields and anything else the description nests inside it).
struct PropertyDescription {
  std::wstring name;
  D2D1_PROPERTY_TYPE type = D2D1_PROPERTY_TYPE_UNKNOWN;
  std::wstring text;          // the value attribute as written ("" when absent)
  std::vector<BYTE> value;    // the value in its binary form (strings: UTF-16 with terminator)
  bool hasValue = false;
  std::vector<PropertyDescription> children;  // nested properties, in document order
  std::vector<std::wstring> fieldNames;       // enum fields, in index order

  const PropertyDescription* Child(const wchar_t* childName) const;
};

struct EffectDescription {
  std::wstring displayName, author, category, description;
  std::vector<std::wstring> inputs;
  UINT32 minInputs = 0, maxInputs = 0;
  std::vector<PropertyDescription> properties;  // custom properties, in document order
};

// Reads a description. E_INVALIDARG for text that is not well-formed XML, lacks the Effect root,
// names an unknown type or carries a value that does not parse as its type; the output is then
// left untouched.
HRESULT ParseEffectXml(const wchar_t* xml, EffectDescription& out);

// The property type for a type name of the description ("float", "vector2", ...); UNKNOWN when
// the name is not one.
D2D1_PROPERTY_TYPE PropertyTypeFromName(const std::wstring& name);

// The binary form of a value text for a type; false when it does not parse.
bool ParsePropertyValue(D2D1_PROPERTY_TYPE type, const std::wstring& text, std::vector<BYTE>& out);

// Byte size of a fixed-size type; 0 for strings, blobs and arrays.
UINT32 FixedPropertySize(D2D1_PROPERTY_TYPE type);

}  // namespace d2d
