// ostra::CXMLNodeList: a cursor over one of an XML node's lists (its children or its attributes).
//
// A cursor holds a position and a snapshot: a copy of the list's element pointers taken when the
// cursor was reset. Each node keeps one cursor over its children and one over its attributes; the
// searches reset them. Callers copy a freshly reset cursor and walk the copy, so a later search on
// the same node does not disturb their walk (the elements themselves stay owned by the node).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostra {

template <class T>
class CXMLNodeList {
public:
    CXMLNodeList() = default;

    // Position 0 over a fresh copy of the count element pointers at items (each a T).
    void Reset(void* const* items, size_t count)
    {
        m_position = 0;
        m_snapshot.clear();
        m_snapshot.reserve(count);
        for (size_t i = 0; i < count; ++i)
            m_snapshot.push_back(static_cast<T*>(items[i]));
    }
    void Clear()
    {
        m_position = 0;
        m_snapshot.clear();
        m_snapshot.shrink_to_fit();
    }

    // The first element (null when the snapshot is empty); the position goes back to 0.
    T* GetFirst()
    {
        m_position = 0;
        return m_snapshot.empty() ? nullptr : m_snapshot[0];
    }
    // Null when the position is already at the last entry; otherwise the next element. A null
    // entry ends a walk as the end does.
    T* GetNext()
    {
        if (static_cast<size_t>(m_position) + 1 >= m_snapshot.size())
            return nullptr;
        ++m_position;
        return m_snapshot[static_cast<size_t>(m_position)];
    }

    int32_t GetPosition() const { return m_position; }
    size_t GetCount() const { return m_snapshot.size(); }

private:
    int32_t m_position = 0;
    std::vector<T*> m_snapshot;
};

}  // namespace ostra
