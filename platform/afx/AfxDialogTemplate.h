// CDialogTemplate: an in-memory copy of a dialog template (DLGTEMPLATE or DLGTEMPLATEEX) in movable
// global memory, whose font can be read and replaced before the dialog is created from it.
#pragma once

#include <windows.h>

#include <string>

class CDialogTemplate {
public:
    CDialogTemplate() = default;
    ~CDialogTemplate();
    CDialogTemplate(const CDialogTemplate&) = delete;
    CDialogTemplate& operator=(const CDialogTemplate&) = delete;

    // Copies the dialog resource of a module; false when it is missing.
    bool Load(HINSTANCE module, LPCWSTR name);
    // Copies a template given as bytes.
    bool SetTemplate(const void* data, DWORD size);

    bool IsExtended() const;
    // The template's font, when its style carries one.
    bool GetFont(std::wstring& faceName, WORD& pointSize) const;
    // Replaces (or adds) the template's font.
    bool SetFont(const wchar_t* faceName, WORD pointSize);
    // Sets the system GUI font; a point size of 0 takes the GUI font's own size.
    bool SetSystemFont(WORD pointSize = 0);

    HGLOBAL GetHandle() const { return m_template; }
    DWORD GetSize() const { return m_size; }
    const DLGTEMPLATE* Lock() const;
    void Unlock() const;
    // Frees the memory.
    void Free();

private:
    // Offsets into the template: where the font block starts (or would start) and where the first
    // control starts.
    struct Layout {
        size_t styleOffset = 0;
        DWORD style = 0;
        size_t fontOffset = 0;
        size_t itemsOffset = 0;
        bool hasFont = false;
        WORD pointSize = 0;
        std::wstring faceName;
    };
    bool Parse(const BYTE* data, size_t size, Layout& layout) const;

    HGLOBAL m_template = nullptr;
    DWORD m_size = 0;
};
