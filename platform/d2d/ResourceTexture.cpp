#include "platform/d2d/ResourceTexture.h"

#include <cmath>
#include <cstring>

namespace d2d {
namespace {

LONG ExtendIndex(LONG i, LONG n, D2D1_EXTEND_MODE mode) {
  if (i >= 0 && i < n) return i;
  switch (mode) {
    case D2D1_EXTEND_MODE_WRAP: {
      LONG r = i % n;
      return r < 0 ? r + n : r;
    }
    case D2D1_EXTEND_MODE_MIRROR: {
      LONG period = 2 * n;
      LONG r = i % period;
      if (r < 0) r += period;
      return r < n ? r : period - 1 - r;
    }
    default: return i < 0 ? 0 : n - 1;
  }
}

UINT32 ElementSize(bool eightBit) { return eightBit ? 1 : 4; }

}  // namespace

HRESULT ResourceTexture::Create(const D2D1_RESOURCE_TEXTURE_PROPERTIES& p, const BYTE* data, const UINT32* strides,
                                UINT32 dataSize, std::shared_ptr<DeviceState> state, ComPtr<ResourceTexture>& out) {
  if (!p.extents || p.dimensions < 1 || p.dimensions > 3) return E_INVALIDARG;
  if (p.channelDepth != D2D1_CHANNEL_DEPTH_1 && p.channelDepth != D2D1_CHANNEL_DEPTH_4) return E_INVALIDARG;
  bool eightBit;
  switch (p.bufferPrecision) {
    case D2D1_BUFFER_PRECISION_8BPC_UNORM:
    case D2D1_BUFFER_PRECISION_8BPC_UNORM_SRGB: eightBit = true; break;
    case D2D1_BUFFER_PRECISION_32BPC_FLOAT: eightBit = false; break;
    default: return E_INVALIDARG;
  }
  ComPtr<ResourceTexture> t;
  t = Adopt(new (std::nothrow) ResourceTexture());
  if (!t) return E_OUTOFMEMORY;
  t->dimensions_ = p.dimensions;
  t->channels_ = p.channelDepth == D2D1_CHANNEL_DEPTH_4 ? 4 : 1;
  t->eightBit_ = eightBit;
  t->filter_ = p.filter;
  t->state_ = std::move(state);
  uint64_t count = t->channels_;
  for (UINT32 i = 0; i < p.dimensions; ++i) {
    if (p.extents[i] == 0 || p.extents[i] > 16384) return E_INVALIDARG;
    t->extents_[i] = p.extents[i];
    if (p.extendModes) t->extend_[i] = p.extendModes[i];
    count *= p.extents[i];
  }
  if (count > (uint64_t(1) << 28)) return E_OUTOFMEMORY;
  try {
    t->texels_.assign(size_t(count), 0.0f);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (data) {
    UINT32 lo[3] = {0, 0, 0};
    HRESULT hr = t->Write(lo, t->extents_, strides, data, dataSize);
    if (FAILED(hr)) return hr;
  }
  out = std::move(t);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ResourceTexture::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_LayerResourceTexture || riid == __uuidof(IUnknown) || riid == __uuidof(ID2D1ResourceTexture)) {
    *out = static_cast<ID2D1ResourceTexture*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ResourceTexture::Write(const UINT32* lo, const UINT32* hi, const UINT32* strides, const BYTE* data,
                               UINT32 dataCount) {
  UINT32 n[3] = {1, 1, 1};
  for (UINT32 i = 0; i < dimensions_; ++i) {
    if (lo[i] >= hi[i] || hi[i] > extents_[i]) return E_INVALIDARG;
    n[i] = hi[i] - lo[i];
  }
  size_t element = ElementSize(eightBit_) * channels_;
  // strides[0] is the byte distance between rows, strides[1] between planes.
  size_t rowStride = n[0] * element, planeStride = rowStride * n[1];
  if (dimensions_ >= 2) {
    if (!strides || strides[0] < n[0] * element) return E_INVALIDARG;
    rowStride = strides[0];
    planeStride = rowStride * n[1];
  }
  if (dimensions_ == 3) {
    if (strides[1] < rowStride * n[1]) return E_INVALIDARG;
    planeStride = strides[1];
  }
  size_t needed = (n[2] - 1) * planeStride + (n[1] - 1) * rowStride + n[0] * element;
  if (dataCount < needed) return E_INVALIDARG;
  for (UINT32 z = 0; z < n[2]; ++z)
    for (UINT32 y = 0; y < n[1]; ++y) {
      const BYTE* src = data + z * planeStride + y * rowStride;
      float* dst = texels_.data() +
                   ((size_t(lo[2] + z) * extents_[1] + (lo[1] + y)) * extents_[0] + lo[0]) * channels_;
      for (size_t i = 0; i < size_t(n[0]) * channels_; ++i) {
        if (eightBit_) {
          dst[i] = src[i] / 255.0f;
        } else {
          std::memcpy(&dst[i], src + i * 4, 4);
        }
      }
    }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ResourceTexture::Update(const UINT32* minimumExtents, const UINT32* maximimumExtents,
                                                  const UINT32* strides, UINT32 dimensions, const BYTE* data,
                                                  UINT32 dataCount) {
  HRESULT hr;
  if (!data || dimensions != dimensions_) {
    hr = E_INVALIDARG;
  } else {
    UINT32 lo[3] = {0, 0, 0}, hi[3] = {extents_[0], extents_[1], extents_[2]};
    for (UINT32 i = 0; i < dimensions_; ++i) {
      if (minimumExtents) lo[i] = minimumExtents[i];
      if (maximimumExtents) hi[i] = maximimumExtents[i];
    }
    hr = Write(lo, hi, strides, data, dataCount);
  }
  if (state_ && state_->recorder.Active()) {
    Recorder& r = state_->recorder;
    std::string text = "Update " + r.Name("texture", this) + " dims=" + std::to_string(dimensions);
    for (UINT32 i = 0; i < dimensions && i < 3; ++i)
      text += " [" + std::to_string(minimumExtents ? minimumExtents[i] : 0) + "," +
              std::to_string(maximimumExtents ? maximimumExtents[i] : extents_[i]) + ")";
    if (strides && dimensions > 1) {
      text += " strides=";
      for (UINT32 i = 0; i + 1 < dimensions; ++i) text += (i ? "," : "") + std::to_string(strides[i]);
    }
    text += " data=" + Recorder::Hex(data, data ? dataCount : 0);
    r.Log(text, hr);
  }
  return hr;
}

float ResourceTexture::Fetch(LONG x, LONG y, LONG z, UINT32 c) const {
  x = ExtendIndex(x, LONG(extents_[0]), extend_[0]);
  y = ExtendIndex(y, LONG(extents_[1]), extend_[1]);
  z = ExtendIndex(z, LONG(extents_[2]), extend_[2]);
  return texels_[((size_t(z) * extents_[1] + size_t(y)) * extents_[0] + size_t(x)) * channels_ + c];
}

Pixel ResourceTexture::Texel(UINT32 x, UINT32 y, UINT32 z) const {
  float v[4] = {0, 0, 0, 1};
  for (UINT32 c = 0; c < channels_; ++c) v[c] = Fetch(LONG(x), LONG(y), LONG(z), c);
  return Pixel{v[0], v[1], v[2], v[3]};
}

Pixel ResourceTexture::Sample(float u, float v, float w) const {
  float coords[3] = {u, v, w};
  bool point = filter_ == D2D1_FILTER_MIN_MAG_MIP_POINT;
  LONG base[3] = {0, 0, 0};
  double frac[3] = {0, 0, 0};
  for (UINT32 i = 0; i < 3; ++i) {
    double t = i < dimensions_ ? double(coords[i]) * extents_[i] - 0.5 : 0.0;
    if (point) {
      base[i] = LONG(std::floor(t + 0.5));
    } else {
      double f = std::floor(t);
      base[i] = LONG(f);
      frac[i] = t - f;
    }
  }
  float out[4] = {0, 0, 0, 1};
  for (UINT32 c = 0; c < channels_; ++c) {
    if (point) {
      out[c] = Fetch(base[0], base[1], base[2], c);
      continue;
    }
    double sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
      double weight = 1;
      LONG at[3];
      for (UINT32 i = 0; i < 3; ++i) {
        int bit = (corner >> i) & 1;
        if (i >= dimensions_ && bit) {
          weight = 0;
          break;
        }
        at[i] = base[i] + bit;
        weight *= bit ? frac[i] : 1 - frac[i];
      }
      if (weight != 0) sum += weight * Fetch(at[0], at[1], at[2], c);
    }
    out[c] = float(sum);
  }
  return Pixel{out[0], out[1], out[2], out[3]};
}

}  // namespace d2d
