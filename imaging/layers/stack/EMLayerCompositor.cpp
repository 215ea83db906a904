// CEMLayerCompositor: the entry points, the order of layers and groups, the partial render cache
// and the results. Drawing one layer is in EMLayerCompositorDraw.cpp.
#include "imaging/layers/stack/EMLayerCompositor.h"

#include <exception>
#include <mutex>

#include "core/DIB.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/stack/EMLayerCompositorSteps.h"
#include "imaging/layers/stack/EMLayerManager.h"
#include "imaging/layers/stack/LayerTreeNode.h"
#include "imaging/layers/styles/LayerEffectStack.h"
#include "imaging/layers/text/TextLayerSettings.h"
#include "platform/d2d/D2DCompat.h"

using Microsoft::WRL::ComPtr;
using namespace compositorsteps;

namespace {

// The plain fields of the layer at index that decide its place in the walk.
struct LayerPlace {
    bool exists = false;
    bool isGroup = false;
    std::wstring name;
    std::wstring owner;
};

LayerPlace PlaceOf(CEMLayerManager& manager, int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(manager.GetLock());
    LayerPlace place;
    if (const CRefPtr<CEMLayer> layer = manager.GetLayer(index)) {
        place.exists = true;
        place.isGroup = layer->m_isGroup != 0;
        place.name = layer->m_name;
        place.owner = layer->m_groupOwner;
    }
    return place;
}

// True when a group of that name lies above index: only then do the layers from index on open a
// group of their own. A layer whose owner names no group above it is drawn at the level being
// walked.
bool GroupNamedAbove(CEMLayerManager& manager, int32_t index, const std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> guard(manager.GetLock());
    const int32_t count = manager.GetLayerCount();
    for (int32_t j = index + 1; j < count; ++j) {
        const CRefPtr<CEMLayer> layer = manager.GetLayer(j);
        if (layer && layer->m_isGroup != 0 && layer->m_name == name)
            return true;
    }
    return false;
}

bool HasActiveStyle(const CLayerEffectStack& styles)
{
    for (const std::shared_ptr<CLayerEffect>& style : styles.effects) {
        if (style != nullptr && style->active != 0)
            return true;
    }
    return false;
}

// Counts one level of nesting for as long as it lives.
class NestingLevel {
public:
    explicit NestingLevel(int32_t& depth) : m_depth(depth) { ++m_depth; }
    ~NestingLevel() { --m_depth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    int32_t& m_depth;
};

}  // namespace

CEMLayerCompositor::CEMLayerCompositor(std::shared_ptr<CEMLayerManager> manager)
    : m_manager(std::move(manager)), m_passes(DefaultLayerCompositorPasses())
{
}

CDIBPtr CEMLayerCompositor::RenderFlattened()
{
    if (!m_manager)
        return CDIBPtr();
    CEMLayerManager& manager = *m_manager;
    SIZE size{0, 0};
    try {
        std::lock_guard<std::recursive_mutex> guard(manager.GetLock());
        const CRefPtr<CEMLayer> current = manager.GetCurrentLayer();
        if (!current)
            return CDIBPtr();
        if (current->m_isGroup != 0) {
            // A group holds no bitmap of its own; the document has the size of its layers.
            size = manager.GetCurrentLayerSize();
        } else {
            const CDIBPtr bitmap = manager.GetLayerBitmapOrMask(manager.GetCurrentLayerIndex(),
                                                                static_cast<int32_t>(manager.GetEditTarget()), false);
            if (bitmap.IsNull())
                return CDIBPtr();
            size = bitmap->GetSize();
        }
    } catch (const std::exception&) {
        // Finding the size may allocate (the manager's accessors copy): a failure fails the call.
        return CDIBPtr();
    }
    return RenderToSize(size, RECT{0, 0, size.cx, size.cy});
}

CDIBPtr CEMLayerCompositor::RenderToSize(SIZE size, RECT region)
{
    if (!m_manager || size.cx <= 0 || size.cy <= 0 || region.right <= region.left || region.bottom <= region.top)
        return CDIBPtr();
    CEMLayerManager& manager = *m_manager;
    try {
        const CRefPtr<CEMLayer> current = manager.GetCurrentLayer();
        if (!current || (current->m_isGroup == 0 && manager.GetCurrentImage().IsNull()))
            return CDIBPtr();
        if (manager.IsSimpleDocument())
            return manager.GetCurrentImageScaledRect(size, region);

        std::shared_ptr<CDirect2DContextWrapper> wrapper;
        ComPtr<ID2D1DeviceContext> context;
        if (!GetDirect2DContext(wrapper, context, manager.HasDeepLayer()) || !wrapper || !context)
            return CDIBPtr();
        context->BeginDraw();
        // The passes draw under the context's transform; the walk's images are all at the origin.
        context->SetTransform(kLayerIdentityMatrix);
        const ComPtr<ID2D1Image> image = RenderLayers(wrapper, size, region, -1);
        // A failed drawing leaves the images incomplete: nothing is read back then.
        if (FAILED(wrapper->EndDraw()) || image == nullptr)
            return CDIBPtr();
        ComPtr<ID2D1Bitmap1> bitmap;
        if (FAILED(image.As(&bitmap)))
            return CDIBPtr();
        CDIBPtr result;
        wrapper->GetDIBFromD2DBitmap(result, bitmap);
        return result;
    } catch (const std::exception&) {
        // A failed allocation fails the rendering.
        return CDIBPtr();
    }
}

CEMLayerCompositor::Image CEMLayerCompositor::RenderLayers(const Wrapper& wrapper, SIZE size, RECT region, int32_t end)
{
    if (!m_manager || !wrapper)
        return nullptr;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    if (!context)
        return nullptr;
    CEMLayerManager& manager = *m_manager;

    int32_t first = manager.GetFirstVisibleLayerIndex(false);
    if (first < 0)
        return MakeBlankImage(wrapper, size);

    const std::shared_ptr<CEMLayerRenderCache> cache = manager.GetPartialRenderCache();
    Image cached;
    int32_t start = -1;
    if (cache) {
        cached = cache->Lookup(wrapper, region, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
        const int32_t stored = cached ? cache->GetLayerIndex() : -1;
        if (stored < 0) {
            cached.Reset();
        } else if (manager.IsClippingBaseOfAllAbove(stored)) {
            return cached;
        } else {
            start = stored + manager.CountClippedAbove(stored);
        }
    }

    Bitmap accum;
    uint32_t premultiplied = 1;
    if (RenderFirstLayer(wrapper, cached, first, start, size, region, 1, accum, premultiplied, 1.0) == 0)
        return nullptr;
    const int32_t last = end == -1 ? manager.GetLayerCount() : end;
    for (int32_t i = first + 1; i < last;) {
        const int32_t n =
            RenderLayerRange(wrapper, i, size, region, 1.0, accum, premultiplied, 0, cache, last, std::wstring());
        i += 1 + n;
    }
    return accum;
}

uint32_t CEMLayerCompositor::RenderFirstLayer(const Wrapper& wrapper, const Image& cached, int32_t& first,
                                              int32_t start, SIZE size, RECT region, uint32_t premultiply,
                                              Bitmap& out, uint32_t& premultiplied, double scale)
{
    premultiplied = 1;
    if (cached) {
        // Only the walk's own accumulated images are stored, and they are bitmaps; anything else
        // counts as no cached image.
        Bitmap bitmap;
        if (SUCCEEDED(cached.As(&bitmap))) {
            first = start;
            out = std::move(bitmap);
            return 1;
        }
    }
    if (!m_manager)
        return 0;
    CEMLayerManager& manager = *m_manager;

    if (manager.IsTextLayer(first)) {
        if (const std::shared_ptr<CTextLayerSettings> text = manager.GetTextSettings(first))
            m_passes.renderLayerText(*text, wrapper, out, WidthRatio(size.cx, manager.GetLayerSize(first).cx), region);
        return 1;
    }

    const float opacity = OpacityOf(manager.GetOpacity(first));
    const CDIBPtr maskBitmap = manager.GetLayerBitmapOrMask(first, 1, false);
    const D2D1_MATRIX_3X2_F matrix = manager.GetLayerMatrix(first);
    uint32_t imagePremultiplied = 1;
    Bitmap image = GetLayerImage(wrapper, first, 0, size, region, &imagePremultiplied, premultiply);

    const bool needsPass = opacity != 1.0f || (!maskBitmap.IsNull() && manager.GetMaskToggle(first) != 0) ||
                           !IsIdentityMatrix(matrix);
    if (!needsPass) {
        out = std::move(image);
        premultiplied = imagePremultiplied;
        return 1;
    }
    const Bitmap mask = GetLayerImage(wrapper, first, 1, size, region, nullptr, 1);
    const float feather = static_cast<float>(manager.GetMaskFeathering(first) * scale);
    out = m_passes.renderMaskedBitmap(image, wrapper, mask, RegionSize(region), opacity, &matrix,
                                      static_cast<int32_t>(imagePremultiplied), feather);
    premultiplied = 1;
    return out ? 1 : 0;
}

int32_t CEMLayerCompositor::RenderLayerRange(const Wrapper& wrapper, int32_t start, SIZE size, RECT region,
                                             double scale, Bitmap& accum, uint32_t& premultiplied, uint32_t store,
                                             const std::shared_ptr<CEMLayerRenderCache>& cache, int32_t end,
                                             const std::wstring& group)
{
    if (!m_manager)
        return 0;
    CEMLayerManager& manager = *m_manager;
    int32_t i = start;
    while (i < manager.GetLayerCount()) {
        const LayerPlace place = PlaceOf(manager, i);
        if (!place.exists)
            break;
        if (place.isGroup && place.name == group)
            return (i - start) + 1;

        Bitmap override;
        if (place.owner != group && m_nesting < LayerTreeNode::kMaxNesting &&
            GroupNamedAbove(manager, i, place.owner)) {
            // The lowest member of a group nested in this level: the group's own image starts with
            // it, its other members are drawn over that, then the group layer is drawn with it.
            Bitmap g;
            int32_t member = i;
            if (RenderFirstLayer(wrapper, nullptr, member, -1, size, region, premultiplied, g, premultiplied, scale) ==
                0)
                return 0;
            ApplyMemberStyles(wrapper, i, size, g);
            int32_t n = 0;
            {
                NestingLevel level(m_nesting);
                n = RenderLayerRange(wrapper, i + 1, size, region, scale, g, premultiplied, store, cache, end,
                                     place.owner);
            }
            if (n != 0) {
                const LayerPlace groupPlace = PlaceOf(manager, i + n);
                // The range ran past the end of the list without meeting its group (owners that
                // contradict the order): every layer above has been taken into it.
                if (!groupPlace.isGroup || groupPlace.name != place.owner)
                    return (manager.GetLayerCount() - start) - 1;
            }
            i += n;
            override = std::move(g);
        } else if (place.isGroup && manager.CountGroupMembers(i) == 0) {
            ++i;
            continue;
        }

        const int32_t k = DrawLayer(wrapper, i, size, region, scale, accum, premultiplied, std::move(override), end);
        if (store != 0 && cache)
            cache->Store(accum, wrapper, i, region, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
        i += 1 + k;
    }
    return (i - start) - 1;
}

void CEMLayerCompositor::ApplyMemberStyles(const Wrapper& wrapper, int32_t index, SIZE size, Bitmap& image)
{
    const std::shared_ptr<CLayerEffectStack> styles = m_manager->GetEffectStack(index);
    if (!styles || !HasActiveStyle(*styles))
        return;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    Bitmap blank;
    wrapper->GetBlankD2DBitmap(blank, SizeOf(size), DXGI_FORMAT_B8G8R8A8_UNORM, true);
    // Without a bitmap to draw into, the image stays without its styles.
    if (!context || !blank)
        return;
    TargetSwap swap(context.Get(), blank.Get());
    ComPtr<ID2D1Effect> styled = m_passes.applyStyles(*styles, wrapper, image, nullptr, 1.0f, SizeOf(size), 1.0f);
    ComPtr<ID2D1Image> styledOutput;
    if (styled)
        styled->GetOutput(styledOutput.GetAddressOf());
    ComPtr<ID2D1Effect> composite;
    if (!styledOutput || FAILED(context->CreateEffect(CLSID_D2D1Composite, composite.GetAddressOf()))) {
        wrapper->ReleaseBitmap(blank);
        return;
    }
    composite->SetInput(0, image.Get());
    composite->SetInput(1, styledOutput.Get());
    ComPtr<ID2D1Image> output;
    composite->GetOutput(output.GetAddressOf());
    const D2D1_POINT_2F origin{0.0f, 0.0f};
    context->DrawImage(output.Get(), &origin, nullptr, D2D1_INTERPOLATION_MODE_LINEAR, D2D1_COMPOSITE_MODE_SOURCE_OVER);
    image = std::move(blank);
}

CEMLayerCompositor::Bitmap CEMLayerCompositor::MakeBlankImage(const Wrapper& wrapper, SIZE size)
{
    if (!wrapper || size.cx <= 0 || size.cy <= 0)
        return nullptr;
    ComPtr<ID2D1DeviceContext> context;
    wrapper->GetDeviceContext(context);
    Bitmap blank;
    wrapper->GetBlankD2DBitmap(blank, SizeOf(size), DXGI_FORMAT_A8_UNORM, false);
    if (!context || !blank)
        return nullptr;
    TargetSwap swap(context.Get(), blank.Get());
    return blank;
}
