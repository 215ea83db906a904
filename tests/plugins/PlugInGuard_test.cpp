// The guard itself, driven in-process: faults come back as a flag with their code, results pass
// through, this module's C++ exceptions pass untouched, and a handler nearer the fault wins.
#include "plugins/PlugInGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

__attribute__((noinline)) int Fault(int* where)
{
    *const_cast<volatile int*>(where) = 1;
    return 3;
}

__attribute__((noinline)) int DivideBy(int divisor)
{
    volatile int by = divisor;
    return 100 / by;
}

TEST(PlugInGuard, ResultsPassThroughUnchanged)
{
    PlugInFault fault;
    auto call = [] { return -77; };
    EXPECT_EQ(RunPlugInGuarded(call, fault), -77);
    EXPECT_FALSE(fault.caught);
    void* pointer = &fault;
    auto pointerCall = [pointer] { return pointer; };
    EXPECT_EQ(reinterpret_cast<void*>(RunPlugInGuarded(pointerCall, fault)), pointer);
}

TEST(PlugInGuard, MachineFaultsAndRaisedExceptionsAreCaughtWithTheirCode)
{
    struct Case {
        const char* name;
        DWORD code;
        int (*body)();
    };
    const Case cases[] = {
        {"access violation", EXCEPTION_ACCESS_VIOLATION, [] { return Fault(nullptr); }},
        {"division by zero", EXCEPTION_INT_DIVIDE_BY_ZERO, [] { return DivideBy(0); }},
        {"raised", 0xE0424242, [] {
             RaiseException(0xE0424242, 0, 0, nullptr);
             return 1;
         }},
        {"foreign C++", 0xE06D7363, [] {
             RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
             return 1;
         }},
    };
    for (const Case& c : cases) {
        PlugInFault fault;
        auto body = c.body;
        auto call = [body] { return body(); };
        EXPECT_EQ(RunPlugInGuarded(call, fault), 0) << c.name;
        EXPECT_TRUE(fault.caught) << c.name;
        EXPECT_EQ(fault.code, c.code) << c.name;
    }
}

TEST(PlugInGuard, OwnCppExceptionsPassThroughToOurCatch)
{
    PlugInFault fault;
    auto call = []() -> int { throw std::runtime_error("ours"); };
    bool caught = false;
    try {
        RunPlugInGuarded(call, fault);
    } catch (const std::runtime_error& error) {
        caught = std::string(error.what()) == "ours";
    }
    EXPECT_TRUE(caught);
    EXPECT_FALSE(fault.caught);
}

TEST(PlugInGuard, AnInnerHandlerSeesItsOwnFaultFirst)
{
    // The inner guard stands for a plug-in that handles its own fault: the outer guard never sees it.
    PlugInFault outer;
    PlugInFault inner;
    auto call = [&inner] {
        auto faulting = [] { return Fault(nullptr); };
        RunPlugInGuarded(faulting, inner);
        return inner.caught ? 5 : 6;
    };
    EXPECT_EQ(RunPlugInGuarded(call, outer), 5);
    EXPECT_TRUE(inner.caught);
    EXPECT_FALSE(outer.caught);
}

TEST(PlugInGuard, StackAndRegistersSurviveManyCaughtFaults)
{
    // A callee-saved value in the caller must come back intact after each unwind.
    volatile int kept = 0x1234;
    for (int i = 0; i < 2000; ++i) {
        PlugInFault fault;
        auto call = [] { return Fault(nullptr); };
        RunPlugInGuarded(call, fault);
        ASSERT_TRUE(fault.caught) << i;
    }
    EXPECT_EQ(kept, 0x1234);
    PlugInFault fault;
    auto ok = [] { return 9; };
    EXPECT_EQ(RunPlugInGuarded(ok, fault), 9);
}

}  // namespace
