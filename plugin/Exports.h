// Declarations of the exported image-decoder functions (see plugin/TRELMO.def), for the module's
// own code and its tests.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/afx/AfxString.h"
#include "plugin/DecoderRecords.h"

extern "C" {
int32_t IDP_Init(const DecoderInitRecord* init);
int32_t IDP_Free();
int32_t IDP_GetPlugInInfo(DecoderInfoRecord** info);
int32_t IDP_OpenImage(const DecoderOpenRequestA* request, void** handle);
int32_t IDP_OpenImageW(const DecoderOpenRequestW* request, void** handle);
int32_t IDP_GetImageInfo(void* handle, DecoderImageInfo* info);
int32_t IDP_GetPageInfo(void* handle, int32_t page, DecoderPageInfo* info);
int32_t IDP_PageDecode(void* handle, int32_t page, DecoderDecodeRequest* request);
int32_t IDP_CloseImage(void* handle);
int32_t IDP_GetMetadata(void* handle, void* first, void* second, void* third);
int32_t IDP_GetSupportedMetadata(void* unused, uint32_t* count, const GUID** kinds);
int32_t IDP_Help(HWND owner, void* unused1, void* unused2);
int32_t IDP_CreateView(DecoderViewRequest* request);
int32_t IDP_PreTranslateMessage(HWND view, MSG* message);
int32_t IDP_ShowPlugInDialog(void* unused);
}

// The help file IDP_Help opens: the module's path with the extension ".chm".
CStringW HelpFilePathForTesting();
