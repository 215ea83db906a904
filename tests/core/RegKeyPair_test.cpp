#include "core/RegKeyPair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test works below its own key under HKCU and deletes it afterwards.
class RegKeyPairTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        m_root = L"Software\\TrelmoTests\\RegKeyPair\\" + std::wstring(name.begin(), name.end());
        RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str());
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_root.c_str()); }

    std::wstring Path(const wchar_t* leaf) const { return m_root + L"\\" + leaf; }

    HKEY CreateRaw(const wchar_t* leaf) const
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Path(leaf).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    static bool HasValue(HKEY key, const wchar_t* name)
    {
        return RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    std::wstring m_root;
};

TEST_F(RegKeyPairTest, ReadsFallbackAndMigratesOnWrite)
{
    HKEY second = CreateRaw(L"second");
    DWORD old = 17;
    ASSERT_EQ(RegSetValueExW(second, L"Level", 0, REG_DWORD, reinterpret_cast<BYTE*>(&old), 4), ERROR_SUCCESS);

    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"first").c_str(), false);
    pair.SetSecondKeys(second, second);
    EXPECT_EQ(pair.GetDWORD(L"Level", 99), 17u) << "read from the second key";

    ASSERT_EQ(pair.SetDWORD(L"Level", 23), ERROR_SUCCESS);
    EXPECT_EQ(pair.GetDWORD(L"Level", 99), 23u);
    EXPECT_TRUE(HasValue(pair.FirstWriteKey(), L"Level"));
    EXPECT_FALSE(HasValue(second, L"Level")) << "written once, the value lives only in the first key";
    EXPECT_EQ(pair.GetDWORD(L"Missing", 5), 5u);
}

TEST_F(RegKeyPairTest, WithoutWriteKeysSetValueFailsWithCantWrite)
{
    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"absent").c_str(), true);
    EXPECT_EQ(pair.FirstReadKey(), nullptr);
    EXPECT_EQ(pair.SetDWORD(L"x", 1), ERROR_CANTWRITE);
    HKEY probe = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"absent").c_str(), 0, KEY_READ, &probe), ERROR_SUCCESS)
        << "a read-only open creates nothing";
}

TEST_F(RegKeyPairTest, GetDwordIgnoresValuesOfOtherTypeOrSize)
{
    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"first").c_str(), false);
    const wchar_t text[] = L"12";
    pair.SetValue(L"AsText", text, sizeof(text), REG_SZ);
    BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    pair.SetValue(L"AsQword", eight, 8, REG_QWORD);
    BYTE four[4] = {9, 0, 0, 0};
    pair.SetValue(L"AsBinary", four, 4, REG_BINARY);
    EXPECT_EQ(pair.GetDWORD(L"AsText", 50), 50u);
    EXPECT_EQ(pair.GetDWORD(L"AsQword", 50), 50u);
    EXPECT_EQ(pair.GetDWORD(L"AsBinary", 50), 50u);
}

TEST_F(RegKeyPairTest, SubKeyFollowsParentKeys)
{
    HKEY second = CreateRaw(L"second");
    HKEY secondSub = nullptr;
    RegCreateKeyExW(second, L"MOVIE", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &secondSub, nullptr);
    DWORD one = 1;
    RegSetValueExW(secondSub, L"MP4", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
    RegCloseKey(secondSub);

    CRegKeyPair parent;
    parent.Open(HKEY_CURRENT_USER, Path(L"first").c_str(), false);
    parent.SetSecondKeys(second, second);
    CRegKeyPair sub;
    sub.OpenSubKey(parent, L"MOVIE");
    EXPECT_EQ(sub.FirstReadKey(), sub.FirstWriteKey());
    EXPECT_NE(sub.SecondReadKey(), nullptr);
    EXPECT_EQ(sub.GetDWORD(L"MP4", 0), 1u);
    EXPECT_EQ(sub.SetDWORD(L"MP4", 0), ERROR_SUCCESS);
    EXPECT_FALSE(HasValue(sub.SecondWriteKey(), L"MP4"));

    CRegKeyPair plain;
    plain.Open(HKEY_CURRENT_USER, Path(L"plain").c_str(), false);
    CRegKeyPair plainSub;
    plainSub.OpenSubKey(plain, L"IMAGE");
    EXPECT_EQ(plainSub.SecondReadKey(), nullptr);
    EXPECT_EQ(plainSub.SecondWriteKey(), nullptr);
}

TEST_F(RegKeyPairTest, QueryValueReturnsCopyAndSize)
{
    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"first").c_str(), false);
    BYTE block[20];
    for (int i = 0; i < 20; ++i)
        block[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(pair.SetValue(L"Block", block, sizeof(block), REG_BINARY), ERROR_SUCCESS);
    DWORD size = 0;
    BYTE* copy = pair.QueryValue(L"Block", &size);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(std::memcmp(copy, block, 20), 0);
    delete[] copy;
    EXPECT_EQ(pair.QueryValue(L"Nothing", &size), nullptr);
}

TEST_F(RegKeyPairTest, VersionStringIsNarrowRegSz)
{
    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"first").c_str(), false);
    const char version[] = "1.2.3.4";
    ASSERT_EQ(pair.SetVersionString(version, sizeof(version)), ERROR_SUCCESS);
    wchar_t read[32] = {};
    DWORD size = sizeof(read);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(pair.FirstReadKey(), L"version", nullptr, &type, reinterpret_cast<BYTE*>(read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(read, L"1.2.3.4");
}

struct QuarantineCase {
    const char* name;
    std::string stored;       // raw value bytes; empty string with present=false: no value
    bool present;
    LONG result;
    std::vector<std::string> files;
};

TEST_F(RegKeyPairTest, QuarantineValueReadsAsList)
{
    const QuarantineCase cases[] = {
        {"two names", std::string("a.kvx\0b.kvx\0\0", 13), true, ERROR_SUCCESS, {"a.kvx", "b.kvx"}},
        {"empty list", std::string("\0", 1), true, ERROR_SUCCESS, {}},
        {"missing value", "", false, ERROR_FILE_NOT_FOUND, {}},
        {"zero-length value", "", true, ERROR_SUCCESS, {}},
        {"last name lacks its NULs", std::string("a.kvx\0tail", 10), true, ERROR_SUCCESS, {"a.kvx", "tail"}},
        {"stops at first empty name", std::string("x\0\0y\0\0", 6), true, ERROR_SUCCESS, {"x"}},
    };
    for (const QuarantineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRegKeyPair pair;
        pair.Open(HKEY_CURRENT_USER, Path(L"q").c_str(), false);
        RegDeleteValueW(pair.FirstWriteKey(), L"quarantinedfiles");
        if (c.present)
            pair.SetValue(L"quarantinedfiles", c.stored.data(), static_cast<DWORD>(c.stored.size()), REG_BINARY);
        Table<char, char*> files;
        files.Add(DuplicateTableString("stale", 5));
        files.SetOwning(true);
        EXPECT_EQ(pair.GetQuarantinedFiles(files), c.result);
        EXPECT_TRUE(files.IsOwning());
        ASSERT_EQ(files.GetCount(), static_cast<int>(c.files.size()));
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_STREQ(files[static_cast<int>(i)], c.files[i].c_str());
    }
}

TEST_F(RegKeyPairTest, QuarantineRoundTrip)
{
    CRegKeyPair pair;
    pair.Open(HKEY_CURRENT_USER, Path(L"q").c_str(), false);
    Table<char, char*> empty;
    ASSERT_EQ(pair.SetQuarantinedFiles(empty), ERROR_SUCCESS);
    DWORD size = 0;
    BYTE* raw = pair.QueryValue(L"quarantinedfiles", &size);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(raw[0], 0);
    delete[] raw;

    Table<char, char*> names;
    names.SetOwning(true);
    names.Add(DuplicateTableString("C:\\media\\broken.avi", 19));
    names.Add(DuplicateTableString("D:\\x.mov", 8));
    ASSERT_EQ(pair.SetQuarantinedFiles(names), ERROR_SUCCESS);
    raw = pair.QueryValue(L"quarantinedfiles", &size);
    EXPECT_EQ(size, 19u + 1 + 8 + 1 + 1);
    delete[] raw;
    Table<char, char*> back;
    ASSERT_EQ(pair.GetQuarantinedFiles(back), ERROR_SUCCESS);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_STREQ(back[0], "C:\\media\\broken.avi");
    EXPECT_STREQ(back[1], "D:\\x.mov");
}

}  // namespace
