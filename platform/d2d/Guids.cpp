// Storage for the interface ids that the Direct2D headers and D2DCompat.h declare with DEFINE_GUID.
#include <initguid.h>

#include "platform/d2d/D2DCompat.h"
