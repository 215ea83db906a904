#include "core/FileVersion.h"

#include <string>

#include <cstdio>
#include <cstring>
#include <cwchar>

FileVersionReader::FileVersionReader(HMODULE module)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        m_status = kStatusNoModulePath;
        return;
    }
    Read(path);
}

FileVersionReader::FileVersionReader(const wchar_t* path)
{
    if (path == nullptr || *path == L'\0') {
        m_status = kStatusNoModulePath;
        return;
    }
    Read(path);
}

FileVersionReader::~FileVersionReader()
{
    delete[] m_data;
}

void FileVersionReader::Read(const wchar_t* path)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) {
        m_status = kStatusNoVersionInfo;
        return;
    }
    m_data = new BYTE[size];
    if (!GetFileVersionInfoW(path, 0, size, m_data)) {
        m_status = kStatusReadFailed;
        return;
    }
    void* block = nullptr;
    UINT blockSize = 0;
    if (!VerQueryValueW(m_data, L"\\", &block, &blockSize) || block == nullptr ||
        blockSize < sizeof(VS_FIXEDFILEINFO)) {
        m_status = kStatusQueryFailed;
        return;
    }
    m_fixed = static_cast<VS_FIXEDFILEINFO*>(block);
    m_status = kStatusOk;
}

bool FileVersionReader::ChooseTranslation()
{
    if (m_translationChosen)
        return true;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* block = nullptr;
    UINT size = 0;
    if (m_data == nullptr || !VerQueryValueW(m_data, L"\\VarFileInfo\\Translation", &block, &size) ||
        block == nullptr) {
        m_status = kStatusQueryFailed;
        return false;
    }
    UINT count = size / sizeof(Translation);
    if (count == 0) {
        m_status = kStatusNoTranslation;
        return false;
    }
    const Translation* list = static_cast<const Translation*>(block);
    UINT chosen = static_cast<UINT>(PickTranslation(reinterpret_cast<const WORD(*)[2]>(block), static_cast<int>(count),
                                                    GetUserDefaultLangID(), GetACP()));
    m_language = list[chosen].language;
    m_codePage = list[chosen].codePage;
    m_translationChosen = true;
    return true;
}

int FileVersionReader::PickTranslation(const WORD (*translations)[2], int count, LANGID userLanguage,
                                       UINT ansiCodePage)
{
    int chosen = 0;
    int best = -1;
    for (int i = 0; i < count; ++i) {
        WORD language = translations[i][0];
        int score = 0;
        if (language == userLanguage)
            score = 6;
        else if (PRIMARYLANGID(language) == PRIMARYLANGID(userLanguage))
            score = 4;
        else if (PRIMARYLANGID(language) == LANG_NEUTRAL)
            score = 2;
        if (translations[i][1] == ansiCodePage)
            score += 1;
        if (score > best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

int FileVersionReader::GetVersionStringValue(const wchar_t* name, wchar_t* buffer)
{
    if (!ChooseTranslation())
        return 0;
    wchar_t query[128];
    _snwprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%s", m_language, m_codePage, name);
    query[127] = L'\0';
    void* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(m_data, query, &value, &chars) || value == nullptr) {
        m_status = kStatusQueryFailed;
        return 0;
    }
    if (buffer == nullptr || chars == 0)
        return 0;
    const wchar_t* text = static_cast<const wchar_t*>(value);
    size_t length = wcsnlen(text, chars);
    if (length == 0)
        return 0;
    if (length > static_cast<size_t>(kValueChars - 1))
        length = kValueChars - 1;
    std::wmemcpy(buffer, text, length);
    buffer[length] = L'\0';
    return static_cast<int>((length + 1) * sizeof(wchar_t));
}

int GetFileFixedVersion(const wchar_t* path, VS_FIXEDFILEINFO* fixed)
{
    FileVersionReader reader(path);
    if (reader.GetFixedInfo() == nullptr)
        return 0;
    if (fixed != nullptr)
        *fixed = *reader.GetFixedInfo();
    return 1;
}

int CompareFileVersions(const wchar_t* a, const wchar_t* b)
{
    VS_FIXEDFILEINFO versionA{};
    VS_FIXEDFILEINFO versionB{};
    bool hasA = GetFileFixedVersion(a, &versionA) != 0;
    bool hasB = GetFileFixedVersion(b, &versionB) != 0;
    if (!hasA && !hasB)
        return 0;
    if (!hasA)
        return -1;
    if (!hasB)
        return 1;
    const int partsA[4] = {HIWORD(versionA.dwFileVersionMS), LOWORD(versionA.dwFileVersionMS),
                           HIWORD(versionA.dwFileVersionLS), LOWORD(versionA.dwFileVersionLS)};
    const int partsB[4] = {HIWORD(versionB.dwFileVersionMS), LOWORD(versionB.dwFileVersionMS),
                           HIWORD(versionB.dwFileVersionLS), LOWORD(versionB.dwFileVersionLS)};
    for (int i = 0; i < 4; ++i) {
        if (partsA[i] != partsB[i])
            return partsA[i] - partsB[i];
    }
    return 0;
}

void FormatVersionNumbers(wchar_t* out, size_t chars, DWORD mostSignificant, DWORD leastSignificant)
{
    if (out == nullptr || chars == 0)
        return;
    _snwprintf(out, chars, L"%d.%d.%d.%.4d", HIWORD(mostSignificant), LOWORD(mostSignificant),
               HIWORD(leastSignificant), LOWORD(leastSignificant));
    out[chars - 1] = L'\0';
}

void FormatVersionNumbers(char* out, size_t chars, DWORD mostSignificant, DWORD leastSignificant)
{
    if (out == nullptr || chars == 0)
        return;
    _snprintf(out, chars, "%d.%d.%d.%.4d", HIWORD(mostSignificant), LOWORD(mostSignificant),
              HIWORD(leastSignificant), LOWORD(leastSignificant));
    out[chars - 1] = '\0';
}

CStringW FileVersionReader::GetProductVersionText() const
{
    wchar_t version[64] = L"0.0.0.0000";
    if (m_status == kStatusOk && m_fixed != nullptr)
        FormatVersionNumbers(version, 64, m_fixed->dwProductVersionMS, m_fixed->dwProductVersionLS);
    return CStringW(version);
}

void FormatFileVersion(HMODULE module, HWND dialog, int controlId)
{
    FileVersionReader reader(module);
    CStringW version = reader.GetProductVersionText();
    HWND control = GetDlgItem(dialog, controlId);
    if (control == nullptr)
        return;
    wchar_t pattern[81] = {};
    GetWindowTextW(control, pattern, 81);
    // The control's text is a template, never a format: only its first "%s" takes the version.
    std::wstring text(pattern);
    size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, version.str());
    SetWindowTextW(control, text.c_str());
}
