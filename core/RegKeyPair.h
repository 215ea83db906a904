// CRegKeyPair: a registry key with an optional fallback key.
//
// Reads try the first key and fall back to the second; writes go to the first key and, once that
// succeeds, remove the value from the second, so a value migrates out of the fallback the first
// time it is written.
#pragma once

#include <windows.h>

#include "core/Table.h"

class CRegKeyPair {
public:
    CRegKeyPair() = default;
    ~CRegKeyPair() { Close(); }
    CRegKeyPair(const CRegKeyPair&) = delete;
    CRegKeyPair& operator=(const CRegKeyPair&) = delete;

    // Creates or opens root\path for reading and writing (or opens it for reading only).
    void Open(HKEY root, const wchar_t* path, bool readOnly);
    // Opens a sub-key of an open pair, with second keys only where the parent has them.
    void OpenSubKey(const CRegKeyPair& parent, const wchar_t* subPath);
    // Installs a fallback pair of keys (read and write); the pair takes ownership of the handles.
    void SetSecondKeys(HKEY secondRead, HKEY secondWrite);
    void Close();

    DWORD GetDWORD(const wchar_t* name, DWORD defaultValue) const;
    // A heap copy of the value (free with delete[]) and its size in bytes, or null.
    BYTE* QueryValue(const wchar_t* name, DWORD* size) const;
    BYTE* GetBinary(const wchar_t* name, DWORD* size) const { return QueryValue(name, size); }

    LONG SetValue(const wchar_t* name, const void* data, DWORD size, DWORD type);
    LONG SetDWORD(const wchar_t* name, DWORD value);
    LONG SetString(const wchar_t* name, const wchar_t* text);
    // Writes the narrow text (size bytes, its NUL included) as the REG_SZ value "version".
    LONG SetVersionString(const char* data, DWORD size);

    // The quarantine list: narrow file names, each followed by its NUL, then one more NUL.
    LONG SetQuarantinedFiles(const Table<char, char*>& files);
    LONG GetQuarantinedFiles(Table<char, char*>& files) const;

    HKEY FirstReadKey() const { return m_firstRead; }
    HKEY SecondReadKey() const { return m_secondRead; }
    HKEY FirstWriteKey() const { return m_firstWrite; }
    HKEY SecondWriteKey() const { return m_secondWrite; }
    const wchar_t* Path() const { return m_path; }

private:
    // The key that answered a size query for the value, with its size, type and result.
    LONG QuerySize(const wchar_t* name, HKEY* answered, DWORD* size, DWORD* type) const;
    void SetPath(const wchar_t* path);

    HKEY m_firstRead = nullptr;
    HKEY m_secondRead = nullptr;
    HKEY m_firstWrite = nullptr;
    HKEY m_secondWrite = nullptr;
    wchar_t* m_path = nullptr;
};

// Splits a quarantine value into the list: names end at NULs, the list at the first empty name
// or at the end of the value, whichever comes first.
void ParseQuarantineValue(const BYTE* value, DWORD size, Table<char, char*>& files);
