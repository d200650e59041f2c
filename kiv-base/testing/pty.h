#pragma once
// A program on a real pseudo-terminal, for tests that connect it to a `Terminal` the way an
// application does: the program's output is handed to the terminal's "write" method, the terminal's
// "data" is written to the program, and its "resize" sets the window size of the pseudo-terminal.
//
// A reader thread collects what the program writes; it never holds more than 4 MiB waiting to be
// taken and stops reading while that much waits, so a program that writes faster than the terminal
// reads blocks in its write instead of filling memory.
//
// Tests run their programs with TERM set to the entry of `terminfo()`: what the terminal's emulator
// covers.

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

// The terminfo entry of the programs on the pseudo-terminal, "kiv-256color": every capability the
// terminal's emulator covers and none it lacks (no line-drawing character set, insert mode, settable
// tab stops, visual bell or blinking), compiled with `tic` once per process into a directory of its
// own, which TERMINFO names for the programs.
struct TermInfo {
    std::string name;
    // The compiled database; empty when it could not be made.
    std::string dir;
    // Why it could not be made.
    std::string error;
};
const TermInfo& terminfo();

class Pty {
public:
    static constexpr size_t MAX_WAITING = 4u << 20;

    // Starts `argv` (argv[0] looked up in PATH) on a new pseudo-terminal of the given size, with
    // TERM set to `term` (TERMINFO to the database of `terminfo()` when it is that entry) and HOME
    // to `home`; the working directory is `cwd`.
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
    // How many bytes the program wrote that wait to be taken (at most MAX_WAITING).
    size_t waiting();
    // Waits until at least `bytes` wait to be taken, the program ended, or `timeout_ms` passed;
    // whether that many wait.
    bool wait_waiting(size_t bytes, int timeout_ms);
    // The program's process id (-1 once it has been waited for).
    pid_t pid() const { return m_pid; }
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
