// The kernel registry: Ensure registers a kernel once and never replaces one that is there.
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

}  // namespace
