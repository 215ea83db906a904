// The metadata functions of the image-decoder interface: the media metadata list of a decoder
// handle and the freeing of a tag-entry list.
#include <windows.h>

#include <cstdint>

#include "core/MetadataItem.h"
#include "core/MetadataList.h"
#include "plugin/DecodeMF.h"
#include "plugin/MediaMetadata.h"
#include "platform/afx/AfxBoundary.h"

int32_t DecodeMF::GetMetadataList(int32_t page, uint32_t /*kindCount*/, const GUID* /*kinds*/, MD_MetadataList* list)
{
    // The export has applied the kind filter already.
    if (page != 0)
        return kDecoderBadPage;
    if (m_opened == 0) {
        int32_t opened = GetImageInfo(nullptr);
        if (opened != 0)
            return opened;
    }
    const uint32_t kind = m_audio != 0 ? kDecoderMediaAudio : m_mediaKind;
    return AddMediaMetadataItem(kind, m_localPath, list);
}

extern "C" {

int32_t IDP_GetMetadataList(void* handle, uint32_t page, int32_t kindCount, const GUID* kinds, MD_MetadataList* list)
{
    return AfxCallExport("IDP_GetMetadataList", kDecoderFailed, [&]() -> int32_t {
        if (page != 0)
            return kDecoderBadArgument;
        if (kindCount < 0)
            return kDecoderOk;
        if (kindCount > 0) {
            bool asked = false;
            for (int32_t i = 0; kinds != nullptr && i < kindCount && !asked; ++i)
                asked = IsSameMetadataKind(kinds[i], kMetadataKindMedia);
            if (!asked)
                return kDecoderOk;
        }
        if (handle == nullptr)
            return kDecoderFailed;
        if (list == nullptr)
            return kDecoderBadArgument;
        return static_cast<DecodeImg*>(handle)->GetMetadataList(0, static_cast<uint32_t>(kindCount), kinds, list);
    });
}

int32_t IDP_FreeMetadata(MetadataTagEntry* list)
{
    return AfxCallExport("IDP_FreeMetadata", kDecoderFailed, [&]() -> int32_t {
        // Value blocks of types 13 and 14 are left alone: lists holding them belong to a
        // CMediaMetadataItem, which frees them itself.
        FreeExifEntryList(list);
        return kDecoderOk;
    });
}

}  // extern "C"
