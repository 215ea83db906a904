// Row loops of the layer and its kernels, on the library's row runner (platform/ParallelRows.h):
// rows spread over the OpenMP threads, or all run on the calling thread when it is already inside a
// parallel region (the renderer's bands run every node of a band on one thread). A nested region
// would have a single thread there anyway, since nested parallelism stays off, but making its team
// is far dearer than a band's rows: under Wine on a busy machine each nested region cost about a
// millisecond, four of them per band. A row that throws or fails ends the loop with a failure
// HRESULT; no exception leaves a loop.
#pragma once

#include <windows.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ParallelRows.h"

namespace d2d {

using ::InsideParallelRegion;

// The HRESULT of a loop's end: S_OK when every row ran.
inline HRESULT RowsResult(RowsEnd end) {
  switch (end) {
    case RowsEnd::Done: return S_OK;
    case RowsEnd::NoMemory: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

namespace row_loops_detail {

// A row's answer as the runner takes it: an HRESULT row fails with a failure code, a bool row with
// false, a row without an answer never.
template <class Answer>
bool RowSucceeded(Answer&& answer) {
  if constexpr (std::is_same_v<std::decay_t<Answer>, HRESULT>)
    return SUCCEEDED(answer);
  else
    return static_cast<bool>(answer);
}

template <class Row, class... Args>
bool CallRow(Row& row, Args&&... args) {
  if constexpr (std::is_void_v<decltype(row(std::forward<Args>(args)...))>) {
    row(std::forward<Args>(args)...);
    return true;
  } else {
    return RowSucceeded(row(std::forward<Args>(args)...));
  }
}

template <class MakeState, class Row>
HRESULT RowsWith(LONG top, LONG bottom, RowsOptions options, MakeState& makeState, Row& row) {
  using State = std::decay_t<decltype(makeState())>;
  PerThreadScratch<State> states;
  if (!states.Make(options, makeState)) return E_OUTOFMEMORY;
  return RowsResult(ParallelRowsWith(int32_t(top), int32_t(bottom), options, states,
                                     [&](int32_t y, State& state) { return CallRow(row, state, LONG(y)); }));
}

}  // namespace row_loops_detail

// row(y) for every y of [top, bottom): over the threads when spread is true and the caller is
// not in a parallel region already, else in order on the calling thread. row may answer an
// HRESULT or a bool; the loop's result is S_OK, E_OUTOFMEMORY or E_FAIL.
template <class Row>
HRESULT ForEachRow(LONG top, LONG bottom, bool spread, Row row) {
  RowsOptions options;
  options.serial = !spread;
  return RowsResult(ParallelRows(int32_t(top), int32_t(bottom), options,
                                 [&](int32_t y) { return row_loops_detail::CallRow(row, LONG(y)); }));
}

// As ForEachRow, spreading always, with a state of each thread's own passed to row(state, y).
// Every state is made by makeState() on the calling thread before any row runs (E_OUTOFMEMORY
// when one cannot be made).
template <class MakeState, class Row>
HRESULT ForEachRowWith(LONG top, LONG bottom, MakeState makeState, Row row) {
  return row_loops_detail::RowsWith(top, bottom, RowsOptions{}, makeState, row);
}

// As ForEachRowWith, the rows handed out chunk rows at a time to whichever thread is free, so that
// a thread the machine's other work holds up leaves its rows to the others.
template <class MakeState, class Row>
HRESULT ForEachRowDynamicWith(LONG top, LONG bottom, LONG chunk, MakeState makeState, Row row) {
  RowsOptions options;
  options.chunk = chunk < 1 ? 1 : int32_t(chunk);
  return row_loops_detail::RowsWith(top, bottom, options, makeState, row);
}

// Scratch for the rows of a ForEachRow loop: count values for each thread that may run them,
// allocated before the loop, which must not throw.
template <class T>
class RowScratch {
 public:
  // False when it cannot be held.
  bool Allocate(size_t count) {
    threads_ = InsideParallelRegion() ? 1 : omp_get_max_threads();
    count_ = count;
    try {
      data_.resize(size_t(threads_) * count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The calling thread's values.
  T* Get() { return data_.data() + (threads_ > 1 ? size_t(omp_get_thread_num()) : 0) * count_; }

 private:
  std::vector<T> data_;
  int threads_ = 1;
  size_t count_ = 0;
};

// Copies bytes bytes from from to to, those of whole aligned 16-byte blocks with non-temporal
// stores (to memory, past the caches: rows of a large picture are not read again before they
// would have left them). The caller fences the stores (_mm_sfence) before another thread reads
// the bytes.
inline void StoreStreaming(BYTE* to, const BYTE* from, size_t bytes) {
  size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
  if (head > bytes) head = bytes;
  std::memcpy(to, from, head);
  to += head;
  from += head;
  bytes -= head;
  for (; bytes >= 16; bytes -= 16, to += 16, from += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  std::memcpy(to, from, bytes);
}

}  // namespace d2d
