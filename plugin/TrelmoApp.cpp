#include "plugin/TrelmoApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "core/RegKeyPair.h"
#include "core/WinUtils.h"
#include "plugin/resource.h"
#include "viewer/ViewerApp.h"

CTrelmoMFCApp theApp;

namespace {

// Extension tables, upper case, in table order.
const char* const kExtensionsBeforeWindows8[] = {"AAC", "ADTS", "AVI", "ASF", "MP3", "M4A",
                                                 "M4V", "MOV", "MP4", "WAV", "WMA", "WMV"};
const char* const kExtensionsWindows8[] = {"AAC", "ADTS", "AVI", "ASF", "MP3", "M4A", "M4V",
                                           "MOV", "MP4", "MTS", "M2TS", "WAV", "WMA", "WMV"};
const char* const kAudioExtensions[] = {"AAC", "ADTS", "MP3", "M4A", "WAV", "WMA"};
const char* const kVideoExtensions[] = {"ASF", "AVI", "M4V", "MOV", "MP4", "WMV"};
const char* const kVideoExtensionsWindows8[] = {"MTS", "M2TS"};

// MDEPages + 1 must stay a positive 32-bit page count.
constexpr DWORD kMaxPagesSetting = 0x7FFFFFFE;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

template <class Char>
bool EqualsIgnoringCase(const Char* text, const char* upper)
{
    for (; *upper != '\0'; ++text, ++upper) {
        if (AsciiUpper(*text) != static_cast<Char>(*upper))
            return false;
    }
    return *text == 0;
}

template <class Char, size_t N>
bool InList(const Char* extension, const char* const (&list)[N])
{
    if (extension == nullptr)
        return false;
    for (const char* entry : list) {
        if (EqualsIgnoringCase(extension, entry))
            return true;
    }
    return false;
}

int CompareValueNames(const FI* a, const FI* b)
{
    int order = std::strncmp(a->valueName, b->valueName, sizeof(a->valueName));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void CopyText(char* target, size_t targetBytes, const char* text)
{
    std::strncpy(target, text, targetBytes - 1);
    target[targetBytes - 1] = '\0';
}

CStringW SubKeyPath(const CStringW& key, const wchar_t* sub)
{
    CStringW path = key;
    path += L"\\";
    path += sub;
    return path;
}

CStringW Widen(const char* text)
{
    wchar_t wide[64] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 63);
    return CStringW(wide);
}

}  // namespace

uint32_t FormatCodeOfShortExtension(const char* extension)
{
    if (extension == nullptr)
        return 0;
    size_t length = std::strlen(extension);
    if (length < 1 || length > 4)
        return 0;
    uint32_t code = 0;
    for (size_t i = 0; i < length; ++i)
        code |= static_cast<uint32_t>(static_cast<unsigned char>(AsciiUpper(extension[i]))) << (8 * i);
    return code;
}

const wchar_t* FileExtensionOf(const wchar_t* name)
{
    if (name == nullptr)
        return nullptr;
    const wchar_t* dot = std::wcsrchr(name, L'.');
    return dot != nullptr ? dot + 1 : name;
}

bool IsAudioExtension(const char* extension) { return InList(extension, kAudioExtensions); }

bool IsAudioFileName(const wchar_t* name) { return InList(FileExtensionOf(name), kAudioExtensions); }

bool IsVideoExtension(const char* extension, bool windows8OrLater)
{
    return InList(extension, kVideoExtensions) || (windows8OrLater && InList(extension, kVideoExtensionsWindows8));
}

CTrelmoMFCApp::CTrelmoMFCApp() : m_formats(&CTrelmoMFCApp::DeleteFormatRecord) {}

CTrelmoMFCApp::~CTrelmoMFCApp()
{
    FreeFormatEntries();
    // The table owns its records and frees them itself.
}

void CTrelmoMFCApp::DeleteFormatRecord(FI* record)
{
    if (record == nullptr)
        return;
    delete[] record->extensionText;
    delete record;
}

BOOL CTrelmoMFCApp::InitInstance(HINSTANCE module)
{
    m_settingsKey.Empty();
    m_module = module;
    FreeFormatEntries();
    m_info.reserved0 = 0;
    m_info.interfaceVersion = kDecoderInterfaceVersion;
    std::memset(m_info.name, 0, sizeof(m_info.name));
    LoadStringA(module, IDS_PLUGIN_NAME, m_info.name, static_cast<int>(sizeof(m_info.name)));
    m_info.reserved1 = 0;
    m_formats.SetOwning(true);
    g_hImagingResources = module;
    return TRUE;
}

int CTrelmoMFCApp::ExitInstance()
{
    FreeFormatEntries();
    return 0;
}

std::string CTrelmoMFCApp::MakeSettingsKeyPath(const char* company, size_t companyBytes, const char* product,
                                               size_t productBytes)
{
    if (company == nullptr || product == nullptr)
        return std::string();
    size_t companyLength = strnlen(company, companyBytes);
    size_t productLength = strnlen(product, productBytes);
    if (companyLength == companyBytes || productLength == productBytes)
        return std::string();
    std::string path = "Software\\";
    path.append(company, companyLength);
    path += '\\';
    path.append(product, productLength);
    path += "\\PlugIns\\Trelmo2";
    return path;
}

void CTrelmoMFCApp::LoadSettings(const char* keyPath)
{
    if (keyPath != nullptr) {
        m_settingsKey.Empty();
        int chars = MultiByteToWideChar(CP_THREAD_ACP, 0, keyPath, -1, nullptr, 0);
        // The key must fit kSettingsKeyMaxChars characters; a longer one is not used at all, so that
        // the plug-in keeps its defaults instead of writing under a cut name.
        if (chars > 1 && chars <= kSettingsKeyMaxChars + 1) {
            wchar_t* buffer = m_settingsKey.GetBuffer(chars);
            MultiByteToWideChar(CP_THREAD_ACP, 0, keyPath, -1, buffer, chars);
            m_settingsKey.ReleaseBuffer();
        }
    }
    if (m_settingsKey.IsEmpty())
        return;
    CRegKeyPair key;
    key.Open(HKEY_CURRENT_USER, m_settingsKey, false);
    const TrelmoSettings defaults;
    m_settings.autoPlay = key.GetDWORD(L"MDEAutoPlay", defaults.autoPlay);
    m_settings.mute = key.GetDWORD(L"MDEMute", defaults.mute);
    m_settings.volumeLevel = key.GetDWORD(L"MDEVolumeLevel", defaults.volumeLevel);
    m_settings.preservedAspectRatio = key.GetDWORD(L"MDEPreservedAspectRatio", defaults.preservedAspectRatio);
    m_settings.backgroundColor = key.GetDWORD(L"MDEBackgroundColor", defaults.backgroundColor);
    m_settings.pages = key.GetDWORD(L"MDEPages", defaults.pages);
    if (m_settings.pages > kMaxPagesSetting)
        m_settings.pages = kMaxPagesSetting;
    m_settings.usePercentage = key.GetDWORD(L"MDEUsePercentage", defaults.usePercentage);
    m_settings.showBorder = key.GetDWORD(L"MDEShowBorder", defaults.showBorder);
    m_settings.multiPage = key.GetDWORD(L"MDEMultiPage", defaults.multiPage);
    m_settings.usePageSelected = key.GetDWORD(L"MDEUsePageSelected", defaults.usePageSelected);
}

void CTrelmoMFCApp::SaveSettings() const
{
    if (m_settingsKey.IsEmpty())
        return;
    CRegKeyPair key;
    key.Open(HKEY_CURRENT_USER, m_settingsKey, false);
    key.SetDWORD(L"MDEAutoPlay", m_settings.autoPlay);
    key.SetDWORD(L"MDEMute", m_settings.mute);
    key.SetDWORD(L"MDEVolumeLevel", m_settings.volumeLevel);
    key.SetDWORD(L"MDEPages", m_settings.pages);
    key.SetDWORD(L"MDEPreservedAspectRatio", m_settings.preservedAspectRatio);
    key.SetDWORD(L"MDEBackgroundColor", m_settings.backgroundColor);
    key.SetDWORD(L"MDEUsePercentage", m_settings.usePercentage);
    key.SetDWORD(L"MDEShowBorder", m_settings.showBorder);
    key.SetDWORD(L"MDEMultiPage", m_settings.multiPage);
    key.SetDWORD(L"MDEUsePageSelected", m_settings.usePageSelected);
}

void CTrelmoMFCApp::BuildFormatTable()
{
    CRegKeyPair movie;
    if (!m_settingsKey.IsEmpty())
        movie.Open(HKEY_CURRENT_USER, SubKeyPath(m_settingsKey, L"MOVIE"), false);

    const bool windows8 = IsWindowsVersionOrLater(10);
    const char* const* table = windows8 ? kExtensionsWindows8 : kExtensionsBeforeWindows8;
    const size_t count = windows8 ? std::size(kExtensionsWindows8) : std::size(kExtensionsBeforeWindows8);

    for (size_t i = 0; i < count; ++i) {
        const char* extension = table[i];
        uint32_t code = FormatCodeOfShortExtension(extension);
        auto found = m_formatMap.find(code);
        if (found != m_formatMap.end()) {
            if (FI* record = m_formats.GetAt(found->second))
                record->flags |= kFormatOffered;
            continue;
        }
        FI* record = new FI{};
        record->type = kFormatTypeMovie;
        record->flags = kFormatOffered;
        record->mediaKind = IsVideoExtension(extension, windows8) ? kMediaKindVideo
                            : IsAudioExtension(extension)        ? kMediaKindAudio
                                                                 : 0;
        record->formatCode = code;
        record->formatCode2 = code;
        record->extensionText = new char[kFormatExtensionTextBytes]();
        CopyText(record->extensionText, kFormatExtensionTextBytes, extension);
        CopyText(record->formatName, sizeof(record->formatName), extension);
        CopyText(record->valueName, sizeof(record->valueName), extension);
        record->enabled = movie.GetDWORD(Widen(record->valueName), 1);
        m_formats.Add(record);
        m_formatMap[code] = m_formats.GetCount() - 1;
    }
}

void CTrelmoMFCApp::FreeFormatEntries()
{
    if (m_info.formats != nullptr) {
        for (uint32_t i = 0; i < m_info.formatCount; ++i)
            std::free(m_info.formats[i].extensionList);
        std::free(m_info.formats);
    }
    m_info.formats = nullptr;
    m_info.formatCount = 0;
}

void CTrelmoMFCApp::BuildPlugInInfo()
{
    FreeFormatEntries();
    if (m_formats.GetCount() == 0)
        return;

    m_formats.Sort(&CompareValueNames);
    m_formatMap.clear();
    uint32_t enabledCount = 0;
    for (int i = 0; i < m_formats.GetCount(); ++i) {
        FI* record = m_formats.GetAt(i);
        m_formatMap[record->formatCode2] = i;
        if (record->enabled != 0)
            ++enabledCount;
    }
    if (enabledCount == 0)
        return;

    auto* entries = static_cast<DecoderFormatEntry*>(std::calloc(enabledCount, sizeof(DecoderFormatEntry)));
    if (entries == nullptr)
        return;
    uint32_t filled = 0;
    for (int i = 0; i < m_formats.GetCount(); ++i) {
        const FI* record = m_formats.GetAt(i);
        if (record->enabled == 0)
            continue;
        DecoderFormatEntry& entry = entries[filled++];
        if (record->type == kFormatTypeMovie)
            entry.flags = 2 | (IsAudioExtension(record->extensionText) ? 8 : 4);
        entry.formatCode = record->formatCode2;
        std::memcpy(entry.formatName, record->formatName, sizeof(entry.formatName));
        std::memcpy(entry.extension, record->valueName, sizeof(entry.extension));
        std::memcpy(entry.extension2, record->valueName, sizeof(entry.extension2));
        entry.extensionList = static_cast<char*>(std::calloc(1, kExtensionListBytes));
        if (entry.extensionList != nullptr)
            CopyText(entry.extensionList, kExtensionListBytes - 1, record->extensionText);
        entry.fixedValue = kFormatEntryFixedValue;
        entry.mediaKind = record->mediaKind;
    }
    m_info.formats = entries;
    m_info.formatCount = filled;
}

void CTrelmoMFCApp::SaveFormatFlags() const
{
    if (m_settingsKey.IsEmpty())
        return;
    CRegKeyPair movie;
    CRegKeyPair image;
    movie.Open(HKEY_CURRENT_USER, SubKeyPath(m_settingsKey, L"MOVIE"), false);
    image.Open(HKEY_CURRENT_USER, SubKeyPath(m_settingsKey, L"IMAGE"), false);
    for (int i = 0; i < m_formats.GetCount(); ++i) {
        const FI* record = m_formats.GetAt(i);
        CRegKeyPair& key = record->type == kFormatTypeMovie ? movie : image;
        key.SetDWORD(Widen(record->extensionText), record->enabled);
    }
}

uint32_t CTrelmoMFCApp::GetPageCount() const
{
    if (m_settings.multiPage == 0)
        return 1;
    if (m_settings.usePageSelected == 0)
        return 5;
    DWORD pages = m_settings.pages > kMaxPagesSetting ? kMaxPagesSetting : m_settings.pages;
    return pages + 1;
}

FI* CTrelmoMFCApp::FindFormat(uint32_t formatCode) const
{
    auto found = m_formatMap.find(formatCode);
    return found == m_formatMap.end() ? nullptr : m_formats.GetAt(found->second);
}

namespace {

// The view's window onto theApp.
class CViewerAppOfTheModule final : public IViewerApp {
public:
    TrelmoSettings& Settings() override { return theApp.Settings(); }
    const CStringW& SettingsKey() const override { return theApp.SettingsKey(); }
    void ReloadSettings() override { theApp.LoadSettings(nullptr); }
    HINSTANCE ModuleInstance() const override { return theApp.ModuleInstance(); }
};

}  // namespace

IViewerApp& ViewerApp()
{
    static CViewerAppOfTheModule app;
    return app;
}
