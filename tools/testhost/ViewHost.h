// The test host's view run (see ViewHost.cpp).
#pragma once

#include <windows.h>

#include <string>

// Drives the view of the loaded module with the host protocol over a video and a sound clip;
// prints each check and answers the number that failed.
int DriveView(HMODULE module, const std::wstring& outFolder, const std::wstring& video, const std::wstring& sound);
