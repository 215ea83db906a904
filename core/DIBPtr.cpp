/*
 * Each path that gives a handle another block drops the old reference through Release, whose final
 * decrement deletes the bitmap and then its control block.
 */
#include "core/DIBPtr.h"

#include "core/DIB.h"

CDIBPtr& CDIBPtr::operator=(CDIBPtr&& other) noexcept
{
    if (this != &other) {
        if (m_block == other.m_block) {
            // Both hold the same block: the moved-from handle gives up its reference.
            other.Release();
        } else {
            Release();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
    }
    return *this;
}

void CDIBPtr::Attach(CDIB* dib)
{
    Release();
    if (dib != nullptr)
        m_block = new ControlBlock{dib, {1}};
}

void CDIBPtr::Assign(const CDIBPtr& other)
{
    if (m_block == other.m_block)
        return;
    ControlBlock* incoming = other.m_block;
    // Count the new reference before dropping the old one: destroying the old bitmap could also
    // destroy the handle passed as other, and with it the last reference to the incoming block.
    if (incoming != nullptr)
        incoming->count.fetch_add(1, std::memory_order_relaxed);
    Release();
    m_block = incoming;
}

void CDIBPtr::Release()
{
    ControlBlock* block = m_block;
    m_block = nullptr;
    if (block == nullptr)
        return;
    if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete block->dib;
        delete block;
    }
}
