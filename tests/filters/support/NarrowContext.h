/* While denied, the device context answers false when asked for 16-bit buffers; everything else
   is its own. One context at a time. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void DenySixteenBitBuffers(void* deviceContext);
void AllowSixteenBitBuffers(void* deviceContext);

#ifdef __cplusplus
}
#endif
