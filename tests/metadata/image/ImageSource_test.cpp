// The file image source: the whole file mapped read-only, the byte order, shortcuts followed.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winioctl.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/metadata/image/Image.h"
#include "imaging/metadata/image/ImageSource.h"
#include "metadata/image/support/ImageTestSupport.h"

using namespace imagetest;
using Microsoft::WRL::ComPtr;

namespace {

class FileImageSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"trelmo-source-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(GetTickCount64());
        CreateDirectoryW(m_folder.c_str(), nullptr);
    }
    void TearDown() override
    {
        for (const std::wstring& file : m_files)
            DeleteFileW(file.c_str());
        RemoveDirectoryW(m_folder.c_str());
        if (m_com)
            CoUninitialize();
    }

    std::wstring File(const std::wstring& name, const std::vector<uint8_t>& bytes)
    {
        const std::wstring path = m_folder + L"\\" + name;
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        m_files.push_back(path);
        return path;
    }

    // A shortcut made as the shell makes one; an empty target makes one without a target path.
    std::wstring Shortcut(const std::wstring& name, const std::wstring& target)
    {
        const std::wstring path = m_folder + L"\\" + name;
        ComPtr<IShellLinkW> link;
        EXPECT_HRESULT_SUCCEEDED(
            CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)));
        if (!link)
            return path;
        if (!target.empty()) {
            EXPECT_HRESULT_SUCCEEDED(link->SetPath(target.c_str()));
        }
        ComPtr<IPersistFile> file;
        EXPECT_HRESULT_SUCCEEDED(link.As(&file));
        EXPECT_HRESULT_SUCCEEDED(file->Save(path.c_str(), TRUE));
        m_files.push_back(path);
        return path;
    }

    bool m_com = false;
    std::wstring m_folder;
    std::vector<std::wstring> m_files;
};

TEST_F(FileImageSourceTest, ByteOrderComesFromTheFirstTwoBytes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t littleEndian;
    };
    const Case cases[] = {
        {"intel", {'I', 'I', 42, 0}, 1},
        {"motorola", {'M', 'M', 0, 42}, 0},
        {"other", {'X', 'Y', 1, 2}, 1},
        {"one byte", {'M'}, 1},
        {"half a mark", {'M', 'I'}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = File(std::wstring(c.name, c.name + std::strlen(c.name)) + L".bin", c.bytes);
        FileImageSource source(path.c_str());
        ASSERT_EQ(source.Open(), 1);
        EXPECT_EQ(source.IsLittleEndian(), c.littleEndian);
        ASSERT_EQ(source.GetSize(), c.bytes.size());
        EXPECT_EQ(source.GetAvailable(), c.bytes.size());
        ASSERT_NE(source.GetData(), nullptr);
        EXPECT_EQ(std::memcmp(source.GetData(), c.bytes.data(), c.bytes.size()), 0);
    }
}

TEST_F(FileImageSourceTest, BigEndianFlagStaysUntilAnotherMarkIsRead)
{
    const std::wstring motorola = File(L"mm.tif", {'M', 'M', 0, 42});
    const std::wstring other = File(L"other.bin", {'Q', 'Q'});
    FileImageSource source(motorola.c_str());
    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(source.IsLittleEndian(), 0);
    source.SetFileName(other.c_str());
    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(source.IsLittleEndian(), 0) << "bytes that are no mark leave the flag as it was";
}

TEST_F(FileImageSourceTest, CloseReleasesEverythingAndMayBeCalledTwice)
{
    const std::wstring path = File(L"twice.bin", {'I', 'I', 1, 2, 3});
    FileImageSource source(path.c_str());
    ASSERT_EQ(source.Open(), 1);
    ASSERT_EQ(source.Open(), 1) << "a second open closes the first";
    source.Close();
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0u);
    EXPECT_EQ(source.GetAvailable(), 0u);
    source.Close();
    // No handle, mapping or view is left behind: the file opens without any sharing.
    HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(alone, INVALID_HANDLE_VALUE);
    CloseHandle(alone);
    EXPECT_STREQ(source.GetFileName(nullptr), path.c_str()) << "the path survives Close";
}

TEST_F(FileImageSourceTest, OpenFileIsSharedForReadingAndWriting)
{
    const std::wstring path = File(L"shared.bin", {'I', 'I', 1, 2});
    FileImageSource source(path.c_str());
    ASSERT_EQ(source.Open(), 1);
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

TEST_F(FileImageSourceTest, FileNameAndAvailability)
{
    const std::wstring path = File(L"name.bin", std::vector<uint8_t>(10, 7));
    FileImageSource source(path.c_str());
    int32_t inMemory = 55;
    EXPECT_STREQ(source.GetFileName(&inMemory), path.c_str());
    EXPECT_EQ(inMemory, 0);
    EXPECT_STREQ(source.GetFileName(nullptr), path.c_str());
    EXPECT_EQ(source.TakesFormatFromExtension(), 0);
    EXPECT_EQ(source.Reserved(), 0);

    ASSERT_EQ(source.Open(), 1);
    EXPECT_EQ(source.IsAvailable(10), 1);
    EXPECT_EQ(source.IsAvailable(11), 0);
    uint32_t available = 0;
    EXPECT_EQ(ImageSource::DataCallback(&source, 4, &available), 1u);
    EXPECT_EQ(available, 10u);
    EXPECT_EQ(ImageSource::DataCallback(&source, 11, nullptr), 0u);

    FileImageSource empty(nullptr);
    EXPECT_STREQ(empty.GetFileName(nullptr), L"");
    EXPECT_EQ(empty.Open(), 0);
}

// A source whose size is larger than what may be read at first, as a stream would be.
class GrowingSource : public ImageSource {
public:
    GrowingSource(uint32_t size, uint32_t available)
    {
        m_size = size;
        m_available = available;
    }
};

TEST(ImageSourceTest, ReadingPastTheAvailableBytesMakesTheWholeSizeAvailable)
{
    GrowingSource source(100, 10);
    EXPECT_EQ(source.IsAvailable(10), 1);
    EXPECT_EQ(source.GetAvailable(), 10u);
    EXPECT_EQ(source.IsAvailable(50), 1);
    EXPECT_EQ(source.GetAvailable(), 100u);
    EXPECT_EQ(source.IsAvailable(101), 0);
    EXPECT_EQ(source.GetFileName(nullptr), nullptr);
    EXPECT_EQ(source.Open(), 1);
    EXPECT_EQ(source.IsLittleEndian(), 1);
}

TEST_F(FileImageSourceTest, MissingFileAndEmptyFileFail)
{
    FileImageSource missing((m_folder + L"\\missing.bin").c_str());
    EXPECT_EQ(missing.Open(), 0);
    EXPECT_EQ(missing.GetData(), nullptr);
    // The system maps no file of 0 bytes.
    const std::wstring empty = File(L"empty.bin", {});
    FileImageSource none(empty.c_str());
    EXPECT_EQ(none.Open(), 0);
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(FileImageSourceTest, FileOfFourGibibytesOrMoreIsRefused)
{
    const std::wstring path = m_folder + L"\\huge.bin";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    m_files.push_back(path);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "II", 2, &written, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = 0x100000001LL;
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);

    FileImageSource source(path.c_str());
    EXPECT_EQ(source.Open(), 0) << "a size the decoders cannot be told is refused, not cut";
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0u);

    // An image over it fails at its source, before any decoder is asked.
    Image image(path.c_str(), 0);
    EXPECT_EQ(image.Open(), -200);
    EXPECT_FALSE(image.IsOpen());
}

TEST_F(FileImageSourceTest, ShortcutsAreFollowedToTheirTargets)
{
    const std::vector<uint8_t> bytes = {'M', 'M', 0, 42, 9, 9};
    const std::wstring target = File(L"target.tif", bytes);
    struct Case {
        const wchar_t* name;
        std::wstring target;
        int32_t opens;
        bool pathIsTarget;
    };
    const Case cases[] = {
        {L"small.lnk", target, 1, true},
        {L"CAPITALS.LNK", target, 1, true},
        {L"Mixed.Lnk", target, 1, true},
        {L"missing.lnk", m_folder + L"\\gone.tif", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        const std::wstring link = Shortcut(c.name, c.target);
        FileImageSource source(link.c_str());
        EXPECT_EQ(source.Open(), c.opens);
        if (c.pathIsTarget) {
            EXPECT_EQ(_wcsicmp(source.GetFileName(nullptr), target.c_str()), 0) << Utf8(source.GetFileName(nullptr));
            ASSERT_EQ(source.GetSize(), bytes.size());
            EXPECT_EQ(std::memcmp(source.GetData(), bytes.data(), bytes.size()), 0);
            EXPECT_EQ(source.IsLittleEndian(), 0);
        } else {
            EXPECT_EQ(_wcsicmp(source.GetFileName(nullptr), c.target.c_str()), 0)
                << "the missing target is what failed";
        }
    }
}

TEST_F(FileImageSourceTest, ShortcutWithoutTargetPathFailsWithAnEmptyPath)
{
    const std::wstring link = Shortcut(L"nowhere.lnk", L"");
    FileImageSource source(link.c_str());
    EXPECT_EQ(source.Open(), 0);
    EXPECT_STREQ(source.GetFileName(nullptr), L"");
}

TEST_F(FileImageSourceTest, FileNamedLikeAShortcutThatIsNoneIsOpenedItself)
{
    const std::vector<uint8_t> bytes = {'I', 'I', 'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'n', 'k'};
    const std::wstring path = File(L"fake.lnk", bytes);
    FileImageSource source(path.c_str());
    ASSERT_EQ(source.Open(), 1);
    EXPECT_STREQ(source.GetFileName(nullptr), path.c_str());
    ASSERT_EQ(source.GetSize(), bytes.size());
    EXPECT_EQ(std::memcmp(source.GetData(), bytes.data(), bytes.size()), 0);
}

TEST_F(FileImageSourceTest, ShortcutExtensionIsTakenFromTheFileNameOnly)
{
    // A folder named like a shortcut does not make its files shortcuts.
    const std::wstring folder = m_folder + L"\\dir.lnk";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\plain";
    ASSERT_TRUE(WriteFileBytes(path, {'I', 'I', 5}));
    FileImageSource source(path.c_str());
    EXPECT_EQ(source.Open(), 1);
    EXPECT_STREQ(source.GetFileName(nullptr), path.c_str());
    source.Close();
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
