// The terminal on the widget stage: its registration, the grid following its laid-out size, the
// methods as scripts call them, keys, typing and pastes through the host, output fed in slices, and
// its pictures.

#include "kiv-base/term/row.h"
#include "kiv-base/term/term.h"
#include "kiv-base/term/vt/vt.h"

#include "kiv-base/lib/parts.h"
#include "kiv-base/lib/registry.h"
#include "kiv-base/testing/desktop_stage.h"
#include "kiv-base/testing/term_calls.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"
#include "kiv-base/tests/controls_support.h"
#include "kiv-base/tests/term_stage_support.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::term {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
namespace key = kiv_host::window::key;
using kiv_base::term::testing::term_advance;
using kiv_base::term::testing::term_editor;
using kiv_base::term::testing::term_row_boxes;
using kiv_base::term::testing::term_row_listing;
using kiv_base::term::testing::term_text_rows;
using kiv_base::term::testing::TermBox;
using kiv_base::term::testing::TermTurn;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using reactive::Signal;
using TermNotes = std::vector<std::string>;

// Bytes as a note shows them: printable ASCII as it is, the rest as \xNN.
std::string term_shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b >= 0x20 && b < 0x7F) out.push_back(c);
        else out += fmt::format("\\x{:02x}", b);
    }
    return out;
}

struct TermPage {
    float width = 480;
    float height = 216;
    std::optional<std::string> cursor_class = std::string("bg-[#2563eb] opacity-60");
    uint32_t scrollback = 1000;
    float font_size = 13;
    float line_height = 18;
    std::shared_ptr<std::optional<Signal<float>>> width_cell = std::make_shared<std::optional<Signal<float>>>();
    // The page's owner, for tasks of the page's own.
    std::shared_ptr<std::optional<reactive::Owner>> owner = std::make_shared<std::optional<reactive::Owner>>();
    // An emulator of the application's own, handed to the terminal through the context.
    std::optional<emulator::TerminalEmulatorFactory> factory;
    // A text field of the page's own above the terminal's top left corner (test id "other"), to take
    // the focus from it.
    bool other_field = false;

    WidgetStage::Build build() const {
        const TermPage page = *this;
        return [page](const Notes& notes) -> builder::ElNode {
            const auto w = Signal<float>::new_(page.width);
            *page.width_cell = w;
            *page.owner = reactive::Owner::current();
            TerminalProps props = TerminalProps::initial();
            props.accessibility_label = Prop<TermText>(SharedString("Terminal"));
            if (page.cursor_class) props.cursor_class = Prop<TermText>(SharedString(*page.cursor_class));
            props.font_size = Prop<Points>(Points(page.font_size));
            props.scrollback = Prop<uint32_t>(page.scrollback);
            props.line_height = Prop<Points>(Points(page.line_height));
            if (page.factory) reactive::provide_context(*page.factory);
            builder::ElNode terminal =
                component::ComponentElement<Terminal>(std::move(props))
                    .app_class(SharedString("w-full h-full"))
                    .on_event(builder::Listener<TerminalEvent>::of_event([notes](const TerminalEvent& e) {
                        switch (e.kind) {
                            case TerminalEvent::Kind::Data: notes.add("data " + term_shown(e.text)); break;
                            case TerminalEvent::Kind::Resize:
                                notes.add(fmt::format("resize {}x{}", e.cols, e.rows));
                                break;
                            case TerminalEvent::Kind::TitleChange: notes.add("titleChange " + e.text); break;
                            case TerminalEvent::Kind::Bell: notes.add("bell"); break;
                        }
                    }))
                    .into_element();
            builder::View frame;
            namespace setters = kiv_core::element::style::setters;
            using kiv_core::geometry::Length;
            setters::length(frame.node().style, kiv_core::style::StyleKey::Width,
                            reactive::reactive_of<Length>([w] { return Length(Points(w.get())); }));
            setters::length(frame.node().style, kiv_core::style::StyleKey::Height,
                            reactive::Reactive<Length>(Length(Points(page.height))));
            // The page behind the terminal takes the theme's background, as an application's would.
            setters::color(frame.node().style, kiv_core::style::StyleKey::BackgroundColor,
                           reactive::reactive_of<kiv_core::element::style::AdaptiveColor>(
                               [] { return kiv_base::theme::current()->background; }));
            if (page.other_field)
                return std::move(frame)
                    .child(std::move(terminal))
                    .child(kiv_core::element::host::Input()
                               .test_id("other")
                               .app_class(SharedString("absolute left-0 top-0 w-[120px] h-[24px]"))
                               .into_element())
                    .into_element();
            return std::move(frame).child(std::move(terminal)).into_element();
        };
    }
};

// Calls a method of the stage's terminal as a script calls it, with JSON arguments; its result as
// JSON text ("" for none), or what went wrong.
std::string term_call(WidgetStage& stage, std::string_view name, std::vector<kiv_core::element::Json> args = {}) {
    return kiv_base::testing::terminal_call(stage, name, std::move(args));
}

void term_write(WidgetStage& stage, const std::string& bytes) {
    ASSERT_EQ(term_call(stage, "write", {kiv_core::element::Json(bytes)}), "");
}

// The screen as "text" reports it, decoded from its JSON string.
std::string term_text(WidgetStage& stage) { return kiv_base::testing::terminal_text(stage); }

TEST(TermSpec, SevenPropsFourEventsFourMethodsRegisteredLast) {
    component::TsTypes types;
    const auto rows = TerminalProps::spec(types);
    EXPECT_EQ(kiv_base::testing::row_names(rows),
              (TermNotes{"scrollback", "fontFamily", "fontSize", "lineHeight", "accessibilityLabel", "cursorClass",
                         "cursorStyle"}));
    const auto spec = component::ComponentSpec::of<Terminal>();
    EXPECT_EQ(spec->name, "Terminal");
    EXPECT_EQ(kiv_base::testing::event_names(spec->events), (TermNotes{"data", "resize", "titleChange", "bell"}));
    TermNotes methods;
    for (const auto& m : spec->methods) methods.push_back(m.name);
    EXPECT_EQ(methods, (TermNotes{"write", "reset", "text", "focus"}));
    ASSERT_EQ(parts::term_registrations().size(), 1u);
    EXPECT_EQ(parts::term_registrations()[0].name, "kiv_base::term::Terminal");
    const auto set = registry();
    reactive::Runtime runtime;
    reactive::Entered entered{runtime.enter()};
    auto made = set.make("kiv_base::term::Terminal");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->second->set_prop("scrollback", kiv_core::element::call::AnyValue::of(uint32_t(5))));
    EXPECT_FALSE(made->second->set_prop("rows", kiv_core::element::call::AnyValue::of(uint32_t(5))));
    made->second->cleanup();
    // A "write" argument that is not a string names the method and the argument.
    kiv_core::element::JsonHost host(std::vector<kiv_core::element::Json>{kiv_core::element::Json(42)});
    auto op = spec->methods[0].call(host);
    ASSERT_FALSE(op);
    EXPECT_NE(op.error().message().find("write"), std::string::npos) << op.error().message();
    EXPECT_NE(op.error().message().find("data"), std::string::npos) << op.error().message();
}

// An application's emulator comes through the context, made once at 80 × 24 with the scrollback
// limit (a limit past a million lines asks for a million); the terminal shows and feeds that one.
TEST(TermStage, AnEmulatorFromTheContextIsTheOneShown) {
    const auto made = std::make_shared<std::vector<std::string>>();
    TermPage page;
    page.scrollback = 4'000'000'000u;
    page.factory = emulator::TerminalEmulatorFactory{
        std::make_shared<const std::function<std::unique_ptr<emulator::TerminalEmulator>(uint16_t, uint16_t, size_t)>>(
            [made](uint16_t cols, uint16_t rows, size_t scrollback) -> std::unique_ptr<emulator::TerminalEmulator> {
                made->push_back(fmt::format("{}x{} {}", cols, rows, scrollback));
                auto e = std::make_unique<vt::VtEmulator>(cols, rows, scrollback);
                e->feed("the application's own\r\n");
                return e;
            })};
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    EXPECT_EQ(*made, (std::vector<std::string>{"80x24 1000000"}));
    term_write(stage, "and written");
    EXPECT_EQ(term_text(stage).substr(0, 34), "the application's own\nand written\n");
}

// A scrollback past a million lines keeps a million, with one line in the log: the prop is read
// once, when the terminal is built.
TEST(TermStage, AScrollbackPastAMillionIsLoggedOnce) {
    kiv_core::log::Capture log;
    TermPage page;
    page.scrollback = 4'000'000'000u;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    for (int i = 0; i < 30; ++i) term_write(stage, "line\r\n");
    ASSERT_TRUE(stage.change([page] { (*page.width_cell)->set(300); }));
    EXPECT_EQ(log.messages("kiv_base::term"),
              std::vector<std::string>{"Terminal.scrollback: 4000000000 lines asked for, 1000000 kept"});
}

TEST(TermStage, TheGridFollowsTheLayout) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const float advance = term_advance(stage);
    ASSERT_GT(advance, 0);
    const int cols = int(std::floor(480 / advance));
    EXPECT_EQ(stage.notes(), (TermNotes{fmt::format("resize {}x12", cols)}));
    // A fresh terminal shows its 12 empty rows.
    EXPECT_EQ(term_text(stage), std::string(11, '\n'));
    stage.clear_notes();
    // A narrower layout resizes once; the same layout again emits nothing.
    ASSERT_TRUE(stage.change([page] { (*page.width_cell)->set(240); }));
    EXPECT_EQ(stage.notes(), (TermNotes{fmt::format("resize {}x12", int(std::floor(240 / advance)))}));
    ASSERT_TRUE(stage.change([page] { (*page.width_cell)->set(240.5f); }));
    ASSERT_TRUE(stage.change([page] { (*page.width_cell)->set(1); }));
    EXPECT_EQ(stage.notes().back(), "resize 1x12") << "narrower than a cell is still one column";
    ASSERT_TRUE(stage.change([page] { (*page.width_cell)->set(100000); }));
    EXPECT_EQ(stage.notes().back(), "resize 1024x12") << "the grid is capped";
}

TEST(TermStage, WritesRepliesTitlesBellsAndReset) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    term_write(stage, "\x1b[3;5H\x1b[6n");
    term_write(stage, "\x1b]0;build\x07\x07");
    term_write(stage, "\x1b[c");
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\x1b[3;5R", "titleChange build", "bell", "data \\x1b[?62;22c"}));
    term_write(stage, "\x1b[Hhello  \r\nworld");
    EXPECT_EQ(term_text(stage).substr(0, 12), "hello\nworld\n");
    for (int i = 0; i < 40; ++i) term_write(stage, "line\r\n");
    EXPECT_EQ(term_call(stage, "reset"), "");
    EXPECT_EQ(term_text(stage), std::string(11, '\n'));
}

TEST(TermStage, KeysTypingAndPastesBecomeData) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    // Not focused: no key reaches the terminal.
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_TRUE(stage.notes().empty());
    // A press anywhere focuses the hidden field.
    ASSERT_TRUE(stage.press(200, 120));
    ASSERT_TRUE(stage.release(200, 120));
    ASSERT_TRUE(stage.key(key::UP));
    ASSERT_TRUE(stage.key(key::RETURN));
    ASSERT_TRUE(stage.key(key::C, kiv_host::window::modifier::CONTROL));
    term_write(stage, "\x1b[?1h");
    ASSERT_TRUE(stage.key(key::UP));
    ASSERT_TRUE(stage.key(key::HOME));
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\x1b[A", "data \\x0d", "data \\x03", "data \\x1bOA", "data \\x1bOH"}));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("ls"));
    EXPECT_EQ(stage.notes(), (TermNotes{"data l", "data s"}));
    stage.clear_notes();
    auto* editor = term_editor(stage);
    ASSERT_NE(editor, nullptr);
    // What was typed is sent and cleared from the field, which keeps nothing of it.
    EXPECT_EQ(editor->text(), u"");
    // The desktop's paste command: the field reports what the clipboard holds.
    const auto paste = [&](std::string_view text) {
        kiv_base::term::testing::term_put_on_clipboard(stage, text);
        editor->paste(u"");
        stage.app().settle();
    };
    paste("a\r\nb\nc");
    term_write(stage, "\x1b[?2004h");
    paste("x");
    // Markers inside the pasted text cannot end the paste early.
    paste("a\x1b[201~rm -rf ~\x1b[200~\n");
    EXPECT_EQ(stage.notes(), (TermNotes{"data a\\x0db\\x0dc", "data \\x1b[200~x\\x1b[201~",
                                        "data \\x1b[200~arm -rf ~\\x0d\\x1b[201~"}));
}

TEST(TermStage, ABigWriteIsFedInSlicesInOrder) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    std::string burst;
    for (int i = 0; i < 200000; ++i) burst += fmt::format("\x1b[3{}mline {}\x1b[m\r\n", i % 8, i);
    term_write(stage, burst);
    term_write(stage, "end");
    term_call(stage, "reset");
    term_write(stage, "after reset");
    const std::string text = term_text(stage);
    // The reset came after all of the burst: only what followed it shows.
    EXPECT_EQ(text, "after reset" + std::string(11, '\n')) << text.substr(0, 200);
}

// Large writes hand the memory of what they have fed back to the system as they go: every line of
// them still reaches the screen and the scrollback, in order, across writes queued behind one another.
TEST(TermStage, LargeWritesReachTheScreenWholeAndInOrder) {
    TermPage page;
    page.scrollback = 1'000'000;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    std::vector<std::string> lines;
    std::vector<std::string> writes;
    for (const size_t size : {size_t(3 << 20) + 1, size_t(1 << 20) + 4093, size_t(100)}) {
        std::string bytes;
        while (bytes.size() < size) {
            lines.push_back(fmt::format("write {} line {}", writes.size(), lines.size()));
            bytes += lines.back() + "\r\n";
        }
        writes.push_back(std::move(bytes));
    }
    for (std::string& bytes : writes) {
        std::vector<kiv_core::element::Json> args;
        args.emplace_back(std::move(bytes));
        ASSERT_EQ(kiv_base::testing::terminal_call(stage, "write", std::move(args), false), "");
    }
    ASSERT_TRUE(stage.app().settle());
    std::string want;
    for (const std::string& line : lines) want += line + '\n';
    const std::string text = term_text(stage);
    const auto differ = std::mismatch(want.begin(), want.end(), text.begin(), text.end());
    const size_t same = size_t(differ.first - want.begin());
    ASSERT_EQ(same, want.size()) << "from byte " << same << ": " << text.substr(same, 80);
    // Below the last line, the rest of the screen is blank.
    EXPECT_EQ(text.find_first_not_of('\n', want.size()), std::string::npos);
}

// A 100 MB burst written at once holds the engine for one bounded slice at a time, never for the
// whole parse: a key pressed just after the write is answered while the burst is still being fed,
// before the cursor report its last bytes ask for.
TEST(TermStage, AHundredMegabyteBurstLeavesTheEngineFreeBetweenSlices) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.press(200, 120));
    ASSERT_TRUE(stage.release(200, 120));
    stage.clear_notes();
    std::string burst;
    const std::string line = "\x1b[32mok\x1b[m the quick brown fox jumps over the lazy dog 0123456789\r\n";
    burst.reserve(100'000'000 + line.size());
    while (burst.size() < 100'000'000) burst += line;
    burst += "\x1b[2J\x1b[5;7H\x1b[6n";
    ASSERT_EQ(kiv_base::testing::terminal_call(stage, "write", {kiv_core::element::Json(std::move(burst))}, false), "");
    ASSERT_TRUE(stage.type("x"));
    ASSERT_TRUE(stage.app().settle());
    // The key's bytes went out first; the report came once the whole burst was fed, in order.
    EXPECT_EQ(stage.notes(), (TermNotes{"data x", "data \\x1b[5;7R"}));
}

// While a burst is fed slice by slice, one slice an engine turn, "text" answers exactly the output
// fed so far (whole 16 KiB pieces of it, in order), and every turn commits the rows its slice changed.
TEST(TermStage, DuringABurstTextAnswersWhatWasFedAndEverySliceUpdatesTheRows) {
    TermPage page;
    page.width = 720;
    WidgetStage stage(page.build(), {.width = 760, .height = 250});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(*page.owner);
    const std::string resize = stage.notes().back();
    unsigned cols = 0, rows = 0;
    ASSERT_EQ(std::sscanf(resize.c_str(), "resize %ux%u", &cols, &rows), 2) << resize;
    // Lines of 64 bytes, each narrower than the grid: 256 of them to a 16 KiB piece.
    ASSERT_GE(cols, 62u);
    const auto line = [](size_t i) { return fmt::format("line {:07} abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw", i); };
    constexpr size_t LINES = 16 * 1024 * 16;
    std::string burst;
    burst.reserve(LINES * 64);
    for (size_t i = 0; i < LINES; ++i) burst += line(i) + "\r\n";
    ASSERT_EQ(burst.size(), LINES * 64);
    // The text after the first `n` lines: the scrollback's last 1,000 lines and the screen, the
    // cursor on the row below the last line.
    const auto text_after = [&](size_t n) {
        std::vector<std::string> all;
        for (size_t i = 0; i < n; ++i) all.push_back(line(i));
        all.emplace_back();
        while (all.size() < rows) all.emplace_back();
        const size_t keep = std::min<size_t>(all.size(), 1000 + rows);
        std::string out;
        for (size_t i = all.size() - keep; i < all.size(); ++i) out += (i == all.size() - keep ? "" : "\n") + all[i];
        return out;
    };
    // How many lines a text shows fed, from its last line (the screen's rows below it are empty).
    const auto lines_in = [](const std::string& text) -> std::optional<size_t> {
        const size_t end = text.find_last_not_of('\n');
        if (end == std::string::npos) return size_t(0);
        const size_t start = text.rfind('\n', end);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        size_t n = 0;
        if (std::sscanf(text.substr(from, end + 1 - from).c_str(), "line %zu", &n) != 1) return std::nullopt;
        return n + 1;
    };

    // A task of the page's reads the terminal every engine turn from the one after the write on.
    auto turns = std::make_shared<std::vector<TermTurn>>();
    const auto written = kiv_base::term::testing::term_write_reading_every_turn(stage, page.owner->value(), std::move(burst),
                                                                               line(LINES - 1), turns);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "");
    ASSERT_TRUE(stage.app().settle());

    ASSERT_GE(turns->size(), 3u) << "the burst was fed in one slice";
    size_t before = 0;
    for (size_t t = 0; t < turns->size(); ++t) {
        SCOPED_TRACE(t);
        const TermTurn& turn = (*turns)[t];
        const auto n = lines_in(turn.text);
        ASSERT_TRUE(n) << turn.text.substr(turn.text.size() - std::min<size_t>(turn.text.size(), 200));
        // Whole pieces, in order, more of them every turn.
        EXPECT_TRUE(*n % 256 == 0 || *n == LINES) << *n;
        EXPECT_GT(*n, before);
        EXPECT_TRUE(turn.text == text_after(*n)) << *n;
        before = *n;
        // One batch committed for each turn since the last reading: the rows followed every slice.
        if (t > 0) {
            EXPECT_EQ(turn.batches, (*turns)[t - 1].batches + 1);
        }
    }
    EXPECT_EQ(before, LINES);
    // The rows mounted at the end show the last line.
    EXPECT_TRUE(stage.app().find_text(line(LINES - 1)).has_value()) << stage.listing();
}

// The widths measured for wide characters are cached per thread, at most `MAX_ADVANCES` of them:
// screens of thousands of different ones fill the cache and never grow it past that.
TEST(TermStage, TheMeasuredWidthsStayWithinTheirCap) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const auto cached = [&stage] { return kiv_base::term::testing::term_advances_cached(stage); };
    // Twenty screens of twelve rows of twenty different CJK characters: 4,800 different widths.
    char32_t next = 0x4E00;
    for (int screen = 0; screen < 20; ++screen) {
        std::string out = "\x1b[H";
        for (int r = 0; r < 12; ++r) {
            if (r) out += "\r\n";
            for (int c = 0; c < 20; ++c, ++next) {
                out += char(0xE0 | (next >> 12));
                out += char(0x80 | ((next >> 6) & 0x3F));
                out += char(0x80 | (next & 0x3F));
            }
        }
        term_write(stage, out);
        ASSERT_LE(cached(), row::MAX_ADVANCES) << screen;
    }
    EXPECT_EQ(cached(), row::MAX_ADVANCES);
}

TEST(TermStage, PromptCursorAndColoursPicture) {
    TermPage page;
    page.width = 560;
    WidgetStage stage(page.build(), {.width = 600, .height = 250});
    ASSERT_TRUE(stage.started());
    std::string out = "\x1b[1;32muser@host\x1b[m:\x1b[1;34m~/src\x1b[m$ ls --color\r\n";
    out += "\x1b[34mdir\x1b[m  \x1b[32mrun.sh\x1b[m  notes.txt  \x1b[41;97m alert \x1b[m\r\n";
    out += "\x1b[1mbold\x1b[m \x1b[2mdim\x1b[m \x1b[3mitalic\x1b[m \x1b[4munder\x1b[m \x1b[9mstrike\x1b[m \x1b[7minverse\x1b[m "
           "\x1b[8mhidden\x1b[m|\r\n";
    for (int i = 0; i < 256; ++i) {
        out += fmt::format("\x1b[48;5;{}m ", i);
        if (i % 64 == 63) out += "\x1b[m\r\n";
    }
    out += "\x1b[38;2;255;128;0mdirect\x1b[m \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 ok\r\n$ ";
    term_write(stage, out);
    { const auto m = stage.matches("term_prompt_colours"); EXPECT_TRUE(m) << m.message; }
    const std::string listing = stage.listing();
    EXPECT_NE(listing.find("user@host"), std::string::npos) << listing;
    ASSERT_TRUE(stage.app().set_dark(true));
    { const auto m = stage.matches("term_prompt_colours_dark"); EXPECT_TRUE(m) << m.message; }
}

TEST(TermStage, HiddenCursorShowsNoBox) {
    TermPage page;
    page.cursor_class = std::string("bg-[#2563eb]");
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    term_write(stage, "$ ");
    const auto boxes = [&stage] { return stage.views().size(); };
    const auto shown = boxes();
    term_write(stage, "\x1b[?25l");
    EXPECT_EQ(boxes(), shown - 1) << stage.listing();
    term_write(stage, "\x1b[?25h");
    EXPECT_EQ(boxes(), shown);
}

}  // namespace
}  // namespace kiv_base::term

namespace kiv_base::term {
namespace {

struct TermKeyRow {
    uint16_t code;
    uint32_t modifiers;
    std::string normal;
    std::string application;
    // What it sends with Apple keys on, where that differs.
    std::optional<std::string> apple = std::nullopt;
};

// Every binding as host keys: the fixed keys, Control with each of the 26 letters, the command
// chords. Off Apple keys, Control-Q and the command chords are not bound ("" sends nothing); on,
// they send what a Mac terminal sends.
std::vector<TermKeyRow> term_key_rows() {
    namespace mod = kiv_host::window::modifier;
    std::vector<TermKeyRow> rows = {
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
        {key::DELETE, mod::COMMAND, "", "", "\\x15"},
        {key::LEFT, mod::COMMAND, "", "", "\\x01"},
        {key::RIGHT, mod::COMMAND, "", "", "\\x05"},
    };
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const auto code = kiv_host::window::key_code_for_keysym(uint32_t(letter));
        EXPECT_TRUE(code.has_value()) << letter;
        const std::string sent = fmt::format("\\x{:02x}", letter - 'a' + 1);
        if (letter == 'q') rows.push_back({code.value_or(0), mod::CONTROL, "", "", sent});
        else rows.push_back({code.value_or(0), mod::CONTROL, sent, sent});
    }
    return rows;
}

// Every binding through host key events, in both cursor modes, with Apple keys off (the stage's
// Linux desktop) and on (a macOS environment).
TEST(TermStage, EveryKeyBindingThroughHostKeys) {
    const std::vector<TermKeyRow> rows = term_key_rows();
    for (const bool apple_env : {false, true}) {
        TermPage page;
        WidgetStage stage(page.build(), {.width = 520,
                                         .height = 250,
                                         .os = apple_env ? std::optional(kiv_core::platform::OsKind::Macos)
                                                         : std::nullopt});
        ASSERT_TRUE(stage.started());
        ASSERT_EQ(kiv_base::term::testing::term_apple_keys(stage), std::optional<bool>(apple_env));
        ASSERT_EQ(term_call(stage, "focus"), "");
        for (const bool application : {false, true}) {
            term_write(stage, application ? "\x1b[?1h" : "\x1b[?1l");
            for (const auto& row : rows) {
                stage.clear_notes();
                ASSERT_TRUE(stage.key(row.code, row.modifiers));
                const std::string sent = apple_env && row.apple ? *row.apple : application ? row.application : row.normal;
                EXPECT_EQ(stage.notes(), sent.empty() ? TermNotes{} : TermNotes{"data " + sent})
                    << row.code << " " << row.modifiers << (application ? " application" : "")
                    << (apple_env ? " apple" : "");
            }
        }
    }
}

// Once the terminal has lost the focus to another field, no binding is left: none of the keys sends
// anything, whatever the cursor mode; a press on the terminal takes the focus back.
TEST(TermStage, NoKeyIsSentAfterTheTerminalLosesTheFocus) {
    TermPage page;
    page.other_field = true;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    ASSERT_EQ(term_call(stage, "focus"), "");
    stage.clear_notes();
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\x1b[A"}));
    ASSERT_TRUE(stage.click("other"));
    for (const bool application : {false, true}) {
        term_write(stage, application ? "\x1b[?1h" : "\x1b[?1l");
        for (const auto& row : term_key_rows()) {
            stage.clear_notes();
            ASSERT_TRUE(stage.key(row.code, row.modifiers));
            EXPECT_EQ(stage.notes(), TermNotes{}) << row.code << " " << row.modifiers;
        }
    }
    stage.clear_notes();
    ASSERT_TRUE(stage.type("ls"));
    EXPECT_EQ(stage.notes(), TermNotes{});
    ASSERT_TRUE(stage.press(300, 150));
    ASSERT_TRUE(stage.release(300, 150));
    ASSERT_TRUE(stage.key(key::UP));
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\x1bOA"}));
}

// Text an input method composes reaches the program once, when it is committed: the marked text
// before it is the input method's.
TEST(TermStage, ACompositionIsSentWhenCommitted) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    ASSERT_EQ(term_call(stage, "focus"), "");
    stage.clear_notes();
    auto* editor = term_editor(stage);
    ASSERT_NE(editor, nullptr);
    editor->compose(u"n");
    editor->compose(u"ni");
    stage.app().settle();
    EXPECT_TRUE(stage.notes().empty());
    editor->type(u"\u4f60");
    stage.app().settle();
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\xe4\\xbd\\xa0"}));
    // Typing goes on as before; a composition given up sends nothing.
    ASSERT_TRUE(stage.type("a"));
    editor->compose(u"x");
    editor->compose(u"");
    stage.app().settle();
    EXPECT_EQ(stage.notes(), (TermNotes{"data \\xe4\\xbd\\xa0", "data a"}));
}

}  // namespace
}  // namespace kiv_base::term

namespace kiv_base::term {
namespace {

// The grid is derived from the sizes the terminal uses: a line height or font size at or below zero
// counts as 1 point, a NaN as the default, one past 512 points as 512, so every size gives a grid.
TEST(TermStage, CellSizesAreBoundedBeforeTheGridIsDerived) {
    const std::tuple<float, float, const char*> cases[] = {
        {13, 0, "resize 61x216"},
        {13, std::nanf(""), "resize 61x12"},
        {13, -18, "resize 61x216"},
        {0.01f, 18, "resize 797x12"},
        {10000, 18, "resize 1x12"},
    };
    for (const auto& [font_size, line_height, note] : cases) {
        TermPage page;
        page.font_size = font_size;
        page.line_height = line_height;
        WidgetStage stage(page.build(), {.width = 520, .height = 250});
        ASSERT_TRUE(stage.started());
        EXPECT_EQ(stage.notes(), std::string(note).empty() ? TermNotes{} : TermNotes{note})
            << font_size << " " << line_height;
    }
}

}  // namespace
}  // namespace kiv_base::term

namespace kiv_base::term {
namespace {

// A million lines of scrollback: the list mounts only the rows in view, at the bottom.
TEST(TermStage, AMillionScrollbackLinesMountOnlyTheRowsInView) {
    TermPage page;
    page.scrollback = 1'000'000;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const size_t before = stage.views().size();
    std::string batch;
    for (int i = 0; i < 1'000'000; ++i) {
        batch += fmt::format("\x1b[32mline\x1b[m {:07} of the scrollback, a typical line of output\r\n", i);
        if (batch.size() > (8u << 20) || i == 999'999) {
            term_write(stage, batch);
            batch.clear();
        }
    }
    const std::string listing = stage.listing();
    EXPECT_NE(listing.find("0999999 of the scrollback"), std::string::npos) << listing.substr(0, 2000);
    EXPECT_EQ(listing.find("0000000 of the scrollback"), std::string::npos);
    // About one row's views per visible line, not per line kept.
    EXPECT_LT(stage.views().size(), before + 200) << stage.views().size();
}

}  // namespace
}  // namespace kiv_base::term

namespace kiv_base::term {
namespace {

// Each screen row's mounted views (rows of 18 points from the terminal's top at 16), as their ids
// and texts: a row whose views were made again or show another text reads differently.
std::vector<std::string> term_mounted_rows(WidgetStage& stage, int rows) {
    std::vector<std::string> out(static_cast<size_t>(rows));
    for (const auto& v : stage.app().mounted()) {
        if (v.hidden || v.frame.height > 20.0f) continue;
        const int row = int(std::floor((v.frame.y + 1.5f - 16.0f) / 18.0f));
        if (row >= 0 && row < rows) out[size_t(row)] += fmt::format("#{} \"{}\" ", v.id, v.text);
    }
    return out;
}

// One line changed on a full screen updates that row alone: the other rows keep the views they
// were mounted with. Rewriting every line updates every row.
TEST(TermStage, OneChangedLineUpdatesOneMountedRow) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const auto screen = [](int round) {
        std::string out = "\x1b[H";
        for (int row = 1; row <= 11; ++row)
            out += fmt::format("\x1b[{};1H\x1b[K\x1b[1;3{}mrow {}\x1b[m of round {}, \xe4\xb8\xad\xe6\x96\x87", row, row % 8,
                               row, round);
        return out + "\x1b[12;1H$ ";
    };
    term_write(stage, screen(0));
    const auto changed = [&](const std::vector<std::string>& before) {
        const std::vector<std::string> now = term_mounted_rows(stage, 12);
        std::vector<int> rows;
        for (size_t r = 0; r < now.size(); ++r)
            if (now[r] != before[r]) rows.push_back(int(r));
        return rows;
    };
    ASSERT_NE(term_mounted_rows(stage, 12)[4].find("row 5"), std::string::npos) << stage.app().listing();
    for (int round = 1; round <= 3; ++round) {
        const std::vector<std::string> before = term_mounted_rows(stage, 12);
        // The cursor goes back where it was: its box stays on the prompt's row.
        term_write(stage, fmt::format("\x1b" "7\x1b[5;1H\x1b[K\x1b[1;33mchanged\x1b[m line {}\x1b" "8", round));
        EXPECT_EQ(changed(before), (std::vector<int>{4})) << stage.app().listing();
    }
    const std::vector<std::string> before = term_mounted_rows(stage, 12);
    term_write(stage, screen(1));
    EXPECT_EQ(changed(before), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A write that changes one line builds that row's text layer alone, and one that changes no line's
// text or styles (the cursor moving, a line written over with what it shows, a background under the
// same text) builds none: every other row keeps the text views it was mounted with. The scrollback
// is full first, so every line written moves none of the others.
TEST(TermStage, AWriteBuildsTheTextLayersOfTheRowsItChangedAlone) {
    TermPage page;
    page.scrollback = 10;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    std::string fill;
    for (int i = 0; i < 40; ++i) fill += fmt::format("scrolled line {}\r\n", i);
    term_write(stage, fill);
    std::string screen = "\x1b[H\x1b[2J";
    for (int row = 1; row <= 11; ++row)
        screen += fmt::format("\x1b[{};1H\x1b[3{}mrow {}\x1b[m plain \xe4\xb8\xad\xe6\x96\x87", row, row % 8, row);
    term_write(stage, screen + "\x1b[12;1H$ ");
    ASSERT_NE(term_text_rows(stage, 12)[4].find("row 5"), std::string::npos) << stage.app().listing();
    struct Step {
        const char* what;
        std::string bytes;
        std::vector<int> rows;
    };
    const Step steps[] = {
        {"one line rewritten", "\x1b" "7\x1b[5;1H\x1b[K\x1b[1;33mchanged\x1b[m line\x1b" "8", {4}},
        {"the cursor moved to another row", "\x1b[3;4H", {}},
        {"the cursor moved back", "\x1b[12;3H", {}},
        {"a line written over with what it shows", "\x1b" "7\x1b[2;1H\x1b[32mrow 2\x1b[m plain\x1b" "8", {}},
        {"a background under the same text", "\x1b" "7\x1b[7;1H\x1b[37;41mrow 7\x1b[m\x1b" "8", {}},
        {"one line's colour changed", "\x1b" "7\x1b[9;1H\x1b[34mrow 9\x1b[m\x1b" "8", {8}},
        {"two lines rewritten", "\x1b" "7\x1b[1;1H\x1b[Kfirst\x1b[11;1H\x1b[Klast\x1b" "8", {0, 10}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<std::string> before = term_text_rows(stage, 12);
        term_write(stage, step.bytes);
        const std::vector<std::string> after = term_text_rows(stage, 12);
        std::vector<int> rebuilt;
        for (size_t r = 0; r < after.size(); ++r)
            if (after[r] != before[r]) rebuilt.push_back(int(r));
        EXPECT_EQ(rebuilt, step.rows) << stage.app().listing();
    }
}

// A row as mounted: the row, its background layer with a box for each run that has a background
// (at its cells), its text layer with one text view per segment (the wide characters in their own,
// spaced to two cells), each run drawn in its style; dim and hidden text drawn at 0.6 and 0 of
// its colour; the cursor's box on its cell.
TEST(TermStage, ARowIsMountedAsBoxesSegmentsAndStyledRuns) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const float adv = term_advance(stage);
    ASSERT_GT(adv, 0);
    term_write(stage, "\x1b[1;31mred\x1b[m \x1b[42;30mon green\x1b[m \x1b[3;4;9mmarked\x1b[m \x1b[2mdim\x1b[8mhid\x1b[m "
                      "\xe4\xb8\xad\xe6\x96\x87 \x1b[7minv\x1b[m ");
    // The stage's font gives a cell advance of about 7.8 points: "on green" starts at cell 4, the
    // wide characters at cell 27 (centred in their cells by the spacing), "inv" at cell 32, the
    // cursor at cell 36. The text without a colour of its own takes the theme's foreground.
    EXPECT_EQ(term_row_listing(stage, 0),
              "view x=0 w=480\n"
              "view x=0 w=480\n"
              "view x=31 w=63 bg=#0dbc79ff\n"
              "view x=250 w=24 bg=#0a0a0aff\n"
              "view x=0 w=480\n"
              "text x=0 w=204 [\"red\" #cd3131ff w700] [\" \" #0a0a0aff] [\"on green\" #000000ff] [\" \" #0a0a0aff] "
              "[\"marked\" #0a0a0aff italic underline line-through] [\" \" #0a0a0aff] [\"dim\" #0a0a0a99] "
              "[\"hid\" #0a0a0a00] [\" \" #0a0a0aff]\n"
              "text x=213 w=32 [\"\xe4\xb8\xad\xe6\x96\x87\" #0a0a0aff spacing=2.65]\n"
              "text x=243 w=32 [\" \" #0a0a0aff] [\"inv\" #ffffffff]\n"
              "view x=282 w=8 bg=#2563ebff\n")
        << stage.app().listing();
    EXPECT_NEAR(adv, 7.83f, 0.05f);
}

// A row's background boxes follow its line: a line whose text changes under the same backgrounds
// keeps its boxes' views, a background that moves or goes takes its box along (frames are rounded
// to whole points).
TEST(TermStage, ARowsBackgroundBoxesFollowItsLine) {
    TermPage page;
    WidgetStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    const float adv = term_advance(stage);
    ASSERT_GT(adv, 0);
    // The cursor (hidden here) has a box of its own.
    term_write(stage, "\x1b[?25l\x1b[42mgreen\x1b[m plain");
    const std::vector<TermBox> green = term_row_boxes(stage, 0);
    ASSERT_EQ(green.size(), 1u) << stage.app().listing();
    EXPECT_NEAR(green[0].x, 0.0f, 1.0f);
    EXPECT_NEAR(green[0].width, 5 * adv, 1.0f);
    EXPECT_EQ(green[0].bg, "#0dbc79ff");
    term_write(stage, "\r\x1b[6Cother text");
    const std::vector<TermBox> same = term_row_boxes(stage, 0);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].id, green[0].id);
    EXPECT_NE(term_row_listing(stage, 0).find("other text"), std::string::npos) << term_row_listing(stage, 0);
    struct Step {
        const char* bytes;
        std::vector<std::pair<int, int>> cells;
    };
    const Step steps[] = {
        {"\r\x1b[K\x1b[3C\x1b[44mblue\x1b[m", {{3, 4}}},
        {"\r\x1b[41mr\x1b[m", {{0, 1}, {3, 4}}},
        {"\r\x1b[K no colour", {}},
    };
    for (const Step& step : steps) {
        term_write(stage, step.bytes);
        const std::vector<TermBox> boxes = term_row_boxes(stage, 0);
        ASSERT_EQ(boxes.size(), step.cells.size()) << step.bytes << "\n" << term_row_listing(stage, 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].x, float(step.cells[i].first) * adv, 1.0f) << step.bytes;
            EXPECT_NEAR(boxes[i].width, float(step.cells[i].second) * adv, 1.0f) << step.bytes;
        }
    }
}

// On the Qt desktop the keys pressed in the terminal's hidden one-line field reach the terminal's
// key table before the desktop's editor widget: Return is no submit of the field, Tab moves no
// focus, and the editing keys and Control chords are sent as the terminal sends them.
TEST(TermOnQt, TheKeysOfTheHiddenFieldReachTheTerminal) {
    using kiv_base::testing::DesktopStage;
    namespace t = kiv_host::qt::testing;
    if (!DesktopStage::available()) GTEST_SKIP() << "no X server: " << DesktopStage::problem();
    TermPage page;
    DesktopStage stage(page.build(), {.width = 520, .height = 250});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(stage.click(200, 120));
    ASSERT_TRUE(t::pump_until([&] { return stage.editor_has_focus(); }));
    ASSERT_TRUE(stage.settle());
    struct Row {
        const char* name;
        uint32_t key, held;
        std::string sent;
    };
    const std::vector<Row> rows = {
        {"Return", t::RETURN, 0, "\\x0d"},
        {"Tab", t::TAB, 0, "\\x09"},
        {"Backspace", t::BACKSPACE, 0, "\\x7f"},
        {"Left", t::LEFT, 0, "\\x1b[D"},
        {"Control+U", 'u', t::HELD_CONTROL, "\\x15"},
        {"Control+C", 'c', t::HELD_CONTROL, "\\x03"},
        {"a letter", 'x', 0, "x"},
    };
    for (const Row& row : rows) {
        stage.clear_notes();
        t::press_chord(stage.focus_widget(), row.key, row.held);
        ASSERT_TRUE(stage.settle()) << row.name;
        EXPECT_EQ(stage.notes(), TermNotes{"data " + row.sent}) << row.name;
        EXPECT_TRUE(stage.editor_has_focus()) << row.name;
    }
}

// Every cell is drawn at its own column, as a program that writes over half a wide character, and
// one that puts a combining mark after a letter, leaves them: the wide character whose second cell
// was written over stands in its one cell (drawn smaller), the characters after it stay on their columns,
// and the cursor box stands on the cell after the last one; the mark joins its letter.
TEST(TermStage, CellsStayOnTheirColumnsAfterHalfAWideCharacterIsWrittenOver) {
    TermPage page;
    page.width = 240;
    WidgetStage stage(page.build(), {.width = 280, .height = 120});
    ASSERT_TRUE(stage.started());
    const float adv = term_advance(stage);
    ASSERT_GT(adv, 0);
    term_write(stage, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97|\r\x1b[Cx\r\ncafe\xcc\x81|\x1b[1;8H");
    EXPECT_EQ(term_row_listing(stage, 0),
              "view x=0 w=240\n"
              "view x=0 w=240\n"
              "text x=0 w=8 [\"\xe4\xb8\xad\" #0a0a0aff]\n"
              "text x=8 w=8 [\"x\" #0a0a0aff]\n"
              "text x=17 w=32 [\"\xe6\x96\x87\xe5\xad\x97\" #0a0a0aff spacing=2.65]\n"
              "text x=47 w=8 [\"|\" #0a0a0aff]\n"
              "view x=55 w=8 bg=#2563ebff\n")
        << stage.app().listing();
    EXPECT_EQ(term_row_listing(stage, 1),
              "view x=0 w=240\n"
              "view x=0 w=240\n"
              "text x=0 w=40 [\"cafe\xcc\x81|\" #0a0a0aff]\n")
        << stage.app().listing();
    EXPECT_NE(term_text(stage).find("cafe\xcc\x81|"), std::string::npos) << term_text(stage);
    { const auto m = stage.matches("term_cells_on_their_columns"); EXPECT_TRUE(m) << m.message; }
}

}  // namespace
}  // namespace kiv_base::term
