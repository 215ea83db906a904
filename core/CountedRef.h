// CountedRef: a counted handle of the shape CDIBPtr has, for the library's process-wide service
// objects (the Direct2D and OpenCL managers): one pointer to a separate block {object, atomic
// count}. Copies share the block; the release that finds the count below 2 destroys the object
// with Destroy and frees the block. An empty handle stands for "no object".
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

template <class T, void (*Destroy)(T*)>
class CountedRef {
public:
    CountedRef() = default;
    // Takes ownership of a heap object (null gives an empty handle).
    explicit CountedRef(T* object)
    {
        if (object != nullptr)
            m_block = new Block{object, {1}};
    }
    CountedRef(const CountedRef& other) : m_block(other.m_block)
    {
        if (m_block != nullptr)
            m_block->count.fetch_add(1);
    }
    CountedRef(CountedRef&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~CountedRef() { Reset(); }

    // Drops this handle's reference; the handle is empty afterwards.
    void Reset()
    {
        Block* block = std::exchange(m_block, nullptr);
        if (block == nullptr)
            return;
        if (block->count.fetch_sub(1) < 2) {
            if (block->object != nullptr)
                Destroy(block->object);
            delete block;
        }
    }

    T* Get() const { return m_block != nullptr ? m_block->object : nullptr; }
    T* operator->() const { return m_block->object; }
    bool IsNull() const { return Get() == nullptr; }
    explicit operator bool() const { return !IsNull(); }
    int32_t GetRefCount() const { return m_block != nullptr ? m_block->count.load() : 0; }

private:
    struct Block {
        T* object;
        std::atomic<int32_t> count;
    };
    Block* m_block = nullptr;
};
