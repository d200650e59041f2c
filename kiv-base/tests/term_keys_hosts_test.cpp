// The terminal's Linux key bindings played by the user on both hosts: the same rows as keys on the
// headless widget stage and as keys of a keyboard through the X server into the terminal's Qt
// window, in both cursor modes: the fixed keys, Control with each letter (but Q, the menus'
// Quit), typed text, and the chords that are no input (the Super key's). A row is what the terminal sends.

#include "kiv-base/term/term.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kiv_base::term {
namespace {

using kiv_base::testing::Host;
using kiv_base::testing::UserStage;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
namespace builder = kiv_core::element::builder;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;

// Bytes as a note shows them: printable ASCII as it is, the rest as \xNN.
std::string tk_shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b >= 0x20 && b < 0x7F) out.push_back(c);
        else out += fmt::format("\\x{:02x}", b);
    }
    return out;
}

// A terminal filling 480 × 216 points, what it sends noted as "data <bytes>".
kiv_base::testing::WidgetStage::Build tk_page() {
    return [](const kiv_base::testing::Notes& notes) {
        TerminalProps props = TerminalProps::initial();
        props.accessibility_label = Prop<TermText>(SharedString("Terminal"));
        props.font_size = Prop<Points>(Points(13));
        props.line_height = Prop<Points>(Points(18));
        return builder::View()
            .app_class(SharedString("w-[480px] h-[216px]"))
            .child(kiv_core::element::component::ComponentElement<Terminal>(std::move(props))
                       .app_class(SharedString("w-full h-full"))
                       .on_event(builder::Listener<TerminalEvent>::of_event([notes](const TerminalEvent& e) {
                           if (e.kind == TerminalEvent::Kind::Data) notes.add("data " + tk_shown(e.text));
                       }))
                       .into_element())
            .into_element();
    };
}

struct TkRow {
    uint16_t code;
    uint32_t modifiers;
    std::string normal;
    std::string application;
};

std::vector<TkRow> tk_rows() {
    std::vector<TkRow> rows = {
        {key::RETURN, 0, "\\x0d", "\\x0d"},
        {key::DELETE, 0, "\\x7f", "\\x7f"},
        {key::TAB, 0, "\\x09", "\\x09"},
        {key::TAB, mod::SHIFT, "\\x1b[Z", "\\x1b[Z"},
        {key::ESCAPE, 0, "\\x1b", "\\x1b"},
        {key::UP, 0, "\\x1b[A", "\\x1bOA"},
        {key::DOWN, 0, "\\x1b[B", "\\x1bOB"},
        {key::RIGHT, 0, "\\x1b[C", "\\x1bOC"},
        {key::LEFT, 0, "\\x1b[D", "\\x1bOD"},
        {key::HOME, 0, "\\x1b[H", "\\x1bOH"},
        {key::END, 0, "\\x1b[F", "\\x1bOF"},
        {key::FORWARD_DELETE, 0, "\\x1b[3~", "\\x1b[3~"},
        {key::PAGE_UP, 0, "\\x1b[5~", "\\x1b[5~"},
        {key::PAGE_DOWN, 0, "\\x1b[6~", "\\x1b[6~"},
        {key::LEFT, mod::OPTION, "\\x1bb", "\\x1bb"},
        {key::RIGHT, mod::OPTION, "\\x1bf", "\\x1bf"},
        {key::DELETE, mod::OPTION, "\\x1b\\x7f", "\\x1b\\x7f"},
        // No input: the Super key's chords, and the Apple chords off Apple keys.
        {key::X, mod::COMMAND, "", ""},
        {key::LEFT, mod::COMMAND, "", ""},
    };
    // Control with each letter but Q, which the terminal leaves to the application's menus (where
    // it quits).
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (letter == 'q') continue;
        const auto code = kiv_host::window::key_code_for_keysym(uint32_t(letter));
        const std::string sent = fmt::format("\\x{:02x}", letter - 'a' + 1);
        rows.push_back({code.value_or(0), mod::CONTROL, sent, sent});
    }
    return rows;
}

class TerminalKeysOnHosts : public ::testing::TestWithParam<Host> {};

TEST_P(TerminalKeysOnHosts, EveryLinuxBindingInBothCursorModes) {
    auto stage = kiv_base::testing::make_stage(GetParam(), tk_page(), {.width = 520, .height = 250});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    // The user clicks into the terminal, which takes the keyboard.
    ASSERT_TRUE(stage->click(16 + 240, 16 + 100));
    ASSERT_TRUE(stage->focused_text().has_value()) << stage->host() << "\n" << stage->listing();
    for (const bool application : {false, true}) {
        ASSERT_EQ(kiv_base::testing::terminal_call(*stage, "write",
                                                  {kiv_core::element::Json(application ? "\x1b[?1h" : "\x1b[?1l")}),
                  "");
        for (const TkRow& row : tk_rows()) {
            SCOPED_TRACE(fmt::format("key {:#x} modifiers {:#x}{} on the {} host", row.code, row.modifiers,
                                     application ? " application" : "", stage->host()));
            stage->clear_notes();
            ASSERT_TRUE(stage->key(row.code, row.modifiers));
            const std::string& sent = application ? row.application : row.normal;
            EXPECT_EQ(stage->notes(), sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{"data " + sent});
        }
    }
    // Typed text goes out as it is typed, a key at a time.
    stage->clear_notes();
    ASSERT_TRUE(stage->type("ls -A"));
    EXPECT_EQ(stage->notes(), (std::vector<std::string>{"data l", "data s", "data  ", "data -", "data A"}))
        << stage->host();
}

// The number of the topmost "line N" the terminal shows (rows of 18 points from its top at 16).
int tk_top_line(const UserStage& stage) {
    int best = -1;
    double best_y = 1e9;
    for (const auto& v : stage.views()) {
        if (v.hidden || !v.text.starts_with("line ") || v.frame.y < 16 - 2 || v.frame.y >= best_y) continue;
        best_y = v.frame.y;
        best = std::atoi(v.text.c_str() + 5);
    }
    return best;
}

// A notch up over the terminal shows three lines of the scrollback more, a notch down goes back.
TEST_P(TerminalKeysOnHosts, AWheelNotchScrollsThreeLines) {
    auto stage = kiv_base::testing::make_stage(GetParam(), tk_page(), {.width = 520, .height = 250});
    if (!stage) GTEST_SKIP() << "no desktop: " << kiv_base::testing::DesktopStage::problem();
    ASSERT_TRUE(stage->started());
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += fmt::format("line {}\r\n", i);
    ASSERT_EQ(kiv_base::testing::terminal_call(*stage, "write", {kiv_core::element::Json(lines)}), "");
    const int bottom = tk_top_line(*stage);
    ASSERT_GT(bottom, 50) << stage->listing();
    ASSERT_TRUE(stage->wheel(16 + 240, 16 + 100, -1));
    EXPECT_EQ(tk_top_line(*stage), bottom - 3) << "on the " << stage->host() << " host";
    ASSERT_TRUE(stage->wheel(16 + 240, 16 + 100, 1));
    EXPECT_EQ(tk_top_line(*stage), bottom) << "on the " << stage->host() << " host";
}

// What a wheel's step moves the terminal by: a line of the wheel is a row of the terminal, a
// touchpad's points are points (less than a row moves no row to the top), and the scrollback's
// ends hold it, and output that came after the last step is where the next goes on from. Each step
// goes back the way it came to the bottom.
struct TkWheelRow {
    double up;  // toward the older lines
    bool precise;
    int rows;   // how far the top line goes back; -1: to line 0
    bool more_output = false;  // output between a first notch there and back and the step
};

TEST(TerminalWheel, LinesAreRowsPointsArePoints) {
    const std::vector<TkWheelRow> rows = {
        {1, false, 1}, {2, false, 2}, {5, false, 5}, {36, true, 2}, {9, true, 0}, {1000, false, -1},
        {3, false, 3, true},
    };
    for (const TkWheelRow& row : rows) {
        SCOPED_TRACE(fmt::format("{} {} up", row.up, row.precise ? "points" : "lines"));
        kiv_base::testing::WidgetStage stage(tk_page(), {.width = 520, .height = 250});
        ASSERT_TRUE(stage.started());
        std::string lines;
        for (int i = 0; i < 100; ++i) lines += fmt::format("line {}\r\n", i);
        ASSERT_EQ(kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(lines)}), "");
        const int first = tk_top_line(stage);
        ASSERT_GT(first, 50) << stage.listing();
        ASSERT_TRUE(stage.hover(16 + 240, 16 + 100));
        int bottom = first;
        if (row.more_output) {
            ASSERT_TRUE(stage.wheel(16 + 240, 16 + 100, -1) && stage.wheel(16 + 240, 16 + 100, 1));
            std::string more;
            for (int i = 100; i < 150; ++i) more += fmt::format("line {}\r\n", i);
            ASSERT_EQ(kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(more)}), "");
            bottom = tk_top_line(stage);
            ASSERT_EQ(bottom, first + 50) << stage.listing();
        }
        ASSERT_TRUE(stage.app().wheel(16 + 240, 16 + 100, 0, row.up, row.precise) && stage.settle());
        EXPECT_EQ(tk_top_line(stage), row.rows < 0 ? 0 : bottom - row.rows);
        ASSERT_TRUE(stage.app().wheel(16 + 240, 16 + 100, 0, -row.up, row.precise) && stage.settle());
        EXPECT_EQ(tk_top_line(stage), bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, TerminalKeysOnHosts, ::testing::ValuesIn(kiv_base::testing::BOTH_HOSTS),
                         kiv_base::testing::HostName{});

}  // namespace
}  // namespace kiv_base::term
