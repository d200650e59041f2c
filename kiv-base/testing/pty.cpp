#include "kiv-base/testing/pty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kiv_base::testing {

namespace {

constexpr const char* TERMINFO_NAME = "kiv-256color";

// Standout is reverse video. Of sgr's nine parameters (standout, underline, reverse, blink, dim,
// bold, invisible, protected, the alternate character set) those the emulator has no attribute for
// are left out. u6 is the form of the cursor report that u7 asks for.
constexpr const char* TERMINFO_SOURCE = R"(kiv-256color|kiv terminal emulator with 256 colours,
	am, bce, msgr, xenl,
	colors#256, cols#80, it#8, lines#24, pairs#65536,
	bel=^G, bold=\E[1m, civis=\E[?25l, clear=\E[H\E[2J, cnorm=\E[?25h, cr=\r,
	csr=\E[%i%p1%d;%p2%dr, cub=\E[%p1%dD, cub1=^H, cud=\E[%p1%dB, cud1=\n,
	cuf=\E[%p1%dC, cuf1=\E[C, cup=\E[%i%p1%d;%p2%dH, cuu=\E[%p1%dA, cuu1=\E[A,
	dch=\E[%p1%dP, dch1=\E[P, dim=\E[2m, dl=\E[%p1%dM, dl1=\E[M, ech=\E[%p1%dX,
	ed=\E[J, el=\E[K, el1=\E[1K, home=\E[H, hpa=\E[%i%p1%dG, ht=^I,
	ich=\E[%p1%d@, il=\E[%p1%dL, il1=\E[L, ind=\n, indn=\E[%p1%dS, invis=\E[8m,
	kbs=^?, kcbt=\E[Z, kcub1=\EOD, kcud1=\EOB, kcuf1=\EOC, kcuu1=\EOA,
	kdch1=\E[3~, kend=\EOF, khome=\EOH, knp=\E[6~, kpp=\E[5~,
	nel=\EE, op=\E[39;49m, rc=\E8, rev=\E[7m, ri=\EM, rin=\E[%p1%dT,
	ritm=\E[23m, rmam=\E[?7l, rmcup=\E[?1049l, rmkx=\E[?1l, rmso=\E[27m,
	rmul=\E[24m, rs1=\Ec, sc=\E7,
	setab=\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m,
	setaf=\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m,
	sgr=\E[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p7%t;8%;m,
	sgr0=\E[m, sitm=\E[3m, smam=\E[?7h, smcup=\E[?1049h, smkx=\E[?1h,
	smso=\E[7m, smul=\E[4m, u6=\E[%i%d;%dR, u7=\E[6n, vpa=\E[%i%p1%dd,
	E3=\E[3J, rmxx=\E[29m, smxx=\E[9m,
)";

// The compiled entry, removed with the process's last use of it.
struct CompiledTermInfo {
    TermInfo info;
    CompiledTermInfo() {
        info.name = TERMINFO_NAME;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("kiv-terminfo-" + std::to_string(::getpid()));
        std::error_code error;
        std::filesystem::remove_all(dir, error);
        std::filesystem::create_directories(dir, error);
        const std::filesystem::path source = dir / "kiv-256color.ti";
        {
            std::ofstream out(source);
            out << TERMINFO_SOURCE;
            if (!out) {
                info.error = "could not write " + source.string();
                return;
            }
        }
        // Extended capabilities (E3, smxx, rmxx) need -x.
        const std::string command = "tic -x -o '" + dir.string() + "' '" + source.string() + "' 2>&1";
        std::string said;
        FILE* tic = ::popen(command.c_str(), "r");
        if (!tic) {
            info.error = "could not run tic";
            return;
        }
        char buffer[512];
        while (const size_t n = std::fread(buffer, 1, sizeof buffer, tic)) said.append(buffer, n);
        const int status = ::pclose(tic);
        if (status != 0 || !std::filesystem::exists(dir / "k" / TERMINFO_NAME)) {
            info.error = "tic could not compile the " + info.name + " entry (status " + std::to_string(status) +
                         "): " + said;
            return;
        }
        info.dir = dir.string();
    }
    ~CompiledTermInfo() {
        if (info.dir.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(info.dir, error);
    }
};

}  // namespace

const TermInfo& terminfo() {
    static const CompiledTermInfo compiled;
    return compiled.info;
}

Pty::Pty(std::vector<std::string> argv, uint16_t cols, uint16_t rows, std::string term, std::string home,
         std::string cwd) {
    const std::string terminfo_dir = term == terminfo().name ? terminfo().dir : std::string();
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return;
    if (pid == 0) {
        // The program starts with the signals a terminal session gives it, whatever the runner
        // ignored or blocked: a runner started in the background ignores the keyboard's interrupt,
        // and a program inherits that across exec.
        for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGPIPE, SIGCHLD})
            std::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", term.c_str(), 1);
        if (!terminfo_dir.empty()) setenv("TERMINFO", terminfo_dir.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    m_master = master;
    m_pid = pid;
    m_reader = std::thread([this] { read_loop(); });
}

Pty::~Pty() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_master >= 0) close(m_master);
}

void Pty::read_loop() {
    char buffer[65536];
    while (true) {
        // What may be read without passing MAX_WAITING.
        size_t room = 0;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // While 4 MiB wait, the program's writes block on the full pseudo-terminal.
            m_changed.wait(guard, [this] { return m_stop || m_waiting.size() < MAX_WAITING; });
            if (m_stop) return;
            room = std::min(sizeof buffer, MAX_WAITING - m_waiting.size());
        }
        pollfd fd{m_master, POLLIN, 0};
        const int ready = poll(&fd, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop) return;
            continue;
        }
        const ssize_t n = read(m_master, buffer, room);
        std::lock_guard<std::mutex> guard(m_lock);
        if (n <= 0) {
            m_eof = true;
            m_changed.notify_all();
            return;
        }
        m_waiting.append(buffer, size_t(n));
        m_changed.notify_all();
    }
}

bool Pty::child_running(std::string_view name) const {
    if (m_pid <= 0) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == m_pid && line.substr(open + 1, close - open - 1) == name) return true;
    }
    return false;
}

std::string Pty::take() {
    std::string out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        out.swap(m_waiting);
    }
    m_changed.notify_all();
    return out;
}

size_t Pty::waiting() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waiting.size();
}

bool Pty::wait_waiting(size_t bytes, int timeout_ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                       [this, bytes] { return m_waiting.size() >= bytes || m_eof; });
    return m_waiting.size() >= bytes;
}

bool Pty::wait_output(int timeout_ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !m_waiting.empty() || m_eof; });
    return !m_waiting.empty();
}

void Pty::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

void Pty::resize(uint16_t cols, uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ioctl(m_master, TIOCSWINSZ, &size);
}

bool Pty::ended() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_eof && m_waiting.empty();
}

int Pty::wait_exit(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace kiv_base::testing
