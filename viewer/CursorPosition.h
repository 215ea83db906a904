// Where the pointer is, as the viewer's windows ask it (the play panel's auto-hide, the context
// menu opened from the keyboard): the system's cursor position, or the answer of a source a test
// has put in its place, so that a test decides where the pointer is without moving the real one
// (which the other programs on the same desktop may move or cover).
#pragma once

#include <windows.h>

using CursorPositionSource = BOOL (*)(POINT* point);

// The pointer's position in screen coordinates; FALSE when it cannot be had.
BOOL ViewerCursorPos(POINT* point);

// Puts source in the system's place for every caller of ViewerCursorPos (nullptr: the system's
// again) and returns the source it replaces. Tests only, on the thread that runs the windows.
CursorPositionSource SetCursorPositionSourceForTesting(CursorPositionSource source);
