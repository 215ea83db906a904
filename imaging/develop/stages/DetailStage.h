// Test seam of the detail stage (CDevelopProcessor::ApplyDetailStage).
#pragma once

#include "core/DIBPtr.h"

class CDenoiseDNParams;

// Called with the DN noise filter's record and input just before the stage runs the filter (null:
// none). Returns the previous observer.
using DetailNoiseObserver = void (*)(const CDenoiseDNParams& record, const CDIBPtr& input);
DetailNoiseObserver SetDetailNoiseObserverForTesting(DetailNoiseObserver observer);
