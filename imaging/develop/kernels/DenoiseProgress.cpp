#include "imaging/develop/kernels/DenoiseProgress.h"

CDenoiseProgress::CDenoiseProgress(ProgressCallback callback_, void* context_, double start_, double end_)
    : callback(callback_), context(context_), start(start_), end(end_)
{
}

CDenoiseProgress::CDenoiseProgress(const CDenoiseProgress& other)
    : callback(other.callback),
      context(other.context),
      start(other.start),
      end(other.end),
      stageStart(other.stageStart),
      stageEnd(other.stageEnd),
      lastPercent(other.lastPercent),
      cancelled(other.cancelled.load())
{
}

void CDenoiseProgress::NextStage(double delta)
{
    stageStart = stageEnd == 1.0 ? 0.0 : stageEnd;
    stageEnd = stageStart + delta;
}

void CDenoiseProgress::Update(int32_t done, int32_t total, bool always)
{
    if (callback == nullptr)
        return;
    const double a = StageBegin();
    const double b = StageFinish();
    const int32_t percent =
        static_cast<int32_t>((a + (b - a) * (total > 0 ? static_cast<double>(done) / total : 1.0)) * 100.0 + 0.5);
    if (percent == lastPercent && !always)
        return;
    lastPercent = percent;
    if (callback(context, percent, 100) == 0)
        cancelled.store(1);
}

CDenoiseProgress CDenoiseProgress::MakeStepReporter() const
{
    return CDenoiseProgress(callback, context, StageBegin(), StageFinish());
}
