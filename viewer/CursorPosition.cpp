#include "viewer/CursorPosition.h"

namespace {

CursorPositionSource g_source = nullptr;
WindowFromPointSource g_windowSource = nullptr;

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

HWND ViewerWindowFromPoint(POINT point)
{
    return g_windowSource != nullptr ? g_windowSource(point) : ::WindowFromPoint(point);
}

WindowFromPointSource SetWindowFromPointSourceForTesting(WindowFromPointSource source)
{
    const WindowFromPointSource previous = g_windowSource;
    g_windowSource = source;
    return previous;
}
