#pragma once
// An owned file descriptor, closed when dropped.

#include <utility>

namespace kiv_core::runtime::fs {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();
    // Gives the descriptor up to a new owner (such as a directory stream) without closing it.
    int release_to_owner() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

}  // namespace kiv_core::runtime::fs
