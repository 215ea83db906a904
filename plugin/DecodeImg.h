// DecodeImg: the decoder behind a handle of the exported image-decoder interface. The media decoder
// DecodeMF is its only implementation. Operations that no export reaches keep their places in the
// interface with their fixed results.
#pragma once

#include <cstdint>

#include "core/MetadataList.h"
#include "plugin/DecoderRecords.h"

class DecodeImg {
public:
    virtual ~DecodeImg() = default;
    virtual int32_t GetImageInfo(DecoderImageInfo* info) = 0;
    virtual int32_t GetPageInfo(int32_t page, DecoderPageInfo* info) = 0;
    virtual int32_t ReservedOperation3() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation4() { return kDecoderNotSupported; }
    virtual int32_t PageDecode(int32_t page, DecoderDecodeRequest* request) = 0;
    // Reached by IDP_GetMetadata; its further arguments are passed through unread.
    virtual int32_t GetMetadata(void* first, void* second, void* third) { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation7() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation8() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation9() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation10() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation11() { return kDecoderNotSupported; }
    virtual int32_t ReservedOperation12() { return kDecoderNotSupported; }
    // The media metadata list of a page (reached by IDP_GetMetadataList).
    virtual int32_t GetMetadataList(int32_t page, uint32_t kindCount, const GUID* kinds, MD_MetadataList* list)
    {
        return kDecoderNotSupported;
    }
};
