// Shared helpers of the media metadata tests: the fixture MediaInfo libraries and their scripts,
// the property keys as the host's property system names them, temporary folders, and the list as
// the C host side reads it.
#pragma once

#include <windows.h>
#include <propsys.h>

#include <string>

#include "core/MetadataPayload.h"

// The fixture library of a variant ("complete" or "incomplete"), built below the test program's
// folder.
std::wstring FixtureLibraryPath(const wchar_t* variant);
std::wstring TestProgramFolder();

// What the plug-in did with a loaded fixture library (its MediaInfoFixture_Counts).
struct FixtureCounts {
    LONG liveHandles = 0;
    LONG opens = 0;
    LONG closes = 0;
    LONG gets = 0;
    LONG badGets = 0;
};
FixtureCounts ReadFixtureCounts(HMODULE fixture);

// A folder of its own below the temporary folder, removed with its files at the end.
class TestFolder {
public:
    explicit TestFolder(const wchar_t* tag);
    ~TestFolder();
    const std::wstring& Path() const { return m_path; }  // ends with a backslash
    std::wstring File(const wchar_t* name) const { return m_path + name; }

private:
    std::wstring m_path;
};

// A fixture script (UTF-8) for the time of a test: written to a file and named in
// TRELMO_MEDIAINFO_SCRIPT.
class FixtureScript {
public:
    FixtureScript(const TestFolder& folder, const std::string& text);
    ~FixtureScript();
};

// The list as the C host side reads it by byte offsets (see HostSide_DescribeMediaEntries); layout
// faults fail the current test.
std::string DescribeMediaList(const MetadataTagEntry* list);

// Property keys of the media source's property store.
namespace keys {
extern const PROPERTYKEY kDuration;
extern const PROPERTYKEY kFrameRate;
extern const PROPERTYKEY kChannels;
extern const PROPERTYKEY kSampleRate;
extern const PROPERTYKEY kSampleSize;
extern const PROPERTYKEY kBitRate;
extern const PROPERTYKEY kAuthor;
extern const PROPERTYKEY kTitle;
extern const PROPERTYKEY kAlbum;
extern const PROPERTYKEY kComment;
extern const PROPERTYKEY kYear;
extern const PROPERTYKEY kTrack;
extern const PROPERTYKEY kGenre;
}  // namespace keys
