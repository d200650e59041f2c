// Captures sessions of real programs on a pseudo-terminal as seeds of the term_vt fuzz target: bash
// at a coloured prompt running commands, vim editing a file (with a window resize on the way) and
// less paging a long file. What a program writes goes to the built-in emulator, as a terminal's
// screen reads it, and the emulator's replies go back to the program as typed; keys are what the
// terminal sends for them. A seed is the screen size the target reads first (80 × 24, 100 lines of
// scrollback), then the output as it came, with the target's resize step where the window changed.
//
//   term_vt_capture <seeds folder>      (fuzz/seeds/term_vt_fuzz)
//
// The programs run with the emulator's terminfo entry, in a scratch folder as their home.
#include "kiv-base/term/vt/vt.h"
#include "kiv-base/testing/pty.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using kiv_base::term::vt::VtEmulator;
using kiv_base::testing::Pty;

class Session {
public:
    Session(std::vector<std::string> argv, const std::filesystem::path& dir)
        : m_pty(std::move(argv), 80, 24, kiv_base::testing::terminfo().name, dir.string(), dir.string()),
          m_screen(80, 24, 100) {
        m_seed = {char(80), char(24), char(100)};
    }

    bool started() const { return m_pty.started(); }

    // Reads the program's output until the screen's text holds `wanted` (or, with an empty
    // `wanted`, until the program ends), for at most 10 s; false when it did not.
    bool until(std::string_view wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_pty.wait_output(50)) take();
            if (!wanted.empty() && text().find(wanted) != std::string::npos) return true;
            if (m_pty.ended()) return wanted.empty();
        }
        std::fprintf(stderr, "term_vt_capture: waited for \"%.*s\"; the screen shows:\n%s\n", int(wanted.size()),
                     wanted.data(), text().c_str());
        return false;
    }
    // Reads the output until the program runs a command `name`, for at most 10 s.
    bool until_running(std::string_view name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_pty.child_running(name)) return true;
            if (m_pty.wait_output(20)) take();
        }
        std::fprintf(stderr, "term_vt_capture: %.*s did not start\n", int(name.size()), name.data());
        return false;
    }
    void type(std::string_view keys) { m_pty.write(keys); }
    // The window changes to 60 × 20: the target's resize step with the argument that gives it.
    void resize_to_60x20() {
        take();
        m_pty.resize(60, 20);
        m_screen.resize(60, 20);
        m_seed += "\xf8";
        m_seed += char(60);
    }
    const std::string& seed() const { return m_seed; }

private:
    void take() {
        const std::string bytes = m_pty.take();
        m_seed += bytes;
        m_screen.feed(bytes);
        for (auto& event : m_screen.take_events())
            if (auto* reply = std::get_if<kiv_base::term::emulator::ReplyEvent>(&event)) m_pty.write(reply->bytes);
    }
    std::string text() const {
        std::string out;
        for (size_t i = 0; i < m_screen.line_count(); ++i) out += m_screen.line(i).text() + "\n";
        return out;
    }

    Pty m_pty;
    VtEmulator m_screen;
    std::string m_seed;
};

bool capture_bash(Session& s) {
    return s.until("bash-") &&
           (s.type("PS1='\\[\\e[1;32m\\]kiv\\[\\e[0m\\]:\\[\\e[1;34m\\]~\\[\\e[0m\\]$ '; export HISTFILE=/dev/null; "
                   "mkdir -p sub; printf '#!/bin/sh\\n' > run.sh; chmod +x run.sh; clear\r"),
            s.until("kiv:~$")) &&
           (s.type("ls --color=always -F\r"), s.until("sub/")) &&
           (s.type("printf '%s|\\n' \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 e\xcc\x81\r"), s.until("\xf0\x9f\x98\x80|")) &&
           (s.type("echo $((6*7))ok\r"), s.until("42ok")) &&
           // Up recalls the command, Left and Delete edit it on the line.
           (s.type("\x1b[A\x1b[D\x1b[3~K\r"), s.until("42oK")) &&
           (s.type("echo a long line that goes past the eightieth column of the screen and wraps onto the next row\r"),
            s.until("onto the next row\n")) &&
           (s.type("tput cup 3 10; tput setaf 1; tput bold; echo red; tput sgr0; stty size\r"), s.until("24 80")) &&
           (s.type("sleep 30; echo slept\r"), s.until_running("sleep")) && (s.type("\x03"), s.until("^C")) &&
           (s.type("exit\r"), s.until(""));
}

bool capture_vim(Session& s) {
    // Keys as the terminal sends them once vim has switched the cursor keys to application mode.
    return s.until("~") && (s.type("ihello wor"), s.until("hello wor")) &&
           (s.type("\x1bOD\x1bOD"), s.type("ld wo"), s.until("hello wld woor")) &&
           (s.type("\x1b"), s.type("o\xe4\xb8\xad\xe6\x96\x87 second line\x1b"), s.until("second line")) &&
           (s.resize_to_60x20(), s.type(":set number\r"), s.until("  2 ")) &&
           (s.type(":1s/wld/world/\r"), s.until("hello world woor")) && (s.type(":wq\r"), s.until(""));
}

bool capture_less(Session& s) {
    return s.until("row 1 of") && (s.type(" "), s.until("row 40 of")) && (s.type("/row 150\r"), s.until("row 160 of")) &&
           (s.type("G"), s.until("row 200 of")) && (s.type("g"), s.until("row 2 of")) && (s.type("q"), s.until(""));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seeds folder>\n", argv[0]);
        return 2;
    }
    const auto& info = kiv_base::testing::terminfo();
    if (info.dir.empty()) {
        std::fprintf(stderr, "term_vt_capture: %s\n", info.error.c_str());
        return 1;
    }
    const std::filesystem::path out = argv[1];
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kiv-term-capture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream file(dir / "long.txt");
        for (int i = 1; i <= 200; ++i) file << "row " << i << " of a file long enough to page\n";
    }
    struct Capture {
        const char* name;
        std::vector<std::string> argv;
        std::function<bool(Session&)> run;
    };
    const Capture captures[] = {
        {"bash_session", {"bash", "--noprofile", "--norc"}, capture_bash},
        {"vim_session", {"vim", "-u", "NONE", "-N", "-i", "NONE", "f.txt"}, capture_vim},
        {"less_session", {"less", "long.txt"}, capture_less},
    };
    int failed = 0;
    for (const auto& c : captures) {
        Session session(c.argv, dir);
        if (!session.started() || !c.run(session)) {
            std::fprintf(stderr, "term_vt_capture: the %s was not captured\n", c.name);
            ++failed;
            continue;
        }
        std::ofstream file(out / c.name, std::ios::binary);
        file << session.seed();
        std::printf("%s: %zu bytes\n", c.name, session.seed().size());
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failed ? 1 : 0;
}
