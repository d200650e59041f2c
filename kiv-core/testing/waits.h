#pragma once
// Waiting in threaded tests without timers: a gate a test opens once, and a journal of lines other
// threads write that a test waits on.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace kiv_core::testing {

// Threads that reach the gate wait until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

// What other threads observed, in order.
class Journal {
public:
    void add(std::string line) {
        {
            std::lock_guard guard(m_lock);
            m_lines.push_back(std::move(line));
        }
        m_changed.notify_all();
    }
    // Waits until `n` lines exist and returns them.
    std::vector<std::string> wait_for(size_t n) {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [&] { return m_lines.size() >= n; });
        return m_lines;
    }
    // The first line beginning with `prefix`, once there is one.
    std::string wait_for_line(const std::string& prefix) {
        std::unique_lock guard(m_lock);
        std::string found;
        m_changed.wait(guard, [&] {
            for (const auto& line : m_lines)
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

}  // namespace kiv_core::testing
