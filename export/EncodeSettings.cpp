// The encoders' parameter blocks as the save run keeps them in the registry.
#include <cstdio>
#include <cstring>

#include "export/SaveImageHelper.h"
#include "platform/Handles.h"
#include "plugins/PlugInKinds.h"
#include "plugins/PlugInManager.h"

namespace {

// An encoder that develops RAW data itself is handed the address of its render parameters inside
// its 88-byte parameter block; an address is only good for the save that put it there.
constexpr uint32_t kRawParameterBlockBytes = 88;
constexpr size_t kRawParameterPointerOffset = 80;

bool TakesRawParameters(uint32_t formatCode)
{
    int index = -1;
    IE_PlugIn* encoder = ThePlugInManager().FindEncoderByFormat(formatCode, &index);
    const IEP_FormatInfoS* entry = encoder != nullptr ? encoder->GetFormat(index) : nullptr;
    return entry != nullptr && (entry->flags & CSaveImageHelper::kFormatRawParameters) != 0;
}

void ClearRawParameterPointer(uint8_t* block, uint32_t bytes)
{
    if (block != nullptr && bytes >= kRawParameterBlockBytes)
        std::memset(block + kRawParameterPointerOffset, 0, sizeof(void*));
}

}  // namespace

std::wstring CSaveImageHelper::EncodeSettingsValueName(const wchar_t* name, uint32_t formatCode)
{
    wchar_t text[256] = {};
    _snwprintf(text, 255, L"%s-%08x", name, formatCode);
    return text;
}

EncodeSettingsBlock CSaveImageHelper::ReadEncodeSettings(const wchar_t* key, const wchar_t* name, uint32_t formatCode,
                                                         HKEY root)
{
    EncodeSettingsBlock block;
    CUniqueKey handle;
    if (key != nullptr && *key != L'\0' && name != nullptr && *name != L'\0' &&
        RegOpenKeyExW(root, key, 0, KEY_READ, handle.put()) == ERROR_SUCCESS) {
        const std::wstring valueName = EncodeSettingsValueName(name, formatCode);
        DWORD size = 0;
        if (RegQueryValueExW(handle.get(), valueName.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
            size >= 4) {
            EncodeSettingsBlock stored(size);
            DWORD read = size;
            if (RegQueryValueExW(handle.get(), valueName.c_str(), nullptr, nullptr, stored.Data(), &read) ==
                    ERROR_SUCCESS &&
                read == size && stored.Word(0) == size)
                block = std::move(stored);
        }
        handle.reset();
    }

    int index = -1;
    IE_PlugIn* encoder = ThePlugInManager().FindEncoderByFormat(formatCode, &index);
    if (!block.IsEmpty() && encoder != nullptr) {
        uint32_t defaultSize = 0;
        if (encoder->GetDefaultEncodeParams(formatCode, &defaultSize, nullptr) == 0 && defaultSize != 0 &&
            defaultSize != block.Word(0))
            block.Clear();
    }
    if (!block.IsEmpty() && TakesRawParameters(formatCode))
        ClearRawParameterPointer(block.Data(), block.Size());

    if (block.IsEmpty() && encoder != nullptr && encoder->HasDefaultEncodeParams()) {
        uint32_t size = 0;
        if (encoder->GetDefaultEncodeParams(formatCode, &size, nullptr) == 0 && size != 0) {
            EncodeSettingsBlock defaults(size);
            if (encoder->GetDefaultEncodeParams(formatCode, &size, defaults.Data()) == 0)
                block = std::move(defaults);
        }
    }
    return block;
}

bool CSaveImageHelper::WriteEncodeSettings(const wchar_t* key, const wchar_t* name, uint32_t formatCode,
                                           const EncodeSettingsBlock& block, HKEY root)
{
    if (key == nullptr || *key == L'\0' || name == nullptr || *name == L'\0' || block.IsEmpty())
        return false;
    uint32_t length = block.Word(0);
    if (length > block.Size())
        length = block.Size();
    EncodeSettingsBlock stored(length);
    if (length != 0)
        std::memcpy(stored.Data(), block.Data(), length);
    if (TakesRawParameters(formatCode))
        ClearRawParameterPointer(stored.Data(), length);

    CUniqueKey handle;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, handle.put(), nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring valueName = EncodeSettingsValueName(name, formatCode);
    return RegSetValueExW(handle.get(), valueName.c_str(), 0, REG_BINARY, stored.Data(), length) == ERROR_SUCCESS;
}
