#pragma once
// Items finished by several workers out of their order go on in their order:
// a worker leaves its item and goes back to work; whichever worker finds the
// next item waiting passes it on (and the ones after it that are there), so
// no worker waits for one slower than itself unless it is far ahead.
//
//   worker A:  leave 4  ........................  leave 7
//   worker B:        leave 6   leave 8
//   worker C:  leave 5 -> passes 4, 5, 6 on            -> (A passes 7, 8)
//
// Thread rule: any thread. One item is passed on at a time: a worker that
// claimed one calls Passed before it claims another.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

template <class T> class CTurnOrder {
public:
    // `window`: how far ahead of the next item to go on a worker may leave
    // one without waiting (at least 1), so the items waiting stay few.
    explicit CTurnOrder(std::size_t window) : m_nWindow(window < 1 ? 1 : window) {}

    // Leaves item `turn` (numbered from 0, each once); waits while it is a
    // window or more ahead of the next to go on. false when closed.
    bool Leave(std::size_t turn, T&& item) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Moved.wait(lock, [&] { return m_bClosed || turn < m_nNext + m_nWindow; });
        if (m_bClosed)
            return false;
        m_Waiting.emplace(turn, std::move(item));
        return true;
    }
    // The next item when it is there and no worker is passing one on; the
    // caller passes it on and then calls Passed.
    std::optional<T> Claim() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return ClaimLocked();
    }
    // The claimed item went on. Returns the next item when it is already
    // there, claimed for the caller as Claim does.
    std::optional<T> Passed() {
        std::optional<T> next;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bPassing = false;
            ++m_nNext;
            next = ClaimLocked();
        }
        m_Moved.notify_all();
        return next;
    }
    // Nothing more is left or passed on; waiting workers are released.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bClosed = true;
            m_Waiting.clear();
        }
        m_Moved.notify_all();
    }

private:
    std::optional<T> ClaimLocked() {
        if (m_bClosed || m_bPassing)
            return std::nullopt;
        auto it = m_Waiting.find(m_nNext);
        if (it == m_Waiting.end())
            return std::nullopt;
        std::optional<T> item(std::move(it->second));
        m_Waiting.erase(it);
        m_bPassing = true;
        return item;
    }

    std::mutex m_Mutex;
    std::condition_variable m_Moved; // the next item to go on moved
    std::map<std::size_t, T> m_Waiting;
    std::size_t m_nWindow;
    std::size_t m_nNext = 0;
    bool m_bPassing = false, m_bClosed = false;
};
