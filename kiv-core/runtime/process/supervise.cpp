#include "kiv-core/runtime/process/supervise.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "kiv-core/log/log.h"

namespace kiv_core::runtime::process::native {

using element::system::IoError;
using element::system::to_js_error;
using time::Duration;
using time::Instant;

namespace {

constexpr auto SUPERVISOR_TICK = std::chrono::milliseconds(10);
constexpr Duration TERM_GRACE = Duration::from_millis(250);
constexpr Duration KILL_WAIT = Duration::from_secs(2);
constexpr Duration PIPE_DRAIN_WAIT = Duration::from_millis(100);
constexpr Duration PIPE_JOIN_WAIT = Duration::from_millis(100);
constexpr int IDLE_SLEEP_MS = 5;
constexpr auto IDLE_SLEEP = std::chrono::milliseconds(IDLE_SLEEP_MS);
constexpr auto JOIN_POLL = std::chrono::milliseconds(1);
constexpr size_t READ_PIECE = 4096;

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits up to the idle step for the descriptor to be ready; an early return only costs a retry.
void wait_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    (void)::poll(&p, 1, IDLE_SLEEP_MS);
}

// A write to a pipe whose reader is gone raises SIGPIPE in the writing thread. The pipe threads
// keep it blocked and take a pending one back, so that only the write's EPIPE remains.
void discard_pending_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

// A pipe thread with the flag it raises when its body has ended.
struct PipeThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// A thread that cannot be started counts as ended at once; its pipe end closes with the body.
template <class F>
PipeThread start_pipe_thread(F body) {
    PipeThread t;
    try {
        t.thread = std::thread([ended = t.ended, body = std::move(body)]() mutable {
            body();
            ended->store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        t.ended->store(true);
    }
    return t;
}

// Hands the carry on in valid chunks, keeping an incomplete sequence at its end; false once the
// mailbox refuses.
bool hand_on(std::string& carry, Mailbox& mailbox, uint8_t stream) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    while (!carry.empty()) {
        Utf8Check check = check_utf8(carry);
        if (check.valid) {
            bool sent = mailbox.output(stream, std::move(carry));
            carry.clear();
            return sent;
        }
        if (check.valid_up_to > 0) {
            if (!mailbox.output(stream, carry.substr(0, check.valid_up_to))) return false;
            carry.erase(0, check.valid_up_to);
        }
        if (!check.error_len) return true;  // may continue in the next read
        carry.erase(0, *check.error_len);
        if (!mailbox.output(stream, std::string(REPLACEMENT))) return false;
    }
    return true;
}

void read_pipe(Fd pipe, std::shared_ptr<Mailbox> mailbox, uint8_t stream, std::shared_ptr<std::atomic<bool>> stop) {
    if (!set_nonblocking(pipe.get())) {
        mailbox->read_failed.store(true);
        return;
    }
    std::array<char, READ_PIECE> buffer{};
    std::string carry;
    while (!stop->load(std::memory_order_acquire)) {
        const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_ready(pipe.get(), POLLIN);
            continue;
        }
        if (n <= 0) break;
        carry.append(buffer.data(), size_t(n));
        if (!hand_on(carry, *mailbox, stream)) return;
    }
    if (!carry.empty()) mailbox->output(stream, lossy_utf8(carry));
}

void write_pipe(Fd pipe, Receiver<Input> queue, StdinQueued queued, std::shared_ptr<std::atomic<bool>> stop) {
    if (!set_nonblocking(pipe.get())) return;
    while (!stop->load(std::memory_order_acquire)) {
        Received<Input> got = queue.receive_for(IDLE_SLEEP);
        if (got.kind == Received<Input>::Kind::Closed) return;
        if (got.kind == Received<Input>::Kind::Empty) continue;
        if (got.value->kind != Input::Kind::Data) return;
        const std::string& bytes = got.value->bytes;
        queued->fetch_sub(bytes.size());
        size_t done = 0;
        while (done < bytes.size()) {
            if (stop->load(std::memory_order_acquire)) return;
            const ssize_t n = ::write(pipe.get(), bytes.data() + done, bytes.size() - done);
            if (n >= 0) {
                done += size_t(n);
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_ready(pipe.get(), POLLOUT);
            } else {
                if (errno == EPIPE) discard_pending_sigpipe();
                return;
            }
        }
    }
}

bool elapsed(Instant since, Duration span) { return time::now().saturating_since(since) >= span; }

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void Fd::reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool Leader::may_signal() {
    if (exit_status || gone) return false;
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD) {
        gone = true;
        return false;
    }
    return true;
}

std::optional<int> Leader::reap() {
    std::optional<int> status;
    if (!gone) {
        if (exit_status) {
            status = exit_status;
        } else {
            int raw = 0;
            pid_t r;
            do {
                r = ::waitpid(pid, &raw, 0);
            } while (r < 0 && errno == EINTR);
            if (r == pid) status = raw;
        }
    }
    stdin_write.reset();
    stdout_read.reset();
    stderr_read.reset();
    exit_watch.reset();
    return status;
}

bool Mailbox::output(uint8_t stream, std::string text) {
    const uint64_t length = text.size();
    for (;;) {
        if (closed->load(std::memory_order_acquire)) return false;
        const uint64_t total = pending->fetch_add(length) + length;
        if (total <= PENDING_OUTPUT_LIMIT) {
            if (events.send(Output{stream, std::move(text)})) return true;
            pending->fetch_sub(length);
            return false;
        }
        pending->fetch_sub(length);
        std::this_thread::sleep_for(IDLE_SLEEP);
    }
}

Utf8Check check_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t width = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        if (width == 0) return {i, false, 1};
        if (i + 1 >= n) return {i, false, std::nullopt};
        if (s[i + 1] < low || s[i + 1] > high) return {i, false, 1};
        for (size_t k = 2; k < width; ++k) {
            if (i + k >= n) return {i, false, std::nullopt};
            if (!continuation(s[i + k])) return {i, false, k};
        }
        i += width;
    }
    return {n, true, std::nullopt};
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        Utf8Check check = check_utf8(bytes);
        out.append(bytes.substr(0, check.valid_up_to));
        if (check.valid) break;
        out.append("\xEF\xBF\xBD");
        if (!check.error_len) break;
        bytes.remove_prefix(check.valid_up_to + *check.error_len);
    }
    return out;
}

void supervise(Leader leader, Receiver<Input> input, std::shared_ptr<Mailbox> mailbox,
               std::optional<Duration> timeout, StdinQueued stdin_queued) {
    // Start-up: the three pipe threads, in order writer, stdout reader, stderr reader.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [writer, writer_queue] = channel<Input>();
    std::vector<PipeThread> pipes;
    pipes.push_back(start_pipe_thread([fd = std::move(leader.stdin_write), queue = std::move(writer_queue),
                                       stdin_queued, stop]() mutable {
        write_pipe(std::move(fd), std::move(queue), std::move(stdin_queued), std::move(stop));
    }));
    pipes.push_back(start_pipe_thread([fd = std::move(leader.stdout_read), mailbox, stop]() mutable {
        read_pipe(std::move(fd), std::move(mailbox), 0, std::move(stop));
    }));
    pipes.push_back(start_pipe_thread([fd = std::move(leader.stderr_read), mailbox, stop]() mutable {
        read_pipe(std::move(fd), std::move(mailbox), 1, std::move(stop));
    }));
    const Instant started_at = time::now();
    std::optional<JsError> error;
    std::optional<Instant> term_at;
    std::optional<Instant> kill_at;
    bool abandoned = false;
    bool inputs_gone = false;
    const auto& closed = *mailbox->closed;

    for (;;) {
        bool kill_now = closed.load(std::memory_order_acquire);
        if (mailbox->read_failed.load()) {
            if (!error) error = JsError::error("process output could not be read");
            kill_now = true;
        }
        if (timeout && elapsed(started_at, *timeout)) {
            if (!error) error = JsError::error("process timed out").with_code("ETIMEDOUT");
            kill_now = true;
        }
        if (inputs_gone) {
            // Nothing can arrive any more: wait for the exit instead, as long as a pass may take.
            if (leader.exit_watch) {
                pollfd p{leader.exit_watch.get(), POLLIN, 0};
                (void)::poll(&p, 1, int(SUPERVISOR_TICK.count()));
            } else {
                std::this_thread::sleep_for(SUPERVISOR_TICK);
            }
            kill_now = true;
        } else {
            Received<Input> got = input.receive_for(SUPERVISOR_TICK);
            if (got.kind == Received<Input>::Kind::Closed) {
                inputs_gone = true;
                kill_now = true;
            } else if (got.kind == Received<Input>::Kind::Value) {
                switch (got.value->kind) {
                    case Input::Kind::Data:
                        writer.send(std::move(*got.value));
                        break;
                    case Input::Kind::End:
                        writer.send(Input::end());
                        break;
                    case Input::Kind::Kill:
                        kill_now = true;
                        break;
                }
            }
        }
        if (kill_now && !term_at) {
            if (leader.may_signal()) ::kill(-leader.pid, SIGTERM);
            term_at = time::now();
            writer.send(Input::end());
        }
        if (term_at && !kill_at && (closed.load(std::memory_order_acquire) || elapsed(*term_at, TERM_GRACE))) {
            if (leader.may_signal()) ::kill(-leader.pid, SIGKILL);
            kill_at = time::now();
        }

        // The exit test.
        bool finished = leader.exit_status.has_value() || leader.gone;
        if (!finished) {
            if (leader.exit_watch) {
                pollfd p{leader.exit_watch.get(), POLLIN, 0};
                const int r = ::poll(&p, 1, 0);
                if (r < 0 && errno != EINTR) {
                    error = to_js_error(IoError::os(errno));
                    finished = true;
                } else if (r > 0) {
                    finished = true;
                }
            } else {
                int raw = 0;
                const pid_t r = ::waitpid(leader.pid, &raw, WNOHANG);
                if (r == leader.pid) {
                    leader.exit_status = raw;
                    finished = true;
                } else if (r < 0 && errno == ECHILD) {
                    leader.gone = true;
                    finished = true;
                } else if (r < 0 && errno != EINTR) {
                    error = to_js_error(IoError::os(errno));
                    finished = true;
                }
            }
        }
        if (finished) break;
        if (kill_at && elapsed(*kill_at, KILL_WAIT)) {
            error = JsError::error("the process could not be ended (it may run as another user)");
            abandoned = true;
            break;
        }
    }

    std::optional<int> status;
    if (!abandoned) {
        // Whatever the child left in its group goes with it; the child is not reaped yet, so the
        // group id is still its own.
        if (leader.may_signal()) ::kill(-leader.pid, SIGKILL);
        status = leader.reap();
    }

    // Shutdown.
    writer.send(Input::end());
    writer.reset();
    auto all_ended = [&] {
        for (const PipeThread& p : pipes)
            if (!p.ended->load(std::memory_order_acquire)) return false;
        return true;
    };
    if (!closed.load(std::memory_order_acquire)) {
        const Instant since = time::now();
        while (!all_ended() && !elapsed(since, PIPE_DRAIN_WAIT) && !closed.load(std::memory_order_acquire))
            std::this_thread::sleep_for(IDLE_SLEEP);
    }
    stop->store(true, std::memory_order_release);
    const Instant join_from = time::now();
    for (PipeThread& p : pipes) {
        while (!p.ended->load(std::memory_order_acquire) && !elapsed(join_from, PIPE_JOIN_WAIT))
            std::this_thread::sleep_for(JOIN_POLL);
        if (p.ended->load(std::memory_order_acquire)) {
            if (p.thread.joinable()) p.thread.join();
        } else {
            log::write(log::Level::Warn, "kiv_core::runtime::process::native",
                       "a process pipe thread is still blocked; it is left to end by itself");
            p.thread.detach();
        }
    }

    Exit exit;
    exit.error = std::move(error);
    if (status) {
        const int low = *status & 0x7f;
        exit.exited = low == 0;
        exit.code = (*status >> 8) & 0xff;
        exit.signaled = low >= 1 && low <= 126;
        exit.signal = low;
    }
    mailbox->events.send(std::move(exit));
    // An abandoned child's descriptors close with the leader, without waiting for it.
}

}  // namespace kiv_core::runtime::process::native
