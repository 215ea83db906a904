// Lifetime of the OpenMP worker threads that live inside this module.
//
// libgomp keeps an idle pool of worker threads after every parallel region. Those threads run code
// of this module, so they must be gone before the module is unmapped: a thread still parked in the
// pool when the host calls FreeLibrary crashes the host the next time it wakes. The module keeps
// track of the pool threads that libgomp creates (every pthread_create inside the module is routed
// through here) and ShutdownParallelRuntime releases and joins them.
#pragma once

#include <cstddef>

// Releases the calling thread's OpenMP pool and waits, at most timeoutMs in all, for every worker
// thread the module has started to end. Returns true when none is left. When some are still alive
// (a pool owned by another live thread), the module is pinned in memory so that those threads can
// never run unmapped code. Call it outside DllMain: threads cannot end while the loader lock is held.
bool ShutdownParallelRuntime(unsigned timeoutMs = 5000);

// Releases the calling thread's OpenMP pool and joins the workers it started, waiting at most
// timeoutMs in all; true when all were joined. A thread of the module's own that runs parallel
// loops calls it before it ends, so that its pool does not outlive it.
bool ReleaseCallingThreadPool(unsigned timeoutMs = 5000);

// Number of worker threads started by the module that have not yet been joined.
size_t TrackedWorkerThreadCount();
