#include "imaging/layers/lumo/LumoLegacyDocument.h"

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <string>
#include <utility>

#include "core/NumberText.h"
#include "imaging/develop/xml/EITCCXMLParser.h"
#include "imaging/layers/adjustments/AdjustmentLayerFactory.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/lumo/LumoFilePage.h"
#include "imaging/layers/stack/EMLayer.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "imaging/metadata/image/Image.h"

using namespace lumovalue;

namespace {

constexpr size_t kMostLegacyNameCharacters = 260;

// The visibility a file's value stands for: hidden stays hidden, 2 is 3, anything else visible.
uint32_t MappedVisibility(int32_t visibility)
{
    if (visibility == 0)
        return 0;
    return visibility == 2 ? 3u : 1u;
}

// A legacy position must name a place the stack has: at most the number of layers added so far.
bool IsUsablePosition(CEMLayerManager& manager, int32_t position)
{
    return position >= 0 && position <= manager.GetLayerCount();
}

// The values of one layer as the older forms give them.
struct LegacyValues {
    int32_t position = 0;
    int32_t imageType = 1;
    int32_t opacity = 100;
    int32_t visibility = 1;
    int32_t clipped = 0;
    int32_t blendMode = 0;
    int32_t maskFeathering = 0;
    std::wstring name;
};

// The bitmap layer or mask of the values (image types 1 and 2 by the low 8 bits; others change
// nothing); keepSize goes to AddLayer, featherMask says whether a mask takes the feathering.
void ApplyLayerValues(CEMLayerManager& manager, const LegacyValues& v, CDIBPtr bitmap, uint32_t keepSize,
                      bool featherMask)
{
    switch (v.imageType & 0xFF) {
    case 1:
        manager.AddLayer(std::move(bitmap), v.position, keepSize, 1.0f, 1.0f, nullptr);
        manager.SetOpacity(v.position, v.opacity);
        manager.SetBlendMode(v.position, v.blendMode);
        manager.SetVisible(v.position, MappedVisibility(v.visibility));
        manager.SetClipped(v.position, static_cast<uint32_t>(v.clipped));
        manager.SetMaskFeathering(v.position, v.maskFeathering);
        manager.RenameLayer(v.name, v.position);
        break;
    case 2:
        manager.AddLayerMask(v.position, std::move(bitmap));
        if (featherMask)
            manager.SetMaskFeathering(v.position, v.maskFeathering);
        break;
    default:
        break;
    }
}

// The names under which a form stores the integer values, in the order of LegacyValues.
struct LegacyKeys {
    const wchar_t* position;
    const wchar_t* imageType;
    const wchar_t* opacity;
    const wchar_t* visibility;
    const wchar_t* clipped;
    const wchar_t* blendMode;
    const wchar_t* maskFeathering;
};

// The integer values, each read(key, default): the value when the form holds it, else the default.
template <class Read>
LegacyValues ReadValues(const LegacyKeys& keys, Read read)
{
    LegacyValues v;
    v.position = read(keys.position, v.position);
    v.imageType = read(keys.imageType, v.imageType);
    v.opacity = read(keys.opacity, v.opacity);
    v.visibility = read(keys.visibility, v.visibility);
    v.clipped = read(keys.clipped, v.clipped);
    v.blendMode = read(keys.blendMode, v.blendMode);
    v.maskFeathering = read(keys.maskFeathering, v.maskFeathering);
    return v;
}

}  // namespace

int32_t LoadLegacyDocument(std::shared_ptr<Image> image, std::shared_ptr<CEMLayerManager> manager, CDIBPtr& flattened)
{
    try {
        if (!image || !manager)
            return kLumoFailed;
        std::lock_guard<std::recursive_mutex> guard(manager->GetLock());
        flattened = image->GetPageDIB(0);
        const int32_t count = image->GetPageCount();
        for (int32_t page = count >= 2 ? 1 : 0; page < count; ++page) {
            CDIBPtr bitmap = image->GetPageDIB(page);
            const wchar_t* text = image->GetPagePropertiesXml(page);
            if (ReadLegacyLayer(manager, text, std::move(bitmap)) == 0)
                return kLumoFailed;
        }
        manager->ApplyLayerTransforms();
        return kLumoOk;
    } catch (...) {
        return kLumoFailed;
    }
}

uint32_t ReadLegacyLayer(const std::shared_ptr<CEMLayerManager>& manager, const wchar_t* text, CDIBPtr bitmap)
{
    if (!manager)
        return 0;
    CEMLayerManager& stack = *manager;
    if (text == nullptr || text[0] == 0) {
        stack.AddLayer(std::move(bitmap), 0, 0, 1.0f, 1.0f, nullptr);
        stack.SetOpacity(0, 100);
        stack.SetBlendMode(0, 0);
        stack.SetVisible(0, 1);
        stack.SetClipped(0, 0);
        stack.SetMaskFeathering(0, 0);
        return 1;
    }

    CEITCCXMLParser document;
    if (document.Parse(text) == 0 || document.GetRoot() == nullptr)
        return 0;
    ostra::CXMLNode* element = Find(document.GetRoot(), L"OstraLayerProperties");
    if (element == nullptr)
        return ReadTypedLegacyLayer(document, manager, std::move(bitmap));

    static const LegacyKeys kKeys{L"Position", L"ImageType", L"Opacity", L"Visibility",
                                  L"Clipped", L"BlendMode", L"MaskFeathering"};
    LegacyValues v = ReadValues(kKeys, [element](const wchar_t* key, int32_t fallback) {
        const wchar_t* value = ValueText(element, key);
        return value != nullptr ? ReadInt(value) : fallback;
    });
    v.name = ReadBase64Text(Find(element, L"Name"));
    if (!IsUsablePosition(stack, v.position))
        return 0;

    ApplyLayerValues(stack, v, std::move(bitmap), 1, true);
    if ((v.imageType & 0xFF) == 1) {
        static const wchar_t* const kKeys[6] = {L"Matrix11", L"Matrix12", L"Matrix21",
                                                L"Matrix22", L"Matrix31", L"Matrix32"};
        float values[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        for (int i = 0; i < 6; ++i) {
            if (const wchar_t* value = ValueText(element, kKeys[i]))
                values[i] = static_cast<float>(ReadReal(value));
        }
        stack.SetLayerMatrix(v.position, D2D1_MATRIX_3X2_F{{{values[0], values[1], values[2], values[3], values[4],
                                                              values[5]}}});
    }

    ostra::CXMLNode* adjustment = Find(element, L"AdjustmentLayerSetting");
    if (adjustment != nullptr && adjustment->GetChildCount() > 0 && adjustment->GetChild(0)->GetName() != nullptr) {
        ostra::CXMLNode* kind = adjustment->GetChild(0);
        CAdjustmentLayerFactory factory;
        std::shared_ptr<CAdjustmentLayerSettings> settings = factory.CreateByName(kind->GetName());
        if (settings) {
            if (const CRefPtr<CEMLayer> layer = stack.GetLayer(v.position)) {
                if (!settings->ReadXmlNode(kind))
                    return 0;
                layer->SetAdjustmentSettings(std::move(settings));
            }
        }
    }

    ostra::CXMLNode* textSettings = Find(element, L"TextLayerSetting");
    if (textSettings != nullptr && textSettings->GetChildCount() > 0) {
        if (const CRefPtr<CEMLayer> layer = stack.GetLayer(v.position)) {
            auto settings = std::make_shared<CTextLayerSettings>();
            if (!settings->ReadXmlNode(textSettings))
                return 0;
            layer->SetTextSettings(std::move(settings));
        }
    }
    return 1;
}

uint32_t ReadTypedLegacyLayer(CEITCCXMLParser& document, const std::shared_ptr<CEMLayerManager>& manager,
                              CDIBPtr bitmap)
{
    if (!manager)
        return 0;
    CEMLayerManager& stack = *manager;
    static const LegacyKeys kKeys{L"LayerPosition", L"LayerImageType", L"LayerOpacity", L"LayerVisibility",
                                  L"LayerClipped",  L"LayerBlendMode", L"MaskFeathering"};
    LegacyValues v = ReadValues(kKeys, [&document](const wchar_t* key, int32_t fallback) {
        const wchar_t* value = TextOf(document.GetParameterNode(key, L"int"));
        return value != nullptr ? ReadInt(value) : fallback;
    });
    if (const wchar_t* name = TextOf(document.GetParameterNode(L"LayerName", L"string")))
        v.name.assign(name, std::min(std::wcslen(name), kMostLegacyNameCharacters));
    if (!IsUsablePosition(stack, v.position))
        return 0;

    ApplyLayerValues(stack, v, std::move(bitmap), 0, false);

    const wchar_t* adjustmentText = TextOf(document.GetParameterNode(L"AdjustmentLayerSettings", L"string"));
    if (adjustmentText != nullptr) {
        if (const CRefPtr<CEMLayer> layer = stack.GetLayer(v.position)) {
            const std::wstring text = adjustmentText;
            CEITCCXMLParser inner;
            if (inner.Parse(text.c_str()) == 0 || inner.GetRoot() == nullptr)
                return 0;
            int32_t kind = 0;
            CAdjustmentLayerFactory factory;
            std::shared_ptr<CAdjustmentLayerSettings> settings;
            if (inner.GetInt(L"AdjustmentLayerType", kind) != 0)
                settings = factory.CreateById(kind);
            if (settings) {
                settings->ReadFromXmlString(text);
                layer->SetAdjustmentSettings(std::move(settings));
            }
        }
    }
    return 1;
}
