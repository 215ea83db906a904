// CStringW: the UTF-16 string class of the window layer, a thin value type over std::wstring.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <stdexcept>
#include <string>

class CStringW {
public:
    CStringW() = default;
    CStringW(const wchar_t* text) : m_text(text ? text : L"") {}
    CStringW(const wchar_t* text, int length)
    {
        if (length < 0)
            throw std::invalid_argument("CStringW: negative length");
        if (text != nullptr)
            m_text.assign(text, static_cast<size_t>(length));
    }
    CStringW(std::wstring text) : m_text(std::move(text)) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    const wchar_t* GetString() const { return m_text.c_str(); }
    operator const wchar_t*() const { return m_text.c_str(); }
    const std::wstring& str() const { return m_text; }
    void Empty() { m_text.clear(); }

    // A writable buffer of at least minLength characters; ReleaseBuffer trims at the first NUL
    // (or to an explicit length).
    wchar_t* GetBuffer(int minLength)
    {
        if (minLength < 0)
            throw std::invalid_argument("CStringW: negative length");
        if (static_cast<size_t>(minLength) > m_text.size())
            m_text.resize(static_cast<size_t>(minLength));
        return m_text.data();
    }
    void ReleaseBuffer(int length = -1)
    {
        if (length < 0)
            length = static_cast<int>(std::wcslen(m_text.c_str()));
        m_text.resize(static_cast<size_t>(length));
    }

    CStringW& operator+=(const CStringW& other) { m_text += other.m_text; return *this; }
    CStringW& operator+=(const wchar_t* other) { if (other) m_text += other; return *this; }
    CStringW& operator+=(wchar_t c) { m_text += c; return *this; }
    friend CStringW operator+(CStringW a, const CStringW& b) { a += b; return a; }
    friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CStringW& a, const wchar_t* b) { return a.m_text == (b ? b : L""); }

    // The string resource id of module; FALSE (and an empty string) when it has none.
    BOOL LoadString(HINSTANCE module, UINT id)
    {
        const wchar_t* text = nullptr;
        int length = ::LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
        if (length <= 0 || text == nullptr) {
            m_text.clear();
            return FALSE;
        }
        m_text.assign(text, static_cast<size_t>(length));
        return TRUE;
    }

    void Format(const wchar_t* format, ...)
    {
        va_list args;
        va_start(args, format);
        FormatV(format, args);
        va_end(args);
    }
    void FormatV(const wchar_t* format, va_list args)
    {
        va_list probe;
        va_copy(probe, args);
        int needed = _vscwprintf(format, probe);
        va_end(probe);
        if (needed < 0)
            throw std::invalid_argument("CStringW: bad format");
        std::wstring out(static_cast<size_t>(needed) + 1, L'\0');
        _vsnwprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(needed));
        m_text = std::move(out);
    }

private:
    std::wstring m_text;
};
