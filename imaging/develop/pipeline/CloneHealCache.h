// The clone/heal cache: the image that the last clone/heal run produced, with the stroke texts
// that produced it, so that the develop processor can reuse it while those strokes stay the
// first strokes of the parameter set.
#pragma once

#include <string>
#include <vector>

#include "core/DIBPtr.h"
#include "core/RefPtr.h"

class CDevelopParams;

class CCloneHealCacheMgr {
public:
    CCloneHealCacheMgr() = default;
    CCloneHealCacheMgr(const CCloneHealCacheMgr&) = delete;
    CCloneHealCacheMgr& operator=(const CCloneHealCacheMgr&) = delete;
    virtual ~CCloneHealCacheMgr();

    CDIBPtr GetCachedImage() const { return m_CachedImage; }
    void SetCachedImage(CDIBPtr image);
    // No image and no strokes.
    void Clear();
    // A copy of stroke index, or an empty text for an index outside the list.
    std::wstring GetStroke(int32_t index) const;
    // Keeps the cache only while its strokes are the first strokes of the set's clone/heal group
    // (exact texts); otherwise clears it. Nothing happens without a set.
    void Update(const CDevelopParams* params);

    // The strokes applied so far, in order; the clone/heal stage appends each one it applies.
    std::vector<std::wstring> Strokes;

private:
    CDIBPtr m_CachedImage;
};

// True when the cache's strokes are the set's clone/heal strokes: as many, each pair of texts equal
// without regard to letter case (two empty lists are equal). False without a cache or a set.
bool ValidateCloneHealCache(CRefPtr<CCloneHealCacheMgr> cache, const CDevelopParams* params);

// Two stroke texts equal without regard to letter case (ordinal, the whole texts).
bool SameStrokeText(const std::wstring& a, const std::wstring& b);
