// Where a module lives and how a library is loaded from a known folder: the folder of a loaded
// module (by its handle or by an address inside it) and a load by full path that never searches
// the current directory.
#pragma once

#include <windows.h>

#include <string>

// The module that holds the address (this program's or a DLL's); null when none does.
HMODULE ModuleOfAddress(const void* address);

// The folder part of a module's path with its final backslash (null: the program's own file);
// empty when the path cannot be had.
std::wstring ModuleFolder(HMODULE module);

// Loads a library by its full path; the library's own dependencies come from its folder and the
// system folder, never from the current directory. Null when the file cannot be loaded.
HMODULE LoadLibraryFromFullPath(const wchar_t* fullPath);
