// The kernel registry: Ensure registers a kernel once and never replaces one that is there; so does
// EnsureByteRowForm with the 8-bit forms.
#include "platform/d2d/KernelRegistry.h"

#include <gtest/gtest.h>

namespace {

const GUID kEnsured = {0xc0de0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};

HRESULT First(const d2d::KernelCall&) { return S_OK; }
HRESULT Second(const d2d::KernelCall&) { return E_ABORT; }

TEST(KernelRegistryTest, EnsureRegistersOnceAndKeepsTheFirstKernel) {
  EXPECT_EQ(nullptr, d2d::KernelRegistry::Find(kEnsured, d2d::KernelKind::Pixel));
  EXPECT_TRUE(d2d::KernelRegistry::Ensure(kEnsured, d2d::KernelKind::Pixel, &First));
  const d2d::Kernel* found = d2d::KernelRegistry::Find(kEnsured, d2d::KernelKind::Pixel);
  ASSERT_NE(nullptr, found);
  d2d::KernelCall call;
  EXPECT_EQ(S_OK, (*found)(call));

  EXPECT_TRUE(d2d::KernelRegistry::Ensure(kEnsured, d2d::KernelKind::Pixel, &Second));
  EXPECT_EQ(found, d2d::KernelRegistry::Find(kEnsured, d2d::KernelKind::Pixel));
  EXPECT_EQ(S_OK, (*found)(call));
  // The other kind under the same shader id is a separate entry.
  EXPECT_EQ(nullptr, d2d::KernelRegistry::Find(kEnsured, d2d::KernelKind::Compute));
  d2d::KernelRegistry::Ensure(kEnsured, d2d::KernelKind::Compute, &Second);
  const d2d::Kernel* compute = d2d::KernelRegistry::Find(kEnsured, d2d::KernelKind::Compute);
  ASSERT_NE(nullptr, compute);
  EXPECT_EQ(E_ABORT, (*compute)(call));
}

const GUID kByteForm = {0xc0de0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

HRESULT FirstForm(const d2d::KernelCall&, const BYTE* const*, BYTE* const*, UINT32, UINT32) { return S_OK; }
HRESULT SecondForm(const d2d::KernelCall&, const BYTE* const*, BYTE* const*, UINT32, UINT32) { return E_ABORT; }

TEST(KernelRegistryTest, EnsureByteRowFormRegistersOnceAndKeepsTheFirstForm) {
  EXPECT_EQ(nullptr, d2d::KernelRegistry::FindByteRowForm(kByteForm));
  EXPECT_FALSE(d2d::KernelRegistry::EnsureByteRowForm(kByteForm, nullptr));
  EXPECT_EQ(nullptr, d2d::KernelRegistry::FindByteRowForm(kByteForm));
  EXPECT_TRUE(d2d::KernelRegistry::EnsureByteRowForm(kByteForm, &FirstForm));
  EXPECT_TRUE(d2d::KernelRegistry::EnsureByteRowForm(kByteForm, &SecondForm));
  EXPECT_EQ(&FirstForm, d2d::KernelRegistry::FindByteRowForm(kByteForm));
  // A form is no kernel: the shader has none until one is registered.
  EXPECT_EQ(nullptr, d2d::KernelRegistry::Find(kByteForm, d2d::KernelKind::Pixel));
  EXPECT_EQ(nullptr, d2d::KernelRegistry::FindByteRowForm(kEnsured));
}

}  // namespace
