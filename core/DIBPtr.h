// CDIBPtr: the counted handle through which every bitmap travels.
//
// The handle is one pointer to a separate control block {bitmap, atomic count}. Copies share the
// block; the release that brings the count to 0 destroys the bitmap and frees the block. An empty
// handle stands for "no bitmap", the failure and cancellation result of image operations.
#pragma once

#include <atomic>
#include <cstdint>

class CDIB;

class CDIBPtr {
public:
    CDIBPtr() = default;
    // Takes ownership of a heap bitmap (null gives an empty handle).
    explicit CDIBPtr(CDIB* dib) { Attach(dib); }
    CDIBPtr(const CDIBPtr& other) { Share(other.m_block); }
    CDIBPtr(CDIBPtr&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~CDIBPtr() { Release(); }

    CDIBPtr& operator=(const CDIBPtr& other)
    {
        Assign(other);
        return *this;
    }
    CDIBPtr& operator=(CDIBPtr&& other) noexcept;
    CDIBPtr& operator=(CDIB* dib)
    {
        Reset(dib);
        return *this;
    }

    // Releases what the handle holds, then takes ownership of the bitmap.
    void Attach(CDIB* dib);
    // Shares the other handle's block.
    void CopyFrom(const CDIBPtr& other) { Assign(other); }
    // Nothing happens when both handles share one block (or both are empty).
    void Assign(const CDIBPtr& other);
    void Reset(CDIB* dib) { Attach(dib); }
    void Reset() { Release(); }
    // Drops this handle's reference; the last one destroys the bitmap. The handle is empty afterwards.
    void Release();

    // The bitmap of a handle known to be non-empty.
    CDIB* Get() const { return m_block->dib; }
    CDIB* GetSafe() const { return m_block != nullptr ? m_block->dib : nullptr; }
    CDIB* operator->() const { return m_block->dib; }
    CDIB& operator*() const { return *m_block->dib; }
    bool IsNull() const { return m_block == nullptr || m_block->dib == nullptr; }
    explicit operator bool() const { return !IsNull(); }
    // An empty handle equals null.
    bool IsSame(const CDIB* dib) const { return GetSafe() == dib; }
    // The number of handles sharing the block (0 for an empty handle).
    int32_t GetRefCount() const { return m_block != nullptr ? m_block->count.load() : 0; }

    // Handles compare by the bitmap they hold.
    friend bool operator==(const CDIBPtr& a, const CDIBPtr& b) { return a.GetSafe() == b.GetSafe(); }

private:
    struct ControlBlock {
        CDIB* dib;
        std::atomic<int32_t> count;
    };

    void Share(ControlBlock* block)
    {
        m_block = block;
        if (m_block != nullptr)
            m_block->count.fetch_add(1, std::memory_order_relaxed);
    }

    ControlBlock* m_block = nullptr;
};
