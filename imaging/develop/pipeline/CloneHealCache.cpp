#include "imaging/develop/pipeline/CloneHealCache.h"

#include <windows.h>

#include "imaging/develop/settings/DevelopParams.h"

CCloneHealCacheMgr::~CCloneHealCacheMgr()
{
    Clear();
}

void CCloneHealCacheMgr::SetCachedImage(CDIBPtr image)
{
    if (image.GetSafe() != m_CachedImage.GetSafe())
        m_CachedImage = std::move(image);
}

void CCloneHealCacheMgr::Clear()
{
    m_CachedImage.Release();
    Strokes.clear();
}

std::wstring CCloneHealCacheMgr::GetStroke(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= Strokes.size())
        return std::wstring();
    return Strokes[static_cast<size_t>(index)];
}

void CCloneHealCacheMgr::Update(const CDevelopParams* params)
{
    if (params == nullptr)
        return;
    const std::vector<std::wstring>& strokes = params->CloneHeal->Strokes;
    if (Strokes.size() > strokes.size()) {
        Clear();
        return;
    }
    for (size_t i = 0; i < Strokes.size(); ++i) {
        if (Strokes[i] != strokes[i]) {
            Clear();
            return;
        }
    }
}

bool ValidateCloneHealCache(CRefPtr<CCloneHealCacheMgr> cache, const CDevelopParams* params)
{
    if (!cache || params == nullptr)
        return false;
    const std::vector<std::wstring>& strokes = params->CloneHeal->Strokes;
    if (cache->Strokes.size() != strokes.size())
        return false;
    for (size_t i = 0; i < strokes.size(); ++i)
        if (!SameStrokeText(cache->Strokes[i], strokes[i]))
            return false;
    return true;
}

bool SameStrokeText(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    if (a.empty())
        return true;
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}
