// The report to the user after a host plug-in crashed: the plug-in error dialog, in which the user
// may disable the plug-in (and store that choice), or, where no dialog may be shown, one line to the
// debugger.
#pragma once

#include <windows.h>

class PlugIn;

// Control ids of the error dialog.
constexpr int kErrorDialogPathId = 6718;
constexpr int kErrorDialogTextId = 6719;
constexpr int kErrorDialogStoreId = 6720;
constexpr int kErrorDialogIconId = 6721;

// Report bit 1 of PlugIn::ReportError.
void ReportPlugInError(PlugIn& plugIn);
// Runs the modal error dialog: 1 after OK (the plug-in is disabled), 0 after Cancel, -1 when the
// library's resource module has no error dialog.
INT_PTR ShowPlugInErrorDialog(PlugIn* plugIn);
INT_PTR CALLBACK PlugInErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
