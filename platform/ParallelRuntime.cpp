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

// A pool worker and the thread that started it (the thread whose parallel region it serves).
struct TrackedThread {
    pthread_t thread;
    DWORD creator;
};

std::vector<TrackedThread>& Tracked()
{
    static std::vector<TrackedThread> threads;
    return threads;
}

std::vector<TrackedThread>::iterator FindTracked(pthread_t thread)
{
    auto& threads = Tracked();
    return std::find_if(threads.begin(), threads.end(),
                        [thread](const TrackedThread& entry) { return entry.thread == thread; });
}

bool IsTracked(pthread_t thread)
{
    return FindTracked(thread) != Tracked().end();
}

// Waits, at most until the deadline, for each thread to end and joins the ones that did; they
// leave the tracked list. Returns true when every one was joined.
bool JoinEnded(const std::vector<pthread_t>& threads, ULONGLONG deadline)
{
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
    std::lock_guard<std::mutex> guard(TrackedLock());
    for (pthread_t thread : ended) {
        auto entry = FindTracked(thread);
        if (entry != Tracked().end())
            Tracked().erase(entry);
    }
    return ended.size() == threads.size();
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
        Tracked().push_back(TrackedThread{*thread, GetCurrentThreadId()});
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
        for (const TrackedThread& entry : Tracked())
            threads.push_back(entry.thread);
    }
    JoinEnded(threads, GetTickCount64() + timeoutMs);
    bool none = false;
    {
        std::lock_guard<std::mutex> guard(TrackedLock());
        none = Tracked().empty();
    }
    if (!none) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&ShutdownParallelRuntime), &self);
    }
    return none;
}

bool ReleaseCallingThreadPool(unsigned timeoutMs)
{
    omp_pause_resource_all(omp_pause_hard);
    const DWORD self = GetCurrentThreadId();
    std::vector<pthread_t> threads;
    {
        std::lock_guard<std::mutex> guard(TrackedLock());
        for (const TrackedThread& entry : Tracked()) {
            if (entry.creator == self)
                threads.push_back(entry.thread);
        }
    }
    return JoinEnded(threads, GetTickCount64() + timeoutMs);
}
