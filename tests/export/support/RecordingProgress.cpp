/*
 * Stands in for the real progress window and writes what is done to it into a journal shared with
 * the factory. Most operations append their name to one ordered list, while progress values go to
 * a list of their own and the latest title and message are kept as text. Because each window holds
 * a shared pointer to the journal, even its destruction can be recorded and read afterwards.
 */
#include "export/support/RecordingProgress.h"

namespace exporttest {

namespace {

class RecordingProgressWindow : public IProgressWindow {
public:
    explicit RecordingProgressWindow(std::shared_ptr<ProgressJournal> journal) : m_journal(std::move(journal)) {}
    ~RecordingProgressWindow() override { Note("destroyed"); }

    int32_t Create() override
    {
        Note("Create");
        return 0;
    }
    void SetResourceModule(HINSTANCE) override { Note("SetResourceModule"); }
    void SetOwnerWindow(HWND) override { Note("SetOwnerWindow"); }
    void SetShowDelay(uint32_t milliseconds) override { Note("SetShowDelay " + std::to_string(milliseconds)); }
    void SetStyle(int32_t a, int32_t b, int32_t c) override
    {
        Note("SetStyle " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
    }
    void SetTitleId(UINT) override { Note("SetTitleId"); }
    void SetTitle(const wchar_t* text) override
    {
        Note("SetTitle");
        m_journal->title = text;
    }
    void SetMessageId(UINT) override { Note("SetMessageId"); }
    void SetMessage(const wchar_t* text) override
    {
        Note("SetMessage");
        m_journal->message = text;
    }
    void SetCancelText(const wchar_t*) override { Note("SetCancelText"); }
    void SetDetailId(UINT) override { Note("SetDetailId"); }
    void SetDetail(const wchar_t*) override { Note("SetDetail"); }
    void SetSmooth(int32_t) override { Note("SetSmooth"); }
    void Cancel() override { m_cancelled = 1; }
    int32_t IsCancelled() override { return m_cancelled; }
    int32_t PumpMessages() override { return m_cancelled ? 0 : 1; }
    void Hide() override { Note("Hide"); }
    void Show() override { Note("Show"); }
    void SetProgress(int32_t done, int32_t total) override { m_journal->progress.emplace_back(done, total); }
    int32_t GetProgress(int32_t*, int32_t*) override { return 0; }
    void SetSubRange(int32_t, int32_t, int32_t) override { Note("SetSubRange"); }
    void ClearSubRange() override { Note("ClearSubRange"); }
    ProgressCallback GetProgressCallback() override { return &RecordingProgressWindow::Callback; }
    void ShowCancelButton(int32_t) override {}
    void ShowProgressBar(int32_t) override {}
    HWND GetWindow() override { return nullptr; }
    void EnableProgressCallback(int32_t) override {}

private:
    // The context must be the window's IProgressWindow pointer, since the cast goes back through
    // that type. With cancelAtCall 3, calls 1 and 2 return 1, and call 3 sets the flag and returns
    // 0, as do later calls. The progress is recorded before the stop is decided, so the stopping
    // call appears in the journal too.
    static int32_t Callback(void* context, int32_t done, int32_t total)
    {
        RecordingProgressWindow* self = static_cast<RecordingProgressWindow*>(static_cast<IProgressWindow*>(context));
        ProgressJournal& journal = *self->m_journal;
        self->SetProgress(done, total);
        ++journal.callbackCalls;
        if (journal.cancelAtCall != 0 && journal.callbackCalls >= journal.cancelAtCall)
            self->m_cancelled = 1;
        return self->PumpMessages();
    }
    void Note(const std::string& call) { m_journal->calls.push_back(call); }

    std::shared_ptr<ProgressJournal> m_journal;
    // Belongs to one window, whereas callbackCalls is counted across the factory's windows: once
    // the limit is reached, a further window stops at its first callback.
    int32_t m_cancelled = 0;
};

}  // namespace

IProgressWindow* RecordingProgressFactory::CreateProgressWindow()
{
    ++journal->created;
    return new RecordingProgressWindow(journal);
}

}  // namespace exporttest
