// A progress window that records what the save run does with it, and a factory that the tests put
// in place of the process-wide one for their duration.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/ProgressWindow.h"

namespace exporttest {

// What the windows of one factory saw; it outlives the windows (the save run deletes them).
struct ProgressJournal {
    int created = 0;
    std::vector<std::string> calls;                   // operation names in order
    std::vector<std::pair<int32_t, int32_t>> progress;  // SetProgress arguments
    std::wstring title;
    std::wstring message;
    // The progress callback answers "stop" from this call on (counted from 1); 0 never stops.
    int cancelAtCall = 0;
    int callbackCalls = 0;
};

class RecordingProgressFactory : public IProgressFactory {
public:
    RecordingProgressFactory() : m_previous(g_pProgressFactory), journal(std::make_shared<ProgressJournal>())
    {
        g_pProgressFactory = this;
    }
    ~RecordingProgressFactory() { g_pProgressFactory = m_previous; }
    RecordingProgressFactory(const RecordingProgressFactory&) = delete;
    RecordingProgressFactory& operator=(const RecordingProgressFactory&) = delete;

    IProgressWindow* CreateProgressWindow() override;

private:
    IProgressFactory* m_previous;

public:
    std::shared_ptr<ProgressJournal> journal;
};

}  // namespace exporttest
