// Reader-preferring reader/writer mutex of the imaging library's bitmaps.
//
// The writer side is a binary semaphore, the gate. The first reader to arrive takes the gate for
// all readers and the last one to leave gives it back, on whatever thread that happens, which is
// why the gate is a semaphore and not a mutex. Readers that arrive while other readers hold the gate
// enter at once, so a writer waits until no reader is left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace OstraCore {

class CBinarySemaphore {
public:
    CBinarySemaphore() = default;
    CBinarySemaphore(const CBinarySemaphore&) = delete;
    CBinarySemaphore& operator=(const CBinarySemaphore&) = delete;

    // Waits until the count is positive, then takes 1.
    void Acquire()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_condition.wait(guard, [this] { return m_count > 0; });
        --m_count;
    }

    // Gives 1 back and wakes one waiter. Any thread may release.
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_count;
        }
        m_condition.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int32_t m_count = 1;
};

class CMultiReadSingleWriteMutex_RP {
public:
    CMultiReadSingleWriteMutex_RP() = default;
    CMultiReadSingleWriteMutex_RP(const CMultiReadSingleWriteMutex_RP&) = delete;
    CMultiReadSingleWriteMutex_RP& operator=(const CMultiReadSingleWriteMutex_RP&) = delete;

    // Enters reader mode. The first reader waits for the gate while holding the inner mutex, so
    // readers that come later queue behind it.
    void ReaderLock()
    {
        std::lock_guard<std::mutex> guard(m_inner);
        if (m_readers.fetch_add(1) + 1 == 1)
            m_gate.Acquire();
    }

    void ReaderUnlock()
    {
        std::lock_guard<std::mutex> guard(m_inner);
        if (m_readers.fetch_sub(1) - 1 == 0)
            m_gate.Release();
    }

    // The writer side is the gate alone.
    void WriterLock() { m_gate.Acquire(); }
    void WriterUnlock() { m_gate.Release(); }

    int32_t GetReaderCount() const { return m_readers.load(); }

private:
    std::mutex m_inner;
    CBinarySemaphore m_gate;
    std::atomic<int32_t> m_readers{0};
};

// Leaves reader mode when destroyed (unless it holds no mutex).
template <class Mutex>
class CReaderLockGuard {
public:
    CReaderLockGuard() = default;
    // Adopts reader mode that the caller has already entered.
    explicit CReaderLockGuard(Mutex* adopted) : m_mutex(adopted) {}
    CReaderLockGuard(CReaderLockGuard&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
    CReaderLockGuard& operator=(CReaderLockGuard&& other) noexcept
    {
        if (this != &other) {
            Unlock();
            m_mutex = other.m_mutex;
            other.m_mutex = nullptr;
        }
        return *this;
    }
    CReaderLockGuard(const CReaderLockGuard&) = delete;
    CReaderLockGuard& operator=(const CReaderLockGuard&) = delete;
    ~CReaderLockGuard() { Unlock(); }

    void Unlock()
    {
        if (m_mutex != nullptr) {
            m_mutex->ReaderUnlock();
            m_mutex = nullptr;
        }
    }

private:
    Mutex* m_mutex = nullptr;
};

// Holds the writer gate; the release is the gate's semaphore release.
template <class Mutex>
class CWriterLockGuard {
public:
    explicit CWriterLockGuard(Mutex& mutex) : m_mutex(&mutex) { m_mutex->WriterLock(); }
    CWriterLockGuard(CWriterLockGuard&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
    CWriterLockGuard(const CWriterLockGuard&) = delete;
    CWriterLockGuard& operator=(const CWriterLockGuard&) = delete;
    CWriterLockGuard& operator=(CWriterLockGuard&&) = delete;
    ~CWriterLockGuard() { Unlock(); }

    void Unlock()
    {
        if (m_mutex != nullptr) {
            m_mutex->WriterUnlock();
            m_mutex = nullptr;
        }
    }

private:
    Mutex* m_mutex;
};

}  // namespace OstraCore
