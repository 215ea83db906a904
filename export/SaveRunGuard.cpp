#include "export/SaveRunGuard.h"

#include <deque>
#include <utility>

namespace {

// Every save runs on the host's user-interface thread.
int g_activeRuns = 0;
std::deque<std::function<void()>>& Deferred()
{
    static std::deque<std::function<void()>> deferred;
    return deferred;
}

}  // namespace

CSaveRunScope::CSaveRunScope()
{
    ++g_activeRuns;
}

CSaveRunScope::~CSaveRunScope()
{
    if (--g_activeRuns != 0)
        return;
    // An action may start another save, which defers its own actions again.
    while (g_activeRuns == 0 && !Deferred().empty()) {
        std::function<void()> action = std::move(Deferred().front());
        Deferred().pop_front();
        action();
    }
}

bool IsSaveRunActive()
{
    return g_activeRuns != 0;
}

void RunAfterSaveRun(std::function<void()> action)
{
    if (!action)
        return;
    if (g_activeRuns == 0)
        action();
    else
        Deferred().push_back(std::move(action));
}
