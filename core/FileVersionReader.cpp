#include "core/FileVersionReader.h"

#include <cwchar>
#include <string>

FileVersionReader::FileVersionReader(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        m_status = STATUS_NO_MODULE_PATH;
        return;
    }
    Read(path);
}

FileVersionReader::FileVersionReader(const wchar_t* path)
{
    if (path == nullptr || *path == L'\0') {
        m_status = STATUS_NO_MODULE_PATH;
        return;
    }
    Read(path);
}

void FileVersionReader::Read(const wchar_t* path)
{
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) {
        m_status = STATUS_NO_VERSION_INFO;
        return;
    }
    m_data.resize(size);
    if (!::GetFileVersionInfoW(path, 0, size, m_data.data())) {
        m_data.clear();
        m_status = STATUS_READ_FAILED;
        return;
    }
    void* block = nullptr;
    UINT blockSize = 0;
    if (!::VerQueryValueW(m_data.data(), L"\\", &block, &blockSize) || block == nullptr ||
        blockSize < sizeof(VS_FIXEDFILEINFO)) {
        m_status = STATUS_QUERY_FAILED;
        return;
    }
    m_fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    m_status = STATUS_OK;
}

CStringW FileVersionReader::GetProductVersionText() const
{
    CStringW text;
    if (m_fixed == nullptr) {
        text.Format(L"%d.%d.%d.%.4d", 0, 0, 0, 0);
        return text;
    }
    text.Format(L"%d.%d.%d.%.4d", HIWORD(m_fixed->dwProductVersionMS), LOWORD(m_fixed->dwProductVersionMS),
                HIWORD(m_fixed->dwProductVersionLS), LOWORD(m_fixed->dwProductVersionLS));
    return text;
}

int FileVersionReader::ChooseTranslation(const WORD* pairs, int count, LANGID userLanguage, UINT ansiCodePage)
{
    if (count <= 0)
        return -1;
    if (count == 1)
        return 0;
    int best = 0;
    int bestScore = -1;
    for (int i = 0; i < count; ++i) {
        WORD language = pairs[2 * i];
        WORD codePage = pairs[2 * i + 1];
        int score = 0;
        if (language == userLanguage)
            score = 6;
        else if (PRIMARYLANGID(language) == PRIMARYLANGID(userLanguage))
            score = 4;
        else if (PRIMARYLANGID(language) == LANG_NEUTRAL)
            score = 2;
        if (codePage == ansiCodePage)
            score += 1;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

bool FileVersionReader::ChooseTranslationOnce()
{
    if (m_translationChosen)
        return true;
    if (m_data.empty())
        return false;
    void* block = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(m_data.data(), L"\\VarFileInfo\\Translation", &block, &size) || block == nullptr) {
        m_status = STATUS_QUERY_FAILED;
        return false;
    }
    int count = static_cast<int>(size / (2 * sizeof(WORD)));
    auto* pairs = static_cast<const WORD*>(block);
    int chosen = ChooseTranslation(pairs, count, ::GetUserDefaultLangID(), ::GetACP());
    if (chosen < 0) {
        m_status = STATUS_NO_TRANSLATION;
        return false;
    }
    m_language = pairs[2 * chosen];
    m_codePage = pairs[2 * chosen + 1];
    m_translationChosen = true;
    return true;
}

int FileVersionReader::GetVersionStringValue(const wchar_t* name, wchar_t* buffer, int bufferChars)
{
    if (buffer != nullptr && bufferChars > 0)
        buffer[0] = L'\0';
    if (name == nullptr || !ChooseTranslationOnce())
        return 0;
    wchar_t query[128];
    int written = _snwprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%s", m_language, m_codePage, name);
    if (written < 0 || written >= 128)
        return 0;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(m_data.data(), query, &value, &length) || value == nullptr) {
        m_status = STATUS_QUERY_FAILED;
        return 0;
    }
    auto* text = static_cast<const wchar_t*>(value);
    // The reported length may or may not count the terminator; copy up to the first NUL.
    size_t chars = 0;
    while (chars < length && text[chars] != L'\0')
        ++chars;
    if (chars == 0 || buffer == nullptr || bufferChars <= 0)
        return 0;
    if (chars > static_cast<size_t>(bufferChars - 1))
        chars = static_cast<size_t>(bufferChars - 1);
    std::wmemcpy(buffer, text, chars);
    buffer[chars] = L'\0';
    return static_cast<int>(chars * sizeof(wchar_t));
}

void FormatFileVersion(HMODULE module, HWND dialog, int controlId)
{
    FileVersionReader reader(module);
    CStringW version = reader.GetProductVersionText();
    HWND control = ::GetDlgItem(dialog, controlId);
    if (control == nullptr)
        return;
    wchar_t pattern[81] = {};
    ::GetWindowTextW(control, pattern, 81);
    // The control's text is a template, never a format: only its first "%s" takes the version.
    std::wstring text(pattern);
    size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, version.str());
    ::SetWindowTextW(control, text.c_str());
}
