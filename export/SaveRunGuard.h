// Re-entrancy guard of the save run. A save pumps messages while its dialog, message boxes and
// progress window are up, so messages that would close the window the save works for, or start a
// second save, can arrive while the run's objects are still on the stack. Such handlers ask
// IsSaveRunActive and either refuse or hand their work to RunAfterSaveRun, which runs it once the
// outermost save has returned.
#pragma once

#include <functional>

class CSaveRunScope {
public:
    CSaveRunScope();
    // Runs the deferred work when it ends the outermost run.
    ~CSaveRunScope();
    CSaveRunScope(const CSaveRunScope&) = delete;
    CSaveRunScope& operator=(const CSaveRunScope&) = delete;
};

bool IsSaveRunActive();
// Runs the action at once when no save is running, else after the outermost save has ended (in
// the order the actions were given).
void RunAfterSaveRun(std::function<void()> action);
