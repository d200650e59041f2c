#pragma once
// The supervision of one child, on its own thread: the pieces `start` builds and hands over.

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kiv-core/runtime/process/native.h"

namespace kiv_core::runtime::process::native {

// An owned file descriptor, closed when dropped.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void reset();

private:
    int m_fd = -1;
};

// The child process as its supervisor holds it. Dropping it closes what it still holds; it never
// signals or waits for the child.
struct Leader {
    pid_t pid = 0;
    Fd stdin_write;
    Fd stdout_read;
    Fd stderr_read;
    // The raw wait status, once the child was reaped by polling.
    std::optional<int> exit_status;
    // Readable once the child has exited; none when it could not be made.
    Fd exit_watch;
    // The system says the process is no longer a child of ours.
    bool gone = false;

    // Waits for the child (unless gone or already reaped) and closes every descriptor; the raw
    // wait status, or none.
    std::optional<int> reap();
    // Whether a signal may go to the child's group: a non-reaping status query that does not
    // answer "no such child" (which marks the leader gone).
    bool may_signal();
};

// The supervisor's end of a child's event channel, shared with the two output readers.
struct Mailbox {
    Sender<Event> events;
    std::shared_ptr<std::atomic<uint64_t>> pending;
    std::shared_ptr<std::atomic<bool>> closed;
    std::atomic<bool> read_failed{false};

    Mailbox(Sender<Event> events, std::shared_ptr<std::atomic<uint64_t>> pending,
            std::shared_ptr<std::atomic<bool>> closed)
        : events(std::move(events)), pending(std::move(pending)), closed(std::move(closed)) {}

    // Hands one chunk of output to the engine thread, waiting while the runtime's undelivered
    // output is at its limit; false when the runtime closes or the engine side is gone.
    bool output(uint8_t stream, std::string text);
};

// The body of a supervisor thread: runs until the child has ended (or was given up) and its exit
// event was sent. Its delays read the clock of the thread it runs on.
void supervise(Leader leader, Receiver<Input> input, std::shared_ptr<Mailbox> mailbox,
               std::optional<time::Duration> timeout, StdinQueued stdin_queued);

// Where the valid UTF-8 of `bytes` ends and, when something invalid follows, how long the invalid
// sequence is: none when it is only cut off by the end of the bytes.
struct Utf8Check {
    size_t valid_up_to = 0;
    bool valid = true;
    std::optional<size_t> error_len;
};
Utf8Check check_utf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kiv_core::runtime::process::native
