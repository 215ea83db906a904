// CDenoiseProgress: the staged progress reporter of the DN noise reducer. A reporter covers an
// absolute share [start, end] of the whole run; its current stage is a sub-range of that share,
// advanced with NextStage, and Update maps "done of total" inside the stage to a whole percent of
// the run. Only one thread may call Update (the row loops call it from the calling thread); every
// thread may read the cancel flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/PixelFormat.h"
#include "platform/ParallelRows.h"

struct CDenoiseProgress {
    CDenoiseProgress() = default;
    CDenoiseProgress(ProgressCallback callback, void* context, double start, double end);
    CDenoiseProgress(const CDenoiseProgress& other);
    CDenoiseProgress& operator=(const CDenoiseProgress&) = delete;

    // The stage that follows the current one, delta long; after a stage ending at exactly 1.0 the
    // chain starts again at 0.
    void NextStage(double delta);
    // Reports done / total of the current stage when it moves the whole percent, or always; a
    // callback answering 0 sets the cancel flag.
    void Update(int32_t done, int32_t total, bool always = false);
    // A fresh reporter over the current stage of this one.
    CDenoiseProgress MakeStepReporter() const;
    // The current stage as an absolute range of the run.
    double StageBegin() const { return start + (end - start) * stageStart; }
    double StageFinish() const { return start + (end - start) * stageEnd; }
    bool IsCancelled() const { return cancelled.load(std::memory_order_relaxed) != 0; }

    ProgressCallback callback = nullptr;
    void* context = nullptr;
    double start = 0.0;
    double end = 1.0;
    double stageStart = 0.0;
    double stageEnd = 1.0;
    int32_t lastPercent = 0;
    std::atomic<int32_t> cancelled{0};
};

// Runs row(y) for y = 0 .. rows - 1 on the row runner with the reporter's progress: the calling
// thread passes the finished rows on before the first row (asking the callback whatever the
// percent), after each of its rows (when they move the whole percent) and after the last (asking
// again). False when the callback cancelled or a row failed; the reporter's cancel flag is then set.
template <class Row>
bool RunDenoiseRows(CDenoiseProgress& progress, int32_t rows, Row row)
{
    if (progress.IsCancelled())
        return false;
    const auto ask = [&](const RowsReport& r) {
        progress.Update(r.done, r.total, r.moment != RowsReport::Moment::Row);
        return !progress.IsCancelled();
    };
    RowsOptions options;
    if (progress.callback != nullptr)
        options.progress = RowsProgress(ask);
    if (ParallelRows(0, rows, options, row) == RowsEnd::Done)
        return true;
    progress.cancelled.store(1);
    return false;
}
