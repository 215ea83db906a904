// Every test program writes its output unbuffered: a program that hangs or is killed has shown
// every line up to that moment (the test it was in), instead of nothing. The C runtime buffers a
// pipe's output whole by default, and CTest reads the programs through pipes.
#include <cstdio>

namespace {

const bool g_unbuffered = [] {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}();

}  // namespace
