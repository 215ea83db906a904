#include "imaging/layers/stack/EMLayer.h"

#include <new>
#include <utility>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/layers/LayerMatrix.h"
#include "imaging/layers/adjustments/AdjustmentLayerSettings.h"
#include "imaging/layers/stack/CameraSettings.h"
#include "imaging/layers/stack/DIBAndCachedVersions.h"
#include "imaging/layers/stack/EMLayerArchive.h"
#include "imaging/layers/stack/Transform.h"
#include "imaging/layers/styles/LayerEffectStack.h"

using Lock = std::lock_guard<std::recursive_mutex>;
using ArchiveLock = std::lock_guard<std::mutex>;

CEMLayer::CEMLayer(std::wstring archiveFolder, std::shared_ptr<CameraSettings> camera)
    : m_matrix(kLayerIdentityMatrix),
      m_maskStore(std::make_shared<CDIBAndCachedVersions>()),
      m_bitmapStore(std::make_shared<CDIBAndCachedVersions>()),
      m_effectStack(std::make_shared<CLayerEffectStack>()),
      m_cameraSettings(std::move(camera)),
      m_archiveFolder(std::move(archiveFolder))
{
    // Masks are scaled for display only; the fast resampler is enough for them.
    m_maskStore->SetHighQualityScaling(0);
}

CEMLayer::~CEMLayer()
{
    m_linkedLayer.Release();
    delete m_archive.exchange(nullptr);
}

template <class Read>
CDIBPtr CEMLayer::ReadStore(const std::shared_ptr<CDIBAndCachedVersions>& own, bool mask, Read read)
{
    if (CEMLayerArchive* archive = GetArchive()) {
        ArchiveLock guard(archive->GetLock());
        if (archive->IsLoaded())
            return read(mask ? *archive->GetMaskStore() : *archive->GetBitmapStore());
    }
    return read(*own);
}

void CEMLayer::SetBitmap(CDIBPtr bitmap)
{
    Lock guard(m_bitmapLock);
    m_bitmapStore->SetDIB(std::move(bitmap));
}

CDIBPtr CEMLayer::GetBitmap(bool forDisplay)
{
    Lock guard(m_bitmapLock);
    return ReadStore(m_bitmapStore, false, [&](CDIBAndCachedVersions& store) { return store.GetDIB(forDisplay); });
}

CDIBPtr CEMLayer::GetScaledBitmap(SIZE size, bool forDisplay)
{
    Lock guard(m_bitmapLock);
    return ReadStore(m_bitmapStore, false,
                     [&](CDIBAndCachedVersions& store) { return store.GetScaledDIB(size, forDisplay); });
}

CDIBPtr CEMLayer::GetScaledBitmapRect(SIZE size, RECT rect, bool forDisplay)
{
    Lock guard(m_bitmapLock);
    return ReadStore(m_bitmapStore, false,
                     [&](CDIBAndCachedVersions& store) { return store.GetScaledDIBRect(size, rect, forDisplay); });
}

CDIBPtr CEMLayer::GetStoredBitmap()
{
    Lock guard(m_bitmapLock);
    return m_bitmapStore->GetDIB(false);
}

void CEMLayer::SetMask(CDIBPtr mask)
{
    Lock guard(m_maskLock);
    if (m_maskStore->GetDIB(false).IsNull())
        m_maskToggle = 1;
    const bool empty = mask.IsNull();
    m_maskStore->SetDIB(std::move(mask));
    if (empty) {
        m_maskFeathering = 0;
        m_maskToggle = 0;
        m_maskEditTarget = 0;
    }
}

CDIBPtr CEMLayer::GetMask()
{
    Lock guard(m_maskLock);
    return ReadStore(m_maskStore, true, [](CDIBAndCachedVersions& store) { return store.GetDIB(false); });
}

CDIBPtr CEMLayer::GetScaledMaskRect(SIZE size, RECT rect)
{
    Lock guard(m_maskLock);
    return ReadStore(m_maskStore, true,
                     [&](CDIBAndCachedVersions& store) { return store.GetScaledDIBRect(size, rect, false); });
}

CDIBPtr CEMLayer::GetStoredMask()
{
    Lock guard(m_maskLock);
    return m_maskStore->GetDIB(false);
}

D2D1_MATRIX_3X2_F CEMLayer::GetMatrix()
{
    if (CEMLayerArchive* archive = GetArchive()) {
        ArchiveLock guard(archive->GetLock());
        if (archive->IsLoaded())
            return archive->GetStoredMatrix();
    }
    return m_matrix;
}

void CEMLayer::SetMatrix(const D2D1_MATRIX_3X2_F& matrix)
{
    if (CEMLayerArchive* archive = GetArchive()) {
        ArchiveLock guard(archive->GetLock());
        if (archive->IsLoaded()) {
            archive->SetStoredMatrix(matrix);
            return;
        }
    }
    m_matrix = matrix;
}

uint32_t CEMLayer::IsOversize()
{
    if (CEMLayerArchive* archive = GetArchive()) {
        ArchiveLock guard(archive->GetLock());
        if (archive->IsLoaded())
            return archive->GetOversizeFlag();
    }
    return m_oversize;
}

CRefPtr<CEMLayer> CEMLayer::GetLinkedLayer()
{
    Lock guard(m_linkLock);
    return m_linkedLayer;
}

bool CEMLayer::HasLinkedLayer()
{
    Lock guard(m_linkLock);
    return static_cast<bool>(m_linkedLayer);
}

void CEMLayer::SetLinkedLayer(CRefPtr<CEMLayer> layer)
{
    if (layer.Get() == this)
        return;
    Lock guard(m_linkLock);
    m_linkedLayer = std::move(layer);
}

void CEMLayer::ReplaceBitmapByPlaceholder()
{
    const CDIBPtr current = m_bitmapStore->GetDIB(false);
    if (current.IsNull() || current->GetBitCount() == 1)
        return;
    const std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return;
    CDIBPtr placeholder;
    factory->GetDIB(placeholder, static_cast<uint32_t>(current->GetWidth()), static_cast<uint32_t>(current->GetHeight()),
                    1);
    if (!placeholder.IsNull())
        m_bitmapStore->SetDIB(std::move(placeholder));
}

void CEMLayer::SetTextSettings(std::shared_ptr<CTextLayerSettings> settings)
{
    Lock guard(m_bitmapLock);
    const bool set = settings != nullptr;
    m_textSettings = std::move(settings);
    if (set)
        ReplaceBitmapByPlaceholder();
}

void CEMLayer::SetAdjustmentSettings(std::shared_ptr<CAdjustmentLayerSettings> settings)
{
    Lock guard(m_bitmapLock);
    const bool set = settings != nullptr;
    m_adjustmentSettings = std::move(settings);
    if (set)
        ReplaceBitmapByPlaceholder();
}

std::shared_ptr<CTextLayerSettings> CEMLayer::GetTextSettings()
{
    Lock guard(m_bitmapLock);
    return m_textSettings;
}

std::shared_ptr<CAdjustmentLayerSettings> CEMLayer::GetAdjustmentSettings()
{
    Lock guard(m_bitmapLock);
    return m_adjustmentSettings;
}

uint32_t CEMLayer::IsBaseLayerAllowed()
{
    const CDIBPtr bitmap = GetBitmap(false);
    if (!bitmap.IsNull() && bitmap->GetBitCount() == 64)
        return m_baseLayerAllowed.load();
    return 1;
}

uint32_t CEMLayer::SwapOut()
{
    CEMLayerArchive* archive = GetArchive();
    if (archive == nullptr) {
        const CDIBPtr bitmap = IsAdjustmentLayer() ? CDIBPtr() : GetBitmap(false);
        const CDIBPtr mask = GetMask();
        const D2D1_MATRIX_3X2_F matrix = GetMatrix();
        CEMLayerArchive* made = new (std::nothrow) CEMLayerArchive(m_archiveFolder, bitmap, mask, matrix, m_oversize);
        if (made == nullptr)
            return 0;
        // Another thread may have made one meanwhile: the first one stays.
        CEMLayerArchive* expected = nullptr;
        if (m_archive.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            archive = made;
        } else {
            delete made;
            archive = expected;
        }
    }
    return archive->Save();
}

CDIBPtr CEMLayer::TransformedImage(const CDIBPtr& source, int32_t width, int32_t height) const
{
    if (source.IsNull() || width <= 0 || height <= 0)
        return CDIBPtr();
    CTransform filter;
    filter.m_vSupportedFormats = {kPixelFormatBGRA32, kPixelFormatRGBA64};
    filter.m_nAlphaMode = 2;
    CTransformParams params;
    params.m_Matrix = m_matrix;
    params.m_nOutputWidth = width;
    params.m_nOutputHeight = height;
    params.m_clrBackground = 0;
    params.m_bTransparentBackground = 1;
    params.m_nInterpolation = 2;
    params.m_bTransparentEdgeFallback = 1;
    CDIBPtr input = source;
    return filter.RunInStrips(input, &params);
}

void CEMLayer::ApplyTransform(int32_t documentWidth, int32_t documentHeight)
{
    if (IsIdentityMatrix(m_matrix) && m_oversize == 0)
        return;
    SwapOut();

    const CDIBPtr mask = GetMask();
    CDIBPtr newBitmap;
    CDIBPtr newMask;
    if (!IsIdentityMatrix(m_matrix)) {
        newBitmap = TransformedImage(GetBitmap(false), documentWidth, documentHeight);
        if (!mask.IsNull())
            newMask = TransformedImage(mask, documentWidth, documentHeight);
    } else if (const CDIBPtr bitmap = GetBitmap(false); !bitmap.IsNull()) {
        // The document's part of an oversize bitmap: its left columns and its bottom rows.
        const SIZE size = bitmap->GetSize();
        const RECT cut{0, size.cy - documentHeight, documentWidth, size.cy};
        newBitmap = GetScaledBitmapRect(size, cut, false);
        if (!mask.IsNull())
            newMask = GetScaledMaskRect(mask->GetSize(), cut);
    }

    // The untransformed state is on disk; the archive's copies in memory go.
    if (CEMLayerArchive* archive = GetArchive()) {
        ArchiveLock guard(archive->GetLock());
        archive->Reset();
    }
    // Nothing to put in place of the pixels: the layer stays as it was, its matrix still pending.
    if (newBitmap.IsNull() || (!mask.IsNull() && newMask.IsNull()))
        return;

    SetBitmap(std::move(newBitmap));
    SetMask(std::move(newMask));
    SetMatrix(kLayerIdentityMatrix);
    m_oversize = 0;
}
