// RunFilterJob: rebuilds a filter from its number inside a worker strip.
#include "imaging/filters/ImageFilter.h"

namespace {

FilterJobFactory g_testFactory = nullptr;

// The filters that split into strips, by number. None of the splitting filters is part of this
// module yet, so every number falls through to the test seam (and otherwise to no filter).
CImageFilter* CreateFilterForJob(int32_t number)
{
    if (g_testFactory != nullptr)
        return g_testFactory(number);
    return nullptr;
}

}  // namespace

void SetFilterJobFactoryForTesting(FilterJobFactory factory)
{
    g_testFactory = factory;
}

unsigned __stdcall RunFilterJob(void* argument)
{
    StripJob* job = static_cast<StripJob*>(argument);
    if (job == nullptr || job->source.IsNull() || !job->params)
        return 0;
    if (job->filterNumber < 1 || job->filterNumber > 76)
        return 0;
    std::unique_ptr<CImageFilter> filter(CreateFilterForJob(job->filterNumber));
    if (!filter)
        return 0;
    job->result = filter->RunBasic(job->source, job->params.get());
    return 0;
}
