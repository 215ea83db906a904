#include "platform/afx/AfxBoundary.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "support/DebugCapture.h"

namespace {

bool AnyLineHas(const DebugCapture& capture, const std::wstring& text)
{
    for (const std::wstring& line : capture.Lines())
        if (line.find(text) != std::wstring::npos)
            return true;
    return false;
}

TEST(AfxBoundary, AnEscapingExceptionBecomesTheEntrysFailureCode)
{
    DebugCapture capture;
    // Each kind of throw the module's code can raise: the bitmap code's integer, the standard
    // library's bad_alloc, a standard exception with a text, a class of our own.
    struct OwnFailure {};
    EXPECT_EQ(AfxCallExport("IDP_A", -6, []() -> int32_t { throw -1; }), -6);
    EXPECT_EQ(AfxCallExport("IDP_B", -1, []() -> int32_t { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(AfxCallExport("IDP_C", -12, []() -> int32_t { throw std::runtime_error("broken pipe"); }), -12);
    EXPECT_EQ(AfxCallExport("IDP_D", -1, []() -> int32_t { throw OwnFailure(); }), -1);
    EXPECT_TRUE(AnyLineHas(capture, L"TRELMO: an exception escaped IDP_A; answered with its failure"));
    EXPECT_TRUE(AnyLineHas(capture, L"escaped IDP_B"));
    EXPECT_TRUE(AnyLineHas(capture, L"escaped IDP_C; answered with its failure: broken pipe"));
    EXPECT_TRUE(AnyLineHas(capture, L"escaped IDP_D"));
}

TEST(AfxBoundary, ABodyThatReturnsPassesItsResultThrough)
{
    DebugCapture capture;
    EXPECT_EQ(AfxCallExport("IDP_E", -1, []() -> int32_t { return -9; }), -9);
    EXPECT_EQ(AfxCallExport("IDP_F", -1, []() -> int32_t { return 0; }), 0);
    EXPECT_EQ(AfxCallDialogProc("dialog", []() -> INT_PTR { return TRUE; }), TRUE);
    EXPECT_FALSE(AnyLineHas(capture, L"TRELMO: an exception escaped"));
}

TEST(AfxBoundary, DialogProceduresAnswerNotHandled)
{
    EXPECT_EQ(AfxCallDialogProc("dialog", []() -> INT_PTR { throw std::bad_alloc(); }), FALSE);
}

TEST(AfxBoundary, ShutdownStepsAllRunWhenOneThrows)
{
    int ran = 0;
    AfxCallGuardedStep("first", [&] {
        ++ran;
        throw std::bad_alloc();
    });
    AfxCallGuardedStep("second", [&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST(AfxBoundary, RawWindowProceduresFallBackToTheDefaultAnswer)
{
    // WM_GETTEXTLENGTH's default answer is the length of the window's text.
    HWND window = CreateWindowExW(0, L"STATIC", L"seven..", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    LRESULT answer = AfxCallWindowProc("proc", window, WM_GETTEXTLENGTH, 0, 0, []() -> LRESULT { throw 1; });
    EXPECT_EQ(answer, 7);
    DestroyWindow(window);
}

}  // namespace
