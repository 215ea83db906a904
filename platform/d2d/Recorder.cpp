/*
 * Collects a text transcript of calls while recording is active. Start clears the old state,
 * callers obtain object names from Name and append lines through Log, and Stop moves the lines out
 * and ends recording. One mutex guards the names, the numbering and the records in these methods;
 * the formatting helpers are static and need no lock.
 */
#include "platform/d2d/Recorder.h"

#include <cstdio>

namespace d2d {

void Recorder::Start(bool recordOnly) {
  std::lock_guard<std::mutex> guard(lock_);
  active_ = true;
  recordOnly_ = recordOnly;
  names_.clear();
  next_ = 1;
  records_.clear();
}

std::vector<std::string> Recorder::Stop() {
  std::lock_guard<std::mutex> guard(lock_);
  active_ = false;
  recordOnly_ = false;
  names_.clear();
  std::vector<std::string> out;
  out.swap(records_);
  return out;
}

std::string Recorder::Name(const char* kind, const void* object) {
  if (!object) return "null";
  std::lock_guard<std::mutex> guard(lock_);
  auto it = names_.find(object);
  if (it != names_.end()) return it->second;
  // One counter serves all kinds, so effect#1 may be followed by info#2. A known object keeps its
  // first name even if asked for with another kind.
  std::string name = std::string(kind) + "#" + std::to_string(next_++);
  names_[object] = name;
  return name;
}

void Recorder::Log(const std::string& text, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  // Formats without holding the mutex, because the other overload takes it and std::mutex is not
  // recursive.
  Log(text + " -> " + code);
}

void Recorder::Log(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (active_) records_.push_back(text);
}

std::string Recorder::Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; p && i < size; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  // Null or empty data becomes "-", so the field stays visible in the record; bytes 0A FF become
  // "0aff".
  return s.empty() ? "-" : s;
}

std::string Recorder::Guid(const GUID& g) {
  char s[40];
  std::snprintf(s, sizeof s, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned long>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return s;
}

std::string Recorder::Rect(const D2D1_RECT_L& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

}  // namespace d2d
