// The quarantine: its stored list, the open-handle table and its growth, and the question to the
// user, answered here the way a user would, by pressing the message box's buttons.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "plugins/support/PlugInTestSupport.h"

using namespace plugintest;

namespace {

// A string literal with its embedded NULs, the final implicit one left out.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

const std::wstring kQuarantineKey = L"Software\\Vantrel\\PlugIns\\V2\\Quarantine2";

class QuarantineTest : public PlugInTest {
protected:
    static void StoreList(const std::vector<std::string>& names)
    {
        std::string value;
        for (const std::string& name : names)
            value += name + '\0';
        value += '\0';
        WriteValue(kQuarantineKey, L"quarantinedfiles", REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
    }
    static std::string StoredList()
    {
        std::vector<BYTE> value = ReadValue(kQuarantineKey, L"quarantinedfiles");
        return std::string(value.begin(), value.end());
    }
    static IDP_OpenRequestS Request(const wchar_t* name)
    {
        IDP_OpenRequestS request{};
        request.fileName = name;
        return request;
    }
    static void* Handle(uint64_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }
};

TEST_F(QuarantineTest, TheStoredListRefusesFilesInAnyLetterCase)
{
    StoreList({"C:\\Pics\\Bad.JPG", "D:\\x.tif"});
    Quarantine quarantine;
    EXPECT_TRUE(quarantine.IsEnabled());
    EXPECT_EQ(quarantine.GetListCount(), 2);
    EXPECT_TRUE(quarantine.IsQuarantined(L"c:\\pics\\bad.jpg"));
    EXPECT_TRUE(quarantine.IsQuarantined(L"D:\\X.TIF"));
    EXPECT_FALSE(quarantine.IsQuarantined(L"C:\\Pics\\Good.jpg"));
    EXPECT_FALSE(quarantine.IsQuarantined(L"Bad.JPG")) << "a bare name is never refused";
    EXPECT_FALSE(quarantine.IsQuarantined(nullptr));
}

TEST_F(QuarantineTest, SwitchedOffItRefusesNothingAndAsksNothingButStillTracksHandles)
{
    StoreList({"C:\\Pics\\Bad.JPG"});
    DWORD off = 0;
    WriteValue(kQuarantineKey, L"enable", REG_DWORD, &off, 4);
    Quarantine quarantine;
    EXPECT_FALSE(quarantine.IsEnabled());
    EXPECT_FALSE(quarantine.IsQuarantined(L"C:\\Pics\\Bad.JPG"));
    WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDYES));
    EXPECT_EQ(quarantine.AddToQuarantine(L"C:\\Pics\\Other.jpg", 0), 0);
    IDP_OpenRequestS request = Request(L"C:\\Pics\\Other.jpg");
    quarantine.RegisterOpenFile(Handle(0x1000), &request);
    EXPECT_EQ(quarantine.GetEntryCount(), 1);
    EXPECT_EQ(quarantine.OfferQuarantine(Handle(0x1000), 0), 0);
    EXPECT_FALSE(answerer.WaitAnswered(300)) << "no question was asked";
    EXPECT_EQ(StoredList(), Bytes("C:\\Pics\\Bad.JPG\0\0"));
}

TEST_F(QuarantineTest, HandlesAreRememberedOnceAndOnlyWithAPath)
{
    Quarantine quarantine;
    IDP_OpenRequestS first = Request(L"C:\\a\\first.fxd");
    IDP_OpenRequestS second = Request(L"C:\\a\\second.fxd");
    IDP_OpenRequestS memory = Request(L"clip.fxd");
    memory.flags = 1;
    IDP_OpenRequestS unnamed = Request(nullptr);
    quarantine.RegisterOpenFile(Handle(0x10), &first);
    quarantine.RegisterOpenFile(Handle(0x10), &second);
    quarantine.RegisterOpenFile(Handle(0x20), &memory);
    quarantine.RegisterOpenFile(Handle(0x30), &unnamed);
    quarantine.RegisterOpenFile(nullptr, &first);
    EXPECT_EQ(quarantine.GetEntryCount(), 1);
    EXPECT_EQ(quarantine.GetOpenFile(Handle(0x10)), L"C:\\a\\first.fxd") << "the first path stays";
    EXPECT_EQ(quarantine.GetOpenFile(Handle(0x20)), L"");
    quarantine.ForgetOpenFile(Handle(0x10));
    EXPECT_EQ(quarantine.GetEntryCount(), 0);
    EXPECT_EQ(quarantine.GetOpenFile(Handle(0x10)), L"");
}

TEST_F(QuarantineTest, TheHandleTableGrowsFrom2729To5471Buckets)
{
    Quarantine quarantine;
    EXPECT_EQ(quarantine.GetBucketCount(), 2729);
    std::vector<std::wstring> paths;
    std::vector<void*> handles;
    for (int i = 0; i < 2458; ++i) {
        // Pointer-like values, and some with the top bit set (a negative remainder).
        uint64_t value = (i % 7 == 0) ? (0xFFFF800000000000ull + 16ull * i) : (0x20000ull + 48ull * i);
        handles.push_back(Handle(value));
        paths.push_back(L"C:\\files\\" + std::to_wstring(i) + L".fxd");
    }
    for (int i = 0; i < 2457; ++i) {
        IDP_OpenRequestS request = Request(paths[i].c_str());
        quarantine.RegisterOpenFile(handles[i], &request);
    }
    EXPECT_EQ(quarantine.GetEntryCount(), 2457);
    EXPECT_EQ(quarantine.GetBucketCount(), 2729) << "2457 entries still fit 2729 buckets";
    IDP_OpenRequestS last = Request(paths[2457].c_str());
    quarantine.RegisterOpenFile(handles[2457], &last);
    EXPECT_EQ(quarantine.GetBucketCount(), 5471);
    EXPECT_EQ(quarantine.GetEntryCount(), 2458);
    for (int i = 0; i < 2458; ++i)
        ASSERT_EQ(quarantine.GetOpenFile(handles[i]), paths[i]) << i;
}

TEST_F(QuarantineTest, YesAddsTheFileAfterTheStoredListAndNoChangesNothing)
{
    StoreList({"C:\\old.jpg"});
    Quarantine quarantine;
    {
        WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDNO));
        EXPECT_EQ(quarantine.AddToQuarantine(L"E:\\Shots\\Broken.fxd", 0), 0);
        EXPECT_TRUE(answerer.Answered());
        EXPECT_NE(answerer.Texts().find(L"The file Broken.fxd is corrupt and causing plug-in errors. Should this file "
                                        L"be added to the quarantine?"),
                  std::wstring::npos);
    }
    EXPECT_EQ(StoredList(), Bytes("C:\\old.jpg\0\0"));
    EXPECT_FALSE(quarantine.IsQuarantined(L"E:\\Shots\\Broken.fxd"));
    {
        WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDYES));
        EXPECT_EQ(quarantine.AddToQuarantine(L"E:\\Shots\\Broken.fxd", 0), 1);
        EXPECT_TRUE(answerer.Answered());
    }
    EXPECT_EQ(StoredList(), Bytes("C:\\old.jpg\0E:\\Shots\\Broken.fxd\0\0"));
    EXPECT_TRUE(quarantine.IsQuarantined(L"e:\\shots\\broken.fxd"));
    EXPECT_EQ(quarantine.AddToQuarantine(L"", 1), 0);
    EXPECT_EQ(quarantine.AddToQuarantine(L"E:\\quiet.fxd", 1), 1) << "quiet: added without a question";
}

TEST_F(QuarantineTest, TwoProcessesAddingFilesKeepBoth)
{
    Quarantine first;
    Quarantine second;  // read the (empty) list before the first one added anything
    EXPECT_EQ(first.AddToQuarantine(L"C:\\one.fxd", 1), 1);
    EXPECT_EQ(second.AddToQuarantine(L"C:\\two.fxd", 1), 1);
    EXPECT_EQ(StoredList(), Bytes("C:\\one.fxd\0C:\\two.fxd\0\0"));
    EXPECT_TRUE(second.IsQuarantined(L"C:\\one.fxd"));
}

TEST_F(QuarantineTest, OfferingAHandleAsksAboutItsFile)
{
    Quarantine quarantine;
    IDP_OpenRequestS request = Request(L"C:\\pics\\held.fxd");
    quarantine.RegisterOpenFile(Handle(0x4440), &request);
    EXPECT_EQ(quarantine.OfferQuarantine(Handle(0x9990), 1), 0) << "an unknown handle";
    EXPECT_EQ(quarantine.OfferQuarantine(nullptr, 1), 0);
    WindowAnswerer answerer(Quarantine::kPromptCaption, WindowAnswerer::Press(IDYES));
    EXPECT_EQ(quarantine.OfferQuarantine(Handle(0x4440), 0), 1);
    EXPECT_NE(answerer.Texts().find(L"The file held.fxd is corrupt"), std::wstring::npos);
    EXPECT_EQ(quarantine.GetEntryCount(), 1) << "the handle stays in the table";
    EXPECT_TRUE(quarantine.IsQuarantined(L"C:\\pics\\held.fxd"));
}

TEST_F(QuarantineTest, OtherThreadsGoOnWhileTheQuestionIsOpen)
{
    Quarantine quarantine;
    std::atomic<bool> answeredAfterOther{false};
    WindowAnswerer answerer(Quarantine::kPromptCaption, [&](HWND window) {
        // While the question waits, a decoder on another thread opens a file and checks the list.
        // The question is answered once that thread is through, or after a minute (it is held up).
        HANDLE otherDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread other([&] {
            IDP_OpenRequestS request = Request(L"C:\\other\\file.fxd");
            quarantine.RegisterOpenFile(Handle(0x7770), &request);
            quarantine.IsQuarantined(L"C:\\other\\file.fxd");
            SetEvent(otherDone);
        });
        answeredAfterOther = WaitForSingleObject(otherDone, 60000) == WAIT_OBJECT_0;
        WindowAnswerer::Press(IDNO)(window);
        other.join();
        CloseHandle(otherDone);
    });
    EXPECT_EQ(quarantine.AddToQuarantine(L"C:\\pics\\slow.fxd", 0), 0);
    EXPECT_TRUE(answerer.WaitAnswered());
    EXPECT_TRUE(answeredAfterOther) << "the other thread did not have to wait for the user";
    EXPECT_EQ(quarantine.GetEntryCount(), 1);
}

TEST_F(QuarantineTest, NamesOutsideTheCodePageCannotBeNamedByTheStoredList)
{
    // The list is kept in the host's narrow format: a character the ANSI code page lacks is stored
    // as '?', so the stored entry no longer names the file and does not refuse it.
    Quarantine quarantine;
    const wchar_t* name = L"C:\\pics\\\u4E2D\u6587.fxd";
    EXPECT_EQ(quarantine.AddToQuarantine(name, 1), 1);
    EXPECT_EQ(StoredList(), Bytes("C:\\pics\\??.fxd\0\0"));
    EXPECT_FALSE(quarantine.IsQuarantined(name));
}

}  // namespace
