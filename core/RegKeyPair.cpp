#include "core/RegKeyPair.h"

#include <cstring>
#include <cwchar>
#include <memory>

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;  // 0x2001F

HKEY CreateKey(HKEY parent, const wchar_t* path)
{
    if (parent == nullptr)
        return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(parent, path, 0, nullptr, 0, kReadWrite, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY OpenKeyForReading(HKEY parent, const wchar_t* path)
{
    if (parent == nullptr)
        return nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

LONG ReadValue(HKEY key, const wchar_t* name, void* data, DWORD* size, DWORD* type)
{
    if (key == nullptr)
        return ERROR_INVALID_HANDLE;
    return RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(data), size);
}

}  // namespace

void CRegKeyPair::SetPath(const wchar_t* path)
{
    delete[] m_path;
    m_path = nullptr;
    if (path != nullptr) {
        size_t length = std::wcslen(path);
        m_path = new wchar_t[length + 1];
        std::wmemcpy(m_path, path, length + 1);
    }
}

void CRegKeyPair::Open(HKEY root, const wchar_t* path, bool readOnly)
{
    Close();
    SetPath(path);
    if (!readOnly) {
        m_firstWrite = CreateKey(root, path);
        m_firstRead = m_firstWrite;
    }
    if (m_firstRead == nullptr)
        m_firstRead = OpenKeyForReading(root, path);
}

void CRegKeyPair::OpenSubKey(const CRegKeyPair& parent, const wchar_t* subPath)
{
    Close();
    SetPath(subPath);
    m_firstWrite = CreateKey(parent.m_firstWrite, subPath);
    m_secondWrite = CreateKey(parent.m_secondWrite, subPath);

    if (parent.m_firstWrite != nullptr && parent.m_firstWrite == parent.m_firstRead)
        m_firstRead = m_firstWrite;
    else
        m_firstRead = OpenKeyForReading(parent.m_firstRead, subPath);

    if (parent.m_secondRead != nullptr) {
        if (parent.m_secondWrite != nullptr && parent.m_secondWrite == parent.m_secondRead)
            m_secondRead = m_secondWrite;
        else
            m_secondRead = OpenKeyForReading(parent.m_secondRead, subPath);
    }
}

void CRegKeyPair::SetSecondKeys(HKEY secondRead, HKEY secondWrite)
{
    if (m_secondWrite != nullptr && m_secondWrite != m_secondRead)
        RegCloseKey(m_secondWrite);
    if (m_secondRead != nullptr)
        RegCloseKey(m_secondRead);
    m_secondRead = secondRead;
    m_secondWrite = secondWrite;
}

void CRegKeyPair::Close()
{
    if (m_firstRead != nullptr)
        RegCloseKey(m_firstRead);
    if (m_secondRead != nullptr)
        RegCloseKey(m_secondRead);
    if (m_firstWrite != nullptr && m_firstWrite != m_firstRead)
        RegCloseKey(m_firstWrite);
    if (m_secondWrite != nullptr && m_secondWrite != m_secondRead)
        RegCloseKey(m_secondWrite);
    m_firstRead = m_secondRead = m_firstWrite = m_secondWrite = nullptr;
    delete[] m_path;
    m_path = nullptr;
}

DWORD CRegKeyPair::GetDWORD(const wchar_t* name, DWORD defaultValue) const
{
    // Only a 4-byte DWORD value counts: a value of another type or size leaves the default in force
    // rather than handing back whatever its first bytes happen to be.
    for (HKEY key : {m_firstRead, m_secondRead}) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        DWORD type = REG_NONE;
        if (ReadValue(key, name, &value, &size, &type) == ERROR_SUCCESS && type == REG_DWORD &&
            size == sizeof(value))
            return value;
    }
    return defaultValue;
}

LONG CRegKeyPair::QuerySize(const wchar_t* name, HKEY* answered, DWORD* size, DWORD* type) const
{
    LONG result = ERROR_FILE_NOT_FOUND;
    for (HKEY key : {m_firstRead, m_secondRead}) {
        if (key == nullptr)
            continue;
        *size = 0;
        result = ReadValue(key, name, nullptr, size, type);
        if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
            *answered = key;
            return ERROR_SUCCESS;
        }
    }
    *answered = nullptr;
    return result;
}

BYTE* CRegKeyPair::QueryValue(const wchar_t* name, DWORD* size) const
{
    HKEY key = nullptr;
    DWORD needed = 0;
    DWORD type = REG_NONE;
    if (QuerySize(name, &key, &needed, &type) != ERROR_SUCCESS)
        return nullptr;
    std::unique_ptr<BYTE[]> buffer(new BYTE[needed ? needed : 1]);
    DWORD read = needed;
    if (ReadValue(key, name, buffer.get(), &read, &type) != ERROR_SUCCESS)
        return nullptr;
    if (size != nullptr)
        *size = read;
    return buffer.release();
}

LONG CRegKeyPair::SetValue(const wchar_t* name, const void* data, DWORD size, DWORD type)
{
    LONG result = ERROR_CANTWRITE;
    if (m_firstWrite != nullptr)
        result = RegSetValueExW(m_firstWrite, name, 0, type, static_cast<const BYTE*>(data), size);
    if (m_secondWrite != nullptr) {
        if (result != ERROR_SUCCESS)
            return RegSetValueExW(m_secondWrite, name, 0, type, static_cast<const BYTE*>(data), size);
        RegDeleteValueW(m_secondWrite, name);
    }
    return result;
}

LONG CRegKeyPair::SetDWORD(const wchar_t* name, DWORD value)
{
    return SetValue(name, &value, sizeof(value), REG_DWORD);
}

LONG CRegKeyPair::SetString(const wchar_t* name, const wchar_t* text)
{
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return SetValue(name, text, bytes, REG_SZ);
}

LONG CRegKeyPair::SetVersionString(const char* data, DWORD size)
{
    char name[16] = {};
    WideCharToMultiByte(CP_ACP, 0, L"version", -1, name, sizeof(name), nullptr, nullptr);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
    LONG result = ERROR_CANTWRITE;
    if (m_firstWrite != nullptr)
        result = RegSetValueExA(m_firstWrite, name, 0, REG_SZ, bytes, size);
    if (m_secondWrite != nullptr) {
        if (result != ERROR_SUCCESS)
            return RegSetValueExA(m_secondWrite, name, 0, REG_SZ, bytes, size);
        RegDeleteValueA(m_secondWrite, name);
    }
    return result;
}

LONG CRegKeyPair::SetQuarantinedFiles(const Table<char, char*>& files)
{
    size_t total = 1;
    for (int i = 0; i < files.GetCount(); ++i)
        total += std::strlen(files[i]) + 1;
    std::unique_ptr<BYTE[]> value(new BYTE[total]);
    size_t at = 0;
    for (int i = 0; i < files.GetCount(); ++i) {
        size_t length = std::strlen(files[i]) + 1;
        std::memcpy(value.get() + at, files[i], length);
        at += length;
    }
    value[at] = 0;
    return SetValue(L"quarantinedfiles", value.get(), static_cast<DWORD>(total), REG_BINARY);
}

void ParseQuarantineValue(const BYTE* value, DWORD size, Table<char, char*>& files)
{
    const char* text = reinterpret_cast<const char*>(value);
    DWORD at = 0;
    while (at < size) {
        // A last name that lacks its NUL ends at the end of the value.
        const void* nul = std::memchr(text + at, '\0', size - at);
        DWORD length = nul ? static_cast<DWORD>(static_cast<const char*>(nul) - (text + at)) : size - at;
        if (length == 0)
            break;
        files.Add(DuplicateTableString(text + at, length));
        at += length + 1;
    }
}

LONG CRegKeyPair::GetQuarantinedFiles(Table<char, char*>& files) const
{
    files.RemoveAll();
    files.SetOwning(true);
    HKEY key = nullptr;
    DWORD size = 0;
    DWORD type = REG_NONE;
    LONG result = QuerySize(L"quarantinedfiles", &key, &size, &type);
    if (result != ERROR_SUCCESS)
        return result;
    std::unique_ptr<BYTE[]> value(new BYTE[size + 1]);
    value[0] = 0;
    DWORD read = size;
    result = ReadValue(key, L"quarantinedfiles", value.get(), &read, &type);
    if (result != ERROR_SUCCESS)
        return result;
    ParseQuarantineValue(value.get(), read, files);
    return ERROR_SUCCESS;
}
