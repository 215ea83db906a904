// The media decoder inside the module: opening by name and from memory, the image and page
// information, the audio page and the frame buffer check; the page built straight from the
// reader's sample against the page built through an RGB32 frame buffer.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/DIBFactory.h"
#include "platform/mf/Rgb32Converter.h"
#include "plugin/DecodeMF.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"

namespace {

// The request borrows the path: keep it alive while the request is used.
DecoderOpenRequestW PathRequest(const std::wstring& path)
{
    // The braces set the remaining fields to zero, so the request carries no flags, data or
    // callback.
    DecoderOpenRequestW request{};
    request.fileName = path.c_str();
    return request;
}

// The MOE*.tmp* files in the temporary folder.
std::set<std::wstring> TemporaryMediaFiles()
{
    // GetTempPathW looks at TMP first, so after SetUp this is the test's own folder. The pattern
    // below asks for the prefix alone: a file counts whatever follows MOE.
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((std::wstring(folder) + L"MOE*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already delivered one entry, so that one is stored before the next is
    // asked for.
    do {
        names.insert(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Gives a test its own temporary folder and puts the settings back afterwards. Media Foundation is
// held by a member, so it is there before SetUp and until after TearDown. Decoders owned by a test
// body are destroyed when the body returns, before TearDown looks for leftover files.
class DecodeMFTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A temporary folder of this test alone, so that tests running side by side do not see
        // each other's files.
        static const std::wstring base = [] {
            // Read once per process, before TMP is changed. A second test reading it again would
            // get the first test's folder and put its own inside that one.
            wchar_t path[MAX_PATH + 1] = {};
            GetTempPathW(MAX_PATH, path);
            return std::wstring(path);
        }();
        folder = base + L"trelmo-decoder-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        // Both variables are changed because GetTempPathW falls back to TEMP when TMP is not set.
        // They stay changed after the test; the next SetUp builds on the base kept above.
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
        StartedTheApp();
        saved = theApp.Settings();
        // Taken after the variables are changed, so that it lists the same folder as the
        // comparison in TearDown.
        temporaryBefore = TemporaryMediaFiles();
    }
    void TearDown() override
    {
        theApp.Settings() = saved;
        // The comparison comes before the clean-up, which would otherwise remove the evidence.
        EXPECT_EQ(TemporaryMediaFiles(), temporaryBefore) << "a temporary media file was left behind";
        for (const std::wstring& name : TemporaryMediaFiles())
            DeleteFileW((folder + name).c_str());
        // RemoveDirectoryW refuses a folder that still has files in it, hence the deletions first.
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring folder;
    MediaFoundationScope mediaFoundation;
    TrelmoSettings saved;
    std::set<std::wstring> temporaryBefore;
};

// Tells the two refusals apart. A null name, a name without an extension and one outside the ANSI
// code page give kDecoderCannotOpen; an unsuitable extension or a source that does not open gives
// kDecoderFailed.
TEST_F(DecodeMFTest, NamesThatCannotBeOpened)
{
    struct Case {
        const wchar_t* name;
        int32_t result;
    };
    const Case cases[] = {
        {nullptr, kDecoderCannotOpen},
        {L"C:\\media\\clip", kDecoderCannotOpen},       // no extension
        {L"C:\\media\\clip.", kDecoderFailed},          // an extension of no character
        {L"C:\\media\\clip.mpeg", kDecoderFailed},      // five characters
        {L"C:\\media\\clip.png", kDecoderFailed},       // not in the table
        {L"C:\\media\\clip.\x4E00\x4E01", kDecoderCannotOpen},  // not in the ANSI code page
        {L"C:\\media\\missing.mp4", kDecoderFailed},    // the source cannot be opened
    };
    for (const Case& c : cases) {
        DecoderOpenRequestW request{};
        request.fileName = c.name;
        // A value that matches neither expected code, so a Create that left the result untouched
        // would be noticed.
        int32_t result = 12345;
        DecodeMF* decoder = DecodeMF::Create(request, &result);
        EXPECT_EQ(decoder, nullptr);
        EXPECT_EQ(result, c.result) << (c.name ? std::string(c.name, c.name + std::wcslen(c.name)) : "null");
        delete decoder;
    }
}

TEST_F(DecodeMFTest, AudioOpensWithoutMediaFoundation)
{
    // The file does not even exist: audio is decided by the name alone.
    const std::wstring name = L"C:\\music\\song.MP3";
    DecoderOpenRequestW request = PathRequest(name);
    int32_t result = -1;
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(request, &result));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(decoder->IsAudio());
    EXPECT_EQ(decoder->MediaKind(), kDecoderMediaAudio);
    EXPECT_EQ(decoder->Frame(), nullptr);
    EXPECT_EQ(decoder->PageCount(), 1u);

    // Filled with a pattern instead of zeros, so that a field set to 0 can be told from one that
    // was not written, and the host's own bytes can be checked for being left alone.
    DecoderImageInfo info;
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.formatCode, 0x33504Du);
    EXPECT_EQ(info.width, 32u);
    EXPECT_EQ(info.height, 32u);
    EXPECT_EQ(info.bitsPerSample, 8u);
    EXPECT_EQ(info.samplesPerPixel, 3u);
    for (uint8_t byte : info.hostOwned)
        EXPECT_EQ(byte, 0xAB) << "bytes from 24 on belong to the host";

    DecoderPageInfo page;
    std::memset(&page, 0xAB, sizeof(page));
    ASSERT_EQ(decoder->GetPageInfo(0, &page), 0);
    EXPECT_EQ(page.flags, 1u);
    EXPECT_EQ(page.width, 32u);
    EXPECT_EQ(page.height, 32u);
    EXPECT_EQ(page.bitsPerSample, 8u);
    EXPECT_EQ(page.samplesPerPixel, 3u);
    // With one page, 0 is the sole valid index. The index is signed, so the value below zero is
    // tried as well as the one past the end.
    EXPECT_EQ(decoder->GetPageInfo(1, &page), kDecoderBadPage);
    EXPECT_EQ(decoder->GetPageInfo(-1, &page), kDecoderBadPage);
}

// Decodes the one page of an audio file and checks the block byte by byte: a header of 40 bytes,
// then 32 rows of 24-bit pixels. Create is given a null result pointer here, which it has to
// accept.
TEST_F(DecodeMFTest, AudioPageIsTheShellIconOnBlack)
{
    const std::wstring name = MediaPath(L"tone.wav");
    DecoderOpenRequestW request = PathRequest(name);
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(request, nullptr));
    ASSERT_NE(decoder, nullptr);
    DecoderDecodeRequest decode;
    std::memset(&decode, 0xCD, sizeof(decode));
    ASSERT_EQ(decoder->PageDecode(0, &decode), 0);
    ASSERT_NE(decode.packedDib, nullptr);
    EXPECT_EQ(decode.secondHandle, nullptr);
    // The request was filled with 0xCD, so this value shows that the decoder left the rectangle as
    // it found it.
    EXPECT_EQ(decode.displayRect.left, static_cast<LONG>(0xCDCDCDCD)) << "not written for audio";

    // 32 pixels of 3 bytes make 96, already a multiple of 4, so the rows have no padding. The
    // whole block is 40 + 96 * 32 = 3112 bytes.
    const size_t rowBytes = 96;
    ASSERT_EQ(GlobalSize(decode.packedDib), 40 + rowBytes * 32);
    // The handle of a fixed block is its address, which is why it can be read below without
    // GlobalLock.
    ASSERT_EQ(GlobalFlags(decode.packedDib) & GMEM_MOVEABLE, 0u) << "a fixed block";
    const auto* bytes = static_cast<const uint8_t*>(decode.packedDib);
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof(header));
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 32);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biSizeImage, 0u);
    EXPECT_EQ(header.biClrUsed, 0u);
    // The background is black, all zero bytes, so a byte other than zero must come from the icon.
    size_t lit = 0;
    for (size_t i = 40; i < 40 + rowBytes * 32; ++i)
        lit += bytes[i] != 0 ? 1 : 0;
    EXPECT_GT(lit, 0u) << "the icon is drawn";
    // The decoded block belongs to the caller, so the test frees it.
    GlobalFree(decode.packedDib);
}

// Follows a clip from opening to its page count. Five pages mean the indices 0 to 4, and
// GetPageInfo can be asked with a null record just to check an index.
TEST_F(DecodeMFTest, VideoReportsFrameSizeAndPages)
{
    std::wstring path = MediaPath(L"clip.mp4");
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(path), nullptr));
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->MediaKind(), kDecoderMediaVideo);
    EXPECT_FALSE(decoder->HasTemporaryFile());
    EXPECT_EQ(std::wstring(decoder->LocalPath()), path);
    ASSERT_NE(decoder->Frame(), nullptr);
    EXPECT_EQ(decoder->PageCount(), 5u);

    DecoderImageInfo info{};
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    EXPECT_EQ(info.formatCode, 0x34504Du);
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(decoder->GetPageInfo(4, nullptr), 0);
    EXPECT_EQ(decoder->GetPageInfo(5, nullptr), kDecoderBadPage);

    // A changed page setting takes effect at the next image information with a record.
    theApp.Settings().usePageSelected = 1;
    // Asking for image information with a null record leaves the count at 5; asking with a record
    // takes the new setting over, and 3 then gives 4 pages.
    theApp.Settings().pages = 3;
    EXPECT_EQ(decoder->GetImageInfo(nullptr), 0);
    EXPECT_EQ(decoder->PageCount(), 5u);
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    EXPECT_EQ(decoder->PageCount(), 4u);
    // Turning multiPage off outweighs the page number chosen above: the count falls to 1 although
    // pages is still 3.
    theApp.Settings().multiPage = 0;
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    EXPECT_EQ(decoder->PageCount(), 1u);
}

// Puts made-up frames into an opened decoder. Just the size and the rotation are filled in, since
// the information calls need no pixels. A 1920 by 1080 frame has to be reported as 1080 by 1920 at
// 90 and 270 degrees and unchanged at 180, the same for image and page.
TEST_F(DecodeMFTest, QuarterTurnExchangesTheReportedSize)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    for (uint32_t rotation : {90u, 270u, 180u}) {
        auto frame = std::make_unique<FrameRecord>();
        frame->width = 1920;
        frame->height = 1080;
        frame->rotation = rotation;
        decoder->SetFrame(std::move(frame));
        DecoderImageInfo info{};
        DecoderPageInfo page{};
        ASSERT_EQ(decoder->GetImageInfo(&info), 0);
        ASSERT_EQ(decoder->GetPageInfo(0, &page), 0);
        const bool quarter = rotation != 180;
        EXPECT_EQ(info.width, quarter ? 1080u : 1920u) << rotation;
        EXPECT_EQ(info.height, quarter ? 1920u : 1080u) << rotation;
        EXPECT_EQ(page.width, info.width) << rotation;
        EXPECT_EQ(page.height, info.height) << rotation;
    }
}

// An entry switched off in the format table does not stop Create from opening such a file; compare
// the next test, where the format is not offered.
TEST_F(DecodeMFTest, DisabledFormatStillOpens)
{
    FI* mp4 = theApp.FindFormat(FormatCodeOfShortExtension("MP4"));
    ASSERT_NE(mp4, nullptr);
    mp4->enabled = 0;
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    // Put back before the check, because the format table is shared by the whole process and
    // TearDown restores just the settings.
    mp4->enabled = 1;
    EXPECT_NE(decoder, nullptr);
}

TEST_F(DecodeMFTest, FormatNotOfferedOnThisWindowsFailsWithCannotOpen)
{
    FI* mov = theApp.FindFormat(FormatCodeOfShortExtension("MOV"));
    ASSERT_NE(mov, nullptr);
    // Clears this one bit and leaves the entry's other flags as they are. It is set again right
    // after Create, before the expectations, so that later tests find the format offered.
    mov->flags &= ~kFormatOffered;
    int32_t result = 0;
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mov")), &result));
    mov->flags |= kFormatOffered;
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(result, kDecoderCannotOpen);
}

// The name has 3 + 300 + 4 = 307 characters, more than the 260 of MAX_PATH. Cutting it would lose
// the extension or name another file, so Create has to fail.
TEST_F(DecodeMFTest, LongNamesAreRefusedNotCut)
{
    std::wstring name = L"C:\\" + std::wstring(300, L'x') + L".mp4";
    int32_t result = 0;
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(name), &result));
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(result, kDecoderFailed);
}

// ---------------------------------------------------------------------------------------------
// Media given in memory

struct HostData {
    // What the host lends to the decoder. A request points into this vector, so it must not be
    // resized or destroyed while the request is in use.
    std::vector<uint8_t> bytes;
    uint32_t calls = 0;
    // The size asked for in the latest call; calls tells whether there was one.
    uint32_t wanted = 0;
    uint32_t grant = 0xFFFFFFFF;  // what the host says is available; all by default
    // The callback's return value: 1 for success, 0 for failure.
    uint32_t answer = 1;
};

// Plays the host's side of the data callback. It notes what was asked, reports the real size or
// the size set by the test, and returns the answer chosen by the test. The size is written even
// when the answer is 0, so the decoder has to go by the return value.
uint32_t HostCallback(void* context, uint32_t wanted, uint32_t* available)
{
    auto* data = static_cast<HostData*>(context);
    ++data->calls;
    data->wanted = wanted;
    *available = data->grant == 0xFFFFFFFF ? static_cast<uint32_t>(data->bytes.size()) : data->grant;
    return data->answer;
}

// Builds a request for media in memory. The name, the bytes and the context are borrowed, so the
// HostData has to outlive the Create call. Passing the HostData as the context is what lets
// HostCallback find it again.
DecoderOpenRequestW MemoryRequest(const wchar_t* name, HostData* data)
{
    DecoderOpenRequestW request{};
    request.flags = kOpenFlagDataInMemory;
    request.fileName = name;
    request.data = data->bytes.data();
    request.dataSize = static_cast<uint32_t>(data->bytes.size());
    request.callback = &HostCallback;
    request.callbackContext = data;
    return request;
}

// Follows the bytes of a clip into a temporary file and back. The folder in the given name does
// not have to exist: the name serves for its extension, and the media is read from the file the
// decoder writes.
TEST_F(DecodeMFTest, MemoryMediaBecomeATemporaryFileWithTheExtension)
{
    HostData data;
    data.bytes = ReadWholeFile(MediaPath(L"clip.mp4"));
    ASSERT_FALSE(data.bytes.empty());
    int32_t result = -1;
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(MemoryRequest(L"D:\\camera\\clip.mp4", &data), &result));
    ASSERT_NE(decoder, nullptr) << result;
    EXPECT_EQ(data.calls, 1u);
    // One call that asks for the whole size: the data is not fetched piece by piece.
    EXPECT_EQ(data.wanted, data.bytes.size());
    EXPECT_TRUE(decoder->HasTemporaryFile());
    // Copied into a string of the test's own, because the path is still needed after the decoder
    // is gone.
    std::wstring local = decoder->LocalPath();
    // The ending .tmp.mp4 is 8 characters long. The real extension has to come last, behind the
    // .tmp of the temporary name.
    EXPECT_EQ(local.substr(local.size() - 8), L".tmp.mp4");
    EXPECT_NE(local.find(L"MOE"), std::wstring::npos);
    EXPECT_EQ(ReadWholeFile(local), data.bytes);
    DecoderImageInfo info{};
    ASSERT_EQ(decoder->GetImageInfo(&info), 0);
    EXPECT_EQ(info.width, 320u);
    decoder.reset();
    EXPECT_EQ(GetFileAttributesW(local.c_str()), INVALID_FILE_ATTRIBUTES) << "deleted with the decoder";
}

// Goes through the failures that can come up between the request and the finished file. In each
// case the callback is reached once, Create returns no decoder and the temporary folder is as
// before.
TEST_F(DecodeMFTest, MemoryMediaFailuresLeaveNoFileBehind)
{
    std::vector<uint8_t> clip = ReadWholeFile(MediaPath(L"clip.mp4"));
    ASSERT_FALSE(clip.empty());
    struct Case {
        const char* what;
        uint32_t answer;
        uint32_t grant;
        bool nullData;
        uint32_t calls;
    };
    const Case cases[] = {
        {"callback fails", 0, 0xFFFFFFFF, false, 1},
        {"callback grants less than the size", 1, 1000, false, 1},
        {"no data block", 1, 0xFFFFFFFF, true, 1},
        // Data that is no media at all (an empty file: see below) is refused by the source and the
        // file removed. A cut MP4 is not used here: Wine's GStreamer source now and then hangs on one.
    };
    for (const Case& c : cases) {
        HostData data;
        data.bytes = clip;
        data.answer = c.answer;
        data.grant = c.grant;
        DecoderOpenRequestW request = MemoryRequest(L"clip.mp4", &data);
        // Just the pointer is taken away. The size stays that of the clip, so this is not the
        // empty media of the next test, and the callback is still called.
        if (c.nullData)
            request.data = nullptr;
        int32_t result = 0;
        DecodeMF* decoder = DecodeMF::Create(request, &result);
        EXPECT_EQ(decoder, nullptr) << c.what;
        EXPECT_EQ(result, kDecoderFailed) << c.what;
        EXPECT_EQ(data.calls, c.calls) << c.what;
        // Checked for each case as well as in TearDown, so that the message names the case that
        // left a file.
        EXPECT_EQ(TemporaryMediaFiles(), temporaryBefore) << c.what;
        delete decoder;
    }
}

TEST_F(DecodeMFTest, EmptyMemoryMediaSkipTheCallbackAndFail)
{
    // An empty temporary media file is written, the source refuses it and the file goes with the
    // decoder (the fixture checks that none is left).
    HostData data;
    int32_t result = 0;
    DecodeMF* decoder = DecodeMF::Create(MemoryRequest(L"clip.mp4", &data), &result);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(result, kDecoderFailed);
    // With a size of 0 there is nothing to ask the host for, so the callback must not have been
    // called.
    EXPECT_EQ(data.calls, 0u);
}

// Deletes a file that is still open elsewhere. The deletion has to go on trying until the other
// thread closes its handle, about 100 ms later, instead of giving up at the first refusal.
TEST_F(DecodeMFTest, TemporaryFileInUseIsDeletedOnceReleased)
{
    const std::wstring path = folder + L"MOEbusy.tmp.mp4";
    // The handle does not share deletion, so DeleteFileW fails as long as it is open. The MOE
    // prefix lets the fixture notice the file if it stays.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Another thread holds the file a little while, as a media source closing on its work queue.
    std::thread holder([file] {
        Sleep(100);
        CloseHandle(file);
    });
    EXPECT_TRUE(DeleteTemporaryMediaFile(path.c_str()));
    // Joined before the test can end, since destroying a thread object that is still joinable ends
    // the program.
    holder.join();
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteTemporaryMediaFile(path.c_str())) << "a file already gone counts as deleted";
}

// Audio needs no media source to open, as seen above, yet its bytes in memory are still written to
// a file, and that file has to go with the decoder too.
TEST_F(DecodeMFTest, AudioInMemoryIsWrittenAndRemoved)
{
    HostData data;
    data.bytes = ReadWholeFile(MediaPath(L"tone.mp3"));
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(MemoryRequest(L"tone.mp3", &data), nullptr));
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(decoder->IsAudio());
    std::wstring local = decoder->LocalPath();
    EXPECT_EQ(local.substr(local.size() - 8), L".tmp.mp3");
    decoder.reset();
    EXPECT_EQ(GetFileAttributesW(local.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---------------------------------------------------------------------------------------------
// Page decode of video

TEST_F(DecodeMFTest, FrameBufferOfTheWrongSizeIsAFailure)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    // A 320 by 240 frame has 307200 bytes. The buffers tried are one pixel short (307196), one
    // pixel long (307204) and one row short (305920), so a buffer that is too large is refused
    // just as one that is too small.
    for (int64_t delta : {-4, 4, -320 * 4}) {
        auto frame = std::make_unique<FrameRecord>();
        frame->width = 320;
        frame->height = 240;
        frame->frames[0].assign(static_cast<size_t>(320 * 240 * 4 + delta), 0x80);
        decoder->SetFrame(std::move(frame));
        // Starts as something other than null to show that BuildFrameDIB clears the handle when it
        // fails; a caller could otherwise take the old value for a block.
        HGLOBAL packed = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(decoder->BuildFrameDIB(0, &packed), kDecoderFailed) << delta;
        EXPECT_EQ(packed, nullptr);
        EXPECT_TRUE(decoder->Frame()->frames[0].empty()) << "the buffer is freed";
    }
    // A record without pixels and with a height of 0: the expected size is then 0 too, and an
    // empty buffer must still not pass for a frame.
    auto empty = std::make_unique<FrameRecord>();
    empty->width = 320;
    decoder->SetFrame(std::move(empty));
    HGLOBAL packed = nullptr;
    EXPECT_EQ(decoder->BuildFrameDIB(0, &packed), kDecoderFailed);
    // The index equal to the count is the first one past the last buffer.
    EXPECT_EQ(decoder->BuildFrameDIB(kFrameBufferCount, &packed), kDecoderFailed);
}

// A 4 by 2 frame whose top-left pixel is red, top-right green, bottom-left blue, the rest grey.
std::unique_ptr<FrameRecord> CornerFrame(uint32_t rotation)
{
    // Three marked corners are enough to tell the four rotations apart, and a mirrored picture
    // from a turned one.
    auto frame = std::make_unique<FrameRecord>();
    frame->width = 4;
    frame->height = 2;
    frame->rotation = rotation;
    frame->frames[0].assign(4 * 2 * 4, 0x80);
    auto put = [&frame](uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
        // Rows follow each other from the top with 4 pixels of 4 bytes: pixel (3, 0) starts at
        // byte 12 and pixel (0, 1) at byte 16.
        uint8_t* pixel = frame->frames[0].data() + (y * 4 + x) * 4;
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
    };
    // The colours are given as blue, green, red, the order in memory, so red is the last argument.
    put(0, 0, 0, 0, 255);
    put(3, 0, 0, 255, 0);
    put(0, 1, 255, 0, 0);
    return frame;
}

// The shown picture's pixel (x, y), y from the top, of a packed 24-bit DIB as {B, G, R}.
std::array<uint8_t, 3> ShownPixel(const uint8_t* packed, int x, int y)
{
    BITMAPINFOHEADER header;
    std::memcpy(&header, packed, sizeof(header));
    // Rows are padded to a multiple of 4 bytes: 2 pixels take 6 bytes and a stride of 8, 4 pixels
    // take exactly 12.
    const size_t stride = (static_cast<size_t>(header.biWidth) * 3 + 3) & ~static_cast<size_t>(3);
    // The bitmap is stored from the bottom up, so shown row 0 of a picture 2 high is row 1 in
    // memory.
    const uint8_t* p = packed + 40 + stride * static_cast<size_t>(header.biHeight - 1 - y) + x * 3;
    return {p[0], p[1], p[2]};
}

TEST_F(DecodeMFTest, PageBitmapIsUprightAndTurnedClockwiseByTheRotation)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    using Pixel = std::array<uint8_t, 3>;
    // In the order ShownPixel returns, blue first, so red is {0, 0, 255}.
    const Pixel red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0};
    struct Case {
        uint32_t rotation;
        int width, height;
        int redX, redY, greenX, greenY, blueX, blueY;
    };
    // Rotation, size of the page, then where red, green and blue have to appear. At 90 degrees a
    // pixel (x, y) of the 4 by 2 frame goes to (1 - y, x): green moves from (3, 0) to (1, 3) and
    // blue from (0, 1) to (0, 0).
    const Case cases[] = {
        {0, 4, 2, 0, 0, 3, 0, 0, 1},
        {90, 2, 4, 1, 0, 1, 3, 0, 0},   // clockwise: the top row becomes the right column
        {180, 4, 2, 3, 1, 0, 1, 3, 0},
        {270, 2, 4, 0, 3, 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        // A new frame for each case, because building the bitmap frees the pixels of the one
        // before.
        decoder->SetFrame(CornerFrame(c.rotation));
        HGLOBAL block = nullptr;
        ASSERT_EQ(decoder->BuildFrameDIB(0, &block), 0) << c.rotation;
        ASSERT_NE(block, nullptr);
        const auto* packed = static_cast<const uint8_t*>(block);
        BITMAPINFOHEADER header;
        std::memcpy(&header, packed, sizeof(header));
        EXPECT_EQ(header.biWidth, c.width) << c.rotation;
        EXPECT_EQ(header.biHeight, c.height) << c.rotation;
        EXPECT_EQ(header.biBitCount, 24) << c.rotation;
        EXPECT_EQ(ShownPixel(packed, c.redX, c.redY), red) << c.rotation;
        EXPECT_EQ(ShownPixel(packed, c.greenX, c.greenY), green) << c.rotation;
        EXPECT_EQ(ShownPixel(packed, c.blueX, c.blueY), blue) << c.rotation;
        GlobalFree(block);
    }
}

// Uses a clip whose pixels are not square: the bitmap keeps the 720 by 576 stored pixels while the
// rectangle says 768 by 576, the size to show it at.
TEST_F(DecodeMFTest, VideoPageDecodeHandsOverAPackedDibAndTheRectangle)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"anamorphic.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    DecoderDecodeRequest decode;
    std::memset(&decode, 0xCD, sizeof(decode));
    ASSERT_EQ(decoder->PageDecode(0, &decode), 0);
    ASSERT_NE(decode.packedDib, nullptr);
    EXPECT_EQ(decode.secondHandle, nullptr);
    EXPECT_EQ(decode.displayRect.left, 0);
    EXPECT_EQ(decode.displayRect.top, 0);
    EXPECT_EQ(decode.displayRect.right, 768);
    EXPECT_EQ(decode.displayRect.bottom, 576);
    // Rows of 720 * 3 = 2160 bytes need no padding, so the block has 40 + 2160 * 576 = 1244200
    // bytes.
    EXPECT_EQ(GlobalSize(decode.packedDib), 40u + 720u * 3u * 576u);
    EXPECT_TRUE(decoder->Frame()->frames[0].empty()) << "the frame buffer is freed once the bitmap is made";
    GlobalFree(decode.packedDib);
}

// Takes the bitmap factory away while the decoder stays open. The page must then fail and leave
// the handle null.
TEST_F(DecodeMFTest, NoFactoryNoPage)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    // The factory serves the whole process. The checks up to its return are EXPECT, not ASSERT,
    // because an early exit would leave the following tests without it.
    FreeDIBFactory();
    DecoderDecodeRequest decode{};
    EXPECT_EQ(decoder->PageDecode(0, &decode), kDecoderFailed);
    EXPECT_EQ(decode.packedDib, nullptr);
    InitDIBFactory();
}

// The page of one frame both ways through BuildFrameDIB: from an RGB32 frame buffer that the
// converter filled (the general path) and from the frame as the reader delivered it, in a media
// buffer of its own (the page decode's path). Both blocks must be the same bytes.
struct BothPages {
    // The block made from the converted RGB32 frame; empty when a step on the way failed.
    std::vector<uint8_t> general;
    std::vector<uint8_t> delivered;
    // True when the decoder has let go of the media buffer once the page is made.
    bool bufferReleased = false;
};

// Copies the block and frees it, so the caller has nothing to release. The handle is read as an
// address, which needs a fixed block. Null gives an empty vector, which ExpectSamePages reports as
// a failure.
std::vector<uint8_t> TakeBlock(HGLOBAL block)
{
    std::vector<uint8_t> bytes;
    if (block == nullptr)
        return bytes;
    const auto* data = static_cast<const uint8_t*>(block);
    bytes.assign(data, data + GlobalSize(block));
    GlobalFree(block);
    return bytes;
}

Microsoft::WRL::ComPtr<IMFMediaBuffer> MediaBufferOf(const std::vector<uint8_t>& bytes)
{
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    if (FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer)))
        return nullptr;
    BYTE* data = nullptr;
    if (FAILED(buffer->Lock(&data, nullptr, nullptr)))
        return nullptr;
    std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    // A new memory buffer has a current length of 0 whatever its capacity. Without this line the
    // buffer would count as holding no data.
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    return buffer;
}

// Makes one page twice in the same decoder, with SetFrame replacing the first record by the
// second. The first carries converted pixels in frames[0]; the second leaves frames empty and
// carries the untouched bytes with their pitch and converter. A failing step leaves the vector
// concerned empty, and the caller checks for that.
BothPages BuildBothWays(DecodeMF& decoder, const CRgb32Converter& converter, const std::vector<uint8_t>& bytes,
                        size_t pitch, uint32_t rotation)
{
    BothPages pages;
    auto general = std::make_unique<FrameRecord>();
    general->width = converter.Width();
    general->height = converter.Height();
    general->rotation = rotation;
    if (!converter.Convert(bytes.data(), bytes.size(), pitch, &general->frames[0]))
        return pages;
    decoder.SetFrame(std::move(general));
    HGLOBAL block = nullptr;
    if (decoder.BuildFrameDIB(0, &block) != 0)
        return pages;
    pages.general = TakeBlock(block);

    auto delivered = std::make_unique<FrameRecord>();
    delivered->width = converter.Width();
    delivered->height = converter.Height();
    delivered->rotation = rotation;
    delivered->delivered.buffer = MediaBufferOf(bytes);
    delivered->delivered.pitch = pitch;
    delivered->delivered.converter = converter;
    // A second reference that keeps the buffer alive after the decoder lets go of its own, so that
    // the count can be read. AddRef then answers 1 + 1 = 2; a reference still held elsewhere would
    // make it 3.
    Microsoft::WRL::ComPtr<IMFMediaBuffer> watch = delivered->delivered.buffer;
    decoder.SetFrame(std::move(delivered));
    block = nullptr;
    if (decoder.BuildFrameDIB(0, &block) == 0)
        pages.delivered = TakeBlock(block);
    // Only the test's own reference is left once the page is made.
    pages.bufferReleased = !decoder.Frame()->delivered.buffer && watch.Get()->AddRef() == 2 && watch.Get()->Release() == 1;
    return pages;
}

// Compares the two pages for the four rotations. The ASSERT macros need a function that returns
// nothing, and a failing one leaves this function while the calling test goes on with its next
// layout.
void ExpectSamePages(DecodeMF& decoder, const CRgb32Converter& converter, const std::vector<uint8_t>& bytes,
                     size_t pitch, const std::string& what)
{
    for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
        BothPages pages = BuildBothWays(decoder, converter, bytes, pitch, rotation);
        ASSERT_FALSE(pages.general.empty()) << what << ", " << rotation;
        // The sizes are settled first because the loop below indexes both pages up to the length
        // of one.
        ASSERT_EQ(pages.delivered.size(), pages.general.size()) << what << ", " << rotation;
        // Looks for the first byte that differs instead of comparing the vectors whole, so a
        // failure names a position and does not print thousands of bytes.
        size_t first = 0;
        while (first < pages.general.size() && pages.general[first] == pages.delivered[first])
            ++first;
        EXPECT_EQ(first, pages.general.size()) << what << ", rotation " << rotation << ": first difference at byte "
                                               << first;
        EXPECT_TRUE(pages.bufferReleased) << what;
    }
}

struct RealLayout {
    const wchar_t* clip;
    // A pointer to one of Media Foundation's own constants, which last as long as the program.
    const GUID* subtype;
    const char* name;
    LONGLONG position;
};

TEST_F(DecodeMFTest, PageFromTheDeliveredFrameIsThePageOfTheRgbFrame)
{
    // The opened clip merely supplies a decoder; its own frame is replaced for each layout.
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    // Every layout Wine's reader offers, tight (320 by 240) and with padded rows (322 by 242).
    const RealLayout layouts[] = {
        {L"clip.mp4", &MFVideoFormat_NV12, "NV12", 20000000},
        {L"clip.mp4", &MFVideoFormat_I420, "I420", 20000000},
        {L"clip.mp4", &MFVideoFormat_IYUV, "IYUV", 20000000},
        {L"clip.mp4", &MFVideoFormat_YV12, "YV12", 20000000},
        {L"clip.mp4", &MFVideoFormat_YUY2, "YUY2", 20000000},
        {L"odd.mp4", &MFVideoFormat_NV12, "NV12 padded", 8000000},
        {L"odd.mp4", &MFVideoFormat_I420, "I420 padded", 8000000},
        {L"odd.mp4", &MFVideoFormat_YV12, "YV12 padded", 8000000},
        {L"odd.mp4", &MFVideoFormat_YUY2, "YUY2 padded", 8000000},
        {L"hd.mp4", &MFVideoFormat_NV12, "NV12 1080p BT.709", 20000000},
    };
    for (const RealLayout& layout : layouts) {
        DecodedFrame frame;
        ASSERT_TRUE(DecodeNative(layout.clip, *layout.subtype, layout.position, &frame)) << layout.name;
        CRgb32Converter converter;
        ASSERT_TRUE(converter.Configure(frame.type.Get())) << layout.name;
        // A pitch of 0 says that the buffer states none, which leaves the row length to the
        // converter, set up from the media type.
        ExpectSamePages(*decoder, converter, frame.bytes, 0, layout.name);
        if (converter.Format() == YuvFormat::YUY2) {
            // UYVY, which Wine's decoders do not give: the same frame with the bytes of each pair swapped.
            std::vector<uint8_t> uyvy = frame.bytes;
            // YUY2 stores Y0 U Y1 V and UYVY stores U Y0 V Y1, so exchanging the bytes of each
            // pair turns one into the other without changing a sample.
            for (size_t i = 0; i + 1 < uyvy.size(); i += 2)
                std::swap(uyvy[i], uyvy[i + 1]);
            CRgb32Converter swapped;
            ASSERT_TRUE(swapped.Configure(YuvFormat::UYVY, converter.Width(), converter.Height(), 0,
                                          converter.EffectiveMatrix(), converter.FullRange() ? 2 : 1));
            ExpectSamePages(*decoder, swapped, uyvy, 0, std::string("UYVY from ") + layout.name);
        }
    }
}

// Odd sizes (a last pixel without its pair, odd chroma rows, rows of every length modulo 4) and
// rows longer than the picture, stated by the buffer or the type, in hand-made frames of every
// layout with values that differ from pixel to pixel.
TEST_F(DecodeMFTest, PageFromTheDeliveredFrameWithOddSizesAndPitches)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    struct Size {
        uint32_t width, height;
    };
    const YuvFormat formats[] = {YuvFormat::NV12, YuvFormat::I420, YuvFormat::YV12, YuvFormat::YUY2, YuvFormat::UYVY};
    for (YuvFormat format : formats) {
        // 7 by 5 has both sides odd, 1 by 1 is the smallest picture, and the four widths cover the
        // four row remainders: 21, 3, 18 and 39 bytes of RGB24.
        for (Size size : {Size{7, 5}, Size{1, 1}, Size{6, 3}, Size{13, 2}}) {
            const bool packed = format == YuvFormat::YUY2 || format == YuvFormat::UYVY;
            const bool planar = format == YuvFormat::I420 || format == YuvFormat::YV12;
            // Rounded up, so the last odd column has a chroma sample of its own: 7 pixels need 4.
            const uint32_t chromaWidth = (size.width + 1) / 2;
            // A packed row holds whole pairs of 4 bytes each: 7 pixels take 16 bytes. In the other
            // layouts the row holds luma alone, 7 bytes.
            const uint32_t minimum = packed ? 4 * chromaWidth : size.width;
            const uint32_t chromaRows = (size.height + 1) / 2;
            for (uint32_t extra : {0u, 13u}) {
                // Tight rows, or rows 13 bytes longer than the picture's (odd on purpose); a stated
                // pitch gives the planar chroma rows half of it.
                const uint32_t pitch = minimum + extra;
                // Packed rows carry their chroma inside. For 7 pixels a tight row has 8 bytes in
                // NV12, U and V interleaved, or 4 in each plane of I420 and YV12. With a stated
                // pitch of 20 these become 20 and 10.
                const uint32_t chromaPitch = packed ? 0
                                             : extra != 0 ? (planar ? pitch / 2 : pitch)
                                                          : (planar ? chromaWidth : 2 * chromaWidth);
                // The luma rows and then the chroma: one plane in NV12, two in I420 and YV12. A
                // tight 7 by 5 I420 frame has 35 + 2 * 4 * 3 = 59 bytes, one with a pitch of 20
                // has 100 + 2 * 10 * 3 = 160.
                const size_t bytes = static_cast<size_t>(pitch) * size.height +
                                     static_cast<size_t>(planar ? 2 : 1) * chromaPitch * chromaRows;
                std::vector<uint8_t> frame(bytes);
                // 37 is odd, so the values repeat only after 256 bytes, and a read from a wrong
                // column or row shows up as a different colour. Padding bytes are filled as well,
                // so using them would show too.
                for (size_t i = 0; i < frame.size(); ++i)
                    frame[i] = static_cast<uint8_t>(i * 37 + 11);
                // The longer rows are stated once through the converter's type and once through
                // the buffer. With tight rows neither states a pitch, and both passes are the
                // same.
                for (bool byType : {false, true}) {
                    CRgb32Converter converter;
                    ASSERT_TRUE(converter.Configure(format, size.width, size.height,
                                                    byType && extra != 0 ? static_cast<int32_t>(pitch) : 0, 0, 0));
                    // The counterpart of the pitch given to Configure: at most one of the two is
                    // not 0, so each way is tried without help from the other.
                    const size_t bufferPitch = !byType && extra != 0 ? pitch : 0;
                    ExpectSamePages(*decoder, converter, frame, bufferPitch,
                                    std::to_string(static_cast<int>(format)) + " " + std::to_string(size.width) + "x" +
                                        std::to_string(size.height) + " pitch " + std::to_string(pitch));
                }
            }
        }
    }
}

// RGB32 frames as the Windows reader delivers them: the same page both ways, and a buffer of the
// wrong size is a failure on the delivered path too, with the buffer let go.
TEST_F(DecodeMFTest, PageFromADeliveredRgbFrame)
{
    std::unique_ptr<DecodeMF> decoder(DecodeMF::Create(PathRequest(MediaPath(L"clip.mp4")), nullptr));
    ASSERT_NE(decoder, nullptr);
    // 5 pixels make 15 bytes of RGB24, padded to 16 in the page, while the frame has 5 * 3 * 4 =
    // 60 bytes without padding.
    const uint32_t width = 5, height = 3;
    std::vector<uint8_t> frame(width * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 29 + 3);
    for (uint32_t rotation : {0u, 90u, 270u}) {
        auto general = std::make_unique<FrameRecord>();
        general->width = width;
        general->height = height;
        general->rotation = rotation;
        // The frame goes in by copy, because BuildFrameDIB frees the record's pixels and the same
        // bytes are needed again for the delivered path.
        general->frames[0] = frame;
        decoder->SetFrame(std::move(general));
        HGLOBAL block = nullptr;
        ASSERT_EQ(decoder->BuildFrameDIB(0, &block), 0);
        std::vector<uint8_t> expected = TakeBlock(block);

        auto delivered = std::make_unique<FrameRecord>();
        delivered->width = width;
        delivered->height = height;
        delivered->rotation = rotation;
        // No converter is configured for this record, and that is how it differs from the YUV
        // records above: its bytes are already RGB32.
        delivered->delivered.buffer = MediaBufferOf(frame);
        decoder->SetFrame(std::move(delivered));
        block = nullptr;
        ASSERT_EQ(decoder->BuildFrameDIB(0, &block), 0) << rotation;
        EXPECT_EQ(TakeBlock(block), expected) << rotation;
    }
    // One pixel too few and one too many, 56 and 64 bytes where 60 are expected.
    for (int64_t delta : {-4, 4}) {
        auto delivered = std::make_unique<FrameRecord>();
        delivered->width = width;
        delivered->height = height;
        std::vector<uint8_t> wrong(static_cast<size_t>(static_cast<int64_t>(frame.size()) + delta), 0x40);
        delivered->delivered.buffer = MediaBufferOf(wrong);
        decoder->SetFrame(std::move(delivered));
        // As with the frame buffers above, a value other than null shows that the failure clears
        // the handle.
        HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
        EXPECT_EQ(decoder->BuildFrameDIB(0, &block), kDecoderFailed) << delta;
        EXPECT_EQ(block, nullptr);
        EXPECT_FALSE(decoder->Frame()->delivered.buffer) << "the buffer is let go";
    }
}

// Tests the row copy by itself, without a decoder or the fixture. The values tell each pixel's
// column and row, and a 9 in the output would mean that the fourth byte was copied.
TEST(FrameRowsTest, RowsGoBottomUpWithoutTheFourthByte)
{
    // 2 by 3 pixels: pixel (x, y) holds B = x, G = y, R = 7, X = 9.
    std::vector<uint8_t> frame;
    for (uint8_t y = 0; y < 3; ++y)
        for (uint8_t x = 0; x < 2; ++x)
            frame.insert(frame.end(), {x, y, 7, 9});
    uint8_t rows[3][8] = {};
    // The callback is asked for the address of a row by its place in memory, so the caller decides
    // on the stride, here 8 bytes for 6 bytes of pixels.
    CopyFrameToBottomUpRows(frame.data(), 2, 3, [&rows](uint32_t memoryRow) { return rows[memoryRow]; });
    for (int memoryRow = 0; memoryRow < 3; ++memoryRow) {
        // Memory row 0 holds picture row 2, so it reads 0, 2, 7, 1, 2, 7. The last two bytes are
        // padding and have to be 0, as the array was before the copy.
        const uint8_t expected[8] = {0, static_cast<uint8_t>(2 - memoryRow), 7, 1, static_cast<uint8_t>(2 - memoryRow), 7, 0, 0};
        EXPECT_EQ(std::memcmp(rows[memoryRow], expected, 8), 0) << memoryRow;
    }
}

}  // namespace
