// The program the relaunch tests start: "relaunch_probe <dir> [arguments…]". Its first run writes
// its process id to <dir>/started, asks to be started again after it exits and ends; with
// <dir>/install present it first remembers its own file and then moves it aside and puts a copy
// in its place, as an update's installation does. The second run (the same arguments) writes into
// the FIFO <dir>/seen, each ended by a NUL: "gone" or "alive" for the first run's process, its own
// file and its arguments after <dir>.
#include "kiv-core/restart/restart.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path dir = argv[1];
    const fs::path started = dir / "started";
    std::error_code error;
    if (!fs::exists(started, error)) {
        std::ofstream(started) << ::getpid();
        if (fs::exists(dir / "install", error)) {
            kiv_core::restart::remember_program();
            const fs::path self = fs::read_symlink("/proc/self/exe", error);
            if (error) return 4;
            fs::rename(self, self.string() + ".old", error);
            if (error) return 5;
            fs::copy_file(self.string() + ".old", self, error);
            if (error) return 6;
        }
        return kiv_core::restart::spawn_after_exit() ? 0 : 3;
    }
    std::ifstream in(started);
    long first = 0;
    in >> first;
    std::string seen = (first > 0 && ::kill(static_cast<pid_t>(first), 0) == 0) ? "alive" : "gone";
    seen += '\0';
    seen += fs::read_symlink("/proc/self/exe", error).string();
    seen += '\0';
    for (int i = 2; i < argc; ++i) {
        seen += argv[i];
        seen += '\0';
    }
    std::ofstream(dir / "seen", std::ios::binary) << seen;
    return 0;
}
