#include "imaging/metadata/XmpMapping.h"

#include <initializer_list>

int32_t IsFormatMetadataSupported(const wchar_t*, int32_t* value)
{
    if (value != nullptr)
        *value = 0;
    return 0;
}

void GetFormatMetadataSupport(const wchar_t*, int32_t, int32_t* exif, int32_t* iptc, int32_t* xmp, int32_t*, int32_t)
{
    for (int32_t* answer : {exif, iptc, xmp}) {
        if (answer != nullptr)
            *answer = 0;
    }
}

MD_MetadataList* MergeMetadataIntoXmp(MD_MetadataList*, int32_t, XmpMergeCallback, void*, void*, int32_t, int32_t,
                                      int32_t, MD_MetadataList** result, int32_t, int32_t, int32_t, int32_t)
{
    // The output list is made in every case; without the mapping it stays empty.
    MD_MetadataList* list = new CMetadataList();
    if (result != nullptr)
        *result = list;
    return list;
}
