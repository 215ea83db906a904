#include "viewer/CursorPosition.h"

namespace {

CursorPositionSource g_source = nullptr;

}  // namespace

BOOL ViewerCursorPos(POINT* point)
{
    if (point == nullptr)
        return FALSE;
    return g_source != nullptr ? g_source(point) : ::GetCursorPos(point);
}

CursorPositionSource SetCursorPositionSourceForTesting(CursorPositionSource source)
{
    const CursorPositionSource previous = g_source;
    g_source = source;
    return previous;
}
