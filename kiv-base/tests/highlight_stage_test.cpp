// Highlighted code blocks in a running application: a block whose grammar has no measured cost yet
// shows its code plain in its first frame, its parse runs on the engine's blocking pool, and the block
// is coloured in when that job ends; a later small block of the same language is coloured at once.
// The pool's workers are kept busy by work the test releases, as a busy application's would be, so
// that the first frame is shown before the job can run.

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/text_view/highlight.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/task/workers.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::text_view::highlight {
namespace {

namespace builder = kiv_core::element::builder;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::SharedString;
using kiv_core::element::reactive::Signal;

// Work that holds every worker of the blocking pool until the test lets it go (at the latest when
// the gate goes, so that a failing test leaves the pool free for the next).
class HighlightPoolGate {
public:
    HighlightPoolGate() : m_open(m_promise.get_future().share()) {}
    ~HighlightPoolGate() { open(); }
    // On the engine thread: one waiting job per worker, queued before anything else the tree starts.
    void hold() const {
        auto& pool = ambient::blocking_runtime();
        const auto* workers = dynamic_cast<const kiv_core::element::task::Workers*>(&pool);
        const size_t count = workers ? workers->thread_count() : 2;
        for (size_t i = 0; i < count; ++i) {
            (void)ambient::blocking([open = m_open] {
                open.wait();
                return 0;
            });
        }
    }
    void open() {
        if (m_opened) return;
        m_opened = true;
        m_promise.set_value();
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_open;
    bool m_opened = false;
};

// Rust: no other test of this program highlights it, so its cost is unknown when the block shows.
const std::string HIGHLIGHT_RUST = R"(// Greets whoever runs it, then counts.
struct Greeter { name: String, times: usize }

fn main() {
    let name = "kiv";
    println!("hello, {}", name);
    for i in 0..3 {
        let twice: u32 = i * 2;
        println!("{} {}", i, twice);
    }
    let greeter = Greeter { name: String::from("kiv"), times: 3 };
    assert_eq!(greeter.times, 3, "{}", greeter.name);
}
)";
// Short: the first timing of a grammar includes making its rules, so its rate is high at first.
const std::string HIGHLIGHT_RUST_SMALL = "let s = \"once\";\n";

// The block above followed by functions out of view, some 24 KB: too long for the engine thread
// even once the grammar's cost is known (a test repeated in one process). Its first line ends in
// as many blanks as this run's number, so that no earlier run's text is cached.
std::string highlight_rust_large() {
    static int runs = 0;
    std::string code = HIGHLIGHT_RUST;
    code.insert(code.find('\n'), std::string(size_t(++runs), ' '));
    for (int i = 0; code.size() < 24'000; ++i) {
        code += "\nfn helper_" + std::to_string(i) + "(x: u64) -> u64 {\n    x.wrapping_mul(" + std::to_string(i) +
                ") + 1 // step\n}\n";
    }
    return code;
}

builder::ElNode highlight_block(const std::string& code) {
    auto shown = built_in(CodeBlock{.language = " Rust ", .code = code});
    EXPECT_TRUE(shown) << "rust has a grammar";
    return builder::Text()
        .app_class(SharedString("font-mono text-xs text-[#202020]"))
        .children(shown ? std::move(*shown) : Elements{});
}

// Settles the stage until its picture differs from `before`, at most for the stage's wait.
bool highlight_repainted(WidgetStage& stage, const kiv_host::canvas::Image& before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) return false;
        if (!kiv_host::testing::images_match(*stage.screenshot(), before)) return true;
    }
    return false;
}

TEST(HighlightStage, ABlockShowsPlainFirstIsColouredWhenItsJobEndsAndLaterOnesAtOnce) {
    HighlightPoolGate gate;
    auto second = std::make_shared<std::optional<Signal<bool>>>();
    const std::string large = highlight_rust_large();
    WidgetStage stage(
        [&gate, second, large](const Notes&) -> builder::ElNode {
            gate.hold();
            auto show_second = Signal<bool>::new_(false);
            *second = show_second;
            return builder::View()
                .app_class(SharedString("flex-col gap-2 w-[480px]"))
                .child(flow::when(show_second, [] { return highlight_block(HIGHLIGHT_RUST_SMALL); }))
                .child(highlight_block(large));
        },
        {.width = 520, .height = 280});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_NE(stage.listing().find("println!"), std::string::npos) << stage.listing();
    const auto plain = stage.screenshot();
    auto match = stage.matches("highlight_plain");
    EXPECT_TRUE(match) << match.message;

    gate.open();
    ASSERT_TRUE(highlight_repainted(stage, *plain)) << "the job's spans never arrived";
    match = stage.matches("highlight_coloured");
    EXPECT_TRUE(match) << match.message;
    {
        auto locked = cache();
        EXPECT_TRUE(locked->rate("Rust")) << "the worker timed the grammar";
    }

    // The grammar's cost is known now and the block is small: its first frame is coloured, with the
    // pool's workers held again (a block sent there would show plain).
    HighlightPoolGate busy;
    ASSERT_TRUE(stage.change([&busy, second] {
        busy.hold();
        (*second)->set(true);
    }));
    match = stage.matches("highlight_at_once");
    EXPECT_TRUE(match) << match.message;
}

TEST(HighlightStage, ABlockThatLeavesBeforeItsJobEndsIsAHitWhenShownAgain) {
    const std::string code = "package main\n\nimport \"fmt\"\n\n// Leaves early.\nfunc main() {\n\tfmt.Println(\"bye\", 42)\n}\n";
    HighlightPoolGate gate;
    auto shown = std::make_shared<std::optional<Signal<bool>>>();
    WidgetStage stage(
        [&gate, shown, code](const Notes&) -> builder::ElNode {
            gate.hold();
            auto on = Signal<bool>::new_(true);
            *shown = on;
            return builder::View().app_class(SharedString("w-[300px]")).child(flow::when(on, [code] {
                auto runs = built_in(CodeBlock{.language = "go", .code = code});
                return builder::Text()
                    .app_class(SharedString("font-mono text-xs text-[#202020]"))
                    .children(runs ? std::move(*runs) : Elements{});
            }));
        },
        {.width = 340, .height = 160});
    ASSERT_TRUE(stage.started()) << stage.listing();
    EXPECT_NE(stage.listing().find("Println"), std::string::npos) << stage.listing();
    ASSERT_TRUE(stage.change([shown] { (*shown)->set(false); }));
    EXPECT_EQ(stage.listing().find("Println"), std::string::npos) << stage.listing();
    // The left block's job still runs to its end and stores its spans; asking for them here waits
    // for nothing the engine does (a parse of our own when the worker has not finished yet).
    gate.open();
    EXPECT_FALSE(tokens("go", code).empty());
    ASSERT_TRUE(stage.app().settle());

    HighlightPoolGate busy;
    ASSERT_TRUE(stage.change([&busy, shown] {
        busy.hold();
        (*shown)->set(true);
    }));
    auto match = stage.matches("highlight_shown_again");
    EXPECT_TRUE(match) << match.message;
}

TEST(HighlightStage, BeforeTheGrammarsAreLoadedABlockIsDeferredAndTheEngineNeverLoadsThem) {
    // In a process of its own (the program started again for this test alone), where nothing has
    // loaded the grammar set yet; it ends without running the process's destructors.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string code = "some code in no known language\n";
            HighlightPoolGate gate;
            WidgetStage stage([&gate, code](const Notes& notes) -> builder::ElNode {
                gate.hold();
                auto runs = built_in(CodeBlock{.language = "no-such-language", .code = code});
                notes.add(std::string(runs ? "deferred " + std::to_string(runs->size()) : "declined") +
                          (syntax::syntaxes_loaded() ? " loaded" : " not loaded"));
                return builder::Text().children(runs ? std::move(*runs) : Elements{});
            });
            if (!stage.started() || stage.notes() != std::vector<std::string>{"deferred 1 not loaded"}) std::_Exit(2);
            if (syntax::syntaxes_loaded()) std::_Exit(3);
            gate.open();
            // The worker loads the set, finds no grammar and gives no spans: the code stays one
            // plain run.
            if (tokens("no-such-language", code).size() != 0 || !stage.app().settle()) std::_Exit(4);
            if (!stage.app().find_text(code)) std::_Exit(5);
            std::fputs("deferred before loading\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "deferred before loading");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kiv_base::text_view::highlight
