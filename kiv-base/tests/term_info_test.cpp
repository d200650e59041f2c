// The terminfo entry the programs on the pseudo-terminal run with, as `infocmp -1` reads it back:
// every capability it names is carried out by the emulator as the capability means (moves move,
// clears clear, modes switch, nothing stray lands on the grid), every key it names is what the
// terminal sends for that key, and every flag and number holds.

#include "kiv-base/term/keys.h"
#include "kiv-base/term/vt/vt.h"
#include "kiv-base/testing/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::term::vt {
namespace {

using emulator::BellEvent;
using emulator::ReplyEvent;
using emulator::TerminalColor;
using emulator::TerminalStyle;

// What `command` writes on its standard output; none when it fails.
std::optional<std::string> info_run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
}

bool info_has(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string info_env() {
    const auto& info = kiv_base::testing::terminfo();
    return "TERMINFO='" + info.dir + "' ";
}

// A string capability in infocmp's notation, as bytes.
std::string info_unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '^' && i + 1 < s.size()) {
            const char n = s[++i];
            out.push_back(n == '?' ? char(0x7F) : char(n & 0x1F));
        } else if (c == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            switch (n) {
                case 'E': case 'e': out.push_back('\x1b'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 's': out.push_back(' '); break;
                default:
                    if (n >= '0' && n <= '7') {
                        int v = 0;
                        size_t k = i;
                        for (; k < s.size() && k < i + 3 && s[k] >= '0' && s[k] <= '7'; ++k) v = v * 8 + (s[k] - '0');
                        i = k - 1;
                        // \0 stands for a NUL that does not end the string: terminfo sends 0x80.
                        out.push_back(v == 0 ? char(0x80) : char(v));
                    } else {
                        out.push_back(n);
                    }
            }
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct InfoCaps {
    std::set<std::string> flags;
    std::map<std::string, long> numbers;
    std::map<std::string, std::string> strings;
};

// `infocmp -1` output: a comment, the names line, then one capability a line.
InfoCaps info_parse(const std::string& text) {
    InfoCaps caps;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.empty() || line[0] != '\t') continue;
        line.remove_prefix(1);
        if (!line.empty() && line.back() == ',') line.remove_suffix(1);
        const size_t mark = line.find_first_of("=#@");
        if (mark == std::string_view::npos) {
            caps.flags.insert(std::string(line));
        } else if (line[mark] == '=') {
            caps.strings[std::string(line.substr(0, mark))] = std::string(line.substr(mark + 1));
        } else if (line[mark] == '#') {
            caps.numbers[std::string(line.substr(0, mark))] = std::strtol(std::string(line.substr(mark + 1)).c_str(), nullptr, 0);
        }
    }
    return caps;
}

// Line n of the text the screen is filled with.
std::string info_line(int n) {
    return "line " + std::string(n < 10 ? "0" : "") + std::to_string(n) + " abcdefghijklmnopqrstuvwxyz";
}

// An 80 × 24 screen (the grid the terminal starts with) showing lines 3 to 26 below three lines of
// scrollback, the cursor at column 10 of row 5.
std::unique_ptr<VtEmulator> info_screen() {
    auto e = std::make_unique<VtEmulator>(80, 24, 100);
    std::string bytes;
    for (int n = 0; n < 27; ++n) bytes += (n ? "\r\n" : "") + info_line(n);
    e->feed(bytes + "\x1b[6;11H");
    return e;
}

// The screen rows before any capability: lines 3 to 26.
std::vector<std::string> info_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < 24; ++r) rows.push_back(info_line(r + 3));
    return rows;
}

std::vector<std::string> info_shown(const VtEmulator& e) {
    std::vector<std::string> rows;
    const size_t first = e.state().scrollback_size();
    for (size_t r = 0; r < e.state().rows(); ++r) rows.push_back(e.line(first + r).text());
    return rows;
}

std::string info_at(const VtEmulator& e) {
    return std::to_string(e.state().cursor_col()) + "," + std::to_string(e.state().cursor_row());
}

// Rows `from` to `to` (excluding) of the starting screen.
std::vector<std::string> info_span(int from, int to) {
    const auto rows = info_rows();
    return {rows.begin() + from, rows.begin() + to};
}

std::vector<std::string> info_join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> info_blank(int n) { return std::vector<std::string>(size_t(n), ""); }

// The starting rows with row 5 replaced.
std::vector<std::string> info_row5(std::string row) {
    auto rows = info_rows();
    rows[5] = std::move(row);
    return rows;
}

TerminalStyle info_pen(std::function<void(TerminalStyle&)> set) {
    TerminalStyle s;
    set(s);
    return s;
}

struct InfoCheck {
    const char* name;
    std::vector<int> params;
    // Run on the screen of `info_screen` with the capability's bytes.
    std::function<void(VtEmulator&, const std::string&)> check;
    // A key the terminal sends rather than output the emulator reads.
    bool key = false;
};

// A check of what the bytes leave: the rows, the cursor and, when given, more.
InfoCheck info_moves(const char* name, std::vector<int> params, std::string at,
                     std::vector<std::string> rows = info_rows(), std::function<void(VtEmulator&)> more = {}) {
    return {name, std::move(params), [at, rows, more](VtEmulator& e, const std::string& bytes) {
                e.feed(bytes);
                EXPECT_EQ(info_shown(e), rows);
                EXPECT_EQ(info_at(e), at);
                if (more) more(e);
            }};
}

// A check of the pen the bytes leave, after `before`.
InfoCheck info_styles(const char* name, std::vector<int> params, std::string before, TerminalStyle pen) {
    return {name, std::move(params), [before, pen](VtEmulator& e, const std::string& bytes) {
                e.feed(before + bytes);
                EXPECT_EQ(e.state().pen(), pen);
                EXPECT_EQ(info_shown(e), info_rows());
                EXPECT_EQ(info_at(e), "10,5");
            }};
}

InfoCheck info_key(const char* name, std::string keystroke) {
    return {name, {}, [keystroke](VtEmulator&, const std::string& bytes) {
                // Key capabilities hold while the keypad transmits (smkx): application cursor keys.
                const auto table = keys::bindings(false);
                const auto found = std::find_if(table.begin(), table.end(),
                                                [&](const auto& b) { return b.first == keystroke; });
                ASSERT_NE(found, table.end()) << keystroke;
                EXPECT_EQ(found->second.encode(true), bytes) << keystroke;
            },
            true};
}

std::vector<InfoCheck> info_checks() {
    const auto flag = [](auto set) { return info_pen(set); };
    const TerminalStyle plain{};
    std::vector<InfoCheck> checks = {
        {"bel", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed(bytes);
             EXPECT_EQ(e.take_events(), std::vector<emulator::TerminalEmulatorEvent>{BellEvent{}});
             EXPECT_EQ(info_shown(e), info_rows());
         }},
        info_moves("cr", {}, "0,5"),
        info_moves("cub", {3}, "7,5"),
        info_moves("cub1", {}, "9,5"),
        info_moves("cud", {3}, "10,8"),
        info_moves("cud1", {}, "10,6"),
        info_moves("cuf", {3}, "13,5"),
        info_moves("cuf1", {}, "11,5"),
        info_moves("cuu", {3}, "10,2"),
        info_moves("cuu1", {}, "10,4"),
        info_moves("cup", {7, 20}, "20,7"),
        info_moves("cup", {0, 0}, "0,0"),
        info_moves("home", {}, "0,0"),
        info_moves("hpa", {20}, "20,5"),
        info_moves("vpa", {7}, "10,7"),
        info_moves("ht", {}, "16,5"),
        info_moves("nel", {}, "0,6"),
        info_moves("clear", {}, "0,0", info_blank(24),
                   [](VtEmulator& e) { EXPECT_EQ(e.state().scrollback_size(), 3u); }),
        info_moves("E3", {}, "10,5", info_rows(), [](VtEmulator& e) { EXPECT_EQ(e.state().scrollback_size(), 0u); }),
        info_moves("ed", {}, "10,5", info_join({info_span(0, 5), {info_line(8).substr(0, 10)}, info_blank(18)})),
        info_moves("el", {}, "10,5", info_row5(info_line(8).substr(0, 10))),
        info_moves("el1", {}, "10,5", info_row5(std::string(11, ' ') + info_line(8).substr(11))),
        info_moves("ech", {4}, "10,5", info_row5(info_line(8).substr(0, 10) + "    " + info_line(8).substr(14))),
        info_moves("dch", {3}, "10,5", info_row5(info_line(8).substr(0, 10) + info_line(8).substr(13))),
        info_moves("dch1", {}, "10,5", info_row5(info_line(8).substr(0, 10) + info_line(8).substr(11))),
        info_moves("ich", {3}, "10,5", info_row5(info_line(8).substr(0, 10) + "   " + info_line(8).substr(10))),
        info_moves("il", {2}, "0,5", info_join({info_span(0, 5), info_blank(2), info_span(5, 22)})),
        info_moves("il1", {}, "0,5", info_join({info_span(0, 5), info_blank(1), info_span(5, 23)})),
        info_moves("dl", {2}, "0,5", info_join({info_span(0, 5), info_span(7, 24), info_blank(2)})),
        info_moves("dl1", {}, "0,5", info_join({info_span(0, 5), info_span(6, 24), info_blank(1)})),
        info_moves("csr", {2, 10}, "0,0", info_rows(), [](VtEmulator& e) {
            EXPECT_EQ(e.state().scroll_top(), 2u);
            EXPECT_EQ(e.state().scroll_bottom(), 10u);
        }),
        {"ind", {}, [](VtEmulator& e, const std::string& bytes) {
             // On the last row: the screen scrolls up, the top row into the scrollback.
             e.feed("\x1b[24;1H" + bytes);
             EXPECT_EQ(info_shown(e), info_join({info_span(1, 24), info_blank(1)}));
             EXPECT_EQ(e.state().scrollback_size(), 4u);
             EXPECT_EQ(info_at(e), "0,23");
         }},
        info_moves("indn", {2}, "10,5", info_join({info_span(2, 24), info_blank(2)})),
        {"ri", {}, [](VtEmulator& e, const std::string& bytes) {
             // On the top row: the screen scrolls down.
             e.feed("\x1b[H" + bytes);
             EXPECT_EQ(info_shown(e), info_join({info_blank(1), info_span(0, 23)}));
             EXPECT_EQ(info_at(e), "0,0");
         }},
        info_moves("rin", {2}, "10,5", info_join({info_blank(2), info_span(0, 22)})),
        {"sc", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed(bytes + "\x1b[H\x1b" "8");
             EXPECT_EQ(info_at(e), "10,5");
             EXPECT_EQ(info_shown(e), info_rows());
         }},
        {"rc", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b" "7\x1b[H" + bytes);
             EXPECT_EQ(info_at(e), "10,5");
             EXPECT_EQ(info_shown(e), info_rows());
         }},
        {"civis", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed(bytes);
             EXPECT_EQ(e.cursor(), std::nullopt);
         }},
        {"cnorm", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b[?25l" + bytes);
             EXPECT_EQ(e.cursor(), (emulator::CursorCell{10, 5}));
         }},
        info_moves("smcup", {}, "10,5", info_blank(24), [](VtEmulator& e) { EXPECT_TRUE(e.state().alternate_shown()); }),
        {"rmcup", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b[?1049h\x1b[HJUNK" + bytes);
             EXPECT_FALSE(e.state().alternate_shown());
             EXPECT_EQ(info_shown(e), info_rows());
             EXPECT_EQ(info_at(e), "10,5");
         }},
        {"smam", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b[?7l" + bytes);
             EXPECT_TRUE(e.state().autowrap());
         }},
        info_moves("rmam", {}, "10,5", info_rows(), [](VtEmulator& e) { EXPECT_FALSE(e.state().autowrap()); }),
        info_moves("smkx", {}, "10,5", info_rows(), [](VtEmulator& e) { EXPECT_TRUE(e.modes().application_cursor_keys); }),
        {"rmkx", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b[?1h" + bytes);
             EXPECT_FALSE(e.modes().application_cursor_keys);
         }},
        {"rs1", {}, [](VtEmulator& e, const std::string& bytes) {
             e.feed("\x1b[1;31m\x1b[?1049h\x1b[?7l" + bytes);
             EXPECT_EQ(info_shown(e), info_blank(24));
             EXPECT_EQ(e.state().scrollback_size(), 0u);
             EXPECT_FALSE(e.state().alternate_shown());
             EXPECT_TRUE(e.state().autowrap());
             EXPECT_EQ(e.state().pen(), TerminalStyle{});
             EXPECT_EQ(info_at(e), "0,0");
         }},
        info_styles("bold", {}, "", flag([](TerminalStyle& s) { s.bold = true; })),
        info_styles("dim", {}, "", flag([](TerminalStyle& s) { s.dim = true; })),
        info_styles("sitm", {}, "", flag([](TerminalStyle& s) { s.italic = true; })),
        info_styles("smul", {}, "", flag([](TerminalStyle& s) { s.underline = true; })),
        info_styles("rev", {}, "", flag([](TerminalStyle& s) { s.inverse = true; })),
        info_styles("smso", {}, "", flag([](TerminalStyle& s) { s.inverse = true; })),
        info_styles("invis", {}, "", flag([](TerminalStyle& s) { s.hidden = true; })),
        info_styles("smxx", {}, "", flag([](TerminalStyle& s) { s.strikethrough = true; })),
        info_styles("ritm", {}, "\x1b[3;4m", flag([](TerminalStyle& s) { s.underline = true; })),
        info_styles("rmul", {}, "\x1b[3;4m", flag([](TerminalStyle& s) { s.italic = true; })),
        info_styles("rmso", {}, "\x1b[3;7m", flag([](TerminalStyle& s) { s.italic = true; })),
        info_styles("rmxx", {}, "\x1b[3;9m", flag([](TerminalStyle& s) { s.italic = true; })),
        info_styles("sgr0", {}, "\x1b[1;2;3;4;7;8;9;31;42m", plain),
        info_styles("op", {}, "\x1b[1;31;42m", flag([](TerminalStyle& s) { s.bold = true; })),
    };
    for (const int c : {0, 1, 7, 8, 9, 15, 16, 196, 255}) {
        checks.push_back(info_styles("setaf", {c}, "", flag([c](TerminalStyle& s) { s.fg = TerminalColor::indexed(uint8_t(c)); })));
        checks.push_back(info_styles("setab", {c}, "", flag([c](TerminalStyle& s) { s.bg = TerminalColor::indexed(uint8_t(c)); })));
    }
    // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible, protected,
    // alternate character set. It starts from a plain pen: the italic set before goes.
    const std::pair<std::vector<int>, TerminalStyle> sgrs[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, plain},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0}, flag([](TerminalStyle& s) { s.inverse = true; })},
        {{0, 1, 0, 0, 0, 0, 0, 0, 0}, flag([](TerminalStyle& s) { s.underline = true; })},
        {{0, 0, 1, 0, 0, 0, 0, 0, 0}, flag([](TerminalStyle& s) { s.inverse = true; })},
        {{0, 0, 0, 1, 0, 0, 0, 0, 0}, plain},
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, flag([](TerminalStyle& s) { s.dim = true; })},
        {{0, 0, 0, 0, 0, 1, 0, 0, 0}, flag([](TerminalStyle& s) { s.bold = true; })},
        {{0, 0, 0, 0, 0, 0, 1, 0, 0}, flag([](TerminalStyle& s) { s.hidden = true; })},
        {{0, 0, 0, 0, 0, 0, 0, 1, 1}, plain},
        {{1, 1, 1, 0, 1, 1, 1, 0, 0}, flag([](TerminalStyle& s) { s.bold = s.dim = s.underline = s.inverse = s.hidden = true; })},
    };
    for (const auto& [params, pen] : sgrs) checks.push_back(info_styles("sgr", params, "\x1b[3m", pen));
    checks.push_back({"u7", {}, [](VtEmulator& e, const std::string& bytes) {
                          e.feed(bytes);
                          EXPECT_EQ(e.take_events(), std::vector<emulator::TerminalEmulatorEvent>{ReplyEvent{"\x1b[6;11R"}});
                          EXPECT_EQ(info_shown(e), info_rows());
                      }});
    // The form of the report u7 asks for (the row, then the column, from 1 with %i): the emulator's
    // report has it.
    checks.push_back({"u6", {}, [](VtEmulator& e, const std::string& form) {
                          std::string want = form;
                          const bool from_one = want.find("%i") != std::string::npos;
                          if (from_one) want.erase(want.find("%i"), 2);
                          for (const size_t v : {e.state().cursor_row(), e.state().cursor_col()}) {
                              const size_t d = want.find("%d");
                              ASSERT_NE(d, std::string::npos) << form;
                              want.replace(d, 2, std::to_string(v + (from_one ? 1 : 0)));
                          }
                          e.feed("\x1b[6n");
                          EXPECT_EQ(e.take_events(), std::vector<emulator::TerminalEmulatorEvent>{ReplyEvent{want}});
                      },
                      true});
    for (const auto& [name, keystroke] : std::vector<std::pair<const char*, std::string>>{
             {"kbs", "backspace"}, {"kcbt", "shift+tab"}, {"kcub1", "left"}, {"kcud1", "down"},
             {"kcuf1", "right"}, {"kcuu1", "up"}, {"kdch1", "delete"}, {"kend", "end"},
             {"khome", "home"}, {"knp", "pagedown"}, {"kpp", "pageup"}})
        checks.push_back(info_key(name, keystroke));
    return checks;
}

// The flags and numbers of the entry, each against what the emulator does.
const std::map<std::string, std::function<void()>>& info_flag_checks() {
    static const std::map<std::string, std::function<void()>> checks = {
        // Automatic margins: the 81st character goes to the next row.
        {"am", [] {
             VtEmulator e(80, 24, 0);
             e.feed(std::string(81, 'a'));
             EXPECT_EQ(e.line(0).text(), std::string(80, 'a'));
             EXPECT_EQ(e.line(1).text(), "a");
         }},
        // The newline glitch: after the last column the cursor waits there, and a CR LF that
        // follows makes no empty row.
        {"xenl", [] {
             VtEmulator e(80, 24, 0);
             e.feed(std::string(80, 'a'));
             EXPECT_EQ(info_at(e), "79,0");
             EXPECT_TRUE(e.state().wrap_pending());
             e.feed("\r\nb");
             EXPECT_EQ(e.line(1).text(), "b");
         }},
        // Background-colour erase: erased cells take the pen's background.
        {"bce", [] {
             auto e = info_screen();
             e->feed("\x1b[41m\x1b[K");
             const auto line = e->line(e->state().scrollback_size() + 5);
             ASSERT_EQ(line.runs.size(), 2u);
             EXPECT_EQ(line.runs[1].text, std::string(70, ' '));
             EXPECT_EQ(line.runs[1].style.bg, TerminalColor::indexed(1));
         }},
        // Moving in standout mode keeps it.
        {"msgr", [] {
             auto e = info_screen();
             e->feed("\x1b[7m\x1b[3;3H\x1b[AX");
             EXPECT_TRUE(e->state().pen().inverse);
             const auto line = e->line(e->state().scrollback_size() + 1);
             ASSERT_GE(line.runs.size(), 2u);
             EXPECT_EQ(line.runs[1].text, "X");
             EXPECT_TRUE(line.runs[1].style.inverse);
         }},
    };
    return checks;
}

TEST(TermInfo, EveryCapabilityOfTheEntryIsOneTheEmulatorCarriesOut) {
    if (!info_has("infocmp") || !info_has("tput"))
        GTEST_SKIP() << "infocmp and tput (ncurses) are not installed: the entry cannot be read back";
    const auto& info = kiv_base::testing::terminfo();
    ASSERT_FALSE(info.dir.empty()) << info.error;
    const auto listed = info_run(info_env() + "infocmp -1 -x " + info.name);
    ASSERT_TRUE(listed) << "infocmp could not read " << info.name;
    const InfoCaps caps = info_parse(*listed);
    ASSERT_FALSE(caps.strings.empty()) << *listed;

    const auto checks = info_checks();
    for (const auto& [name, value] : caps.strings) {
        bool checked = false;
        for (const auto& c : checks) {
            if (name != c.name) continue;
            checked = true;
            std::string bytes = info_unescape(value);
            if (value.find('%') != std::string::npos && !c.key) {
                // tput takes as many parameters as the string uses (sgr's last two are not).
                size_t used = 0;
                for (size_t p = value.find("%p"); p != std::string::npos; p = value.find("%p", p + 2))
                    if (p + 2 < value.size() && value[p + 2] >= '1' && value[p + 2] <= '9')
                        used = std::max(used, size_t(value[p + 2] - '0'));
                std::string command = info_env() + "tput -T " + info.name + " " + name;
                for (size_t p = 0; p < std::min(used, c.params.size()); ++p) command += " " + std::to_string(c.params[p]);
                const auto made = info_run(command);
                ASSERT_TRUE(made) << command;
                bytes = *made;
            }
            SCOPED_TRACE(std::string(name) + " " + value);
            auto e = info_screen();
            c.check(*e, bytes);
            if (c.key) continue;
            // The sequence was consumed whole: what follows it is read afresh.
            e->feed("\x1b[m\x1b[H@");
            EXPECT_EQ(e->line(e->state().scrollback_size()).text().substr(0, 1), "@");
            EXPECT_TRUE(e->state().consistent());
        }
        EXPECT_TRUE(checked) << "the entry names " << name << "=" << value << ", which nothing here checks";
    }
    for (const auto& name : caps.flags) {
        const auto found = info_flag_checks().find(name);
        if (found == info_flag_checks().end()) {
            ADD_FAILURE() << "the entry names the flag " << name << ", which nothing here checks";
            continue;
        }
        SCOPED_TRACE(name);
        found->second();
    }
    for (const auto& [name, value] : caps.numbers) {
        SCOPED_TRACE(name);
        if (name == "cols" || name == "lines") {
            // The grid the terminal starts with, before its first layout.
            EXPECT_EQ(value, name == "cols" ? 80 : 24);
        } else if (name == "it") {
            VtEmulator e(80, 24, 0);
            for (int stop = 1; stop < 10; ++stop) {
                e.feed("\t");
                EXPECT_EQ(e.state().cursor_col(), size_t(std::min<long>(stop * value, 79)));
            }
        } else if (name == "colors" || name == "pairs") {
            // Every palette entry, as text and background together.
            const long colors = caps.numbers.at("colors");
            EXPECT_EQ(colors, 256);
            EXPECT_LE(value, colors * colors);
            VtEmulator e(80, 24, 0);
            e.feed("\x1b[38;5;" + std::to_string(colors - 1) + ";48;5;" + std::to_string(colors - 1) + "m");
            EXPECT_EQ(e.state().pen().fg, TerminalColor::indexed(uint8_t(colors - 1)));
            EXPECT_EQ(e.state().pen().bg, TerminalColor::indexed(uint8_t(colors - 1)));
        } else {
            ADD_FAILURE() << "the entry names the number " << name << ", which nothing here checks";
        }
    }
}

}  // namespace
}  // namespace kiv_base::term::vt
