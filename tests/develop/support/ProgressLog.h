// A progress callback for the develop tests that records every call and answers as it is told.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct ProgressLog {
    std::vector<std::pair<int32_t, int32_t>> calls;  // (position, range) per call
    int32_t answer = 1;

    static int32_t Callback(void* context, int32_t position, int32_t range)
    {
        auto* log = static_cast<ProgressLog*>(context);
        log->calls.emplace_back(position, range);
        return log->answer;
    }
};
