// Where the pointer is and which window lies under a point, as the viewer's windows ask them (the
// play panel's auto-hide, the context menu opened from the keyboard, a flat button's hover): the
// system's answers, or those of sources a test has put in their place, so that a test decides
// where the pointer is and what covers a point without moving the real pointer or raising its
// windows (other programs on the same desktop may move the one and cover the others).
#pragma once

#include <windows.h>

using CursorPositionSource = BOOL (*)(POINT* point);

// The pointer's position in screen coordinates; FALSE when it cannot be had.
BOOL ViewerCursorPos(POINT* point);

// Puts source in the system's place for every caller of ViewerCursorPos (nullptr: the system's
// again) and returns the source it replaces. Tests only, on the thread that runs the windows.
CursorPositionSource SetCursorPositionSourceForTesting(CursorPositionSource source);

using WindowFromPointSource = HWND (*)(POINT point);

// The window at a point in screen coordinates (WindowFromPoint); nullptr when there is none.
HWND ViewerWindowFromPoint(POINT point);

// Puts source in the system's place for every caller of ViewerWindowFromPoint (nullptr: the
// system's again) and returns the source it replaces. Tests only, on the thread that runs the
// windows.
WindowFromPointSource SetWindowFromPointSourceForTesting(WindowFromPointSource source);
