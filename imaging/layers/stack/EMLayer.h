// CEMLayer: one layer of a layered document (a bitmap, text or adjustment layer, or a group).
//
// The layer owns its pixels (bitmap and optional mask, each in a CDIBAndCachedVersions store), its
// appearance, its pending 3x2 matrix, its styles, the settings of a text or adjustment layer
// (shared with whoever else holds them), its camera facts and its swap archive, which keeps the
// untransformed state on disk. Layers travel as CRefPtr<CEMLayer>.
//
// Locks: the bitmap lock guards the bitmap store and both settings pointers, the mask lock the
// mask store, the link lock the linked layer. Each accessor takes only its own lock and, when the
// archive is loaded and answers in the layer's place, the archive's mutex inside it; the matrix
// and oversize accessors take only the archive's mutex. No code holds two of the locks at once.
// The plain fields below are read and written by the layer-stack manager under its own lock.
#pragma once

#include <windows.h>

#include <d2d1.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/DIBPtr.h"
#include "core/RefPtr.h"

class CAdjustmentLayerSettings;
class CDIBAndCachedVersions;
class CEMLayerArchive;
class CLayerEffectStack;
class CTextLayerSettings;
struct CameraSettings;

class CEMLayer {
public:
    // The archive will make its file in archiveFolder; camera may be empty.
    CEMLayer(std::wstring archiveFolder, std::shared_ptr<CameraSettings> camera);
    // Releases the linked layer first; deleting the archive deletes its file.
    virtual ~CEMLayer();
    CEMLayer(const CEMLayer&) = delete;
    CEMLayer& operator=(const CEMLayer&) = delete;

    std::wstring GetName() const { return m_name; }
    std::wstring GetGroupOwner() const { return m_groupOwner; }
    const std::wstring& GetArchiveFolder() const { return m_archiveFolder; }

    // The bitmap: the archive's copy while the archive is loaded, else the layer's own.
    void SetBitmap(CDIBPtr bitmap);
    CDIBPtr GetBitmap(bool forDisplay);
    CDIBPtr GetScaledBitmap(SIZE size, bool forDisplay);
    CDIBPtr GetScaledBitmapRect(SIZE size, RECT rect, bool forDisplay);
    // The full-depth bitmap of the layer's own store, never the archive's.
    CDIBPtr GetStoredBitmap();

    // A store that held no mask turns the mask toggle on; an empty handle clears feathering,
    // toggle and mask edit target.
    void SetMask(CDIBPtr mask);
    CDIBPtr GetMask();
    CDIBPtr GetScaledMaskRect(SIZE size, RECT rect);
    CDIBPtr GetStoredMask();

    // Through the archive while it is loaded (SetMatrix then marks the archive's matrix stored),
    // else the layer's own.
    D2D1_MATRIX_3X2_F GetMatrix();
    void SetMatrix(const D2D1_MATRIX_3X2_F& matrix);
    uint32_t IsOversize();

    // A second layer whose opacity and matrix follow this one; a layer never links itself.
    CRefPtr<CEMLayer> GetLinkedLayer();
    bool HasLinkedLayer();
    void SetLinkedLayer(CRefPtr<CEMLayer> layer);

    // A non-empty pointer turns a bitmap of more than one bit per pixel into a 1-bit bitmap of its
    // size (the pixels are not kept); when that bitmap cannot be made the old one stays.
    void SetTextSettings(std::shared_ptr<CTextLayerSettings> settings);
    void SetAdjustmentSettings(std::shared_ptr<CAdjustmentLayerSettings> settings);
    std::shared_ptr<CTextLayerSettings> GetTextSettings();
    std::shared_ptr<CAdjustmentLayerSettings> GetAdjustmentSettings();
    bool IsTextLayer() { return GetTextSettings() != nullptr; }
    bool IsAdjustmentLayer() { return GetAdjustmentSettings() != nullptr; }

    void SetEffectStack(std::shared_ptr<CLayerEffectStack> stack) { m_effectStack.store(std::move(stack)); }
    std::shared_ptr<CLayerEffectStack> GetEffectStack() const { return m_effectStack.load(); }
    void SetCameraSettings(std::shared_ptr<CameraSettings> camera) { m_cameraSettings.store(std::move(camera)); }
    std::shared_ptr<CameraSettings> GetCameraSettings() const { return m_cameraSettings.load(); }

    // The base-layer flag for a 64-bit bitmap, 1 for any other.
    uint32_t IsBaseLayerAllowed();
    void SetBaseLayerAllowed(uint32_t allowed) { m_baseLayerAllowed.store(allowed); }

    // Makes the archive on first use from the current state (an adjustment layer archives no
    // bitmap) and saves it: 1 written, 0 not.
    uint32_t SwapOut();
    // Turns the pending matrix, or an oversize bitmap, into pixels of the document's size; the
    // untransformed state goes to the archive first. A transform or cut that gives nothing leaves
    // the layer as it was.
    void ApplyTransform(int32_t documentWidth, int32_t documentHeight);

    // The archive, or null before the first swap-out.
    CEMLayerArchive* GetArchive() const { return m_archive.load(std::memory_order_acquire); }

    // Plain fields (the manager's lock guards them).
    std::wstring m_name;
    int32_t m_blendMode = 0;
    int32_t m_opacity = 100;
    int32_t m_maskFeathering = 0;
    uint32_t m_maskToggle = 1;
    uint32_t m_isGroup = 0;
    std::wstring m_groupOwner;
    int32_t m_depth = 0;
    uint32_t m_visibility = 1;
    uint32_t m_clipped = 0;
    uint32_t m_selected = 0;
    uint32_t m_oversize = 0;
    uint32_t m_maskEditTarget = 0;
    D2D1_MATRIX_3X2_F m_matrix;

private:
    template <class Read>
    CDIBPtr ReadStore(const std::shared_ptr<CDIBAndCachedVersions>& own, bool mask, Read read);
    void ReplaceBitmapByPlaceholder();
    CDIBPtr TransformedImage(const CDIBPtr& source, int32_t width, int32_t height) const;

    std::shared_ptr<CDIBAndCachedVersions> m_maskStore;
    std::shared_ptr<CDIBAndCachedVersions> m_bitmapStore;
    CRefPtr<CEMLayer> m_linkedLayer;
    std::shared_ptr<CTextLayerSettings> m_textSettings;
    std::shared_ptr<CAdjustmentLayerSettings> m_adjustmentSettings;
    std::atomic<CEMLayerArchive*> m_archive{nullptr};
    std::atomic<std::shared_ptr<CLayerEffectStack>> m_effectStack;
    std::atomic<std::shared_ptr<CameraSettings>> m_cameraSettings;
    std::wstring m_archiveFolder;
    std::recursive_mutex m_bitmapLock;
    std::recursive_mutex m_maskLock;
    std::recursive_mutex m_linkLock;
    std::atomic<uint32_t> m_baseLayerAllowed{1};
};
