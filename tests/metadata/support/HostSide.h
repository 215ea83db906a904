/* Entry points of the C host side (HostSide.c) for the metadata tests. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostReport {
    int failures;
    char text[4096];
} HostReport;

/* Calls every slot of a plug-in list prepared as HostSide.c describes, then deletes it through its
 * last slot. */
void HostSide_DriveList(void* dllList, HostReport* report);
/* Runs the list's last slot with flags 0: the list is destroyed but its memory is left. */
void HostSide_DestroyListInPlace(void* dllList, HostReport* report);
/* Runs an item's last slot with the given flags. */
void HostSide_DeleteItem(void* dllItem, unsigned int flags, HostReport* report);

/* The host's own list and items (reference count 1 each); payloads are copied with malloc. */
void* HostSide_NewList(void);
void* HostSide_NewItem(const void* kind, const void* payload, size_t payloadBytes);
void* HostSide_NewExifPayload(size_t* bytes);
uint32_t HostSide_ItemRefs(const void* item);
void HostSide_ReleaseList(void* list);
void HostSide_ReleaseItem(void* item);
/* Host lists and items not yet destroyed. */
int HostSide_LiveObjects(void);

/* A media tag-entry list read node by node by byte offset, as text: entries "TAG:TYPE=VALUE"
 * separated by spaces (TAG in hex; texts quoted, rationals n/d, doubles with 15 digits, stream
 * lists as {list | list}). Layout faults (counts, inline texts, heads after an empty one) are
 * reported as failures. */
void HostSide_DescribeMediaEntries(const void* first, char* out, size_t outBytes, HostReport* report);
/* The same for the payload of the one media item in a list, found through the list's and the
 * items' slots (every item got is released again). */
void HostSide_DescribeMediaItem(void* list, char* out, size_t outBytes, HostReport* report);

#ifdef __cplusplus
}
#endif
