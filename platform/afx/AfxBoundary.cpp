#include "platform/afx/AfxBoundary.h"

#include <cstdio>
#include <exception>

void AfxReportEscapedException(const char* where) noexcept
{
    // Called from inside a handler: the exception in flight says what it was, when it can.
    const char* what = "";
    try {
        throw;
    } catch (const std::exception& exception) {
        what = exception.what();
    } catch (...) {
    }
    char line[256];
    std::snprintf(line, sizeof(line), "TRELMO: an exception escaped %s; answered with its failure%s%s\n",
                  where != nullptr ? where : "?", what[0] != '\0' ? ": " : "", what);
    ::OutputDebugStringA(line);
}
