// Real programs on a pseudo-terminal connected to the terminal on the widget stage, as an
// application connects them: "data" goes to the program, its output to "write", "resize" to the
// pseudo-terminal's window size. The user types through host key events.

#include "kiv-base/term/term.h"

#include "kiv-base/testing/pty.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <sys/syscall.h>

namespace kiv_base::term {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace key = kiv_host::window::key;
using kiv_base::testing::Notes;
using kiv_base::testing::Pty;
using kiv_base::testing::WidgetStage;
using kiv_base::testing::WidgetStageOptions;
using kiv_core::element::reactive::Signal;

// A terminal wired to a program, once the program runs, in a frame 560 points wide (a signal, as a
// window's width) and 288 high.
struct TermPtyPage {
    std::shared_ptr<std::shared_ptr<Pty>> pty = std::make_shared<std::shared_ptr<Pty>>();
    std::shared_ptr<std::optional<Signal<float>>> width = std::make_shared<std::optional<Signal<float>>>();

    WidgetStage::Build build() const {
        const auto cell = pty;
        const auto width_cell = width;
        return [cell, width_cell](const Notes& notes) -> builder::ElNode {
            const auto w = Signal<float>::new_(560);
            *width_cell = w;
            TerminalProps props = TerminalProps::initial();
            props.cursor_class = Prop<TermText>(SharedString("bg-[#64748b] opacity-50"));
            builder::ElNode terminal =
                component::ComponentElement<Terminal>(std::move(props))
                    .app_class(SharedString("w-full h-full"))
                    .on_event(builder::Listener<TerminalEvent>::of_event([cell, notes](const TerminalEvent& e) {
                        const auto& pty = *cell;
                        if (e.kind == TerminalEvent::Kind::Data && pty) pty->write(e.text);
                        if (e.kind == TerminalEvent::Kind::Resize) {
                            notes.add(fmt::format("resize {} {}", e.cols, e.rows));
                            if (pty) pty->resize(e.cols, e.rows);
                        }
                    }))
                    .into_element();
            builder::View frame;
            namespace setters = kiv_core::element::style::setters;
            using kiv_core::geometry::Length;
            setters::length(frame.node().style, kiv_core::style::StyleKey::Width,
                            kiv_core::element::reactive::reactive_of<Length>([w] { return Length(Points(w.get())); }));
            setters::length(frame.node().style, kiv_core::style::StyleKey::Height,
                            kiv_core::element::reactive::Reactive<Length>(Length(Points(288))));
            return std::move(frame).child(std::move(terminal)).into_element();
        };
    }
};

std::string term_pty_call(WidgetStage& stage, std::string_view name, std::vector<kiv_core::element::Json> args = {}) {
    return kiv_base::testing::terminal_call(stage, name, std::move(args));
}

std::string term_pty_text(WidgetStage& stage) { return kiv_base::testing::terminal_text(stage); }

// Hands the program's output to the terminal until the screen's text passes `done`, for at most 10 s.
template <typename F>
bool term_pump_while(WidgetStage& stage, Pty& pty, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (pty.wait_output(100)) term_pty_call(stage, "write", {kiv_core::element::Json(pty.take())});
        if (done(term_pty_text(stage))) return true;
        if (pty.ended()) return done(term_pty_text(stage));
    }
    return false;
}

bool term_pump_until(WidgetStage& stage, Pty& pty, std::string_view wanted) {
    return term_pump_while(stage, pty, [wanted](const std::string& t) { return t.find(wanted) != std::string::npos; });
}

class TermPty : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kiv-term-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_FALSE(kiv_base::testing::terminfo().dir.empty()) << kiv_base::testing::terminfo().error;
        stage = std::make_unique<WidgetStage>(page.build(), WidgetStageOptions{.width = 600, .height = 320});
        ASSERT_TRUE(stage->started());
        ASSERT_FALSE(stage->notes().empty());
        // The program starts at the size the first layout gave.
        int cols = 80, rows = 24;
        std::istringstream(stage->notes().back().substr(7)) >> cols >> rows;
        *page.pty = std::make_shared<Pty>(std::vector<std::string>{"bash", "--noprofile", "--norc"}, uint16_t(cols),
                                          uint16_t(rows), kiv_base::testing::terminfo().name, dir.string(),
                                          dir.string());
        pty = *page.pty;
        ASSERT_TRUE(pty->started());
        ASSERT_TRUE(stage->press(100, 100));
        ASSERT_TRUE(stage->release(100, 100));
        type_line("PS1='$ '; export HISTFILE=/dev/null; clear");
        // A cleared screen with the prompt on its first row (and what was typed ahead gone).
        ASSERT_TRUE(term_pump_while(*stage, *pty, [](const std::string& t) {
            return t.rfind("$", 0) == 0 && t.find("PS1") == std::string::npos;
        })) << term_pty_text(*stage);
    }
    void TearDown() override {
        stage.reset();
        pty.reset();
        page.pty->reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void type_line(std::string_view text) {
        ASSERT_TRUE(stage->type(text));
        ASSERT_TRUE(stage->key(key::RETURN));
    }

    TermPtyPage page;
    std::filesystem::path dir;
    std::unique_ptr<WidgetStage> stage;
    std::shared_ptr<Pty> pty;
};

TEST_F(TermPty, BashRunsTypedCommandsAndRecallsHistory) {
    type_line("echo $((6*7))ok");
    // Keys wait for the prompt: sent earlier, the tty would echo them before bash reads them.
    ASSERT_TRUE(term_pump_until(*stage, *pty, "42ok\n$")) << term_pty_text(*stage);
    // Up recalls the command, Return runs it again.
    ASSERT_TRUE(stage->key(key::UP));
    ASSERT_TRUE(stage->key(key::RETURN));
    ASSERT_TRUE(term_pump_until(*stage, *pty, "42ok\n$ echo $((6*7))ok\n42ok")) << term_pty_text(*stage);
}

// The programs find the entry the pseudo-terminal names: the emulator's own.
TEST_F(TermPty, ProgramsRunWithTheEmulatorsTerminfoEntry) {
    type_line("echo \"[$TERM]\"; tput longname; echo");
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\n[kiv-256color]\nkiv terminal emulator with 256 colours\n$"))
        << term_pty_text(*stage);
}

TEST_F(TermPty, WideCharactersEchoOnTheGrid) {
    type_line("printf '%s|\\n' \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80");
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\xe4\xb8\xad\xe6\x96\x87|\n\xf0\x9f\x98\x80|\n$")) << term_pty_text(*stage);
    { const auto m = stage->matches("term_bash_wide"); EXPECT_TRUE(m) << m.message; }
}

TEST_F(TermPty, ControlCStopsSleep) {
    type_line("sleep 30; echo slept");
    // Control-C goes once `sleep` runs (before that, bash itself would take it).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pty->child_running("sleep") && std::chrono::steady_clock::now() < until) (void)pty->wait_output(20);
    ASSERT_TRUE(pty->child_running("sleep"));
    ASSERT_TRUE(stage->key(key::C, kiv_host::window::modifier::CONTROL));
    // The interrupt flushes what waits to be read, so the next command waits for the prompt.
    ASSERT_TRUE(term_pump_until(*stage, *pty, "^C\n$")) << term_pty_text(*stage);
    type_line("echo stopped");
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\nstopped")) << term_pty_text(*stage);
    EXPECT_EQ(term_pty_text(*stage).find("\nslept"), std::string::npos);
}

TEST_F(TermPty, ColouredListingAndSttySizeFromTheLaidOutGrid) {
    std::ofstream(dir / "run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(dir / "run.sh", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir / "sub");
    type_line("ls --color=always");
    // The next command waits for the prompt: typed earlier, the tty would echo it before the prompt.
    ASSERT_TRUE(term_pump_until(*stage, *pty, "sub\n$")) << term_pty_text(*stage);
    type_line("stty size");
    std::string cols = stage->notes().back().substr(7);
    const auto space = cols.find(' ');
    const std::string expected = cols.substr(space + 1) + " " + cols.substr(0, space);
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\n" + expected + "\n$")) << term_pty_text(*stage);
    { const auto m = stage->matches("term_bash_listing"); EXPECT_TRUE(m) << m.message; }
}

// A narrower window resizes the grid, and the program sees the new size.
TEST_F(TermPty, SttySizeFollowsAWindowResize) {
    const std::string before = stage->notes().back();
    ASSERT_TRUE(stage->change([this] { (*page.width)->set(300); }));
    ASSERT_NE(stage->notes().back(), before);
    int cols = 0, rows = 0;
    std::istringstream(stage->notes().back().substr(7)) >> cols >> rows;
    ASSERT_GT(cols, 0);
    type_line("stty size");
    ASSERT_TRUE(term_pump_until(*stage, *pty, fmt::format("\n{} {}\n$", rows, cols))) << term_pty_text(*stage);
}

TEST_F(TermPty, VimEditsAFileOnTheAlternateScreen) {
    type_line("echo before vim");
    // The next command waits for the prompt (typed earlier, the tty would echo it before the prompt).
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\nbefore vim\n$")) << term_pty_text(*stage);
    type_line("vim -u NONE -N -i NONE f.txt");
    ASSERT_TRUE(term_pump_until(*stage, *pty, "\n~")) << term_pty_text(*stage);
    ASSERT_TRUE(stage->type("ihello wor"));
    ASSERT_TRUE(stage->key(key::LEFT));
    ASSERT_TRUE(stage->key(key::LEFT));
    ASSERT_TRUE(stage->type("ld wo"));
    ASSERT_TRUE(stage->key(key::ESCAPE));
    ASSERT_TRUE(term_pump_until(*stage, *pty, "hello wld woor")) << term_pty_text(*stage);
    // Out of insert mode, at vim's command line.
    ASSERT_TRUE(stage->type(":"));
    ASSERT_TRUE(term_pump_while(*stage, *pty, [](const std::string& t) {
        return t.find("INSERT") == std::string::npos && t.find("~\n:") != std::string::npos;
    })) << term_pty_text(*stage);
    { const auto m = stage->matches("term_vim"); EXPECT_TRUE(m) << m.message; }
    type_line("wq");
    ASSERT_TRUE(term_pump_until(*stage, *pty, "before vim\n$ vim -u NONE -N -i NONE f.txt\n$")) << term_pty_text(*stage);
    std::ifstream in(dir / "f.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "hello wld woor\n");
}

TEST_F(TermPty, LessPagesALongFile) {
    {
        std::ofstream out(dir / "long.txt");
        for (int i = 1; i <= 200; ++i) out << "row " << i << "\n";
    }
    type_line("less long.txt");
    // The first page shows (the command line alone also holds the file's name).
    ASSERT_TRUE(term_pump_until(*stage, *pty, "row 1\nrow 2\nrow 3\n")) << term_pty_text(*stage);
    ASSERT_TRUE(stage->type(" "));
    ASSERT_TRUE(term_pump_until(*stage, *pty, "row 30")) << term_pty_text(*stage);
    ASSERT_TRUE(stage->type("G"));
    ASSERT_TRUE(term_pump_until(*stage, *pty, "row 200")) << term_pty_text(*stage);
    ASSERT_TRUE(stage->type("q"));
    ASSERT_TRUE(term_pump_until(*stage, *pty, "less long.txt\n$")) << term_pty_text(*stage);
}

// Whether process `pid` sleeps inside a write(2): a program blocked on its full pseudo-terminal.
bool term_blocked_in_write(pid_t pid) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(syscall >> number)) return false;  // "running", or gone
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return number == SYS_write && close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A program that writes without pause into a terminal whose side stops taking its output: the
// bridge holds at most 4 MiB and then reads no more, so the program blocks in its write instead
// of filling memory; once the terminal takes output again, every byte reaches it, in order.
TEST(TermPtyBridge, AProgramWritingWithoutPauseBlocksWhileFourMebibytesWait) {
    // Where a process's system call cannot be read (some sandboxes), a blocked write cannot be seen.
    if (long number = -1; !(std::ifstream("/proc/self/syscall") >> number))
        GTEST_SKIP() << "/proc/self/syscall cannot be read here";
    TermPtyPage page;
    WidgetStage stage(page.build(), WidgetStageOptions{.width = 600, .height = 320});
    ASSERT_TRUE(stage.started());
    const auto dir = std::filesystem::temp_directory_path() / ("kiv-term-bridge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    constexpr int LINES = 2'000'000;
    *page.pty = std::make_shared<Pty>(std::vector<std::string>{"seq", "1", std::to_string(LINES)}, uint16_t(80),
                                      uint16_t(24), kiv_base::testing::terminfo().name, dir.string(), dir.string());
    Pty& pty = **page.pty;
    ASSERT_TRUE(pty.started());
    // The terminal line discipline ends each line with CR LF.
    std::string expected;
    for (int i = 1; i <= LINES; ++i) expected += std::to_string(i) + "\r\n";
    ASSERT_GT(expected.size(), 3 * Pty::MAX_WAITING);

    std::string taken;
    const auto hand_over = [&] {
        std::string piece = pty.take();
        taken += piece;
        ASSERT_EQ(term_pty_call(stage, "write", {kiv_core::element::Json(std::move(piece))}), "");
    };
    ASSERT_TRUE(pty.wait_output(10'000));
    hand_over();

    // The terminal's side takes nothing for now: the bridge fills to its bound and stops there, and
    // the program waits in its write with most of its output still unwritten.
    ASSERT_TRUE(pty.wait_waiting(Pty::MAX_WAITING, 10'000)) << pty.waiting();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!term_blocked_in_write(pty.pid()) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(term_blocked_in_write(pty.pid()));
    EXPECT_EQ(pty.waiting(), Pty::MAX_WAITING);
    EXPECT_FALSE(pty.ended());
    // More than the pseudo-terminal's own buffers could hold is still unwritten.
    EXPECT_LT(taken.size() + pty.waiting() + (1u << 20), expected.size());

    // Taking again: the rest arrives, whole and in order, and the screen ends on the last lines. A
    // slow machine may take long over it; only ten seconds without any output end the wait.
    auto stalled_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pty.ended() && std::chrono::steady_clock::now() < stalled_by) {
        if (!pty.wait_output(100)) continue;
        hand_over();
        stalled_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    }
    ASSERT_TRUE(pty.ended());
    EXPECT_EQ(pty.wait_exit(10'000), 0);
    ASSERT_EQ(taken.size(), expected.size());
    EXPECT_TRUE(taken == expected);
    const std::string text = term_pty_text(stage);
    EXPECT_NE(text.find("\n1999998\n1999999\n2000000\n"), std::string::npos) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    page.pty->reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace kiv_base::term
