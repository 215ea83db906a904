// The module's boundary with its callers: no C++ exception may unwind into the host's frames or
// into the system's message dispatch. Every exported function and every window, dialog and hook
// procedure runs its body through one of these wrappers, which turn an escaping exception into that
// entry's failure answer and leave a line for the debugger saying where it happened.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

// Writes "TRELMO: an exception escaped <where>; answered with its failure" to the debugger.
void AfxReportEscapedException(const char* where) noexcept;

// Runs body and answers its result, or failure when an exception escapes it.
template <typename Result, typename Body>
Result AfxCallGuarded(const char* where, Result failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        AfxReportEscapedException(where);
        return failure;
    }
}

// Runs body and swallows an escaping exception: for the steps of a shutdown that must all be tried.
template <typename Body>
void AfxCallGuardedStep(const char* where, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        AfxReportEscapedException(where);
    }
}

// The body of an exported function that returns a 32-bit status.
template <typename Body>
int32_t AfxCallExport(const char* name, int32_t failure, Body&& body) noexcept
{
    return AfxCallGuarded<int32_t>(name, failure, std::forward<Body>(body));
}

// The body of a dialog or hook procedure: an escaping exception answers FALSE (not handled), which
// leaves the message to the dialog's default handling.
template <typename Body>
INT_PTR AfxCallDialogProc(const char* where, Body&& body) noexcept
{
    return AfxCallGuarded<INT_PTR>(where, FALSE, std::forward<Body>(body));
}

// The body of a window procedure of our own: an escaping exception answers the message with
// DefWindowProcW.
template <typename Body>
LRESULT AfxCallWindowProc(const char* where, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        AfxReportEscapedException(where);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}
