// The built-in terminal emulator: byte sequences against screen dumps, the pen after SGR, replies
// and titles, the scrollback and the alternate screen, resizing, any split of the same bytes, and
// hostile input against the limits.

#include "kiv-base/term/vt/vt.h"
#include "kiv-base/term/width.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace kiv_base::term::vt {
namespace {

using emulator::BellEvent;
using emulator::ReplyEvent;
using emulator::TitleEvent;

// Every line (scrollback, then the screen) as its text, joined by "\n", trailing empty lines cut.
std::string vt_dump(const VtEmulator& e) {
    std::string out;
    for (size_t i = 0; i < e.line_count(); ++i) {
        if (i) out += '\n';
        out += e.line(i).text();
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string vt_cursor(const VtEmulator& e) {
    const State& s = e.state();
    return std::to_string(s.cursor_col()) + "," + std::to_string(s.cursor_row()) + (s.wrap_pending() ? " wrap" : "");
}

// The cells a character takes on the grid, one case for each class of the rule.
TEST(TermWidth, CellsOfEachClass) {
    const std::pair<char32_t, int> cases[] = {
        {U'a', 1},      {U'~', 1},      {0x07, 0},      {0x7F, 0},      {0x9F, 0},      {0xA0, 1},
        {0xE9, 1},      {0xFFFD, 1},    {0x4E2D, 2},    {0x3000, 2},    {0xFF21, 2},    {0x1F600, 2},
        {0x1100, 2},    {0x1160, 0},    {0x11A8, 0},    {0x11FF, 0},    {0x0301, 0},    {0x20DD, 0},
        {0xFE0F, 0},    {0x200B, 0},    {0x200D, 0},    {0x00AD, 0},
    };
    for (const auto& [c, n] : cases) EXPECT_EQ(int(cells(c)), n) << std::hex << uint32_t(c);
}

struct VtScreenCase {
    const char* name;
    uint16_t cols;
    uint16_t rows;
    std::string input;
    std::string dump;
    std::string cursor;
};

TEST(TermVtScreen, BytesMakeTheScreen) {
    const std::string ten = "0123456789";
    const VtScreenCase cases[] = {
        {"plain", 10, 4, "abc", "abc", "3,0"},
        {"full row waits to wrap", 10, 4, ten, ten, "9,0 wrap"},
        {"eleventh wraps", 10, 4, ten + "A", ten + "\nA", "1,1"},
        {"autowrap off overwrites", 10, 4, "\x1b[?7l" + ten + "AB", "012345678B", "9,0 wrap"},
        {"wide at last column wraps first", 10, 4, "012345678\xe4\xb8\xad", "012345678\n\xe4\xb8\xad", "2,1"},
        {"wide at last column dropped without autowrap", 10, 4, "\x1b[?7l012345678\xe4\xb8\xad", "012345678", "9,0"},
        {"wide fills two cells", 10, 4, "\xe4\xb8\xad" "a", "\xe4\xb8\xad" "a", "3,0"},
        {"combining mark joins its character", 10, 4, "e\xcc\x81x", "e\xcc\x81x", "2,0"},
        {"combining mark joins a wide character", 10, 4, "\xe4\xb8\xad\xcc\x81x", "\xe4\xb8\xad\xcc\x81x", "3,0"},
        {"combining mark joins the last column's character", 3, 2, "abc\xcc\x81", "abc\xcc\x81", "2,0 wrap"},
        {"a second mark is dropped", 10, 4, "e\xcc\x81\xcc\x82", "e\xcc\x81", "1,0"},
        {"a mark with nothing before it is dropped", 10, 4, "\xcc\x81x", "x", "1,0"},
        {"a wide character's second cell written over", 10, 4, "\xe4\xb8\xad\xe6\x96\x87|\r\x1b[Cx",
         "\xe4\xb8\xadx\xe6\x96\x87|", "2,0"},
        {"tab stops every 8", 20, 2, "\tX", "        X", "9,0"},
        {"tab stops at last column", 10, 2, "\t\tX", "         X", "9,0 wrap"},
        {"tab at 78 of 80", 80, 2, "\x1b[1;79H\tX", std::string(79, ' ') + "X", "79,0 wrap"},
        {"backspace not below 0", 10, 2, "\b\bab\bc", "ac", "2,0"},
        {"backspace clears the wrap", 10, 2, ten + "\bZ", "01234567Z9", "9,0"},
        {"cr lf", 10, 3, "ab\r\ncd", "ab\ncd", "2,1"},
        {"lf keeps the column", 10, 3, "ab\ncd", "ab\n  cd", "4,1"},
        {"vt and ff feed lines", 10, 3, "a\vb\fc", "a\n b\n  c", "3,2"},
        {"scrolls into scrollback", 10, 3, "1\r\n2\r\n3\r\n4\r\n5", "1\n2\n3\n4\n5", "1,2"},
        {"cup", 80, 24, "\x1b[5;10HX", "\n\n\n\n         X", "10,4"},
        {"cup home", 10, 4, "ab\x1b[HX", "Xb", "1,0"},
        {"cup zeros home", 10, 4, "ab\x1b[0;0HX", "Xb", "1,0"},
        {"cup clamps", 10, 4, "\x1b[999;999HX", "\n\n\n         X", "9,3 wrap"},
        {"cuu cud cuf cub", 10, 4, "\x1b[3B\x1b[4C\x1b[A\x1b[2DX", "\n\n  X", "3,2"},
        {"cub not below 0", 10, 4, "ab\x1b[99DX", "Xb", "1,0"},
        {"cnl cpl", 10, 4, "ab\x1b[2Ec\x1b[Fd", "ab\nd\nc", "1,1"},
        {"cha vpa", 10, 4, "\x1b[5G\x1b[3dX", "\n\n    X", "5,2"},
        {"hpr vpr", 10, 4, "\x1b[2a\x1b[1eX", "\n  X", "3,1"},
        {"ed 0", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[J", "aaaaa\nbb", "2,1"},
        {"ed 1", 5, 3, "aaaaa\r\nbbbbb\r\nccccc\x1b[2;3H\x1b[1J", "\n   bb\nccccc", "2,1"},
        {"ed 2", 5, 3, "aaaaa\r\nbbbbb\x1b[2J", "", "4,1 wrap"},
        {"el 0 1 2", 5, 3, "abcde\x1b[3G\x1b[K\r\nabcde\x1b[3G\x1b[1K\r\nabcde\x1b[2K", "ab\n   de", "4,2 wrap"},
        {"ich", 10, 2, "abcdef\x1b[1;3H\x1b[2@", "ab  cdef", "2,0"},
        {"ich pushes cells out", 6, 2, "abcdef\x1b[1;2H\x1b[3@", "a   bc", "1,0"},
        {"dch", 10, 2, "abcdef\x1b[1;2H\x1b[2P", "adef", "1,0"},
        {"ech", 10, 2, "abcdef\x1b[1;2H\x1b[2X", "a  def", "1,0"},
        {"il", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3H\x1b[L", "1\n\n2\n3", "0,1"},
        {"dl", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3H\x1b[2M", "1\n4", "0,1"},
        {"il outside the region does nothing", 5, 4, "1\r\n2\r\n3\r\n4\x1b[1;2r\x1b[4;1H\x1b[L", "1\n2\n3\n4", "0,3"},
        {"su keeps nothing", 5, 3, "1\r\n2\r\n3\x1b[S", "2\n3", "1,2"},
        {"sd", 5, 3, "1\r\n2\r\n3\x1b[T", "\n1\n2", "1,2"},
        {"region scrolls inside", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\nX", "1\n3\nX\n4", "1,2"},
        {"decstbm homes", 5, 4, "ab\x1b[2;3rX", "Xb", "1,0"},
        {"decstbm top not above bottom ignored", 5, 4, "ab\x1b[3;3rX", "abX", "3,0"},
        {"ri at the top scrolls down", 5, 3, "1\r\n2\x1b[H\x1bM", "\n1\n2", "0,0"},
        {"ri moves up", 5, 3, "1\r\n2\x1bMX", "1X\n2", "2,0"},
        {"ind nel", 5, 3, "a\x1b" "Db\x1b" "Ec", "a\n b\nc", "1,2"},
        {"decsc decrc", 5, 3, "ab\x1b" "7\r\ncd\x1b" "8X", "abX\ncd", "3,0"},
        {"scosc scorc", 5, 3, "ab\x1b[s\r\ncd\x1b[uX", "abX\ncd", "3,0"},
        {"charset designation has no effect", 5, 3, "\x1b(0q", "q", "1,0"},
        {"ris", 5, 3, "abc\r\n\x1b[?25l\x1b" "c", "", "0,0"},
        {"can aborts", 5, 3, "\x1b[3\x18" "A", "A", "1,0"},
        {"sub aborts", 5, 3, "\x1b]0;t\x1a" "A", "A", "1,0"},
        {"esc restarts", 5, 3, "\x1b[3\x1b[2GA", " A", "2,0"},
        {"controls inside csi run", 5, 3, "ab\x1b[\r2CX", "abX", "3,0"},
        {"unknown finals ignored", 5, 3, "a\x1b[5g\x1b[3q\x1b[1t\x1b[2~b", "ab", "2,0"},
        {"private marker after digits ignored", 5, 3, "\x1b[1?5HX", "X", "1,0"},
        {"dcs dropped", 5, 3, "\x1bPq#0;1;2;3\x1b\\ok", "ok", "2,0"},
        {"apc pm sos dropped", 5, 3, "\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\ok", "ok", "2,0"},
        {"osc leaves nothing on screen", 5, 3, "\x1b]2;title\x07ok", "ok", "2,0"},
        {"del ignored", 5, 3, "a\x7f" "b", "ab", "2,0"},
        {"c1 code points ignored", 5, 3, "a\xc2\x85" "b", "ab", "2,0"},
        {"insert mode not supported", 5, 3, "abc\x1b[4h\x1b[1GX", "Xbc", "1,0"},
    };
    for (const auto& c : cases) {
        VtEmulator e(c.cols, c.rows, 100);
        e.feed(c.input);
        EXPECT_EQ(vt_dump(e), c.dump) << c.name;
        EXPECT_EQ(vt_cursor(e), c.cursor) << c.name;
        EXPECT_TRUE(e.state().consistent()) << c.name;
    }
}

TEST(TermVtScreen, BadUtf8PrintsOneReplacementPerSequence) {
    const std::string fffd = "\xef\xbf\xbd";
    const std::pair<std::string, std::string> cases[] = {
        {"\xc0\x80", fffd},                   // overlong NUL
        {"\xe0\x80\xaf", fffd},               // overlong slash
        {"\xed\xa0\x80", fffd},               // surrogate
        {"\xf4\x90\x80\x80", fffd},           // past U+10FFFF
        {"\x80", fffd},                       // stray continuation
        {"\xbf\xbf", fffd + fffd},            // two of them
        {"\xff", fffd},                       // never a lead
        {"\xe4\xb8" "A", fffd + "A"},         // broken off by ASCII
        {"\xe4\xb8\x1b[1GB", "B"},            // broken off by ESC: the U+FFFD then the sequence
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // a wide emoji is fine
    };
    for (const auto& [input, dump] : cases) {
        VtEmulator e(20, 2, 0);
        e.feed(input);
        EXPECT_EQ(vt_dump(e), dump) << ::testing::PrintToString(input);
    }
}

struct VtPenCase {
    std::string input;
    TerminalStyle pen;
};

TerminalStyle vt_pen(std::initializer_list<int> flags, TerminalColor fg = {}, TerminalColor bg = {}) {
    TerminalStyle s;
    for (int i : flags) {
        switch (i) {
            case 0: s.bold = true; break;
            case 1: s.dim = true; break;
            case 2: s.italic = true; break;
            case 3: s.underline = true; break;
            case 4: s.strikethrough = true; break;
            case 5: s.inverse = true; break;
            default: s.hidden = true; break;
        }
    }
    s.fg = fg;
    s.bg = bg;
    return s;
}

TEST(TermVtSgr, ParametersSetThePen) {
    using C = TerminalColor;
    enum { B, D, I, U, S, V, H };
    const VtPenCase cases[] = {
        {"\x1b[1;2;3;4;7;8;9m", vt_pen({B, D, I, U, V, H, S})},
        {"\x1b[1;31m\x1b[m", vt_pen({})},
        {"\x1b[1;31m\x1b[0m", vt_pen({})},
        {"\x1b[1;2;22m", vt_pen({})},
        {"\x1b[1;21m", vt_pen({})},
        {"\x1b[3;4;7;8;9;23;24;27;28;29m", vt_pen({})},
        {"\x1b[4m\x1b[4:0m", vt_pen({})},
        {"\x1b[4:3m", vt_pen({U})},
        {"\x1b[31;42m", vt_pen({}, C::indexed(1), C::indexed(2))},
        {"\x1b[97;107m", vt_pen({}, C::indexed(15), C::indexed(15))},
        {"\x1b[90;100m", vt_pen({}, C::indexed(8), C::indexed(8))},
        {"\x1b[31;42;39;49m", vt_pen({})},
        {"\x1b[38;5;196m", vt_pen({}, C::indexed(196))},
        {"\x1b[48;5;21m", vt_pen({}, {}, C::indexed(21))},
        {"\x1b[38;2;10;20;30m", vt_pen({}, C::rgb(10, 20, 30))},
        {"\x1b[38:2::10:20:30m", vt_pen({}, C::rgb(10, 20, 30))},
        {"\x1b[38:2:10:20:30m", vt_pen({}, C::rgb(10, 20, 30))},
        {"\x1b[38:5:99m", vt_pen({}, C::indexed(99))},
        {"\x1b[31m\x1b[38:5m", vt_pen({})},
        {"\x1b[31m\x1b[38;5m", vt_pen({})},
        {"\x1b[31m\x1b[38;2;1;2m", vt_pen({})},
        {"\x1b[31m\x1b[38;7;1m", vt_pen({})},
        {"\x1b[38;5;196;1m", vt_pen({B}, C::indexed(196))},
        {"\x1b[38;5;300m", vt_pen({}, C::indexed(300 & 0xFF))},
        {"\x1b[38;2;256;257;511m", vt_pen({}, C::rgb(0, 1, 255))},
        {"\x1b[5;6;10;20;25;26;50;99;108m", vt_pen({})},
        {"\x1b[>1m", vt_pen({})},
    };
    for (const auto& c : cases) {
        VtEmulator e(10, 2, 0);
        e.feed(c.input);
        EXPECT_EQ(e.state().pen(), c.pen) << ::testing::PrintToString(c.input);
    }
}

TEST(TermVtLines, RunsMergeAndTrailingDefaultBlanksGo) {
    VtEmulator e(20, 4, 0);
    e.feed("   \r\n\x1b[41m   \x1b[m\r\nab\x1b[1mcd\x1b[mef   \r\n\x1b[7m \x1b[m");
    EXPECT_TRUE(e.line(0).runs.empty());
    ASSERT_EQ(e.line(1).runs.size(), 1u);
    EXPECT_EQ(e.line(1).runs[0].text, "   ");
    EXPECT_EQ(e.line(1).runs[0].style.bg, TerminalColor::indexed(1));
    const auto l2 = e.line(2);
    ASSERT_EQ(l2.runs.size(), 3u);
    EXPECT_EQ(l2.runs[0].text, "ab");
    EXPECT_EQ(l2.runs[1].text, "cd");
    EXPECT_TRUE(l2.runs[1].style.bold);
    EXPECT_EQ(l2.runs[2].text, "ef");
    // An inverse space is no default blank.
    EXPECT_EQ(e.line(3).text(), " ");
    EXPECT_TRUE(e.line(e.line_count()).runs.empty());
    EXPECT_TRUE(e.line(e.line_count() + 100).runs.empty());
}

TEST(TermVtLines, AWideCharacterWhoseSecondCellWasWrittenOverStandsInOneCell) {
    // Written over by a character, and erased; on the screen and once kept in the scrollback.
    VtEmulator e(10, 2, 10);
    e.feed("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97|\r\x1b[Cx\r\n\xe4\xb8\xad\x1b[D\x1b[Ky");
    for (const bool kept : {false, true}) {
        const size_t first = kept ? 0 : e.line_count() - 2;
        const auto a = e.line(first);
        ASSERT_EQ(a.runs.size(), 2u) << kept;
        EXPECT_EQ(a.runs[0].text, "\xe4\xb8\xad") << kept;
        EXPECT_TRUE(a.runs[0].narrow) << kept;
        EXPECT_EQ(a.runs[1].text, "x\xe6\x96\x87\xe5\xad\x97|") << kept;
        EXPECT_FALSE(a.runs[1].narrow) << kept;
        const auto b = e.line(first + 1);
        ASSERT_EQ(b.runs.size(), 2u) << kept;
        EXPECT_EQ(b.runs[0].text, "\xe4\xb8\xad") << kept;
        EXPECT_TRUE(b.runs[0].narrow) << kept;
        EXPECT_EQ(b.runs[1].text, "y") << kept;
        // Both lines scroll into the scrollback.
        e.feed("\r\n\r\n");
    }
    EXPECT_TRUE(e.state().consistent());
}

TEST(TermVtLines, BackgroundColourErase) {
    VtEmulator e(4, 2, 0);
    e.feed("ab\x1b[44m\x1b[K\r\n\x1b[2K");
    const auto l0 = e.line(0);
    ASSERT_EQ(l0.runs.size(), 2u);
    EXPECT_EQ(l0.runs[1].text, "  ");
    EXPECT_EQ(l0.runs[1].style.bg, TerminalColor::indexed(4));
    EXPECT_EQ(e.line(1).text(), "    ");
}

TEST(TermVtEvents, RepliesTitlesAndBells) {
    using Events = std::vector<emulator::TerminalEmulatorEvent>;
    const std::pair<std::string, Events> cases[] = {
        {"\x1b[3;5H\x1b[6n", {ReplyEvent{"\x1b[3;5R"}}},
        {"\x1b[999;999H\x1b[6n", {ReplyEvent{"\x1b[24;80R"}}},
        {"\x1b[5n", {ReplyEvent{"\x1b[0n"}}},
        {"\x1b[?6n\x1b[7n", {}},
        {"\x1b[c\x1b[0c", {ReplyEvent{"\x1b[?62;22c"}, ReplyEvent{"\x1b[?62;22c"}}},
        {"\x1b[>c\x1b[?c\x1b[1c", {}},
        {"\x1b]0;t\x07\x07", {TitleEvent{"t"}, BellEvent{}}},
        {"\x1b]2;build\x1b\\", {TitleEvent{"build"}}},
        {"\x1b]2;a;b\x07", {TitleEvent{"a"}}},
        {"\x1b]2;\xff\x07", {TitleEvent{"\xef\xbf\xbd"}}},
        {"\x1b]1;x\x07\x1b]2\x07\x1b]02;x\x07", {}},
        {"\x1b]2;cut\x1b[1G", {}},
    };
    for (const auto& [input, events] : cases) {
        VtEmulator e(80, 24, 0);
        e.feed(input);
        EXPECT_EQ(e.take_events(), events) << ::testing::PrintToString(input);
        EXPECT_TRUE(e.take_events().empty());
    }
}

TEST(TermVtEvents, AFloodOfQueriesKeepsAtMostTheCap) {
    VtEmulator e(80, 24, 0);
    std::string flood;
    for (int i = 0; i < 5000; ++i) flood += "\x1b[6n";
    e.feed(flood);
    EXPECT_EQ(e.take_events().size(), emulator::MAX_EVENTS);
    e.feed("\x07");
    EXPECT_EQ(e.take_events().size(), 1u);
}

// Events past the cap are dropped with one line in the log for each emulator, however many floods
// and full resets follow.
TEST(TermVtEvents, DroppedEventsAreLoggedOnceAnEmulator) {
    kiv_core::log::Capture log;
    std::string flood;
    for (int i = 0; i < 2000; ++i) flood += "\x1b[6n";
    VtEmulator e(80, 24, 0);
    e.feed(flood);
    (void)e.take_events();
    e.feed(flood + "\x1b" "c" + flood);
    EXPECT_EQ(e.take_events().size(), emulator::MAX_EVENTS);
    const std::string line = "more than 1024 terminal events wait to be read: later ones are dropped";
    EXPECT_EQ(log.messages("kiv_base::term"), std::vector<std::string>{line});
    VtEmulator other(80, 24, 0);
    other.feed(flood);
    EXPECT_EQ(log.messages("kiv_base::term"), (std::vector<std::string>{line, line}));
}

TEST(TermVtScreen, CursorHiddenReportsNothing) {
    VtEmulator e(10, 4, 0);
    e.feed("\x1b[?25lab");
    EXPECT_FALSE(e.cursor().has_value());
    EXPECT_EQ(e.state().cursor_col(), 2u);
    e.feed("\x1b[?25h");
    EXPECT_EQ(e.cursor(), (emulator::CursorCell{2, 0}));
    // The cursor waiting to wrap is reported on the last column.
    e.feed("\x1b[1;10HX");
    EXPECT_EQ(e.cursor(), (emulator::CursorCell{9, 0}));
}

TEST(TermVtModes, ModesReportAndOnlyPrivateOnesCount) {
    VtEmulator e(10, 4, 0);
    EXPECT_EQ(e.modes(), (emulator::TerminalModes{false, false}));
    e.feed("\x1b[?1;2004h");
    EXPECT_EQ(e.modes(), (emulator::TerminalModes{true, true}));
    e.feed("\x1b[1;2004l");
    EXPECT_EQ(e.modes(), (emulator::TerminalModes{true, true}));
    e.feed("\x1b[?1l");
    EXPECT_EQ(e.modes(), (emulator::TerminalModes{false, true}));
    e.feed("\x1b" "c");
    EXPECT_EQ(e.modes(), (emulator::TerminalModes{false, false}));
}

TEST(TermVtScrollback, LimitKeepsTheNewestRows) {
    for (const size_t limit : {size_t(0), size_t(3), size_t(100)}) {
        VtEmulator e(5, 2, limit);
        for (int i = 0; i < 10; ++i) e.feed(std::to_string(i) + "\r\n");
        const size_t kept = std::min<size_t>(limit, 9);
        EXPECT_EQ(e.state().scrollback_size(), kept);
        EXPECT_EQ(e.line_count(), kept + 2);
        if (kept) {
            EXPECT_EQ(e.line(0).text(), std::to_string(9 - kept));
            EXPECT_EQ(e.line(kept - 1).text(), "8");
        }
    }
    // ED 3 empties it and leaves the screen.
    VtEmulator e(5, 2, 10);
    e.feed("1\r\n2\r\n3\r\n4");
    e.feed("\x1b[3J");
    EXPECT_EQ(vt_dump(e), "3\n4");
    // Scrolling a region below the top keeps nothing.
    VtEmulator r(5, 3, 10);
    r.feed("\x1b[2;3r\x1b[3;1H\n\n\n");
    EXPECT_EQ(r.state().scrollback_size(), 0u);
}

TEST(TermVtScrollback, KeptRowsAreCompactAndExact) {
    VtEmulator e(80, 2, 10);
    const std::string line = "\x1b[1;32muser@host\x1b[m:\x1b[34m~/src\x1b[m$ ls -la  \xe4\xb8\xad\xe6\x96\x87";
    e.feed(line + "\r\n");
    const auto screen_line = e.line(0);
    e.feed("\r\n");
    ASSERT_EQ(e.state().scrollback_size(), 1u);
    EXPECT_EQ(e.line(0), screen_line);
    EXPECT_EQ(e.state().scrollback()[0].width(), 80);
    // The text plus its four runs, no cells.
    EXPECT_LT(e.state().scrollback()[0].heap_bytes(), 130u);
}

// Kept rows share their styles: a style is kept once however many rows use it. Past the table's
// capacity (a program setting ever new direct colours), rows hold their styles themselves and read
// back the same; emptying the scrollback empties the table.
TEST(TermVtScrollback, KeptStylesAreSharedUpToTheTablesCapacity) {
    VtEmulator e(20, 1, 200'000);
    for (int i = 0; i < 1000; ++i) e.feed("\x1b[1;31mred\x1b[m plain \x1b[42mgreen\x1b[m\r\n");
    EXPECT_EQ(e.state().scrollback_styles().size(), 3u);
    // One style a line, each new: the first lines fill the table, the rest keep their own.
    const auto colour = [](int i) { return fmt::format("\x1b[38;2;{};{};{}mc{}", i & 0xFF, (i >> 8) & 0xFF, i >> 16, i); };
    const int lines = int(StyleTable::MOST) + 1000;
    std::string many;
    for (int i = 0; i < lines; ++i) many += colour(i) + "\r\n";
    e.feed(many);
    EXPECT_EQ(e.state().scrollback_styles().size(), StyleTable::MOST);
    const size_t first = 1000;
    for (const int i : {0, 1, int(StyleTable::MOST) - 4, int(StyleTable::MOST) - 3, lines - 1}) {
        const emulator::TerminalLine line = e.line(first + size_t(i));
        ASSERT_EQ(line.runs.size(), 1u) << i;
        EXPECT_EQ(line.runs[0].text, fmt::format("c{}", i));
        EXPECT_EQ(line.runs[0].style.fg, emulator::TerminalColor::rgb(uint8_t(i & 0xFF), uint8_t((i >> 8) & 0xFF), uint8_t(i >> 16)))
            << i;
    }
    EXPECT_EQ(e.line(0).runs.size(), 3u);
    EXPECT_TRUE(e.line(0).runs[0].style.bold);
    e.feed("\x1b[3J");
    EXPECT_EQ(e.state().scrollback_styles().size(), 0u);
    e.feed("\x1b[33mafter\r\n");
    EXPECT_EQ(e.line(0).runs[0].style.fg, emulator::TerminalColor::indexed(3));
    EXPECT_EQ(e.state().scrollback_styles().size(), 1u);
}

// The styles the kept rows' runs name, each once (the unused top bit of the flags aside).
size_t vt_distinct_kept_styles(const VtEmulator& e) {
    std::vector<std::array<uint8_t, sizeof(emulator::TerminalStyle)>> keys;
    for (size_t i = 0; i < e.state().scrollback_size(); ++i)
        for (const auto& run : e.line(i).runs) {
            std::array<uint8_t, sizeof(emulator::TerminalStyle)> key{};
            std::memcpy(key.data(), &run.style, key.size());
            key[0] &= 0x7F;
            keys.push_back(key);
        }
    std::sort(keys.begin(), keys.end());
    return size_t(std::unique(keys.begin(), keys.end()) - keys.begin());
}

std::string vt_direct(int i) { return fmt::format("\x1b[38;2;{};{};{}m", i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF); }

// The table holds the styles of the rows kept and nothing more: a style goes with the last kept row
// that names it, however hostile the output (a new direct colour on every line, styles that come
// back after they went, more styles than the table can hold). Every kept line reads back as an
// emulator that never dropped a row has it; the table's memory follows the scrollback down.
TEST(TermVtScrollback, KeptStylesGoWithTheLastRowThatNamesThem) {
    struct Case {
        const char* name;
        size_t limit;
        int lines;
        std::string (*line)(int i);
    };
    const Case cases[] = {
        {"a new direct colour every line", 1000, 100'000, [](int i) { return vt_direct(i) + fmt::format("c{}", i); }},
        {"shared styles around a new one", 500, 100'000,
         [](int i) {
             return fmt::format("\x1b[1;31mred\x1b[m {}new{}\x1b[m plain \x1b[1;31mred again\x1b[42m{}", vt_direct(i), i,
                                i % 7);
         }},
        {"styles coming back after they went", 2, 20'000,
         [](int i) { return i % 5 < 2 ? vt_direct(i % 3) + "back" : std::string("\x1b[mgap"); }},
        {"more styles than the table holds", 70'000, 100'000,
         [](int i) { return vt_direct(i) + fmt::format("c{}", i); }},
        {"a row whose last run no longer fits the table", 70'000, 100'000,
         [](int i) { return fmt::format("\x1b[1;31mred\x1b[m {}c{}", vt_direct(i), i); }},
    };
    for (const Case& c : cases) {
        VtEmulator e(24, 1, c.limit);
        // Keeps every line: its table only ever grows.
        VtEmulator all(24, 1, 200'000);
        std::string bytes;
        for (int i = 0; i < c.lines; ++i) bytes += c.line(i) + "\r\n";
        e.feed(bytes);
        all.feed(bytes);
        ASSERT_TRUE(e.state().consistent()) << c.name;
        const StyleTable& table = e.state().scrollback_styles();
        ASSERT_EQ(e.state().scrollback_size(), c.limit) << c.name;
        const size_t dropped = all.state().scrollback_size() - c.limit;
        for (size_t i = 0; i < c.limit; ++i) ASSERT_EQ(e.line(i), all.line(dropped + i)) << c.name << " line " << i;
        if (vt_distinct_kept_styles(e) <= StyleTable::MOST) {
            EXPECT_EQ(table.size(), vt_distinct_kept_styles(e)) << c.name;
            // Numbers are reused lowest first: no more of them than the rows kept have runs.
            EXPECT_LE(table.extent(), c.limit * 6) << c.name;
        } else {
            EXPECT_EQ(table.size(), StyleTable::MOST) << c.name;
        }
        EXPECT_EQ(e.state().retired_rows(), 0u) << c.name;
        // Plain lines push every styled row out, and then the rows of a table they left sparse: one
        // style is left, and what the tables hold with it.
        std::string plain;
        for (size_t i = 0; i < 3 * c.limit; ++i) plain += "\x1b[mplain\r\n";
        e.feed(plain);
        ASSERT_TRUE(e.state().consistent()) << c.name;
        EXPECT_EQ(e.state().retired_rows(), 0u) << c.name;
        EXPECT_EQ(table.size(), 1u) << c.name;
        EXPECT_LT(table.heap_bytes() + e.state().retired_styles().heap_bytes(), 4096u) << c.name;
        EXPECT_EQ(e.line(0).runs.at(0).style, emulator::TerminalStyle{}) << c.name;
    }
    // A hundred thousand styles through a thousand kept rows take a thousand rows' worth of table.
    VtEmulator e(24, 1, 1000);
    std::string bytes;
    for (int i = 0; i < 100'000; ++i) bytes += vt_direct(i) + "x\r\n";
    e.feed(bytes);
    EXPECT_EQ(e.state().scrollback_styles().size(), 1000u);
    EXPECT_EQ(e.state().scrollback_styles().extent(), 1000u);
    EXPECT_LT(e.state().scrollback_styles().heap_bytes(), 40'000u);
}

// A style that stays in use keeps the high number it was given while the rows around it left: the
// table, mostly free, goes with the rows kept so far, and newer rows name their styles in a packed
// one. Both read back exactly meanwhile; the old one is gone with its last row.
TEST(TermVtScrollback, ASparseTableGoesWithTheRowsThatNameIt) {
    VtEmulator e(24, 1, 200);
    VtEmulator all(24, 1, 10'000);
    const auto both = [&](const std::string& bytes) {
        e.feed(bytes);
        all.feed(bytes);
    };
    std::string colours;
    for (int i = 0; i < 199; ++i) colours += vt_direct(i) + fmt::format("c{}\r\n", i);
    both(colours + "\x1b[1;4;35mkept\x1b[m\r\n");
    EXPECT_EQ(e.state().scrollback_styles().extent(), 200u);
    std::string alternating;
    for (int i = 0; i < 250; ++i) alternating += "\x1b[1;4;35mkept\x1b[m plain\r\n";
    both(alternating);
    ASSERT_TRUE(e.state().consistent());
    // The switch came once the colours' rows had mostly gone; the rows kept until then hold the
    // old table, the newer ones the packed one.
    const size_t retired = e.state().retired_rows();
    EXPECT_GT(retired, 0u);
    EXPECT_LT(retired, e.state().scrollback_size());
    EXPECT_EQ(e.state().scrollback_styles().size(), 2u);
    EXPECT_EQ(e.state().scrollback_styles().extent(), 2u);
    const auto exact = [&] {
        const size_t dropped = all.state().scrollback_size() - e.state().scrollback_size();
        for (size_t i = 0; i < e.state().scrollback_size(); ++i) ASSERT_EQ(e.line(i), all.line(dropped + i)) << i;
    };
    exact();
    const std::string one = alternating.substr(0, alternating.size() / 250);
    for (size_t i = 1; i < retired; ++i) both(one);
    EXPECT_EQ(e.state().retired_rows(), 1u);
    both(one);
    ASSERT_TRUE(e.state().consistent());
    EXPECT_EQ(e.state().retired_rows(), 0u);
    EXPECT_EQ(e.state().retired_styles().extent(), 0u);
    EXPECT_EQ(e.state().retired_styles().heap_bytes(), 0u);
    exact();
}

TEST(TermVtAlternate, MainScreenComesBackExactly) {
    VtEmulator e(10, 3, 100);
    e.feed("main1\r\nmain2\x1b[?1049h");
    EXPECT_TRUE(e.state().alternate_shown());
    EXPECT_EQ(vt_dump(e), "");
    EXPECT_EQ(vt_cursor(e), "5,1");
    e.feed("\x1b[Halt\r\n1\r\n2\r\n3\r\n4");
    EXPECT_EQ(e.state().scrollback_size(), 0u);
    e.feed("\x1b[?1049l");
    EXPECT_EQ(vt_dump(e), "main1\nmain2");
    EXPECT_EQ(vt_cursor(e), "5,1");

    // 1047 and 47 leave the cursor where the alternate screen had it.
    for (const char* mode : {"1047", "47"}) {
        VtEmulator f(10, 3, 100);
        f.feed(std::string("ab\x1b[?") + mode + "h\x1b[3;4Hx\x1b[?" + mode + "l");
        EXPECT_EQ(vt_dump(f), "ab") << mode;
        EXPECT_EQ(vt_cursor(f), "4,2") << mode;
    }
    // Entering twice keeps the first main screen; leaving while not shown does nothing.
    VtEmulator g(10, 3, 100);
    g.feed("a\x1b[?1049lb\x1b[?1049hc\x1b[?1049hd\x1b[?1049l");
    EXPECT_EQ(vt_dump(g), "ab");
    // The pen saved on entering comes back with 1049.
    VtEmulator h(10, 3, 0);
    h.feed("\x1b[31m\x1b[?1049h\x1b[0;1m\x1b[?1049l");
    EXPECT_EQ(h.state().pen(), vt_pen({}, TerminalColor::indexed(1)));
}

TEST(TermVtResize, RowsColumnsAndCursor) {
    // Shrinking with the cursor high drops empty bottom rows.
    VtEmulator a(10, 24, 100);
    a.feed("\x1b[6;1Hfive");
    a.resize(10, 10);
    EXPECT_EQ(a.state().scrollback_size(), 0u);
    EXPECT_EQ(vt_cursor(a), "4,5");
    // With the cursor on the last row the top rows go to scrollback and the cursor moves up.
    VtEmulator b(10, 24, 100);
    b.feed("top\x1b[24;1Hbottom");
    b.resize(10, 10);
    EXPECT_EQ(b.state().scrollback_size(), 14u);
    EXPECT_EQ(b.line(0).text(), "top");
    EXPECT_EQ(vt_cursor(b), "6,9");
    EXPECT_EQ(b.line(b.line_count() - 1).text(), "bottom");
    // Columns are cut without reflow; growing pads with default cells.
    VtEmulator c(10, 2, 100);
    c.feed("0123456789");
    c.resize(4, 3);
    EXPECT_EQ(vt_dump(c), "0123");
    EXPECT_EQ(vt_cursor(c), "3,0");
    c.resize(8, 3);
    EXPECT_EQ(vt_dump(c), "0123");
    // The same size changes nothing, not even the pending wrap.
    VtEmulator d(10, 2, 0);
    d.feed("0123456789");
    d.resize(10, 2);
    EXPECT_TRUE(d.state().wrap_pending());
    // Zero is raised to one, huge sizes are capped.
    d.resize(0, 0);
    EXPECT_EQ(d.state().cols(), 1);
    EXPECT_EQ(d.state().rows(), 1);
    d.resize(65535, 65535);
    EXPECT_EQ(d.state().cols(), emulator::MAX_COLS);
    EXPECT_EQ(d.state().rows(), emulator::MAX_ROWS);
    EXPECT_TRUE(d.state().consistent());
    // The region becomes the whole screen; the saved main screen follows the alternate one.
    VtEmulator f(10, 5, 0);
    f.feed("m\x1b[2;3r\x1b[?1049h");
    f.resize(6, 3);
    EXPECT_EQ(f.state().scroll_top(), 0u);
    EXPECT_EQ(f.state().scroll_bottom(), 2u);
    f.feed("\x1b[?1049l");
    EXPECT_EQ(vt_dump(f), "m");
    EXPECT_TRUE(f.state().consistent());
}

TEST(TermVtReset, FullResetKeepsOnlyEvents) {
    VtEmulator e(10, 3, 100);
    e.feed("1\r\n2\r\n3\r\n4\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2;3r\x1b[31m\x07\x1b" "c");
    EXPECT_EQ(e.state().scrollback_size(), 0u);
    EXPECT_FALSE(e.state().alternate_shown());
    EXPECT_TRUE(e.cursor().has_value());
    EXPECT_TRUE(e.state().autowrap());
    EXPECT_EQ(e.state().scroll_bottom(), 2u);
    EXPECT_EQ(e.state().pen(), TerminalStyle{});
    EXPECT_EQ(vt_dump(e), "");
    EXPECT_EQ(e.take_events().size(), 1u);
}

// One feed and the same bytes cut at every place make the same screen.
TEST(TermVtSplit, AnySplitMakesTheSameScreen) {
    const std::string bytes =
        "\x1b[1;31mred\x1b[m \xe4\xb8\xad\xf0\x9f\x98\x80 e\xcc\x81\r\n\x1b]2;ti\xc3\xa9\x07\x1b[38:2::1:2:3mx"
        "\x1b[2;3r\x1b[5;5H\x1bPdcs\x1b\\\x1b[?1049hALT\x1b[?1049l\x1b[6n\x1b[12;4Hq\x1b[3@\x1b[2K";
    VtEmulator whole(20, 6, 10);
    whole.feed(bytes);
    const auto events = whole.take_events();
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        for (size_t second = cut; second <= bytes.size(); second += 7) {
            VtEmulator split(20, 6, 10);
            split.feed(bytes.substr(0, cut));
            split.feed(bytes.substr(cut, second - cut));
            split.feed(bytes.substr(second));
            ASSERT_EQ(vt_dump(split), vt_dump(whole)) << cut << " " << second;
            ASSERT_EQ(vt_cursor(split), vt_cursor(whole)) << cut;
            ASSERT_EQ(split.take_events(), events) << cut;
            for (size_t i = 0; i < whole.line_count(); ++i) ASSERT_EQ(split.line(i), whole.line(i)) << cut;
        }
    }
}

// Whole runs take shortcuts (printable text, well-formed characters, sequence openings, string
// bodies) that bytes fed one by one never take: both make the same screen, lines and events, and
// every row stays blank past what was written.
TEST(TermVtSplit, OneByteAtATimeMakesTheSameScreenAsWholeRuns) {
    const std::string osc_at_bound = "\x1b]2;" + std::string(4094, 't') + "\x07";
    const std::string osc_past_bound = "\x1b]2;" + std::string(4095, 't') + "\x07";
    const std::pair<const char*, std::string> cases[] = {
        {"bad UTF-8", "a\xc0\x80" "b\xc1\xbf\xe0\x80\x80\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80\x80\x80\xf8\x80" "c\x80\xbf"},
        {"characters cut by controls", "\xe4\xb8\x1b[31m\xe4\xb8\xad\xf0\x9f\r\n\xc3\x18\xc3\xa9\xe4\x1a"},
        {"well-formed edges", "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"strings with controls and high bytes", "\x1b]0;a\x01" "b\xc3\xa9\x07\x1bPq\x80\x01\xff\x1b\\x\x1b_ap\x18y"},
        {"an OSC at its bound", osc_at_bound},
        {"an OSC past its bound", osc_past_bound + "after"},
        {"sequences cut and cancelled", "\x1b[3\x18x\x1b[1;\x1b[32mg\x1b[?25\xc3\xa9l\x1b[5\x01" "C!\x1b"},
        {"erases over written and coloured cells",
         "abcdefghijklmnopqrst\r\x1b[41m\x1b[5X\x1b[m\x1b[10C\x1b[K\x1b[2;1H\x1b[44mxyz\x1b[m\x1b[1;3H\x1b[4@"
         "\x1b[2P\r\n\r\n\x1b[45m\x1b[2K\x1b[m\r\n\r\n\r\n\r\n\r\n"},
    };
    for (const auto& [name, bytes] : cases) {
        VtEmulator whole(20, 6, 10);
        whole.feed(bytes);
        VtEmulator bytewise(20, 6, 10);
        for (const char b : bytes) bytewise.feed(std::string_view(&b, 1));
        EXPECT_EQ(vt_dump(bytewise), vt_dump(whole)) << name;
        EXPECT_EQ(vt_cursor(bytewise), vt_cursor(whole)) << name;
        EXPECT_EQ(bytewise.take_events(), whole.take_events()) << name;
        ASSERT_EQ(bytewise.line_count(), whole.line_count()) << name;
        for (size_t i = 0; i < whole.line_count(); ++i) EXPECT_EQ(bytewise.line(i), whole.line(i)) << name << " " << i;
        EXPECT_TRUE(whole.state().consistent()) << name;
        EXPECT_TRUE(bytewise.state().consistent()) << name;
    }
}

// Hostile output: each keeps the limits and leaves a screen that the next plain text prints on.
TEST(TermVtHostile, LimitsHoldAndTheScreenStaysUsable) {
    const std::string mb(1 << 20, 'x');
    std::string many_params = "\x1b[";
    for (int i = 0; i < 10000; ++i) many_params += "1;";
    many_params += "5H";
    const std::string huge = "65535";
    std::string combining;
    for (int i = 0; i < (1 << 19); ++i) combining += "\xcc\x81";
    std::string toggles;
    for (int i = 0; i < 100000; ++i) toggles += (i % 2) ? "\x1b[?1049l" : "\x1b[?1049h";
    const std::pair<const char*, std::string> cases[] = {
        {"ich", "\x1b[" + huge + "@"},
        {"dch", "\x1b[" + huge + "P"},
        {"il", "\x1b[" + huge + "L"},
        {"dl", "\x1b[" + huge + "M"},
        {"su", "\x1b[" + huge + "S"},
        {"sd", "\x1b[" + huge + "T"},
        {"ech", "\x1b[" + huge + "X"},
        {"cup", "\x1b[" + huge + ";" + huge + "H"},
        {"thirty digits", "\x1b[" + std::string(30, '9') + ";" + std::string(30, '9') + "H"},
        {"10,000 parameters", many_params},
        {"10,000 intermediates", "\x1b[" + std::string(10000, ' ') + "m"},
        {"10,000 colons", "\x1b[38" + std::string(10000, ':') + "m"},
        {"truncated colours", "\x1b[38;2;1\x1b[48;5\x1b[38:2:1m\x1b[48;2m"},
        {"10 MB osc unterminated", "\x1b]2;" + std::string(10 << 20, 't')},
        {"10 MB osc terminated", "\x1b]2;" + std::string(10 << 20, 't') + "\x07"},
        {"10 MB dcs", "\x1bP" + std::string(10 << 20, 'd')},
        {"1 MB without newline", mb},
        {"1 MB of combining marks", combining},
        {"bad utf-8", std::string(100000, '\xff') + std::string(100000, '\x80') + "\xe4\xb8"},
        {"100,000 screen toggles", toggles},
    };
    for (const auto& [name, input] : cases) {
        VtEmulator e(80, 24, 1000);
        e.feed(input);
        EXPECT_TRUE(e.state().consistent()) << name;
        EXPECT_TRUE(e.take_events().empty()) << name;
        // A terminator and a reset later, plain text prints again.
        e.feed("\x07\x1b\\\x18\x1b[m\x1b[?1049l\x1b[H\x1b[2Kok");
        (void)e.take_events();
        EXPECT_EQ(e.state().cursor_row(), 0u) << name;
        EXPECT_EQ(e.line(e.state().scrollback_size()).text().substr(0, 2), "ok") << name;
    }
}

TEST(TermVtHostile, ResizeStormKeepsInvariants) {
    VtEmulator e(80, 24, 50);
    for (uint32_t i = 0; i < 100000; ++i) {
        const auto cols = uint16_t((i * 7919u) % 300);
        const auto rows = uint16_t((i * 104729u) % 90);
        e.resize(cols, rows);
        if (i % 97 == 0) e.feed("line of text\r\n\x1b[?1049h\xe4\xb8\xad");
        if (i % 89 == 0) e.feed("\x1b[?1049l");
    }
    EXPECT_TRUE(e.state().consistent());
    EXPECT_LE(e.state().scrollback_size(), 50u);
}

TEST(TermVtScrollback, LimitCappedAtAMillion) {
    VtEmulator e(10, 2, size_t(1) << 40);
    EXPECT_EQ(e.state().scrollback_limit(), emulator::MAX_SCROLLBACK);
}

}  // namespace
}  // namespace kiv_base::term::vt

namespace kiv_base::term::vt {
namespace {

// What the parser hands a handler, one line per call: "csi <values> '<intermediates>' <final>", or
// "csi! '<intermediates>' <final>" when the sequence overflowed (its values are then nobody's);
// "esc" the same; "print" and "osc" with their text.
class VtCalls final : public Handler {
public:
    std::vector<std::string> calls;

    void print(char32_t c) override { calls.push_back("print " + std::to_string(uint32_t(c))); }
    void print_ascii(std::string_view text) override { calls.push_back("print " + std::string(text)); }
    void execute(uint8_t control) override { calls.push_back("execute " + std::to_string(control)); }
    void csi_dispatch(const Params& params, std::string_view intermediates, bool ignore, char final) override {
        if (ignore) {
            calls.push_back("csi! '" + std::string(intermediates) + "' " + final);
            return;
        }
        std::string values;
        for (size_t i = 0; i < params.size(); ++i) {
            if (i) values += ';';
            for (size_t v = 0; v < params[i].size(); ++v) values += (v ? ":" : "") + std::to_string(params[i][v]);
        }
        calls.push_back("csi " + values + " '" + std::string(intermediates) + "' " + final);
    }
    void esc_dispatch(std::string_view intermediates, bool ignore, char final) override {
        calls.push_back(std::string(ignore ? "esc! '" : "esc '") + std::string(intermediates) + "' " + final);
    }
    void osc_dispatch(std::span<const std::string_view> params) override {
        std::string text = "osc";
        for (const auto& p : params) text += " " + std::to_string(p.size()) + ":" + std::string(p.substr(0, 8));
        calls.push_back(text);
    }
};

std::string vt_repeat(std::string_view piece, size_t n, std::string_view between = "") {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out += between;
        out += piece;
    }
    return out;
}

// The parser's fixed counts and its saturation, at their edges: a sequence within them is handed
// over whole, one past them sets the overflow flag (and the handler is still told). Each input goes
// once whole (the fast path for plain sequences) and once a byte at a time (the byte-wise path).
TEST(TermVtParser, CountsOverflowAndValuesSaturate) {
    const std::string thirty_two = vt_repeat("1", 32, ";");
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[" + thirty_two + "m", "csi " + thirty_two + " '' m"},
        {"\x1b[" + thirty_two + ";1m", "csi! '' m"},
        {"\x1b[" + thirty_two + ";m", "csi! '' m"},
        {"\x1b[1!!!!p", "csi 1 '!!!!' p"},
        {"\x1b[1!!!!!p", "csi! '!!!!' p"},
        {"\x1b[?1$$$p", "csi 1 '?$$$' p"},
        {"\x1b[?1$$$$p", "csi! '?$$$' p"},
        {"\x1b((((B", "esc '((((' B"},
        {"\x1b(((((B", "esc! '((((' B"},
        {"\x1b[65535H", "csi 65535 '' H"},
        {"\x1b[65536H", "csi 65535 '' H"},
        {"\x1b[" + std::string(30, '9') + ";007H", "csi 65535;7 '' H"},
        {"\x1b[38:2:70000:1:99999999m", "csi 38:2:65535:1:65535 '' m"},
        {"\x1b[" + vt_repeat("1", 64, ":") + "m", "csi " + vt_repeat("1", 64, ":") + " '' m"},
        {"\x1b[" + vt_repeat("1", 65, ":") + "m", "csi! '' m"},
    };
    for (const auto& [input, call] : cases) {
        for (const bool bytewise : {false, true}) {
            Parser parser;
            VtCalls calls;
            if (bytewise) {
                for (const char c : input) parser.feed(std::string_view(&c, 1), calls);
            } else {
                parser.feed(input, calls);
            }
            EXPECT_EQ(calls.calls, std::vector<std::string>{call}) << input << (bytewise ? " byte-wise" : "");
        }
    }
}

// An OSC string of exactly the most the parser keeps is handed over; one byte more is dropped whole,
// and the parser is back on the ground at its terminator.
TEST(TermVtParser, AnOscPastItsLimitIsDroppedWhole) {
    for (const size_t size : {MAX_OSC - 1, MAX_OSC, MAX_OSC + 1}) {
        for (const std::string_view end : {"\x07", "\x1b\\"}) {
            const std::string title(size - 2, 't');
            Parser parser;
            VtCalls calls;
            parser.feed("\x1b]2;" + title.substr(0, size / 2), calls);
            parser.feed(title.substr(size / 2) + std::string(end) + "ok", calls);
            std::vector<std::string> want;
            if (size <= MAX_OSC) want.push_back("osc 1:2 " + std::to_string(size - 2) + ":tttttttt");
            want.push_back("print ok");
            EXPECT_EQ(calls.calls, want) << size;
        }
    }
    // Through the emulator: the title of the longest string kept, none of the one past it.
    VtEmulator e(80, 24, 0);
    e.feed("\x1b]2;" + std::string(MAX_OSC - 2, 't') + "\x07");
    EXPECT_EQ(e.take_events(), (std::vector<emulator::TerminalEmulatorEvent>{TitleEvent{std::string(MAX_OSC - 2, 't')}}));
    e.feed("\x1b]2;" + std::string(MAX_OSC - 1, 't') + "\x07" "after");
    EXPECT_TRUE(e.take_events().empty());
    EXPECT_EQ(e.line(0).text(), "after");
}

}  // namespace
}  // namespace kiv_base::term::vt
