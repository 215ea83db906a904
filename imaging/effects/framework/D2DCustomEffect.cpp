// Bindings, descriptions, registration and shader loading shared by the custom effects.
#include "imaging/effects/framework/D2DCustomEffect.h"

#include <memory>

#include "imaging/filters/gpu/Direct2DUtils.h"

HRESULT CopyEffectPropertyOut(const void* value, UINT32 valueSize, BYTE* data, UINT32 dataSize, UINT32* actualSize)
{
    if (actualSize != nullptr)
        *actualSize = valueSize;
    if (data == nullptr || dataSize == 0)
        return S_OK;
    if (dataSize < valueSize)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(data, value, valueSize);
    return S_OK;
}

namespace {

void AppendValueProperty(std::wstring& xml, const wchar_t* indent, const wchar_t* name, const wchar_t* type,
                         const wchar_t* value)
{
    xml += indent;
    xml += L"<Property name = '";
    xml += name;
    xml += L"' type = '";
    xml += type;
    xml += L"' value = '";
    xml += value;
    xml += L"'/>\n";
}

}  // namespace

std::wstring BuildEffectDescription(const EffectDescriptionText& text)
{
    std::wstring xml = L"<?xml version = '1.0'?>\n<Effect>\n    <!-- System Properties -->\n";
    AppendValueProperty(xml, L"    ", L"DisplayName", L"string", text.displayName);
    AppendValueProperty(xml, L"    ", L"Author", L"string", text.author);
    AppendValueProperty(xml, L"    ", L"Category", L"string", text.category);
    AppendValueProperty(xml, L"    ", L"Description", L"string", text.description);
    xml += L"    <Inputs>\n";
    for (const wchar_t* input : text.inputs) {
        xml += L"        <Input name = '";
        xml += input;
        xml += L"'/>\n";
    }
    xml += L"    </Inputs>\n    <!-- Custom Properties go here -->\n";
    for (const EffectPropertyText& property : text.properties) {
        xml += L"    <Property name = '";
        xml += property.name;
        xml += L"' type = '";
        xml += property.type;
        xml += L"'>\n";
        AppendValueProperty(xml, L"        ", L"DisplayName", L"string", property.displayName);
        if (property.minimum != nullptr)
            AppendValueProperty(xml, L"        ", L"Min", property.type, property.minimum);
        if (property.maximum != nullptr)
            AppendValueProperty(xml, L"        ", L"Max", property.type, property.maximum);
        if (property.defaultValue != nullptr)
            AppendValueProperty(xml, L"        ", L"Default", property.type, property.defaultValue);
        xml += L"    </Property>\n";
    }
    xml += L"</Effect>\n";
    return xml;
}

HRESULT RegisterCustomEffect(ID2D1Factory1* factory, REFCLSID clsid, const EffectDescriptionText& text,
                             const D2D1_PROPERTY_BINDING* bindings, UINT32 bindingCount, PD2D1_EFFECT_FACTORY create,
                             const char* logFile, int logLine, const char* logFunction, bool showWarning)
{
    HRESULT hr = E_POINTER;
    if (factory != nullptr) {
        try {
            const std::wstring xml = BuildEffectDescription(text);
            hr = factory->RegisterEffectFromString(clsid, xml.c_str(), bindings, bindingCount, create);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr) && logFunction != nullptr) {
        if (showWarning)
            ReportD2DFailure(hr, logFile != nullptr ? logFile : "", logLine, logFunction);
        else
            LogD2DError(hr, logFile != nullptr ? logFile : "", logLine, logFunction);
    }
    return hr;
}

HRESULT RegisterEffectsBuiltOn(ID2D1Factory1* factory, std::initializer_list<HRESULT (*)(ID2D1Factory1*)> registrations,
                               const char* logFile, int logLine, const char* logFunction)
{
    for (HRESULT (*registration)(ID2D1Factory1*) : registrations) {
        const HRESULT hr = registration(factory);
        if (FAILED(hr)) {
            ReportD2DFailure(hr, logFile != nullptr ? logFile : "", logLine, logFunction != nullptr ? logFunction : "");
            return hr;
        }
    }
    return S_OK;
}

HRESULT LoadPixelShaderBesideExecutable(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName)
{
    std::unique_ptr<uint8_t[]> bytes;
    DWORD count = 0;
    const HRESULT read = ReadCustomEffectsShader(fileName, bytes, count);
    if (read == E_OUTOFMEMORY)
        return read;
    if (read != S_OK)
        return S_FALSE;
    if (context == nullptr)
        return E_POINTER;
    return context->LoadPixelShader(shaderId, bytes.get(), count);
}

namespace {

HRESULT ReportShaderLoad(HRESULT hr, const char* logFile, int logLine, const char* logFunction)
{
    if (FAILED(hr))
        ReportD2DFailure(hr, logFile != nullptr ? logFile : "", logLine, logFunction != nullptr ? logFunction : "");
    return hr;
}

}  // namespace

HRESULT LoadPixelShaderFolderForm(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName,
                                  const char* logFile, int logLine, const char* logFunction)
{
    return ReportShaderLoad(LoadPixelShaderFromCustomEffectsFolder(context, shaderId, fileName), logFile, logLine,
                            logFunction);
}

HRESULT LoadComputeShaderFolderForm(ID2D1EffectContext* context, REFGUID shaderId, const wchar_t* fileName,
                                    const char* logFile, int logLine, const char* logFunction)
{
    return ReportShaderLoad(LoadComputeShaderFromCustomEffectsFolder(context, shaderId, fileName), logFile, logLine,
                            logFunction);
}

HRESULT SelectShaderWithConstants(ID2D1DrawInfo* drawInfo, REFGUID shaderId, const void* constants, UINT32 size,
                                  const char* logFile, int logLine, const char* logFunction)
{
    if (drawInfo == nullptr)
        return E_INVALIDARG;
    const HRESULT hr = ReportShaderLoad(drawInfo->SetPixelShader(shaderId, D2D1_PIXEL_OPTIONS_NONE), logFile, logLine,
                                        logFunction);
    if (FAILED(hr))
        return hr;
    drawInfo->SetPixelShaderConstantBuffer(static_cast<const BYTE*>(constants), size);
    return S_OK;
}
