// ID2D1ResourceTexture on the CPU: one to three dimensions, one or four channels, 8-bit UNORM
// or float storage, its own filter and extend modes; Update rewrites a region in place.
#pragma once

#include "platform/d2d/ComBase.h"
#include "platform/d2d/DeviceState.h"
#include "platform/d2d/Surface.h"

#include <memory>
#include <vector>

namespace d2d {

class ResourceTexture final : public ID2D1ResourceTexture {
  D2D_LAYER_REFCOUNT
 public:
  static const GUID& LayerIid() { return IID_LayerResourceTexture; }

  static HRESULT Create(const D2D1_RESOURCE_TEXTURE_PROPERTIES& properties, const BYTE* data, const UINT32* strides,
                        UINT32 dataSize, std::shared_ptr<DeviceState> state, ComPtr<ResourceTexture>& out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE Update(const UINT32* minimumExtents, const UINT32* maximimumExtents,
                                   const UINT32* strides, UINT32 dimensions, const BYTE* data,
                                   UINT32 dataCount) override;

  // Samples at normalised coordinates (texel i of an axis has its centre at (i + 0.5) / n)
  // with the texture's filter and extend modes. One-channel textures give (v, 0, 0, 1).
  Pixel Sample(float u, float v = 0.5f, float w = 0.5f) const;
  // The stored texel (all channels) at integer coordinates.
  Pixel Texel(UINT32 x, UINT32 y = 0, UINT32 z = 0) const;
  UINT32 Dimensions() const { return dimensions_; }
  UINT32 Extent(UINT32 axis) const { return axis < 3 ? extents_[axis] : 1; }
  UINT32 Channels() const { return channels_; }
  D2D1_FILTER Filter() const { return filter_; }
  D2D1_EXTEND_MODE ExtendMode(UINT32 axis) const { return axis < 3 ? extend_[axis] : D2D1_EXTEND_MODE_CLAMP; }
  // The stored texels as floats (8-bit texels already divided by 255): planes, rows from the
  // top, texels with their channels interleaved.
  const float* TexelData() const { return texels_.data(); }

 private:
  ResourceTexture() = default;
  HRESULT Write(const UINT32* lo, const UINT32* hi, const UINT32* strides, const BYTE* data, UINT32 dataCount);
  float Fetch(LONG x, LONG y, LONG z, UINT32 c) const;

  UINT32 dimensions_ = 1, channels_ = 1, extents_[3] = {1, 1, 1};
  bool eightBit_ = false;
  D2D1_FILTER filter_ = D2D1_FILTER_MIN_MAG_MIP_LINEAR;
  D2D1_EXTEND_MODE extend_[3] = {D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP};
  std::vector<float> texels_;
  std::shared_ptr<DeviceState> state_;
};

}  // namespace d2d
