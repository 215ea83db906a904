#include "core/Table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    int key;
};

std::vector<int>* g_deleted = nullptr;

void RecordDelete(Item* item)
{
    if (g_deleted)
        g_deleted->push_back(item->key);
    delete item;
}

int CompareKeys(const Item* a, const Item* b)
{
    return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
}

class OwningItems : public Table<Item> {
public:
    OwningItems() : Table<Item>(&RecordDelete) { SetOwning(true); }
};

TEST(Table, GrowsBySixtyFourAndKeepsOrder)
{
    Table<Item> table(&Table<Item>::IgnoreItem);
    std::vector<Item> items(200);
    struct Step { int adds; int capacity; };
    const Step steps[] = {{32, 32}, {33, 96}, {96, 96}, {97, 160}, {161, 224}};
    int added = 0;
    for (const Step& step : steps) {
        while (added < step.adds) {
            items[added].key = added;
            table.Add(&items[added]);
            ++added;
        }
        EXPECT_EQ(table.GetCapacity(), step.capacity) << "after " << step.adds << " adds";
        EXPECT_EQ(table.GetCount(), step.adds);
    }
    for (int i = 0; i < added; ++i)
        ASSERT_EQ(table[i], &items[i]);
}

TEST(Table, NullAddIsIgnoredAndBadIndexReadsNull)
{
    Table<Item> table(&Table<Item>::IgnoreItem);
    Item item{7};
    table.Add(nullptr);
    EXPECT_EQ(table.GetCount(), 0);
    table.Add(&item);
    EXPECT_EQ(table.GetAt(-1), nullptr);
    EXPECT_EQ(table.GetAt(1), nullptr);
    EXPECT_EQ(table.GetAt(0), &item);
}

TEST(Table, RemoveAllDeletesOwnedItemsInOrderAndResets)
{
    std::vector<int> deleted;
    g_deleted = &deleted;
    {
        OwningItems table;
        table.SetGrowStep(5);
        for (int i = 0; i < 40; ++i)
            table.Add(new Item{i});
        table.RemoveAll();
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.GetCapacity(), 32);
        EXPECT_TRUE(table.IsOwning());
        ASSERT_EQ(deleted.size(), 40u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(deleted[i], i);
        // The grow step is back to 64: the 33rd item grows the table to 96 entries.
        for (int i = 0; i < 33; ++i)
            table.Add(new Item{100 + i});
        EXPECT_EQ(table.GetCapacity(), 96);
        deleted.clear();
    }
    EXPECT_EQ(deleted.size(), 33u) << "the destructor deletes what an owning table holds";
    g_deleted = nullptr;
}

TEST(Table, NonOwningTableDeletesNothing)
{
    std::vector<int> deleted;
    g_deleted = &deleted;
    Item a{1}, b{2};
    {
        Table<Item> table(&RecordDelete);
        table.Add(&a);
        table.Add(&b);
        table.RemoveAll();
        table.Add(&a);
    }
    EXPECT_TRUE(deleted.empty());
    g_deleted = nullptr;
}

TEST(Table, StringTableFreesItsStrings)
{
    Table<char, char*> names;
    names.SetOwning(true);
    names.Add(DuplicateTableString("first", 5));
    names.Add(DuplicateTableString("second", 6));
    EXPECT_STREQ(names[1], "second");
    names.RemoveAll();
    EXPECT_EQ(names.GetCount(), 0);
}

TEST(STable, SortsByKeyAndInsertSortedKeepsEqualKeysInArrivalOrder)
{
    Item items[] = {{5}, {1}, {3}, {3}, {0}};
    STable<Item> table(&STable<Item>::IgnoreItem);
    for (Item& item : items)
        table.InsertSorted(&item, &CompareKeys);
    ASSERT_EQ(table.GetCount(), 5);
    EXPECT_EQ(table[0], &items[4]);
    EXPECT_EQ(table[1], &items[1]);
    EXPECT_EQ(table[2], &items[2]) << "the older of two equal keys stays in front";
    EXPECT_EQ(table[3], &items[3]);
    EXPECT_EQ(table[4], &items[0]);

    STable<Item> filled(&STable<Item>::IgnoreItem);
    for (Item& item : items)
        filled.Add(&item);
    filled.Sort(&CompareKeys);
    for (int i = 1; i < filled.GetCount(); ++i)
        EXPECT_LE(filled[i - 1]->key, filled[i]->key);
}

}  // namespace
