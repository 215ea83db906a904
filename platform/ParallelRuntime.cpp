#include "platform/ParallelRuntime.h"

#include <windows.h>

#include <omp.h>
#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <vector>

// The linker routes the module's own calls of these through the wrappers below
// (-Wl,--wrap=pthread_create,--wrap=pthread_detach).
extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
extern "C" int __real_pthread_detach(pthread_t thread);

namespace {

std::mutex& TrackedLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<pthread_t>& Tracked()
{
    static std::vector<pthread_t> threads;
    return threads;
}

bool IsTracked(pthread_t thread)
{
    const auto& threads = Tracked();
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

}  // namespace

// Threads created with an attribute record are libgomp's pool workers (the C++ runtime's own
// threads pass none). They are created joinable, whatever the record says, and remembered, so
// that shutdown can wait for them to end.
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    if (attr == nullptr)
        return __real_pthread_create(thread, attr, start, arg);
    pthread_attr_t joinable = *attr;
    pthread_attr_setdetachstate(&joinable, PTHREAD_CREATE_JOINABLE);
    std::lock_guard<std::mutex> guard(TrackedLock());
    int result = __real_pthread_create(thread, &joinable, start, arg);
    if (result == 0)
        Tracked().push_back(*thread);
    return result;
}

// A tracked worker that detaches itself on its way out stays joinable.
extern "C" int __wrap_pthread_detach(pthread_t thread)
{
    {
        std::lock_guard<std::mutex> guard(TrackedLock());
        if (IsTracked(thread))
            return 0;
    }
    return __real_pthread_detach(thread);
}

size_t TrackedWorkerThreadCount()
{
    std::lock_guard<std::mutex> guard(TrackedLock());
    return Tracked().size();
}

bool ShutdownParallelRuntime(unsigned timeoutMs)
{
    // Ends the pool of the calling thread; pools of threads that have ended are already released.
    omp_pause_resource_all(omp_pause_hard);

    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> guard(TrackedLock());
        threads = Tracked();
    }
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    std::vector<pthread_t> ended;
    for (pthread_t thread : threads) {
        HANDLE handle = static_cast<HANDLE>(pthread_gethandle(thread));
        ULONGLONG now = GetTickCount64();
        DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        if (handle != nullptr && WaitForSingleObject(handle, wait) != WAIT_OBJECT_0)
            continue;
        pthread_join(thread, nullptr);
        ended.push_back(thread);
    }
    bool none = false;
    {
        std::lock_guard<std::mutex> guard(TrackedLock());
        auto& tracked = Tracked();
        for (pthread_t thread : ended)
            tracked.erase(std::find(tracked.begin(), tracked.end(), thread));
        none = tracked.empty();
    }
    if (!none) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&ShutdownParallelRuntime), &self);
    }
    return none;
}
