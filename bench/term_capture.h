#pragma once
// A deterministic terminal capture of any size, for the emulator's benchmarks: shell prompts with
// colours, listings, compiler-like output with 256 and direct colours, CJK text, long wrapped lines,
// and full-screen editor redraws (alternate screen, cursor moves, erases, scroll regions). The same
// size always gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace term_bench {

inline std::string capture(size_t bytes) {
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    static const char* const WORDS[] = {"src", "build", "main.cpp", "README.md", "include", "tests",
                                        "kiv-base", "term", "vt", "parser", "screen", "\xe4\xb8\xad\xe6\x96\x87",
                                        "d\xc3\xa9j\xc3\xa0", "lib", "bench", "docs"};
    std::string out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        switch (next() % 6) {
            case 0:  // a prompt and a command
                out += "\x1b]0;user@host: ~/src\x07\x1b[01;32muser@host\x1b[00m:\x1b[01;34m~/src\x1b[00m$ ls -la\r\n";
                break;
            case 1:  // a coloured listing
                for (int i = 0; i < 12; ++i) {
                    out += (next() % 3 == 0) ? "\x1b[01;34m" : (next() % 2 ? "\x1b[01;32m" : "\x1b[0m");
                    out += WORDS[next() % 16];
                    out += "\x1b[0m  ";
                }
                out += "\r\n";
                break;
            case 2:  // compiler output
                out += "\x1b[1mmain.cpp:12:5: \x1b[38;5;196merror:\x1b[0m expected ';' after expression\r\n";
                out += "   12 |     \x1b[38;2;255;128;0mreturn\x1b[0m value\r\n      |            \x1b[32m^\x1b[0m\r\n";
                break;
            case 3:  // plain text, some lines longer than the screen
                for (int i = 0; i < 6; ++i) {
                    const int n = int(next() % 30);
                    for (int k = 0; k < n; ++k) {
                        out += WORDS[next() % 16];
                        out += ' ';
                    }
                    out += "\r\n";
                }
                break;
            case 4: {  // an editor redraw
                out += "\x1b[?1049h\x1b[?1h\x1b=\x1b[H\x1b[2J\x1b[1;23r";
                for (int row = 1; row <= 23; ++row) {
                    out += "\x1b[" + std::to_string(row) + ";1H\x1b[K\x1b[33m" + std::to_string(row) + "\x1b[m ";
                    out += WORDS[next() % 16];
                    out += " = \x1b[36m\"value\"\x1b[m;";
                }
                out += "\x1b[r\x1b[24;1H\x1b[7m-- INSERT --\x1b[m\x1b[5;10H\x1b[2P\x1b[3@x\x1b[L\x1b[M";
                out += "\x1b[?1l\x1b>\x1b[?1049l";
                break;
            }
            default:  // progress output rewriting one line
                for (int i = 0; i <= 100; i += 5) out += "\r\x1b[K[" + std::string(size_t(i / 5), '#') + "] " + std::to_string(i) + "%";
                out += "\r\n";
                break;
        }
    }
    out.resize(bytes);
    return out;
}

}  // namespace term_bench
