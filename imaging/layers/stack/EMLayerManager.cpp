#include "imaging/layers/stack/EMLayerManager.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "core/WinUtils.h"
#include "imaging/develop/xml/XMLParser.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/geometry/Crop.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/ConformCanvas.h"
#include "imaging/layers/stack/LiquifyRenderer.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "platform/ParallelRows.h"
#include "platform/d2d/Matrix.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

constexpr uint32_t kDefaultLayerNameString = 8833;

bool IsDeepFormat(int32_t format)
{
    return format == kPixelFormatRGBA64 || format == kPixelFormatGray16;
}

bool IsTransformingMatrix(const D2D1_MATRIX_3X2_F& matrix)
{
    return !IsIdentityMatrix(matrix) && d2d::IsInvertible(matrix);
}

// The number a layer name carries after the base: its decimal digits after leading blanks (at
// least 1), and whether the rest of the name, trimmed, is exactly those digits.
bool NumberAfterBase(const std::wstring& rest, int64_t& number)
{
    size_t i = 0;
    while (i < rest.size() && std::iswspace(rest[i]))
        ++i;
    int64_t value = 0;
    for (; i < rest.size() && rest[i] >= L'0' && rest[i] <= L'9'; ++i)
        value = std::min<int64_t>(value * 10 + (rest[i] - L'0'), INT32_MAX + int64_t(1));
    std::wstring digits;
    if (value < 1) {
        value = 1;
    } else if (value <= INT32_MAX) {
        digits = std::to_wstring(value);
    } else {
        // Beyond what "%d" can print: no candidate.
        return false;
    }
    size_t first = 0;
    size_t last = rest.size();
    while (first < last && std::iswspace(rest[first]))
        ++first;
    while (last > first && std::iswspace(rest[last - 1]))
        --last;
    if (rest.compare(first, last - first, digits) != 0)
        return false;
    number = value;
    return true;
}

// A new unique folder below parent, made directly under a fresh name ("Ost" and four hex digits,
// as the temporary-file service would name it); a name in use is passed over. Empty when none of
// the names can be made.
std::wstring MakeUniqueFolder(const std::wstring& parent)
{
    const uint32_t start = GetTickCount() ^ (GetCurrentProcessId() << 8) ^ GetCurrentThreadId();
    for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
        const uint32_t unique = ((start + attempt) & 0xFFFF) == 0 ? 1 : ((start + attempt) & 0xFFFF);
        wchar_t name[16];
        swprintf(name, 16, L"Ost%X", unique);
        const std::wstring folder = parent + name;
        if (folder.size() + 1 >= MAX_PATH)
            return std::wstring();
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder + L"\\";
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return std::wstring();
    }
    return std::wstring();
}

}  // namespace

CEMLayerManager::CEMLayerManager(std::wstring swapRoot, int32_t pixelFormat, uint32_t sizeMode)
    : m_pixelFormat(pixelFormat),
      m_swapRoot(std::move(swapRoot)),
      m_partialCache(std::make_shared<CEMLayerRenderCache>()),
      m_fullCache(std::make_shared<CEMLayerRenderCache>()),
      m_sizeMode(sizeMode)
{
}

CEMLayerManager::~CEMLayerManager()
{
    // The archives of layers nobody else holds delete their files with the layers; a folder that
    // still holds files belongs to layers that live on elsewhere and stays.
    m_root.children.clear();
    if (!m_swapFolder.empty())
        RemoveDirectoryW(m_swapFolder.c_str());
}

std::vector<CRefPtr<CEMLayer>> CEMLayerManager::Layers() const
{
    std::vector<CRefPtr<CEMLayer>> layers;
    LayerTreeNode::Flatten(m_root, layers);
    return layers;
}

template <class Change>
void CEMLayerManager::ChangeLayer(int32_t index, bool invalidate, Change change)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer)
        return;
    const bool groupRule = change(*layer);
    if (invalidate)
        InvalidateCaches(index, groupRule);
}

template <class Read, class Value>
Value CEMLayerManager::ReadLayer(int32_t index, Value fallback, Read read)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    return layer ? read(*layer) : fallback;
}

void CEMLayerManager::InvalidateCaches(int32_t index, bool groupRule)
{
    const int32_t cached = m_partialCache->GetLayerIndex();
    if (groupRule ? cached >= 0 : index <= cached)
        m_partialCache->Invalidate();
    m_fullCache->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// What the export reads

int32_t CEMLayerManager::GetLayerCount() const
{
    return static_cast<int32_t>(Layers().size());
}

CRefPtr<CEMLayer> CEMLayerManager::GetLayer(int32_t index)
{
    Lock guard(m_lock);
    std::vector<CRefPtr<CEMLayer>> layers = Layers();
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return CRefPtr<CEMLayer>();
    return std::move(layers[static_cast<size_t>(index)]);
}

std::vector<LayerTreeNodeRecord> CEMLayerManager::BuildLayerTreeNodes() const
{
    std::vector<LayerTreeNodeRecord> records;
    for (const CRefPtr<CEMLayer>& layer : Layers()) {
        LayerTreeNodeRecord record;
        record.name = layer->m_name;
        record.owner = layer->m_groupOwner;
        GetBlendModeName(&record.mode, layer->m_blendMode);
        record.isGroup = layer->m_isGroup != 0 ? 1 : 0;
        record.opacity = static_cast<uint32_t>(layer->m_opacity);
        records.push_back(std::move(record));
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// Stack and selection

bool CEMLayerManager::IsValidIndex(int32_t index) const
{
    return index >= 0 && index < GetLayerCount();
}

int32_t CEMLayerManager::IndexOfLayer(const CRefPtr<CEMLayer>& layer)
{
    Lock guard(m_lock);
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].SharesHolderWith(layer))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t CEMLayerManager::GetCurrentLayerIndex()
{
    Lock guard(m_lock);
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    for (size_t i = layers.size(); i-- > 0;) {
        if (layers[i]->m_selected != 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

CRefPtr<CEMLayer> CEMLayerManager::GetCurrentLayer()
{
    Lock guard(m_lock);
    return GetLayer(GetCurrentLayerIndex());
}

uint32_t CEMLayerManager::GetEditTarget()
{
    Lock guard(m_lock);
    return m_editTarget;
}

void CEMLayerManager::ClearSelection()
{
    Lock guard(m_lock);
    for (const CRefPtr<CEMLayer>& layer : Layers())
        layer->m_selected = 0;
}

void CEMLayerManager::SelectLayerMask(const CRefPtr<CEMLayer>& layer)
{
    Lock guard(m_lock);
    if (!layer)
        return;
    ClearSelection();
    layer->m_selected = 1;
    layer->m_maskEditTarget = 1;
    m_editTarget = 1;
}

CRefPtr<CEMLayer> CEMLayerManager::FindGroupByName(const std::wstring& name)
{
    Lock guard(m_lock);
    return LayerTreeNode::FindGroupByName(m_root, name);
}

int32_t CEMLayerManager::CountGroupMembers(int32_t index) const
{
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return 0;
    const CEMLayer& group = *layers[static_cast<size_t>(index)];
    if (group.m_isGroup == 0)
        return 0;
    int32_t members = 0;
    for (const CRefPtr<CEMLayer>& layer : layers)
        members += layer->m_groupOwner == group.m_name ? 1 : 0;
    return members;
}

int32_t CEMLayerManager::GetFirstNonGroupIndex() const
{
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i]->m_isGroup == 0)
            return static_cast<int32_t>(i);
    }
    return 0;
}

int32_t CEMLayerManager::GetFirstVisibleLayerIndex(bool skipBase)
{
    Lock guard(m_lock);
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    for (size_t i = 0; i < layers.size(); ++i) {
        CEMLayer& layer = *layers[i];
        if (layer.m_visibility != 1 || layer.IsAdjustmentLayer())
            continue;
        if (layer.m_isGroup != 0 && CountGroupMembers(static_cast<int32_t>(i)) <= 0)
            continue;
        if (skipBase && i == 0 && layer.IsBaseLayerAllowed() == 0)
            continue;
        return static_cast<int32_t>(i);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Adding and changing layers

CDIBPtr CEMLayerManager::ConformToStack(const CDIBPtr& bitmap)
{
    CRefPtr<CEMLayer> reference;
    for (const CRefPtr<CEMLayer>& layer : Layers()) {
        if (layer->IsOversize() == 0) {
            reference = layer;
            break;
        }
    }
    if (!reference)
        return bitmap;
    const CDIBPtr model = reference->GetBitmap(false);
    if (model.IsNull())
        return bitmap;
    const bool differs = bitmap->GetWidth() != model->GetWidth() || bitmap->GetHeight() != model->GetHeight() ||
                         (bitmap->GetFormat() != model->GetFormat() && model->GetBitCount() != 1);
    if (!differs)
        return bitmap;

    const int32_t width = std::max(bitmap->GetWidth(), model->GetWidth());
    const int32_t height = std::max(bitmap->GetHeight(), model->GetHeight());
    const uint16_t bitCount =
        reference->IsTextLayer() || reference->IsAdjustmentLayer() ? uint16_t(32) : model->GetBitCount();
    const bool gray16 = IsDeepFormat(model->GetFormat()) && model->IsGrayscale();
    // When no canvas can be made the bitmap is used as given.
    const CDIBPtr canvas = MakeConformCanvas(bitmap, width, height, bitCount, gray16);
    return canvas.IsNull() ? bitmap : canvas;
}

int32_t CEMLayerManager::AddLayer(CDIBPtr bitmap, int32_t index, uint32_t keepSize, float scaleX, float scaleY,
                                  std::shared_ptr<CameraSettings> camera)
{
    if (bitmap.IsNull())
        return -1;
    Lock guard(m_lock);
    if (index == -1)
        index = GetCurrentLayerIndex() + 1;
    if (index < 0 || index > GetLayerCount())
        return -1;

    CRefPtr<CEMLayer> layer(new CEMLayer(GetSwapFolder(), std::move(camera)));
    if (keepSize == 0)
        bitmap = ConformToStack(bitmap);
    if ((m_pixelFormat == kPixelFormatGray8 || m_pixelFormat == kPixelFormatGray16) &&
        (bitmap->GetFormat() == kPixelFormatBGRA32 || bitmap->GetFormat() == kPixelFormatRGBA64))
        DesaturateInPlace(bitmap);
    layer->SetBitmap(bitmap);
    layer->m_name = MakeUniqueLayerName(std::wstring());

    if (const CRefPtr<CEMLayer> below = GetLayer(index))
        layer->m_groupOwner = below->m_isGroup != 0 ? below->m_name : below->m_groupOwner;
    if (!LayerTreeNode::InsertLayer(m_root, index, layer))
        return -1;
    InvalidateCaches(index, false);

    if ((m_documentWidth == 0 || m_documentHeight == 0) && !m_root.children.empty()) {
        const SIZE size = ComputeDocumentSize();
        m_documentWidth = size.cx;
        m_documentHeight = size.cy;
    }
    if (scaleX != 1.0f || scaleY != 1.0f)
        layer->SetMatrix(D2D1_MATRIX_3X2_F{{{scaleX, 0.0f, 0.0f, scaleY, 0.0f, 0.0f}}});
    if (bitmap->GetWidth() > m_documentWidth || bitmap->GetHeight() > m_documentHeight)
        layer->m_oversize = 1;
    return index;
}

int32_t CEMLayerManager::AddGroup(const std::wstring& name, int32_t index)
{
    Lock guard(m_lock);
    CRefPtr<CEMLayer> group(new CEMLayer(GetSwapFolder(), std::make_shared<CameraSettings>()));
    group->m_name = name;
    group->m_isGroup = 1;
    if (!LayerTreeNode::InsertLayer(m_root, index, group))
        return -1;
    InvalidateCaches(index, false);
    return index;
}

void CEMLayerManager::AddLayerMask(int32_t index, CDIBPtr mask)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer || HasLayerMask(index) || mask.IsNull())
        return;
    const CDIBPtr bitmap = layer->GetBitmap(false);
    if (!bitmap.IsNull()) {
        const int32_t target = IsDeepFormat(bitmap->GetFormat()) ? kPixelFormatGray16 : kPixelFormatGray8;
        if (mask->GetFormat() != target) {
            mask = ConvertDIBFormat(mask, target, nullptr, nullptr);
            if (mask.IsNull())
                return;
        }
    }
    InvalidateCaches(index, false);
    layer->SetMask(std::move(mask));
    SelectLayerMask(layer);
}

void CEMLayerManager::RenameLayer(const std::wstring& newName, int32_t index)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer || newName.empty())
        return;
    const std::wstring oldName = layer->m_name;
    layer->m_name = newName;
    for (const CRefPtr<CEMLayer>& each : Layers()) {
        if (each->m_groupOwner == oldName)
            each->m_groupOwner = newName;
    }
}

std::wstring CEMLayerManager::MakeUniqueLayerName(const std::wstring& base)
{
    Lock guard(m_lock);
    std::wstring prefix = base;
    if (prefix.empty()) {
        wchar_t text[260] = {};
        if (LoadStringW(g_hImagingResources, kDefaultLayerNameString, text, 260) > 0)
            prefix = text;
    }
    int64_t largest = 0;
    for (const CRefPtr<CEMLayer>& layer : Layers()) {
        const std::wstring& name = layer->m_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        int64_t number = 0;
        if (NumberAfterBase(name.substr(prefix.size()), number))
            largest = std::max(largest, number);
    }
    return prefix + L" " + std::to_wstring(largest + 1);
}

void CEMLayerManager::ApplyLayerTransforms()
{
    Lock guard(m_lock);
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    if (m_documentWidth == 0 || m_documentHeight == 0) {
        // Each layer's new size may change the size the next one is given.
        for (const CRefPtr<CEMLayer>& layer : layers) {
            const SIZE size = ComputeDocumentSize();
            layer->ApplyTransform(size.cx, size.cy);
        }
        return;
    }
    // A layer's transform touches that layer alone. The cuts of oversize layers (a swap-out and a
    // copy each) run side by side; the matrix transforms, which use every thread themselves, one
    // after the other.
    std::vector<CEMLayer*> cuts;
    for (const CRefPtr<CEMLayer>& layer : layers) {
        if (IsIdentityMatrix(layer->m_matrix) && layer->m_oversize != 0)
            cuts.push_back(layer.Get());
        else
            layer->ApplyTransform(m_documentWidth, m_documentHeight);
    }
    RowsOptions options;
    options.chunk = 1;
    ParallelRows(0, static_cast<int32_t>(cuts.size()), options, [&](int32_t i) {
        cuts[static_cast<size_t>(i)]->ApplyTransform(m_documentWidth, m_documentHeight);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Layer properties

int32_t CEMLayerManager::GetOpacity(int32_t index)
{
    return ReadLayer(index, int32_t(100), [](CEMLayer& layer) { return layer.m_opacity; });
}

void CEMLayerManager::SetOpacity(int32_t index, int32_t opacity)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.m_opacity = opacity;
        if (const CRefPtr<CEMLayer> linked = layer.GetLinkedLayer())
            linked->m_opacity = opacity;
        return layer.m_isGroup != 0;
    });
}

int32_t CEMLayerManager::GetBlendMode(int32_t index)
{
    return ReadLayer(index, int32_t(0), [](CEMLayer& layer) { return layer.m_blendMode; });
}

void CEMLayerManager::SetBlendMode(int32_t index, int32_t blendMode)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.m_blendMode = blendMode;
        return layer.m_isGroup != 0;
    });
}

uint32_t CEMLayerManager::IsVisible(int32_t index)
{
    return ReadLayer(index, uint32_t(0), [](CEMLayer& layer) { return layer.m_visibility; });
}

void CEMLayerManager::SetVisible(int32_t index, uint32_t visible)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.m_visibility = visible;
        return false;
    });
}

uint32_t CEMLayerManager::IsClipped(int32_t index)
{
    return ReadLayer(index, uint32_t(0), [](CEMLayer& layer) { return layer.m_clipped; });
}

void CEMLayerManager::SetClipped(int32_t index, uint32_t clipped)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.m_clipped = clipped;
        return false;
    });
}

int32_t CEMLayerManager::GetMaskFeathering(int32_t index)
{
    return ReadLayer(index, int32_t(0), [](CEMLayer& layer) { return layer.m_maskFeathering; });
}

void CEMLayerManager::SetMaskFeathering(int32_t index, int32_t feathering)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.m_maskFeathering = feathering;
        return false;
    });
}

uint32_t CEMLayerManager::GetMaskToggle(int32_t index) const
{
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    if (index < 0 || static_cast<size_t>(index) >= layers.size())
        return 0;
    CEMLayer& layer = *layers[static_cast<size_t>(index)];
    return layer.GetMask().IsNull() ? 0 : layer.m_maskToggle;
}

void CEMLayerManager::SetMaskToggle(int32_t index, uint32_t toggle)
{
    ChangeLayer(index, false, [&](CEMLayer& layer) {
        if (!layer.GetMask().IsNull())
            layer.m_maskToggle = toggle;
        return false;
    });
}

D2D1_MATRIX_3X2_F CEMLayerManager::GetLayerMatrix(int32_t index)
{
    return ReadLayer(index, kLayerIdentityMatrix, [](CEMLayer& layer) { return layer.GetMatrix(); });
}

void CEMLayerManager::SetLayerMatrix(int32_t index, const D2D1_MATRIX_3X2_F& matrix)
{
    ChangeLayer(index, true, [&](CEMLayer& layer) {
        layer.SetMatrix(matrix);
        return false;
    });
}

D2D1_MATRIX_3X2_F CEMLayerManager::GetLinkedLayerMatrix(int32_t index)
{
    return ReadLayer(index, kLayerIdentityMatrix, [](CEMLayer& layer) {
        const CRefPtr<CEMLayer> linked = layer.GetLinkedLayer();
        return linked ? linked->GetMatrix() : kLayerIdentityMatrix;
    });
}

uint32_t CEMLayerManager::IsLayerOversize(int32_t index)
{
    return ReadLayer(index, uint32_t(0), [](CEMLayer& layer) { return layer.IsOversize(); });
}

bool CEMLayerManager::HasLayerMask(int32_t index)
{
    return ReadLayer(index, false, [](CEMLayer& layer) { return !layer.GetMask().IsNull(); });
}

bool CEMLayerManager::HasLinkedLayer(int32_t index)
{
    return ReadLayer(index, false, [](CEMLayer& layer) { return layer.HasLinkedLayer(); });
}

bool CEMLayerManager::IsAdjustmentLayer(int32_t index)
{
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    return layer && layer->IsAdjustmentLayer();
}

bool CEMLayerManager::IsTextLayer(int32_t index)
{
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    return layer && layer->IsTextLayer();
}

std::shared_ptr<CTextLayerSettings> CEMLayerManager::GetTextSettings(int32_t index)
{
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    return layer ? layer->GetTextSettings() : nullptr;
}

std::shared_ptr<CLayerEffectStack> CEMLayerManager::GetEffectStack(int32_t index)
{
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    return layer ? layer->GetEffectStack() : nullptr;
}

void CEMLayerManager::SetEffectStack(int32_t index, std::shared_ptr<CLayerEffectStack> stack)
{
    ChangeLayer(index, false, [&](CEMLayer& layer) {
        layer.SetEffectStack(std::move(stack));
        return false;
    });
}

void CEMLayerManager::SetCameraSettings(int32_t index, std::shared_ptr<CameraSettings> camera)
{
    ChangeLayer(index, false, [&](CEMLayer& layer) {
        layer.SetCameraSettings(std::move(camera));
        return false;
    });
}

// ---------------------------------------------------------------------------------------------
// Layer images

CDIBPtr CEMLayerManager::GetLayerImage(int32_t index, int32_t which, const RECT* rect)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer || (which != 0 && which != 1))
        return CDIBPtr();
    CDIBPtr image = which == 0 ? layer->GetStoredBitmap() : layer->GetStoredMask();
    if (image.IsNull() || rect == nullptr)
        return image;
    const RECT whole = image->GetRect();
    if (EqualRect(rect, &whole))
        return image;
    CCrop crop;
    CCropParams params;
    params.m_rcCrop = *rect;
    return crop.RunInStrips(image, &params);
}

CDIBPtr CEMLayerManager::GetLayerBitmapOrMask(int32_t index, int32_t which, bool forDisplay)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer)
        return CDIBPtr();
    if (which == 0)
        return layer->GetBitmap(forDisplay);
    return which == 1 ? layer->GetMask() : CDIBPtr();
}

CDIBPtr CEMLayerManager::GetLayerBitmapScaled(int32_t index, SIZE size, bool forDisplay)
{
    return ReadLayer(index, CDIBPtr(), [&](CEMLayer& layer) { return layer.GetScaledBitmap(size, forDisplay); });
}

CDIBPtr CEMLayerManager::GetLayerImageScaledRect(int32_t index, int32_t which, SIZE size, RECT rect, bool forDisplay)
{
    return ReadLayer(index, CDIBPtr(), [&](CEMLayer& layer) {
        if (which == 0)
            return layer.GetScaledBitmapRect(size, rect, forDisplay);
        return which == 1 ? layer.GetScaledMaskRect(size, rect) : CDIBPtr();
    });
}

CDIBPtr CEMLayerManager::GetLinkedLayerImageScaledRect(int32_t index, int32_t which, SIZE size, RECT rect,
                                                       bool forDisplay)
{
    return ReadLayer(index, CDIBPtr(), [&](CEMLayer& layer) {
        const CRefPtr<CEMLayer> linked = layer.GetLinkedLayer();
        if (!linked)
            return CDIBPtr();
        if (which == 0)
            return linked->GetScaledBitmapRect(size, rect, forDisplay);
        return which == 1 ? linked->GetScaledMaskRect(size, rect) : CDIBPtr();
    });
}

CDIBPtr CEMLayerManager::GetCurrentImage()
{
    Lock guard(m_lock);
    return GetLayerBitmapOrMask(GetCurrentLayerIndex(), static_cast<int32_t>(m_editTarget), false);
}

CDIBPtr CEMLayerManager::GetCurrentImageScaledRect(SIZE size, RECT rect)
{
    Lock guard(m_lock);
    return GetLayerImageScaledRect(GetCurrentLayerIndex(), static_cast<int32_t>(m_editTarget), size, rect, false);
}

SIZE CEMLayerManager::GetLayerSize(int32_t index)
{
    const CDIBPtr bitmap = GetLayerBitmapOrMask(index, 0, false);
    return bitmap.IsNull() ? SIZE{0, 0} : bitmap->GetSize();
}

SIZE CEMLayerManager::GetCurrentLayerSize()
{
    Lock guard(m_lock);
    const int32_t current = GetCurrentLayerIndex();
    const CRefPtr<CEMLayer> layer = GetLayer(current);
    return GetLayerSize(layer && layer->m_isGroup != 0 ? GetFirstNonGroupIndex() : current);
}

// ---------------------------------------------------------------------------------------------
// Document-wide questions

SIZE CEMLayerManager::GetDocumentSize()
{
    Lock guard(m_lock);
    return SIZE{m_documentWidth, m_documentHeight};
}

SIZE CEMLayerManager::ComputeDocumentSize() const
{
    bool found = false;
    SIZE smallest{0, 0};
    for (const CRefPtr<CEMLayer>& layer : Layers()) {
        const CDIBPtr bitmap = layer->GetBitmap(false);
        if (bitmap.IsNull())
            continue;
        if (m_sizeMode == 1)
            return bitmap->GetSize();
        smallest.cx = found ? std::min<LONG>(smallest.cx, bitmap->GetWidth()) : bitmap->GetWidth();
        smallest.cy = found ? std::min<LONG>(smallest.cy, bitmap->GetHeight()) : bitmap->GetHeight();
        found = true;
    }
    return smallest;
}

bool CEMLayerManager::HasDeepLayer() const
{
    for (const CRefPtr<CEMLayer>& layer : Layers()) {
        const CDIBPtr bitmap = layer->GetBitmap(false);
        if (!bitmap.IsNull() && IsDeepFormat(bitmap->GetFormat()))
            return true;
    }
    return false;
}

bool CEMLayerManager::IsLayerTransformed(int32_t index)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    if (!layer)
        return false;
    if (const std::shared_ptr<CTextLayerSettings> text = layer->GetTextSettings())
        return text->IsTransformed != 0;
    if (IsTransformingMatrix(layer->GetMatrix()) || layer->IsOversize() == 1)
        return true;
    const CRefPtr<CEMLayer> linked = layer->GetLinkedLayer();
    return IsTransformingMatrix(linked ? linked->GetMatrix() : kLayerIdentityMatrix);
}

bool CEMLayerManager::IsSimpleDocument()
{
    int32_t visible = 0;
    for (const CRefPtr<CEMLayer>& layer : Layers())
        visible += layer->m_visibility == 1 ? 1 : 0;
    if (visible > 1)
        return false;
    const int32_t first = GetFirstVisibleLayerIndex(false);
    const int32_t current = GetCurrentLayerIndex();
    if (GetLayerCount() != 1 && first != current)
        return false;
    if (GetOpacity(current) != 100 || HasLayerMask(current))
        return false;
    Lock guard(m_lock);
    const int32_t count = GetLayerCount();
    for (int32_t i = 0; i < count; ++i) {
        if (IsLayerTransformed(i))
            return false;
    }
    return true;
}

bool CEMLayerManager::IsClippingBase(int32_t index)
{
    Lock guard(m_lock);
    const CRefPtr<CEMLayer> layer = GetLayer(index);
    const CRefPtr<CEMLayer> above = GetLayer(index + 1);
    if (!layer || !above)
        return false;
    return !layer->IsAdjustmentLayer() && layer->m_clipped == 0 && above->m_clipped != 0;
}

bool CEMLayerManager::IsClippingBaseOfAllAbove(int32_t index)
{
    Lock guard(m_lock);
    if (!IsClippingBase(index))
        return false;
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    for (size_t i = static_cast<size_t>(index) + 1; i < layers.size(); ++i) {
        if (layers[i]->m_clipped == 0)
            return false;
    }
    return true;
}

int32_t CEMLayerManager::CountClippedAbove(int32_t index)
{
    Lock guard(m_lock);
    if (!IsClippingBase(index))
        return 0;
    const std::vector<CRefPtr<CEMLayer>> layers = Layers();
    int32_t clipped = 0;
    for (size_t i = static_cast<size_t>(index) + 1; i < layers.size() && layers[i]->m_clipped != 0; ++i)
        ++clipped;
    return clipped;
}

bool CEMLayerManager::IsFlaggedAdjustmentAbove(int32_t index)
{
    Lock guard(m_lock);
    const int32_t count = GetLayerCount();
    for (int32_t i = std::max(index + 1, 0); i < count; ++i) {
        const CRefPtr<CEMLayer> layer = GetLayer(i);
        if (!layer)
            continue;
        const std::shared_ptr<CAdjustmentLayerSettings> settings = layer->GetAdjustmentSettings();
        if (!settings)
            return false;
        switch (settings->GetType()) {
        case 2:   // Blur
        case 4:   // Posterize
        case 7:   // DirectionalBlur
        case 8:   // AddSolidColor
        case 10:  // Threshold
        case 14:  // Levels
            return false;
        case 5:   // Curves
        case 6:   // Invert
        case 27:  // LowLight
            return true;
        default: break;
        }
    }
    return false;
}

std::wstring CEMLayerManager::GetSwapFolder()
{
    std::lock_guard<std::mutex> guard(m_swapFolderLock);
    if (m_swapFolder.empty() && !m_swapRoot.empty()) {
        std::wstring root = m_swapRoot;
        if (root.back() != L'\\' && root.back() != L'/')
            root += L'\\';
        const std::wstring parent(MakeLayerArchivePath(root.c_str()).GetString());
        CreateDirectoryTree(parent.c_str());
        m_swapFolder = MakeUniqueFolder(parent);
    }
    return m_swapFolder;
}

// ---------------------------------------------------------------------------------------------
// Liquify

void CEMLayerManager::SetLiquifyRenderer(std::weak_ptr<CLiquifyRenderer> renderer, int32_t layerIndex)
{
    std::lock_guard<std::mutex> guard(m_liquifyLock);
    m_liquifyRenderer = std::move(renderer);
    m_liquifyLayer = layerIndex;
}

std::shared_ptr<CLiquifyRenderer> CEMLayerManager::LiquifyRendererFor(int32_t index) const
{
    std::shared_ptr<CLiquifyRenderer> renderer;
    int32_t layer = -1;
    {
        std::lock_guard<std::mutex> guard(m_liquifyLock);
        renderer = m_liquifyRenderer.lock();
        layer = m_liquifyLayer;
    }
    if (!renderer || !IsValidIndex(layer) || layer != index)
        return nullptr;
    return renderer;
}

bool CEMLayerManager::IsLiquifyActive(int32_t index, uint32_t flag) const
{
    bool alive = false;
    int32_t layer = -1;
    {
        std::lock_guard<std::mutex> guard(m_liquifyLock);
        alive = !m_liquifyRenderer.expired();
        layer = m_liquifyLayer;
    }
    return alive && IsValidIndex(layer) && layer == index && flag == 0;
}

void CEMLayerManager::RenderLiquifyPreview(Microsoft::WRL::ComPtr<ID2D1Bitmap1>& output,
                                           const std::shared_ptr<CDirect2DContextWrapper>& wrapper, int32_t index,
                                           const RECT& rect)
{
    output.Reset();
    if (const std::shared_ptr<CLiquifyRenderer> renderer = LiquifyRendererFor(index))
        renderer->CopyDisplacementImageToBitmap(output, wrapper, rect);
}

SIZE CEMLayerManager::GetLiquifySize(int32_t index) const
{
    if (const std::shared_ptr<CLiquifyRenderer> renderer = LiquifyRendererFor(index))
        return SIZE{static_cast<LONG>(renderer->GetWidth()), static_cast<LONG>(renderer->GetHeight())};
    return SIZE{0, 0};
}
