// The page writer on its own: its results, the temporary file over an existing target, what an
// abandoned writer leaves, the replace callback, and an encoder without a multi-page session.
#include <gtest/gtest.h>

#include "core/DIB.h"
#include "export/PageWriter.h"
#include "export/SaveImageRequest.h"
#include "export/support/ExportTestSupport.h"

using namespace exporttest;

namespace {

const uint32_t kJpeg = kFormatCodeJPG;
// The code of the encoder that has no multi-page session; its calls are logged under "OneShotEnc",
// those for kJpeg under "FrameEnc".
const uint32_t kOneShot = MakeFourCC('D', 'I', 'B');

class PageWriterTest : public ExportTest {
protected:
    // The base set-up runs first, then the page is made, since SetPage builds the record in m_info
    // from it. If SetPage fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        ExportTest::SetUp();
        m_page = MakeFrame(6, 4, 24);
        ASSERT_TRUE(m_info.SetPage(m_page));
    }

    // Adds the shared page with its matching record, leaving the last three arguments null. One
    // copy is the default, so a test names the count only when the count is the point.
    int32_t Add(PageWriter& writer, int32_t index, int32_t copies = 1)
    {
        return writer.AddPage(index, copies, m_page, &m_info.record, nullptr, nullptr, nullptr);
    }

    // AddPage gets the record by address, so page and record are members that live until the test
    // body and its writers are done.
    CDIBPtr m_page;
    SaveImagePageInfo m_info;
};

// Writes each callback down as one line of text, so a test can compare the calls, their order and
// their arguments in one go. The answer is what MayReplace returns: 1 lets the replacement go on,
// 0 stops it.
struct Replies : IReplaceCallback {
    int32_t answer = 1;
    std::vector<std::string> calls;
    int32_t MayReplace(const wchar_t* target, int32_t option, int32_t replacing, int32_t developPresent) override
    {
        calls.push_back("MayReplace " + Utf8(target) + " " + std::to_string(option) + " " + std::to_string(replacing) +
                        " " + std::to_string(developPresent));
        return answer;
    }
    void Replaced(const wchar_t* target, int32_t developFlag, const wchar_t* developText) override
    {
        // A null text is logged as "(null)", which keeps it apart from an empty one.
        calls.push_back("Replaced " + Utf8(target) + " " + std::to_string(developFlag) + " " +
                        Utf8(developText != nullptr ? developText : L"(null)"));
    }
};

// One writer goes through its states in order. The three refused calls of Begin leave it
// unstarted, as the fourth succeeds on the same object. A further Begin is refused until Finish,
// and the first Finish uses up the start, so the second has nothing to end.
TEST_F(PageWriterTest, BeginResults)
{
    PageWriter writer;
    EXPECT_EQ(writer.Begin(kJpeg, nullptr), PageWriter::kNoTarget);
    EXPECT_EQ(writer.Begin(kJpeg, L""), PageWriter::kNoTarget);
    EXPECT_EQ(writer.Begin(MakeFourCC('N', 'O', 'P', 'E'), PathIn(L"x.nope").c_str()), PageWriter::kNoEncoder);
    EXPECT_EQ(writer.Begin(kJpeg, PathIn(L"a.jpg").c_str()), 0);
    EXPECT_EQ(writer.Begin(kJpeg, PathIn(L"b.jpg").c_str()), PageWriter::kAlreadyStarted);
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), PageWriter::kNotStarted);
}

TEST_F(PageWriterTest, ExistingPagesCannotBeReadWithoutADecoder)
{
    // Copying an existing file's other pages needs a decoder plug-in, and this module registers
    // none: the writer says so and leaves nothing behind.
    const std::wstring target = PathIn(L"pages.jpg");
    const std::vector<uint8_t> old = {1, 2, 3};
    ASSERT_TRUE(WriteFileBytes(target, old));
    PageWriter writer;
    // The third argument makes this case: with false the other pages of the existing file are
    // wanted, while the tests that pass true begin over an existing file with success.
    EXPECT_EQ(writer.Begin(kJpeg, target.c_str(), false), PageWriter::kExistingUnreadable);
    EXPECT_EQ(writer.GetStatus(), -6);
    // The refusal must come before the target is touched: its three bytes are the same and no
    // temporary file stands beside it.
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"pages.jpg"}));
}

TEST_F(PageWriterTest, PageArgumentsOfANewFile)
{
    PageWriter writer;
    ASSERT_EQ(writer.Begin(kJpeg, PathIn(L"args.jpg").c_str()), 0);
    EXPECT_EQ(writer.AddPage(0, 1, m_page, nullptr, nullptr, nullptr, nullptr), PageWriter::kNoRecord);
    // Index 0 with two copies is refused, and so is index 1 while the file has no page. None of
    // these refusals spoils the writer: page 0 is accepted next, and then index 1, refused a
    // moment before, fits as the following page.
    EXPECT_EQ(Add(writer, 0, 2), PageWriter::kBadPage);
    EXPECT_EQ(Add(writer, 1), PageWriter::kBadPage);
    EXPECT_EQ(Add(writer, 0), 0);
    EXPECT_EQ(Add(writer, 1), 0);
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), 0);
    bool finished = false;
    // The flag is kept once set, so the finishing line may stand anywhere in the log. It must name
    // two pages: the refused calls are not counted.
    for (const std::string& line : LogOf("FrameEnc"))
        finished = finished || line.rfind("IEP_ImageEncodeFinish pages=2", 0) == 0;
    EXPECT_TRUE(finished);
}

TEST_F(PageWriterTest, EncoderWithoutSessionTakesOnePage)
{
    PageWriter writer;
    ASSERT_EQ(writer.Begin(kOneShot, PathIn(L"one.dib").c_str()), 0);
    EXPECT_EQ(Add(writer, 0), 0);
    // The refusal concerns the second page only. Finish still gives 0, and the file holds the
    // first page as a readable bitmap.
    EXPECT_EQ(Add(writer, 1), PageWriter::kNoSession);
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(CallsOf("OneShotEnc").back(), "IEP_ImageEncodeW");
    EXPECT_TRUE(ReadBmp(PathIn(L"one.dib")).ok);
}

// The same page index is tried again after each failure, so the writer has to stay usable and must
// not count a page that failed. The result tells the kind of failure, and GetStatus tells the
// stages apart: -1 when asking for pixel formats, -3 when encoding the page.
TEST_F(PageWriterTest, EncoderFailuresAreKeptAsStatus)
{
    PageWriter writer;
    ASSERT_EQ(writer.Begin(kJpeg, PathIn(L"fail.jpg").c_str()), 0);
    SetSwitch("TRELMO_EXPORT_FAIL", "IEP_GetValidPixelFormats");
    EXPECT_EQ(Add(writer, 0), PageWriter::kEncoderFailed);
    EXPECT_EQ(writer.GetStatus(), -1);
    // The failure switch is cleared first; otherwise the format query would fail again and the
    // missing conversion would never be reached.
    SetSwitch("TRELMO_EXPORT_FAIL", nullptr);
    SetSwitch("TRELMO_EXPORT_PIXELS", "999");  // nothing the page can be converted to
    EXPECT_EQ(Add(writer, 0), PageWriter::kNoPixelFormat);
    SetSwitch("TRELMO_EXPORT_PIXELS", nullptr);
    SetSwitch("TRELMO_EXPORT_FAIL", "IEP_ImageEncodePageW");
    EXPECT_EQ(Add(writer, 0), PageWriter::kEncoderFailed);
    EXPECT_EQ(writer.GetStatus(), -3);
    SetSwitch("TRELMO_EXPORT_FAIL", "IEP_ImageEncodeFinish");
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr), PageWriter::kEncoderFailed);
    // A new file whose encoder failed to finish is not left half written.
    EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(PageWriterTest, AbandonedWriterRemovesWhatItWrote)
{
    const std::wstring existing = PathIn(L"old.jpg");
    const std::vector<uint8_t> old = {9, 8, 7};
    ASSERT_TRUE(WriteFileBytes(existing, old));
    {
        // Neither writer calls Finish, so the clean-up is left to their destructors at the end of
        // the block. One writes to a new file, which must vanish; the other writes over an
        // existing one, which must keep its bytes while the temporary file goes.
        PageWriter fresh;
        ASSERT_EQ(fresh.Begin(kJpeg, PathIn(L"new.jpg").c_str()), 0);
        EXPECT_EQ(Add(fresh, 0), 0);
        PageWriter over;
        ASSERT_EQ(over.Begin(kJpeg, existing.c_str(), true), 0);
        EXPECT_EQ(Add(over, 0), 0);
        EXPECT_EQ(FolderFiles().size(), 3u);  // old.jpg, new.jpg and the temporary file
    }
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"old.jpg"}));
    EXPECT_EQ(ReadFileBytes(existing), old);
}

TEST_F(PageWriterTest, ReplaceCallbackMayStopTheReplacement)
{
    const std::wstring target = PathIn(L"target.jpg");
    const std::vector<uint8_t> old = {5, 5, 5};
    ASSERT_TRUE(WriteFileBytes(target, old));
    Replies replies;
    replies.answer = 0;
    {
        PageWriter writer;
        ASSERT_EQ(writer.Begin(kJpeg, target.c_str(), true), 0);
        ASSERT_EQ(Add(writer, 0), 0);
        // The numbers 7, 1 and 0 come back in the logged MayReplace call. With the answer 0 there
        // is no Replaced call after it, and Finish reports the stop as kAbandoned.
        EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, &replies, 7, 1, 0, L""), PageWriter::kAbandoned);
    }
    EXPECT_EQ(replies.calls, (std::vector<std::string>{"MayReplace " + Utf8(target) + " 7 1 0"}));
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"target.jpg"}));

    replies.calls.clear();
    replies.answer = 1;
    // Unlike the first writer, this one has no block of its own and is still alive at the checks
    // below. The temporary file must therefore be gone when Finish returns, not only when the
    // writer is destroyed.
    PageWriter writer;
    ASSERT_EQ(writer.Begin(kJpeg, target.c_str(), true), 0);
    ASSERT_EQ(Add(writer, 0), 0);
    EXPECT_EQ(writer.Finish(nullptr, nullptr, 0, &replies, 2, 1, 1, L"<develop/>"), 0);
    EXPECT_EQ(replies.calls, (std::vector<std::string>{"MayReplace " + Utf8(target) + " 2 1 1",
                                                       "Replaced " + Utf8(target) + " 1 <develop/>"}));
    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    // Comparing the rows with the source page shows that the new image is in place; the old three
    // bytes could not be read as a bitmap.
    EXPECT_EQ(written.rows, PackedRows(m_page));
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"target.jpg"}));
}

}  // namespace
