// The version resource of a module or file: the fixed version block, the string values of the best
// matching translation, the comparison of two files' versions and the "Version %s" text of the About
// page.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/afx/AfxString.h"

class FileVersionReader {
public:
    enum Status {
        kStatusOk = 0,
        kStatusNoTranslation = 1,
        kStatusNoModulePath = 2,
        kStatusNoVersionInfo = 3,
        kStatusReadFailed = 4,
        kStatusQueryFailed = 5,
    };
    // Room of the buffer that GetVersionStringValue fills, in UTF-16 units.
    static constexpr int kValueChars = 200;

    // Reads the version resource of a loaded module (its file as GetModuleFileNameW names it).
    explicit FileVersionReader(HMODULE module);
    // Reads the version resource of a file.
    explicit FileVersionReader(const wchar_t* path);
    ~FileVersionReader();
    FileVersionReader(const FileVersionReader&) = delete;
    FileVersionReader& operator=(const FileVersionReader&) = delete;

    int GetStatus() const { return m_status; }
    // The fixed version block, or null when the file has none.
    const VS_FIXEDFILEINFO* GetFixedInfo() const { return m_fixed; }
    // The product version as "major.minor.build.revision" with the revision in four digits;
    // "0.0.0.0000" when the version could not be read.
    CStringW GetProductVersionText() const;

    // Copies the string value of the chosen translation ("CompanyName" and its kin) into a buffer
    // of kValueChars units, always NUL-terminated (a longer value is cut). Answers the number of
    // bytes copied, the NUL included, or 0 when there is no value, it is empty or no buffer was given.
    int GetVersionStringValue(const wchar_t* name, wchar_t* buffer);

    WORD GetLanguage() const { return m_language; }
    WORD GetCodePage() const { return m_codePage; }

    // Which of several translations (language, code page) to read: the user's language scores 6,
    // its primary language 4, a neutral one 2, and the ANSI code page 1 more; the first entry of the
    // best score wins.
    static int PickTranslation(const WORD (*translations)[2], int count, LANGID userLanguage, UINT ansiCodePage);

private:
    void Read(const wchar_t* path);
    bool ChooseTranslation();

    int m_status = kStatusOk;
    BYTE* m_data = nullptr;
    VS_FIXEDFILEINFO* m_fixed = nullptr;
    bool m_translationChosen = false;
    WORD m_language = 0;
    WORD m_codePage = 0;
};

// Copies the fixed version block of a file; 1 when it has one, else 0.
int GetFileFixedVersion(const wchar_t* path, VS_FIXEDFILEINFO* fixed);

// Compares the file versions of two files part by part (major, minor, build, revision): the
// difference of the first part that differs, 0 when all are equal or neither has a version, -1
// when only b has one and 1 when only a has one.
int CompareFileVersions(const wchar_t* a, const wchar_t* b);

// "major.minor.build.revision" of a version pair, the revision with at least four digits
// (6.2.0.0042).
void FormatVersionNumbers(wchar_t* out, size_t chars, DWORD mostSignificant, DWORD leastSignificant);
void FormatVersionNumbers(char* out, size_t chars, DWORD mostSignificant, DWORD leastSignificant);

// Fills a dialog control whose text holds "%s" (like "Version %s") with the product version of a
// module (0.0.0.0000 when it has no readable version): the first "%s" is replaced by the version
// text and every other character stays as it is.
void FormatFileVersion(HMODULE module, HWND dialog, int controlId);
