// The one way the library runs rows on threads: a loop over rows on the OpenMP threads that never
// lets an exception out of its parallel region, working memory for every thread made before the
// region starts, and one progress-and-cancel contract for every long operation.
//
//     PerThreadScratch<std::vector<float>> lines;
//     if (!lines.Make(options, [&] { return std::vector<float>(width); }))
//         return false;                                     // no memory: nothing ran
//     const RowsEnd end = ParallelRowsWith(0, height, options, lines,
//                                          [&](int32_t y, std::vector<float>& line) { ... });
//     return end == RowsEnd::Done;
//
// The contract, the same on every road (a team of threads, one thread, inside a parallel region):
//  - a row is a call of the body; an exception a row throws ends in the run's result (NoMemory for
//    std::bad_alloc, Failed for anything else), as does a body returning false (Failed); either
//    stops the rows that have not begun;
//  - the progress, when there is one, is asked on the calling thread only (thread 0 of the team):
//    once before the first row (Start), after each of the calling thread's rows whose index is a
//    multiple of its step (Row), and after the last row (End). A 0 answer stops the rows that have
//    not begun and makes the run Cancelled, at whatever moment it comes; rows already begun finish.
//  - nothing decides by the clock whether the progress is asked.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// How a run of rows ended.
enum class RowsEnd : int32_t {
    Done,       // every row ran
    Cancelled,  // the progress answered 0; rows not begun by then did not run
    NoMemory,   // a row or a thread's working memory could not be allocated
    Failed,     // a row returned false or threw something other than std::bad_alloc
};

// What the progress of a run is told.
struct RowsReport {
    enum class Moment : int32_t { Start, Row, End };
    Moment moment;
    int32_t row;    // Row: the row the calling thread has just finished; -1 at Start and End
    int32_t done;   // rows finished so far on every thread: 0 at Start, all of them at End
    int32_t total;  // rows of the run
};

// The progress of a run: ask(report) answers false to stop. It refers to ask, which must outlive
// the run, so it takes only a named callable. An empty one asks nothing.
class RowsProgress {
public:
    RowsProgress() = default;
    // Row reports only for rows whose index is a multiple of every (1: every row).
    template <class Ask, class = std::enable_if_t<!std::is_same_v<std::decay_t<Ask>, RowsProgress>>>
    RowsProgress(const Ask& ask, int32_t every = 1)
        : m_thunk([](const void* f, const RowsReport& r) { return static_cast<bool>((*static_cast<const Ask*>(f))(r)); }),
          m_ask(&ask), m_every(every > 0 ? every : 1)
    {
    }

    // A temporary would be gone before the run asks it.
    template <class Ask, class = std::enable_if_t<!std::is_same_v<std::decay_t<Ask>, RowsProgress>>>
    RowsProgress(const Ask&& ask, int32_t every = 1) = delete;

    explicit operator bool() const { return m_thunk != nullptr; }
    int32_t Every() const { return m_every; }
    bool Ask(const RowsReport& report) const { return m_thunk == nullptr || m_thunk(m_ask, report); }

private:
    bool (*m_thunk)(const void*, const RowsReport&) = nullptr;
    const void* m_ask = nullptr;
    int32_t m_every = 1;
};

struct RowsOptions {
    // Threads of the team; 0: the OpenMP default.
    int32_t threads = 0;
    // 0: a static schedule, one contiguous block of rows per thread, the calling thread's first;
    // n > 0: rows handed out n at a time to whichever thread is free.
    int32_t chunk = 0;
    // Every row on the calling thread, in order.
    bool serial = false;
    RowsProgress progress;
};

// True inside any parallel region, one thread or many: a run there keeps to the calling thread
// (nested teams stay off, and making even a one-thread team costs more than a band's rows).
inline bool InsideParallelRegion()
{
    return omp_get_level() > 0;
}

// The threads a run with these options uses (thread numbers 0 .. this - 1).
inline int32_t RowsThreads(const RowsOptions& options)
{
    if (options.serial || InsideParallelRegion())
        return 1;
    const int32_t threads = options.threads > 0 ? options.threads : omp_get_max_threads();
    return threads > 0 ? threads : 1;
}

namespace rows_detail {

// The run's shared state: rows finished and the first end other than Done.
struct RunState {
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> stop{static_cast<int32_t>(RowsEnd::Done)};

    bool Stopped() const { return stop.load(std::memory_order_relaxed) != static_cast<int32_t>(RowsEnd::Done); }
    void Stop(RowsEnd end)
    {
        int32_t expected = static_cast<int32_t>(RowsEnd::Done);
        stop.compare_exchange_strong(expected, static_cast<int32_t>(end));
    }
};

template <class Body>
void RunRow(Body& body, int32_t row, int32_t thread, const RowsProgress& progress, RunState& state) noexcept;

inline void Ask(const RowsProgress& progress, RunState& state, const RowsReport& report) noexcept
{
    if (!progress)
        return;
    try {
        if (!progress.Ask(report))
            state.Stop(RowsEnd::Cancelled);
    } catch (const std::bad_alloc&) {
        state.Stop(RowsEnd::NoMemory);
    } catch (...) {
        state.Stop(RowsEnd::Failed);
    }
}

}  // namespace rows_detail

// What a body whose rows are long pieces of work (a block of many image rows each) may ask of its
// run, on the thread that runs it.
class RowsControl {
public:
    // True once the run stops (a cancel or a failure): the piece may end early; its end result
    // is the run's anyway.
    bool Stopped() const { return m_state.Stopped(); }
    // After image row `row` of a piece, `done` of `total` in all: the progress is asked as after a
    // row of the run (on the calling thread only, for rows that are multiples of its step).
    void RowDone(int32_t row, int32_t done, int32_t total) noexcept
    {
        if (m_thread == 0 && m_progress && row % m_progress.Every() == 0 && !m_state.Stopped())
            rows_detail::Ask(m_progress, m_state, RowsReport{RowsReport::Moment::Row, row, done, total});
    }

private:
    template <class Body>
    friend void rows_detail::RunRow(Body&, int32_t, int32_t, const RowsProgress&, rows_detail::RunState&) noexcept;
    RowsControl(const RowsProgress& progress, rows_detail::RunState& state, int32_t thread)
        : m_progress(progress), m_state(state), m_thread(thread)
    {
    }
    const RowsProgress& m_progress;
    rows_detail::RunState& m_state;
    int32_t m_thread;
};

namespace rows_detail {

// One row: the body, its failure caught on the thread that ran it.
template <class Body>
void RunRow(Body& body, int32_t row, int32_t thread, const RowsProgress& progress, RunState& state) noexcept
{
    try {
        if constexpr (std::is_invocable_v<Body&, int32_t, int32_t, RowsControl&>) {
            RowsControl control(progress, state, thread);
            if constexpr (std::is_same_v<decltype(body(row, thread, control)), bool>) {
                if (!body(row, thread, control))
                    state.Stop(RowsEnd::Failed);
            } else {
                body(row, thread, control);
            }
        } else if constexpr (std::is_same_v<decltype(body(row, thread)), bool>) {
            if (!body(row, thread))
                state.Stop(RowsEnd::Failed);
        } else {
            body(row, thread);
        }
    } catch (const std::bad_alloc&) {
        state.Stop(RowsEnd::NoMemory);
    } catch (...) {
        state.Stop(RowsEnd::Failed);
    }
}

// After a row on thread `thread`: counted, and reported when it is the calling thread's.
inline void RowFinished(const RowsProgress& progress, RunState& state, int32_t row, int32_t total,
                        int32_t thread) noexcept
{
    const int32_t done = state.done.fetch_add(1, std::memory_order_relaxed) + 1;
    if (thread == 0 && progress && row % progress.Every() == 0 && !state.Stopped())
        Ask(progress, state, RowsReport{RowsReport::Moment::Row, row, done, total});
}

template <class Body>
RowsEnd Run(int32_t begin, int32_t end, int32_t threads, const RowsOptions& options, Body& body) noexcept
{
    const int32_t total = end > begin ? end - begin : 0;
    RunState state;
    const RowsProgress& progress = options.progress;
    Ask(progress, state, RowsReport{RowsReport::Moment::Start, -1, 0, total});
    if (!state.Stopped() && total > 0) {
        if (threads <= 1) {
            for (int32_t row = begin; row < end && !state.Stopped(); ++row) {
                RunRow(body, row, 0, progress, state);
                RowFinished(progress, state, row, total, 0);
            }
        } else {
            const auto step = [&](int32_t row) noexcept {
                if (state.Stopped())
                    return;
                const int32_t thread = omp_get_thread_num();
                RunRow(body, row, thread, progress, state);
                RowFinished(progress, state, row, total, thread);
            };
            const int32_t chunk = options.chunk;
            if (chunk <= 0) {
#pragma omp parallel for schedule(static) num_threads(threads)
                for (int32_t row = begin; row < end; ++row)
                    step(row);
            } else {
#pragma omp parallel for schedule(dynamic, chunk) num_threads(threads)
                for (int32_t row = begin; row < end; ++row)
                    step(row);
            }
        }
    }
    if (!state.Stopped())
        Ask(progress, state, RowsReport{RowsReport::Moment::End, -1, total, total});
    return static_cast<RowsEnd>(state.stop.load());
}

}  // namespace rows_detail

// body(row), body(row, thread) or body(row, thread, RowsControl&) for every row of [begin, end)
// (thread: 0 .. RowsThreads(options) - 1, the calling thread's 0), by the contract above. A body
// may return bool (false: the row failed) or nothing.
template <class Body>
RowsEnd ParallelRows(int32_t begin, int32_t end, const RowsOptions& options, Body&& body) noexcept
{
    if constexpr (std::is_invocable_v<Body&, int32_t, int32_t> ||
                  std::is_invocable_v<Body&, int32_t, int32_t, RowsControl&>) {
        return rows_detail::Run(begin, end, RowsThreads(options), options, body);
    } else {
        auto withThread = [&body](int32_t row, int32_t) { return body(row); };
        return rows_detail::Run(begin, end, RowsThreads(options), options, withThread);
    }
}

// body(thread) once on every thread of a team of exactly `threads` threads, for work whose
// threads wait for one another (a pipeline), which rows cannot express. False, with nothing run,
// when the runtime gives a smaller team or the caller is inside a parallel region already: the
// caller then takes a road without waiting. An exception is caught on its thread and ends the
// team as NoMemory or Failed; but a thread that others wait for must not throw, since they would
// wait for ever, so such a body allocates nothing (its memory is made before the team).
template <class Body>
bool ParallelTeam(int32_t threads, RowsEnd& end, Body&& body) noexcept
{
    end = RowsEnd::Done;
    if (threads < 1 || InsideParallelRegion())
        return false;
    rows_detail::RunState state;
    std::atomic<int32_t> whole{1};
#pragma omp parallel num_threads(threads)
    {
        if (omp_get_num_threads() != threads) {
            whole.store(0, std::memory_order_relaxed);
        } else {
            try {
                body(static_cast<int32_t>(omp_get_thread_num()));
            } catch (const std::bad_alloc&) {
                state.Stop(RowsEnd::NoMemory);
            } catch (...) {
                state.Stop(RowsEnd::Failed);
            }
        }
    }
    if (whole.load() == 0)
        return false;
    end = static_cast<RowsEnd>(state.stop.load());
    return true;
}

// One working object of type T per thread of a run, all made before the run on the calling thread.
template <class T>
class PerThreadScratch {
public:
    // One T per thread of a run with these options, each made by make() (value-initialised without
    // one); false when one could not be made or make threw, and then none is kept.
    template <class Maker>
    bool Make(const RowsOptions& options, Maker&& make) noexcept
    {
        m_items.clear();
        try {
            const int32_t threads = RowsThreads(options);
            m_items.reserve(static_cast<size_t>(threads));
            for (int32_t i = 0; i < threads; ++i)
                m_items.push_back(make());
            return true;
        } catch (...) {
            m_items.clear();
            m_items.shrink_to_fit();
            return false;
        }
    }
    bool Make(const RowsOptions& options) noexcept
    {
        return Make(options, [] { return T{}; });
    }

    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    T& operator[](int32_t thread) { return m_items[static_cast<size_t>(thread)]; }
    // Every thread's object, for whatever the caller gathers from them after the run.
    std::vector<T>& All() { return m_items; }

private:
    std::vector<T> m_items;
};

// ParallelRows with the thread's own object of scratch: body(row, T&). The run uses no more
// threads than scratch holds objects (Failed when it holds none).
template <class T, class Body>
RowsEnd ParallelRowsWith(int32_t begin, int32_t end, RowsOptions options, PerThreadScratch<T>& scratch,
                         Body&& body) noexcept
{
    if (scratch.Count() == 0)
        return RowsEnd::Failed;
    if (!InsideParallelRegion() && !options.serial)
        options.threads = scratch.Count();
    auto withState = [&](int32_t row, int32_t thread) { return body(row, scratch[thread]); };
    return ParallelRows(begin, end, options, withState);
}
