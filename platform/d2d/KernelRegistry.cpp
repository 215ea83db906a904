/*
 * Maps shader GUIDs to the CPU code that stands in for them, and holds the bitmap and resource
 * reading that goes with it. One table holds the kernels by shader and kind, plus side maps, keyed
 * the same way, for the faster forms of pixel kernels and for the kernels that read bitmaps
 * directly. Register overwrites an entry, while the Ensure functions keep the first one. Lookups
 * take the same lock as registrations, and what they return is used after the lock is released.
 * The KernelInput methods read rows and pixels from a surface or bitmap and fill with zeros
 * outside the held part of a bitmap.
 */
#include "platform/d2d/KernelRegistry.h"

#include "platform/d2d/Bitmap.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace d2d {
namespace {

struct Key {
  GUID shader;
  KernelKind kind;
  // Orders by the GUID's raw bytes, which has no meaning beyond being consistent. Comparing the
  // kind last keeps the pixel and compute entries of one shader next to each other, and Shaders
  // relies on that.
  bool operator<(const Key& other) const {
    int c = std::memcmp(&shader, &other.shader, sizeof(GUID));
    return c != 0 ? c < 0 : int(kind) < int(other.kind);
  }
};

struct Entry {
  Kernel kernel;
  KernelReach reach;
  LONG margin;
};

struct Table {
  // Guards all the maps below, so a thread must not call back into the registry while holding it:
  // std::mutex is not recursive.
  std::mutex lock;
  std::map<Key, Entry> kernels;
  std::map<Key, ByteRowKernel> byteForms;          // under the pixel kind
  std::map<Key, ByteInputsKernel> byteInputForms;  // likewise
  std::map<Key, RowsKernel> rowsForms;             // likewise
  std::map<Key, bool> bitmapReads;                 // under the pixel kind: whether sparse
};

// The table is built on the first call, not at a fixed point of static initialisation, so a static
// KernelRegistrar in another source file can register before this file's own globals are set up.
Table& Kernels() {
  static Table table;
  return table;
}

std::atomic<bool> g_tagFallback{true};

// Looks the module up by the address of this very function, so inside a DLL it yields the DLL and
// not the host executable. The reference count is left unchanged, so the handle must not be freed.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

void KernelRegistry::Register(const GUID& shader, KernelKind kind, Kernel kernel, KernelReach reach, LONG margin) {
  Table& t = Kernels();
  std::lock_guard<std::mutex> guard(t.lock);
  // Assigning over an existing key replaces the std::function inside the same map node. Pointers
  // from Find then refer to the new kernel, so none of them may be in a call at that moment. A
  // negative margin is stored as 0.
  t.kernels[Key{shader, kind}] = Entry{std::move(kernel), reach, std::max<LONG>(0, margin)};
}

bool KernelRegistry::Ensure(const GUID& shader, KernelKind kind, Kernel kernel, KernelReach reach,
                            LONG margin) noexcept {
  try {
    Table& t = Kernels();
    std::lock_guard<std::mutex> guard(t.lock);
    // emplace leaves an existing entry as it is, and the result is still true: it says that some
    // kernel is registered, not that this one was taken.
    t.kernels.emplace(Key{shader, kind}, Entry{std::move(kernel), reach, std::max<LONG>(0, margin)});
    return true;
  } catch (...) {
    return false;
  }
}

const Kernel* KernelRegistry::Find(const GUID& shader, KernelKind kind, KernelReach* reach, LONG* margin) {
  Table& t = Kernels();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.kernels.find(Key{shader, kind});
  // reach and margin are left untouched when nothing is found, so callers must test the pointer
  // before using them.
  if (it == t.kernels.end()) return nullptr;
  if (reach) *reach = it->second.reach;
  if (margin) *margin = it->second.margin;
  // Entries are never removed (Register assigns in place), so the pointer stays valid.
  return &it->second.kernel;
}

std::vector<GUID> KernelRegistry::Shaders() {
  Table& t = Kernels();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<GUID> out;
  // Comparing with the last GUID alone is enough to drop duplicates, because equal shaders are
  // neighbours in the map: one with both a pixel and a compute kernel is listed once.
  for (const auto& entry : t.kernels)
    if (out.empty() || std::memcmp(&out.back(), &entry.first.shader, sizeof(GUID)) != 0) out.push_back(entry.first.shader);
  return out;
}

namespace {

// An 8-bit form into the table's map of forms, once per shader; false when the map cannot grow.
template <class Form>
bool EnsureForm(std::map<Key, Form> Table::*forms, const GUID& shader, Form form) noexcept {
  // Null forms are kept out of the map, so a null from FindForm can only mean that there is no
  // entry.
  if (!form) return false;
  try {
    Table& t = Kernels();
    std::lock_guard<std::mutex> guard(t.lock);
    (t.*forms).emplace(Key{shader, KernelKind::Pixel}, form);
    return true;
  } catch (...) {
    return false;
  }
}

// The forms are plain function pointers and are returned by value, so the result does not depend
// on the map once the lock is released.
template <class Form>
Form FindForm(std::map<Key, Form> Table::*forms, const GUID& shader) {
  Table& t = Kernels();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = (t.*forms).find(Key{shader, KernelKind::Pixel});
  return it == (t.*forms).end() ? nullptr : it->second;
}

}  // namespace

bool KernelRegistry::EnsureByteRowForm(const GUID& shader, ByteRowKernel form) noexcept {
  return EnsureForm(&Table::byteForms, shader, form);
}
ByteRowKernel KernelRegistry::FindByteRowForm(const GUID& shader) { return FindForm(&Table::byteForms, shader); }
bool KernelRegistry::EnsureByteInputsForm(const GUID& shader, ByteInputsKernel form) noexcept {
  return EnsureForm(&Table::byteInputForms, shader, form);
}
ByteInputsKernel KernelRegistry::FindByteInputsForm(const GUID& shader) {
  return FindForm(&Table::byteInputForms, shader);
}

bool KernelRegistry::EnsureRowsForm(const GUID& shader, RowsKernel form) noexcept {
  return EnsureForm(&Table::rowsForms, shader, form);
}
RowsKernel KernelRegistry::FindRowsForm(const GUID& shader) { return FindForm(&Table::rowsForms, shader); }

bool KernelRegistry::EnsureBitmapReads(const GUID& shader, bool sparse) noexcept {
  try {
    Table& t = Kernels();
    std::lock_guard<std::mutex> guard(t.lock);
    t.bitmapReads.emplace(Key{shader, KernelKind::Pixel}, sparse);
    return true;
  } catch (...) {
    return false;
  }
}

// An entry registered with sparse false still counts as reading bitmaps; the return value tells it
// apart from no entry, for which sparse is also set to false.
bool KernelRegistry::ReadsBitmaps(const GUID& shader, bool* sparse) {
  Table& t = Kernels();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.bitmapReads.find(Key{shader, KernelKind::Pixel});
  if (sparse) *sparse = it != t.bitmapReads.end() && it->second;
  return it != t.bitmapReads.end();
}

Pixel KernelInput::BitmapPixel(LONG x, LONG y) const {
  // The test must come before the unsigned casts: x = -1 would otherwise turn into 4294967295. It
  // also makes held responsible for staying within the bitmap.
  if (!bitmap || x < held.left || x >= held.right || y < held.top || y >= held.bottom) return Pixel{};
  return bitmap->ReadPixel(UINT32(x), UINT32(y));
}

namespace {

// The columns [lo, hi) of [x, x + n) of row y that the input's bitmap holds (lo = hi when none).
void HeldColumns(const KernelInput& in, LONG y, LONG x, LONG n, LONG& lo, LONG& hi) {
  lo = hi = x;
  if (in.bitmap && y >= in.held.top && y < in.held.bottom) {
    lo = std::max(x, in.held.left);
    hi = std::min(x + n, in.held.right);
    // A span that misses held comes out reversed and is made empty at x. With held columns [10,
    // 20), x = 5 and n = 8 give [10, 13), while x = 25 and n = 4 give lo = 25, hi = 20 and so [25,
    // 25). This keeps x <= lo <= hi <= x + n, which the fills of the callers need.
    if (hi < lo) lo = hi = x;
  }
}

}  // namespace

void KernelInput::ReadBitmapRow(LONG y, LONG x, LONG n, float* out) const {
  LONG lo, hi;
  HeldColumns(*this, y, x, n, lo, hi);
  // For x = 5, n = 8 and held columns [10, 20), this clears 20 floats, the read fills the next 12
  // and the last fill is empty. When nothing is held, the last fill clears the whole row.
  std::fill(out, out + size_t(lo - x) * 4, 0.0f);
  if (hi > lo) bitmap->ReadRow(UINT32(lo), UINT32(y), UINT32(hi - lo), out + size_t(lo - x) * 4);
  std::fill(out + size_t(hi - x) * 4, out + size_t(n) * 4, 0.0f);
}

const float* KernelInput::Row(LONG y, LONG x, LONG n, float* room) const {
  // Here the result points into the surface and room stays unwritten, so callers must read through
  // the returned pointer and not through room.
  if (surface && y >= surface->rect.top && y < surface->rect.bottom && x >= surface->rect.left &&
      x + n <= surface->rect.right)
    return surface->At(x, y);
  if (!surface && bitmap) {
    ReadBitmapRow(y, x, n, room);
    return room;
  }
  // Reached when a surface holds just part of the span, or when the input has no source at all, in
  // which case Get yields default pixels.
  for (LONG i = 0; i < n; ++i) {
    const Pixel p = Get(x + i, y);
    float* o = room + size_t(i) * 4;
    o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
  }
  return room;
}

void KernelInput::ReadBitmapAlphas(LONG y, LONG x, LONG n, float* out) const {
  LONG lo, hi;
  HeldColumns(*this, y, x, n, lo, hi);
  std::fill(out, out + (lo - x), 0.0f);
  if (hi > lo) bitmap->ReadAlphaRow(UINT32(lo), UINT32(y), UINT32(hi - lo), out + (lo - x));
  std::fill(out + (hi - x), out + n, 0.0f);
}

bool ReadShaderTag(const wchar_t* fileName, std::vector<BYTE>& bytes) {
  // Cleared first, so every false return leaves bytes empty.
  bytes.clear();
  if (!g_tagFallback.load() || !fileName) return false;
  std::wstring name = fileName;
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  // The extension is matched without regard to case, and only when something precedes it:
  // "Blur.CSO" becomes "Blur", while a bare ".cso" stays whole.
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".cso") == 0) name.resize(name.size() - 4);
  if (name.empty()) return false;
  HMODULE module = ThisModule();
  HRSRC resource = FindResourceW(module, name.c_str(), L"D2DSHADERTAG");
  if (!resource) return false;
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return false;
  const BYTE* p = static_cast<const BYTE*>(data);
  // The locked resource is memory of the module itself and needs no release; copying it gives the
  // caller bytes of its own.
  bytes.assign(p, p + size);
  return true;
}

void SetShaderTagFallbackEnabled(bool enabled) { g_tagFallback.store(enabled); }
bool ShaderTagFallbackEnabled() { return g_tagFallback.load(); }

}  // namespace d2d
