/*
 * While a DebugCapture lives, a vectored exception handler stores debugger output in a list that
 * Lines copies out. The handler and list are shared by the whole process, so captures must not
 * overlap, and output from other threads is caught too. The mutex is needed because the handler
 * runs on the thread that raised the exception.
 */
#include "DebugCapture.h"

#include <windows.h>

#include <mutex>

namespace {

// OutputDebugString raises DBG_PRINTEXCEPTION_WIDE_C (Windows 10) or DBG_PRINTEXCEPTION_C for a
// debugger to catch; a vectored handler that continues the exception takes the debugger's place.
constexpr DWORD kPrintWide = 0x4001000A;
constexpr DWORD kPrintNarrow = 0x40010006;

std::mutex g_mutex;
std::vector<std::wstring> g_lines;

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // The text pointer is the second parameter, so a record with fewer is passed on.
    if (record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    if (record->ExceptionCode == kPrintWide) {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_lines.emplace_back(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]));
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record->ExceptionCode == kPrintNarrow) {
        const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        std::lock_guard<std::mutex> guard(g_mutex);
        g_lines.emplace_back(text, text + strlen(text));
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void* g_handler = nullptr;

}  // namespace

DebugCapture::DebugCapture()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_lines.clear();
    g_handler = AddVectoredExceptionHandler(1, CatchDebugString);
}

DebugCapture::~DebugCapture()
{
    // Removed before the list is cleared, so that no later output lands in it.
    RemoveVectoredExceptionHandler(g_handler);
    std::lock_guard<std::mutex> guard(g_mutex);
    g_handler = nullptr;
    g_lines.clear();
}

std::vector<std::wstring> DebugCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_lines;
}
