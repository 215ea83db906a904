// The test program's output is written as it comes, so that a run that hangs or dies still shows
// how far it got (stdout is a pipe under CTest, which the C runtime would otherwise buffer).
#include <cstdio>

namespace {
const int kUnbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return 0;
}();
}  // namespace
