// CTrelmoMFCApp: the plug-in's application object. It holds what lives from IDP_Init to IDP_Free:
// the module instance, the settings under the plug-in's registry key, the table of supported media
// formats with their enabled flags and the plug-in information record that the host reads.
//
// There is one instance, theApp. The module's entry point runs InitInstance when the library is
// loaded and ExitInstance when it is unloaded; the destructor then frees the format records.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "core/Table.h"
#include "platform/afx/AfxString.h"
#include "plugin/DecoderRecords.h"
#include "plugin/TrelmoSettings.h"

// One supported extension.
struct FI {
    uint32_t type;           // kFormatTypeMovie: the only type created
    uint32_t flags;          // kFormatOffered: in the extension table of this Windows version
    char* extensionText;     // kFormatExtensionTextBytes block: the name the enabled flag is written under
    char formatName[40];
    char valueName[8];       // the name the enabled flag is read under; the sort key
    uint32_t formatCode;
    uint32_t enabled;        // 1 enabled, 0 disabled
    uint32_t formatCode2;    // the copy used for the map and the format entries
    uint32_t mediaKind;      // kMediaKindVideo, kMediaKindAudio or 0
};

constexpr uint32_t kFormatTypeMovie = 2;
constexpr uint32_t kFormatOffered = 1;
constexpr size_t kFormatExtensionTextBytes = 20;
constexpr uint32_t kMediaKindVideo = 1;
constexpr uint32_t kMediaKindAudio = 2;
constexpr int kSettingsKeyMaxChars = 255;

// The format code of an extension: its characters, upper case, packed little-endian (first
// character in the lowest byte); 0 for an extension of no or of more than four characters.
uint32_t FormatCodeOfShortExtension(const char* extension);
// The text after the last '.' of a name, or the whole name when it has none.
const wchar_t* FileExtensionOf(const wchar_t* name);
bool IsAudioExtension(const char* extension);
bool IsAudioFileName(const wchar_t* name);
bool IsVideoExtension(const char* extension, bool windows8OrLater);

class CTrelmoMFCApp {
public:
    CTrelmoMFCApp();
    ~CTrelmoMFCApp();
    CTrelmoMFCApp(const CTrelmoMFCApp&) = delete;
    CTrelmoMFCApp& operator=(const CTrelmoMFCApp&) = delete;

    // At library load, with the plug-in's module: empties the settings key, sets the header of the
    // information record and makes the module the imaging library's resource module.
    BOOL InitInstance(HINSTANCE module);
    // At library unload: frees the information record's format entries.
    int ExitInstance();

    // A non-null path (ANSI, converted with the thread's code page) becomes the settings key; null
    // keeps the current key. Reads the ten settings; missing values keep their defaults.
    void LoadSettings(const char* keyPath);
    void SaveSettings() const;
    void BuildFormatTable();
    void BuildPlugInInfo();
    void SaveFormatFlags() const;

    // "Software\<company>\<product>\PlugIns\Trelmo2" for the host's names, read at most
    // companyBytes and productBytes bytes far; an empty string when a name is missing or does not end
    // within its bound.
    static std::string MakeSettingsKeyPath(const char* company, size_t companyBytes, const char* product,
                                           size_t productBytes);

    // Pages of a video: 1 without MDEMultiPage, 5 without MDEUsePageSelected, else MDEPages + 1.
    uint32_t GetPageCount() const;
    // The format record of a format code, or null.
    FI* FindFormat(uint32_t formatCode) const;

    HINSTANCE ModuleInstance() const { return m_module; }
    const CStringW& SettingsKey() const { return m_settingsKey; }
    DecoderInfoRecord* PlugInInfo() { return &m_info; }
    TrelmoSettings& Settings() { return m_settings; }
    const STable<FI>& Formats() const { return m_formats; }
    STable<FI>& Formats() { return m_formats; }

private:
    void FreeFormatEntries();
    static void DeleteFormatRecord(FI* record);

    HINSTANCE m_module = nullptr;
    DecoderInfoRecord m_info{};
    TrelmoSettings m_settings;
    CStringW m_settingsKey;
    std::map<uint32_t, int> m_formatMap;
    STable<FI> m_formats;
};

extern CTrelmoMFCApp theApp;
