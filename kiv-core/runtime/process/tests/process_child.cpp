// A child for the process tests: the first argument names what it does.
//   args             prints argv[0] and every argument, one per line
//   env              prints its environment, one variable per line
//   cwd              prints its working directory
//   exit N           exits with N
//   signal N         ends itself with signal N
//   echo             copies stdin to stdout until end of file, then prints "eof"
//   wait-line        reads one line, prints "ready", then waits for a signal
//   ignore-term      prints "ready", then waits; SIGTERM only prints "term"
//   group            leaves a grandchild in its group holding stdout, prints its pid and exits
//   detached         the same with a grandchild in a group of its own
//   flood N          writes N bytes ("0123456789" repeated), then exits
//   split            writes "a" and the first two bytes of a three-byte character, reads a line, then
//                    writes the last byte and "b"
//   bytes HEX        writes the bytes given in hexadecimal
//   stderr TEXT      writes TEXT to stderr

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

void put(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(70);
        done += size_t(n);
    }
}

void read_line() {
    char c;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
}

[[noreturn]] void wait_forever() {
    for (;;) pause();
}

void on_term(int) {
    static const char text[] = "term\n";
    (void)!write(1, text, sizeof text - 1);
}

// Leaves a grandchild that holds stdout and waits; returns once it runs.
void leave_grandchild(bool own_group) {
    int ready[2];
    if (pipe(ready) != 0) _exit(71);
    const pid_t pid = fork();
    if (pid < 0) _exit(72);
    if (pid == 0) {
        if (own_group) setsid();
        put(1, "grandchild " + std::to_string(getpid()) + "\n");
        (void)!write(ready[1], "x", 1);
        wait_forever();
    }
    char c;
    (void)!read(ready[0], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "args") {
        for (int i = 0; i < argc; ++i) put(1, std::string(argv[i]) + "\n");
    } else if (what == "env") {
        for (char** e = environ; *e; ++e) put(1, std::string(*e) + "\n");
    } else if (what == "cwd") {
        char buffer[4096];
        if (!getcwd(buffer, sizeof buffer)) return 73;
        put(1, std::string(buffer) + "\n");
    } else if (what == "exit" && argc > 2) {
        return std::atoi(argv[2]);
    } else if (what == "signal" && argc > 2) {
        signal(std::atoi(argv[2]), SIG_DFL);
        kill(getpid(), std::atoi(argv[2]));
        wait_forever();
    } else if (what == "echo") {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            put(1, std::string(buffer, size_t(n)));
        }
        put(1, "eof\n");
    } else if (what == "wait-line") {
        read_line();
        put(1, "ready\n");
        wait_forever();
    } else if (what == "ignore-term") {
        struct sigaction action{};
        action.sa_handler = on_term;
        sigaction(SIGTERM, &action, nullptr);
        put(1, "ready\n");
        wait_forever();
    } else if (what == "group" || what == "detached") {
        leave_grandchild(what == "detached");
    } else if (what == "flood" && argc > 2) {
        const size_t total = std::strtoull(argv[2], nullptr, 10);
        std::string block;
        for (int i = 0; i < 6554; ++i) block += "0123456789";
        size_t done = 0;
        while (done < total) {
            const size_t n = std::min(block.size(), total - done);
            put(1, block.substr(0, n));
            done += n;
        }
    } else if (what == "split") {
        put(1, "a\xE2\x82");
        read_line();
        put(1, "\xAC" "b");
    } else if (what == "bytes" && argc > 2) {
        std::string bytes;
        for (const char* p = argv[2]; p[0] && p[1]; p += 2) bytes += char(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        put(1, bytes);
    } else if (what == "stderr" && argc > 2) {
        put(2, argv[2]);
    } else {
        put(2, "unknown request\n");
        return 64;
    }
    return 0;
}
