// Owner of one reference to an object with an intrusive count of its own (AddRef and Release
// members, as the metadata items and lists shared with the host have): the reference is released
// on every path out of the scope. For COM interfaces use Microsoft::WRL::ComPtr.
#pragma once

#include <utility>

template <typename Object>
class CCountedPtr {
public:
    CCountedPtr() noexcept = default;
    // Takes over a reference the caller holds (a fresh object's first one, an out parameter's).
    explicit CCountedPtr(Object* adopted) noexcept : m_object(adopted) {}
    ~CCountedPtr() { reset(); }
    CCountedPtr(const CCountedPtr&) = delete;
    CCountedPtr& operator=(const CCountedPtr&) = delete;
    CCountedPtr(CCountedPtr&& other) noexcept : m_object(other.release()) {}
    CCountedPtr& operator=(CCountedPtr&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    Object* get() const noexcept { return m_object; }
    Object* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    void reset(Object* adopted = nullptr) noexcept
    {
        Object* previous = std::exchange(m_object, adopted);
        if (previous != nullptr)
            previous->Release();
    }
    [[nodiscard]] Object* release() noexcept { return std::exchange(m_object, nullptr); }
    // Releases the reference held and answers the empty slot's address, for an out parameter.
    Object** put() noexcept
    {
        reset();
        return &m_object;
    }

private:
    Object* m_object = nullptr;
};
