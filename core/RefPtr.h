// CRefPtr: a counted handle to a polymorphic object, shared between its users.
//
// The handle is one pointer to a separately allocated holder {object, atomic count}. Copies share
// the holder; the release that finds the count at 1 (or below) destroys the object through its
// virtual destructor and frees the holder, on whatever thread makes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    // Takes ownership of a heap object (null gives an empty handle).
    explicit CRefPtr(T* object)
    {
        if (object != nullptr)
            m_holder = new Holder{object, 1};
    }
    CRefPtr(const CRefPtr& other) : m_holder(other.m_holder)
    {
        if (m_holder != nullptr)
            m_holder->count.fetch_add(1, std::memory_order_relaxed);
    }
    CRefPtr(CRefPtr&& other) noexcept : m_holder(std::exchange(other.m_holder, nullptr)) {}
    ~CRefPtr() { Release(); }

    CRefPtr& operator=(CRefPtr other) noexcept
    {
        std::swap(m_holder, other.m_holder);
        return *this;
    }

    // Drops this handle's reference; the handle is empty afterwards.
    void Release()
    {
        Holder* holder = std::exchange(m_holder, nullptr);
        if (holder == nullptr)
            return;
        if (holder->count.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
            delete holder->object;
            delete holder;
        }
    }

    T* Get() const { return m_holder != nullptr ? m_holder->object : nullptr; }
    T* operator->() const { return m_holder->object; }
    T& operator*() const { return *m_holder->object; }
    explicit operator bool() const { return Get() != nullptr; }
    int32_t GetRefCount() const { return m_holder != nullptr ? m_holder->count.load() : 0; }
    // True when both handles share one holder (two empty handles share none and answer true).
    bool SharesHolderWith(const CRefPtr& other) const { return m_holder == other.m_holder; }

private:
    struct Holder {
        T* object;
        std::atomic<int32_t> count;
    };

    Holder* m_holder = nullptr;
};
