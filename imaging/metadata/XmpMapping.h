// The mapping between metadata lists and XMP, as the still-image export asks for it. The XMP
// mapping is not part of this module yet: the support queries answer that no kind is supported
// and a merge yields an empty result list, so an export carries the page's metadata list as it is.
#pragma once

#include <cstdint>

#include "core/MetadataList.h"

// The pass-through argument of the merge (a change table of the caller).
using XmpMergeCallback = void (*)();

// Asks the plug-in of the file's format about the EXIF, IPTC and XMP-text kinds; the flag and the
// out value go on to the merge.
int32_t IsFormatMetadataSupported(const wchar_t* fileName, int32_t* value);
// The encoder's support of the EXIF, IPTC and XMP-text kinds for the path's format; fourth is
// in/out (the caller starts it at 1).
void GetFormatMetadataSupport(const wchar_t* path, int32_t natively, int32_t* exif, int32_t* iptc, int32_t* xmp,
                              int32_t* fourth, int32_t checkWritable);
// A new list (released by the caller) with the items to add to the page list.
MD_MetadataList* MergeMetadataIntoXmp(MD_MetadataList* list, int32_t supportFlag, XmpMergeCallback callback,
                                      void* argument1, void* argument2, int32_t exif, int32_t iptc, int32_t xmp,
                                      MD_MetadataList** result, int32_t flag1, int32_t flag2, int32_t zero,
                                      int32_t removeSnapshots);
