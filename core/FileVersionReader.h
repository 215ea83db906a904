// Reading a module's version resource: the fixed version block, the product version as text, and the
// values of the string table in the translation that suits the user best.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/afx/AfxString.h"

class FileVersionReader {
public:
    enum Status : int32_t {
        STATUS_OK = 0,
        STATUS_NO_TRANSLATION = 1,
        STATUS_NO_MODULE_PATH = 2,
        STATUS_NO_VERSION_INFO = 3,
        STATUS_READ_FAILED = 4,
        STATUS_QUERY_FAILED = 5,
    };

    // The version resource of a loaded module, or of a file.
    explicit FileVersionReader(HMODULE module);
    explicit FileVersionReader(const wchar_t* path);

    int32_t GetStatus() const { return m_status; }
    // The fixed block, or null when it could not be read.
    const VS_FIXEDFILEINFO* GetFixedInfo() const { return m_fixed; }
    // The product version as "major.minor.build.revision" with the revision in four digits
    // ("%d.%d.%d.%.4d"); "0.0.0.0000" when the version could not be read.
    CStringW GetProductVersionText() const;

    // The string-table value name (for instance "CompanyName") in the chosen translation, copied
    // into buffer (bufferChars UTF-16 units, always terminated; a longer value is cut). Answers
    // the number of bytes copied without the terminator, 0 when there is no such value.
    int GetVersionStringValue(const wchar_t* name, wchar_t* buffer, int bufferChars);

    WORD GetLanguage() const { return m_language; }
    WORD GetCodePage() const { return m_codePage; }

    // The translation a user with this language and ANSI code page prefers among a list of
    // {language, code page} pairs: language equal 6, same primary language 4, neutral 2, plus 1 for
    // the code page; the first best wins. Answers the index, -1 for an empty list.
    static int ChooseTranslation(const WORD* pairs, int count, LANGID userLanguage, UINT ansiCodePage);

private:
    void Read(const wchar_t* path);
    bool ChooseTranslationOnce();

    int32_t m_status = STATUS_OK;
    std::vector<BYTE> m_data;
    const VS_FIXEDFILEINFO* m_fixed = nullptr;
    bool m_translationChosen = false;
    WORD m_language = 0;
    WORD m_codePage = 0;
};

// Fills a dialog control whose text holds "%s" (like "Version %s") with the product version of module:
// the first "%s" is replaced by the version text, every other character stays as it is.
void FormatFileVersion(HMODULE module, HWND dialog, int controlId);
