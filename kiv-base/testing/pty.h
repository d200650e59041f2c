#pragma once
// A program on a real pseudo-terminal, for tests that connect it to a `Terminal` the way an
// application does: the program's output is handed to the terminal's "write" method, the terminal's
// "data" is written to the program, and its "resize" sets the window size of the pseudo-terminal.
//
// A reader thread collects what the program writes; it stops reading while 4 MiB wait to be taken,
// so a program that writes faster than the terminal reads blocks instead of filling memory.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace kiv_base::testing {

class Pty {
public:
    static constexpr size_t MAX_WAITING = 4u << 20;

    // Starts `argv` (argv[0] looked up in PATH) on a new pseudo-terminal of the given size, with
    // TERM set to `term` and HOME to `home`; the working directory is `cwd`.
    Pty(std::vector<std::string> argv, uint16_t cols, uint16_t rows, std::string term, std::string home,
        std::string cwd);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool started() const { return m_master >= 0; }
    // Whether a direct child of the program runs the command `name` (as /proc shows it).
    bool child_running(std::string_view name) const;
    // What the program wrote since the last call.
    std::string take();
    // Waits until output is waiting, the program ended, or `timeout_ms` passed; whether output waits.
    bool wait_output(int timeout_ms);
    void write(std::string_view bytes);
    void resize(uint16_t cols, uint16_t rows);
    // Whether the program has ended (and its output was all read).
    bool ended();
    // Waits for the program to end, up to `timeout_ms`; its exit status, or -1.
    int wait_exit(int timeout_ms);

private:
    void read_loop();

    int m_master = -1;
    pid_t m_pid = -1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_waiting;
    bool m_eof = false;
    bool m_stop = false;
    int m_status = -1;
    std::thread m_reader;
};

}  // namespace kiv_base::testing
