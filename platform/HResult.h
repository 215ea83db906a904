// One-line failure propagation for HRESULT paths: a failing call returns its HRESULT from the
// enclosing function, a failed condition returns the given code, so a sequence of steps reads as a
// straight list instead of a ladder of if (SUCCEEDED(hr)).
//
//     RETURN_IF_FAILED(MFCreateAttributes(&attributes, 1));
//     RETURN_HR_IF_NULL(E_OUTOFMEMORY, buffer);
//     RETURN_LAST_ERROR_IF(!WriteFile(...));
#pragma once

#include <windows.h>

#include <new>
#include <type_traits>

// The calling thread's last error as an HRESULT; E_FAIL when no error was recorded.
inline HRESULT HResultFromLastError() noexcept
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

#define RETURN_IF_FAILED(expression)                 \
    do {                                             \
        const HRESULT returnIfFailed_ = (expression); \
        if (FAILED(returnIfFailed_))                 \
            return returnIfFailed_;                  \
    } while (false)

#define RETURN_HR_IF(hr, condition) \
    do {                            \
        if (condition)              \
            return (hr);            \
    } while (false)

#define RETURN_HR_IF_NULL(hr, pointer) \
    do {                               \
        if ((pointer) == nullptr)      \
            return (hr);               \
    } while (false)

#define RETURN_LAST_ERROR_IF(condition)          \
    do {                                         \
        if (condition)                           \
            return HResultFromLastError();       \
    } while (false)

// The one guard of COM methods that allocate or call out (the Direct2D layer's, the effects'):
// body() runs inside it, and an exception that escapes the body becomes the method's failure,
// E_OUTOFMEMORY for std::bad_alloc and E_FAIL for anything else, so that none reaches the
// caller's frames. A body answers an HRESULT, or nothing (S_OK); a void method latches or drops
// the answer.
template <class Body>
HRESULT ComGuard(Body&& body) noexcept
{
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return S_OK;
        } else {
            return body();
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
