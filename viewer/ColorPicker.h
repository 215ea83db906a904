// The "ColorPicker" and "ColorPalette" window classes. A colour picker is a push button showing a
// colour swatch with a drop-down part at its right: a click on the swatch opens the system colour
// dialog, a click on the drop-down part opens a palette popup whose colour follows the mouse. The
// picker tells its parent of a new colour with CPM_COLORCHANGED when it next paints.
#pragma once

#include <windows.h>

// Picker -> parent: lParam = the new colour.
constexpr UINT CPM_COLORCHANGED = WM_USER + 112;
// Palette -> picker: a colour under the mouse (wParam non-zero: keep the current colour as the
// previous one, so that the change is announced) or, with wParam 0, a colour set outright.
constexpr UINT CPM_SETCOLOR = WM_USER + 10;
// Answers the picker's colour.
constexpr UINT CPM_GETCOLOR = WM_USER + 11;
// lParam: enable (1) or disable (0) the picker.
constexpr UINT CPM_ENABLE = WM_USER + 113;
// Palette -> picker: the palette was cancelled, go back to the colour saved when it opened.
constexpr UINT CPM_RESTORECOLOR = WM_USER + 114;

// Width of the drop-down part at the picker's right edge.
constexpr int kColorPickerDropWidth = 12;

// Registers both classes for module; a class that exists already stays as it is.
void RegisterColorPickerClasses(HINSTANCE module);
// The palette's colour at a client point of a palette of the given client size: hue by row,
// lightness by column, full saturation.
COLORREF GetPaletteColor(int x, int y, int width, int height);
