#pragma once
// A queue of at most `capacity` items between one producing and one consuming thread, so that
// a fast producer waits instead of piling up memory. The producer ends it with close() (the
// consumer still takes what is in it); either side gives up with abort(), which wakes the other
// at once: push() then drops its item and answers false, pop() answers nothing.
//
// Threading: push() and close() on the producer's thread, pop() on the consumer's; abort() and
// aborted() on either.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace kelbra {

template <class T> class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : m_capacity(capacity > 0 ? capacity : 1) {}
    BoundedQueue(const BoundedQueue &) = delete;
    BoundedQueue &operator=(const BoundedQueue &) = delete;

    // Waits while the queue is full. While it waits, `whileFull` is called about every
    // `interval` without the queue's lock held (the producer's thread keeps its own work going:
    // a window's events, a stop request); what it throws leaves push() with the item dropped.
    template <class WhileFull>
    bool push(T item, WhileFull &&whileFull,
              std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_aborted && m_items.size() >= m_capacity) {
            if (m_changed.wait_for(lock, interval,
                                   [this] { return m_aborted || m_items.size() < m_capacity; }))
                break;
            lock.unlock();
            whileFull();
            lock.lock();
        }
        if (m_aborted)
            return false;
        m_items.push_back(std::move(item));
        if (m_items.size() > m_highWater)
            m_highWater = m_items.size();
        lock.unlock();
        m_changed.notify_all();
        return true;
    }
    bool push(T item) {
        return push(std::move(item), [] {});
    }

    // Waits for an item; nothing once the queue is closed and empty, or aborted.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_aborted || m_closed || !m_items.empty(); });
        if (m_aborted || m_items.empty())
            return std::nullopt;
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return item;
    }

    void close() {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
    }
    void abort() {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_aborted = true;
            m_items.clear();
        }
        m_changed.notify_all();
    }
    bool aborted() const {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_aborted;
    }
    // The most items held at once since the queue was made: what the bound holds memory to.
    std::size_t highWater() const {
        const std::lock_guard<std::mutex> hold(m_mutex);
        return m_highWater;
    }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_closed = false;
    bool m_aborted = false;
    std::size_t m_highWater = 0;
};

} // namespace kelbra
