/* The Direct2D layer's factory and device context made to answer chosen failures, for the tests
   of the failure paths of the code that registers and creates effects (see RefusingLayerObjects.c).
   Every call is also counted by class id. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* From now on the factory's RegisterEffectFromString, or the device context's CreateEffect, counts
   its calls by class id (and applies the rules below). */
void CountRegistrations(void* d2dFactory);
void CountEffectCreations(void* d2dDeviceContext);
/* From now on RegisterEffectFromString of the factory answers the failure for the class id (every
   id when null) without registering; S_OK as the answer pretends success without registering.
   Other ids are registered as before. A later rule for the same id replaces the earlier one. */
void RefuseRegistration(void* d2dFactory, const GUID* clsid, HRESULT answer);
/* The same for the device context's CreateEffect (the effect out-pointer is set to null). */
void RefuseEffectCreation(void* d2dDeviceContext, const GUID* clsid, HRESULT answer);
/* How many times RegisterEffectFromString or CreateEffect was asked for the class id (every id
   when null) since the object was first changed. */
int RegistrationCalls(const GUID* clsid);
int EffectCreationCalls(const GUID* clsid);
/* Puts the original method tables back and forgets the rules and the counts. */
void RestoreRefusingObjects(void);

#ifdef __cplusplus
}
#endif
