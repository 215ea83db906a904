#include "imaging/develop/pipeline/CloneHealCache.h"

#include <gtest/gtest.h>

#include "imaging/develop/settings/DevelopParams.h"
#include "develop/support/DevelopTestBitmaps.h"

namespace {

class CloneHealCache : public DevelopBitmapTest {
protected:
    CRefPtr<CCloneHealCacheMgr> Cache(std::vector<std::wstring> strokes)
    {
        CRefPtr<CCloneHealCacheMgr> cache(new CCloneHealCacheMgr);
        cache->Strokes = std::move(strokes);
        cache->SetCachedImage(Make(4, 4, 24));
        return cache;
    }
};

TEST_F(CloneHealCache, UpdateKeepsAPrefixAndValidateWantsTheWholeList)
{
    struct Case {
        std::vector<std::wstring> cached, params;
        bool kept, valid;
    };
    const Case cases[] = {
        {{L"a", L"b"}, {L"a", L"b", L"c"}, true, false},
        {{L"a", L"b"}, {L"a", L"x", L"c"}, false, false},
        {{L"a", L"b", L"c"}, {L"a", L"b"}, false, false},
        {{L"a", L"b"}, {L"a", L"b"}, true, true},
        // Validation ignores letter case; the update's prefix test does not.
        {{L"a", L"b"}, {L"a", L"B"}, false, true},
        {{L"stroke ABC"}, {L"STROKE abc"}, false, true},
        {{L"ab"}, {L"abc"}, false, false},
        {{}, {}, true, true},
        {{}, {L"a"}, true, false},
    };
    for (const Case& c : cases) {
        CDevelopParams params(false);
        params.CloneHeal->Strokes = c.params;
        CRefPtr<CCloneHealCacheMgr> cache = Cache(c.cached);
        EXPECT_EQ(ValidateCloneHealCache(cache, &params), c.valid);
        EXPECT_EQ(cache.GetRefCount(), 1);  // the call's copy is gone
        cache->Update(&params);
        EXPECT_EQ(!cache->GetCachedImage().IsNull(), c.kept);
        EXPECT_EQ(cache->Strokes.size(), c.kept ? c.cached.size() : 0u);
    }
}

TEST_F(CloneHealCache, StrokesImageAndClear)
{
    CCloneHealCacheMgr cache;
    EXPECT_TRUE(cache.GetCachedImage().IsNull());
    cache.Strokes = {L"one", L"two"};
    EXPECT_EQ(cache.GetStroke(1), L"two");
    EXPECT_TRUE(cache.GetStroke(-1).empty());
    EXPECT_TRUE(cache.GetStroke(2).empty());
    CDIBPtr image = Make(2, 2, 24);
    cache.SetCachedImage(image);
    cache.SetCachedImage(image);
    EXPECT_EQ(image.GetRefCount(), 2);
    cache.Update(nullptr);
    EXPECT_EQ(image.GetRefCount(), 2);
    cache.Clear();
    EXPECT_EQ(image.GetRefCount(), 1);
    EXPECT_TRUE(cache.Strokes.empty());
}

struct Counted {
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    virtual ~Counted() { ++*m_deaths; }
    int* m_deaths;
};

struct Derived : Counted {
    using Counted::Counted;
};

TEST(RefPtr, LastReleaseDestroysThroughTheVirtualDestructor)
{
    int deaths = 0;
    CRefPtr<Counted> first(new Derived(&deaths));
    CRefPtr<Counted> second = first;
    EXPECT_EQ(first.GetRefCount(), 2);
    first.Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    second.Release();
    EXPECT_EQ(deaths, 1);
    second.Release();  // an empty handle stays empty
    EXPECT_EQ(deaths, 1);
    {
        CRefPtr<Counted> scoped(new Counted(&deaths));
        CRefPtr<Counted> moved = std::move(scoped);
        scoped = moved;
        EXPECT_EQ(moved.GetRefCount(), 2);
    }
    EXPECT_EQ(deaths, 2);
}

}  // namespace
