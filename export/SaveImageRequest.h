// SaveImageRequest: what a caller asks the save helper to save, where, how to ask the user and
// which options to offer. The caller owns the record (as a rule on its stack) and lends it to the
// helper for the whole run; the dialog and the checks write the user's choices back into it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DIBPtr.h"
#include "core/MetadataList.h"
#include "imaging/metadata/XmpMapping.h"

class Image;
class RAWImageInfo;
class CEMLayerCompositor;
class CEMLayerManager;

// Asked before and told after an existing file is replaced.
class IReplaceCallback {
public:
    // Nonzero lets the replacement go ahead.
    virtual int32_t MayReplace(const wchar_t* target, int32_t option, int32_t replacing, int32_t developPresent) = 0;
    virtual void Replaced(const wchar_t* target, int32_t developFlag, const wchar_t* developText) = 0;

protected:
    ~IReplaceCallback() = default;
};

// Context help of the save dialog: (control window, help command, pairs of control and help ids
// ended by 0, 0).
using SaveHelpCallback = void (*)(HWND window, UINT command, const DWORD* helpTable);

// An encoder's parameter record: a byte block whose first 32-bit word is its own size; bit 0 of
// the second word asks for the block to be kept as the encoder's default.
class EncodeSettingsBlock {
public:
    EncodeSettingsBlock() = default;
    // A zeroed block of that many bytes.
    explicit EncodeSettingsBlock(uint32_t bytes) : m_bytes(bytes, 0) {}

    bool IsEmpty() const { return m_bytes.empty(); }
    void Clear() { m_bytes.clear(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    // The first and second 32-bit words, 0 when the block is too short.
    uint32_t Word(int index) const;

private:
    std::vector<uint8_t> m_bytes;
};

struct SaveImageRequest {
    // Modes.
    static constexpr int32_t kModeDialog = 0;
    static constexpr int32_t kModeTargetOrDialog = 1;
    static constexpr int32_t kModeSilent = 2;

    SaveImageRequest();
    ~SaveImageRequest();
    SaveImageRequest(const SaveImageRequest&) = delete;
    SaveImageRequest& operator=(const SaveImageRequest&) = delete;

    HINSTANCE resourceModule = nullptr;
    HWND ownerWindow = nullptr;
    std::shared_ptr<Image> sourceImage;
    CDIBPtr imageToSave;
    int32_t sourcePageIndex = 0;
    int32_t embedColorProfile = 1;
    std::wstring colorProfileName;               // empty: the embed option is hidden
    int32_t preserveDatabaseInfo = 1;
    int32_t preserveMetadata = 1;
    int32_t preserveDevelopSettings = 1;
    MD_MetadataList* metadataList = nullptr;     // the caller's
    const ExifMetadata* xmpMergeExifChanges = nullptr;  // the caller's EXIF changes for the XMP merge
    const RECT* cropRect = nullptr;
    CDIBPtr rawData;
    int32_t isRaw = 0;
    const float* asShotMultipliers = nullptr;    // RAW: the camera's four as-shot multipliers, or null
    const RAWImageInfo* rawImageInfo = nullptr;
    std::wstring cameraCurvesText;               // RAW: the legacy camera-curves text
    std::wstring developSettingsText;            // the develop settings the data is developed with
    uint32_t formatCode = 0;
    std::wstring sourcePath;
    std::wstring initialFolder;
    std::wstring settingsKey;
    std::wstring settingsValueName;
    wchar_t targetPath[MAX_PATH] = {};
    EncodeSettingsBlock encodeSettings;
    SaveHelpCallback helpCallback = nullptr;
    std::wstring dialogTitle;                    // empty: "Save Image As"
    int32_t allowHighBitDepth = 1;
    int32_t preserve16Bit = 0;
    int32_t mode = kModeTargetOrDialog;
    int32_t decodeMode = 2;
    int32_t offerDng = 0;
    int32_t offerLayeredDocument = 0;
    IReplaceCallback* replaceCallback = nullptr;
    int32_t refuseSourceAsTarget = 0;
    int32_t replaceOption = 0;
    int32_t showProgress = 1;
    int32_t overwriteSourceAllowed = 0;
    int32_t keepDevelopOnOverwrite = 0;
    std::wstring developSettingsForOriginal;
    uint32_t sourceFormatCode = 0;
    int32_t askAboutColorProfile = 1;
    int32_t askAboutEmbeddedAudio = 1;
    int32_t reportWriteFailure = 1;
    int32_t offerPreserveMetadata = 1;
    int32_t offerPreserveDatabaseInfo = 1;
    int32_t keepSnapshots = 1;
    int32_t keep16BitLayeredComposite = 0;
    std::shared_ptr<CEMLayerCompositor> layerCompositor;
    std::shared_ptr<CEMLayerManager> layerManager;
    std::wstring applicationName;
    std::wstring applicationVersion;
};

// Runs a whole save for the request: the file dialog (or the given target), the encoder checks,
// page preparation and writing. 1 when the file was written, 0 when the user cancelled or a step
// failed (or another save is still running on this thread).
int32_t SaveFrameAsImage(SaveImageRequest& request);
