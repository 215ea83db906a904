#include "core/LockedDIBArray.h"

#include "core/DIB.h"

CLockedDIBArray::~CLockedDIBArray()
{
    for (std::unique_ptr<int32_t[]>& values : scratch)
        values.reset();
    doubles.reset();
    floats.reset();
    Release();
}

void CLockedDIBArray::Allocate(int32_t newCount)
{
    Release();
    count = newCount > 0 ? newCount : 0;
    if (count > 0)
        dibs.reset(new CDIBPtr[count]);
}

void CLockedDIBArray::LockAll()
{
    for (int32_t i = 0; i < count && dibs; ++i) {
        const CDIBPtr& dib = dibs[i];
        if (dib.IsNull())
            continue;
        auto access = dib->Lock(dib);
        if (!access)
            continue;
        rows.push_back(access->GetFunctor_GetRowPointer());
        locks.push_back(std::move(*access));
    }
}

void CLockedDIBArray::Release()
{
    rows.clear();
    dibs.reset();
    count = 0;
    // Each accessor leaves its bitmap's reader mode and releases its own handle.
    locks.clear();
}
