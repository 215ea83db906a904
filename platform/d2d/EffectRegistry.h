// The effects a factory knows: CLSID to description, property bindings and class factory.
#pragma once

#include "platform/d2d/EffectXml.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace d2d {

struct PropertyBinding {
  std::wstring name;
  PD2D1_PROPERTY_SET_FUNCTION set = nullptr;
  PD2D1_PROPERTY_GET_FUNCTION get = nullptr;
};

struct EffectRegistration {
  CLSID clsid{};
  EffectDescription description;
  // One binding slot per custom property of the description (empty where none was given).
  std::vector<PropertyBinding> bindings;
  PD2D1_EFFECT_FACTORY factory = nullptr;
  bool builtIn = false;
};

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class EffectRegistry {
 public:
  // Reads the description and keeps it with the bindings. Registering a CLSID that is already
  // registered succeeds and keeps the first registration (one more UnregisterEffect is then
  // needed to remove it). Malformed XML, a binding without a matching property or a missing
  // factory register nothing.
  HRESULT Register(REFCLSID clsid, const wchar_t* xml, const D2D1_PROPERTY_BINDING* bindings, UINT32 bindingCount,
                   PD2D1_EFFECT_FACTORY factory, bool builtIn = false);
  // D2DERR_EFFECT_IS_NOT_REGISTERED when unknown; built-in effects cannot be removed.
  HRESULT Unregister(REFCLSID clsid);
  std::shared_ptr<const EffectRegistration> Find(REFCLSID clsid) const;

 private:
  struct Entry {
    std::shared_ptr<const EffectRegistration> registration;
    unsigned count = 0;
  };
  mutable std::mutex lock_;
  std::map<GUID, Entry, GuidLess> effects_;
};

}  // namespace d2d
