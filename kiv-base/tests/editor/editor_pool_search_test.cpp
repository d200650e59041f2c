// Searching a text longer than 4 MiB: the scan runs on a copy of the text on the blocking pool.
// The state side: a request leaves the matches pending (the old ones carried through edits), a
// newer request cancels the scan in flight and drops its answer, and replacing searches at once.
// The editor side, on the widget stage with the real driver and the headless host: a long text's
// search reports "searchChange" once, when its answer lands; typing searches again; a costly
// pattern stops with its message; replacing right after an edit replaces every match of the text.

#include "kiv-base/editor/edit/search.h"
#include "kiv-base/editor/editor.h"
#include "kiv-base/editor/language/languages.h"
#include "kiv-base/editor/state.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::editor {
namespace {

using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::element::component::ComponentElement;

// About 5 MiB: 180,000 lines of hay, every hundredth with a needle (1,800 of them).
constexpr size_t POOL_SEARCH_LINES = 180000;
constexpr size_t POOL_SEARCH_NEEDLES = POOL_SEARCH_LINES / 100;
// Backtracks exponentially over every run of hay and never matches.
constexpr const char* POOL_SEARCH_COSTLY = "(?:(?:h|a|y| )+)+\\d";

std::string pool_search_text() {
    std::string text;
    text.reserve(POOL_SEARCH_LINES * 30);
    for (size_t i = 0; i < POOL_SEARCH_LINES; ++i) {
        text += i % 100 == 99 ? "hay hay needle hay hay hay\n" : "hay hay hay hay hay hay hay\n";
    }
    return text;
}

display::Measure pool_search_measure() {
    return std::make_shared<const std::function<float(std::string_view)>>([](std::string_view t) {
        float n = 0;
        for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
        return 8 * n;
    });
}

State pool_search_state(std::string_view text) {
    auto made = State::make(text, language::language("Plain Text"), EditOptions{},
                            Font{std::make_shared<const std::string>("monospace"), 14, 20}, pool_search_measure());
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
}

data::EditorSearch pool_search_query(const char* query, bool regex = false) {
    data::EditorSearch s{SharedString(query)};
    s.regex = regex;
    return s;
}

// Types `text` at the offset as one command does, and runs the update cycle.
void pool_search_type(State& st, uint64_t at, std::string_view text) {
    st.selections = Selections::one(Selection::caret(at));
    Outcome out = st.editing([&](Editing& e) { return e.replace({buffer::Replacement{at, at, std::string(text)}}); });
    ASSERT_EQ(out.kind, Outcome::Edited);
    st.changed(out.changes);
}

TEST(EditorPoolSearch, ALongTextLeavesTheScanToThePoolAndTakesOnlyTheCurrentAnswer) {
    const std::string text = pool_search_text();
    ASSERT_GT(text.size(), search::POOL_SEARCH_BYTES);
    State st = pool_search_state(text);
    st.search.set_search(st.buffer, st.selections, pool_search_query("needle"));
    EXPECT_TRUE(st.search.pending);
    EXPECT_TRUE(st.search.matches.empty());
    auto job = st.search.take_job(st.buffer);
    ASSERT_TRUE(job);
    // One scan at a time.
    EXPECT_FALSE(st.search.take_job(st.buffer));
    search::PoolFound found = search::run(*job);
    ASSERT_FALSE(found.cancelled);
    ASSERT_TRUE(found.found.has_value());
    EXPECT_EQ(found.found->size(), POOL_SEARCH_NEEDLES);
    ASSERT_TRUE(st.search.land(std::move(found)));
    EXPECT_FALSE(st.search.pending);
    ASSERT_EQ(st.search.matches.size(), POOL_SEARCH_NEEDLES);
    const search::Range first = st.search.matches.front();
    EXPECT_EQ(text.substr(size_t(first.first), size_t(first.second - first.first)), "needle");

    // An edit before the first match: the old matches are carried, shifted, until the answer for
    // the new text lands; the scan of the old text is cancelled and its answer dropped.
    job = st.search.take_job(st.buffer);
    EXPECT_FALSE(job);  // nothing pending
    pool_search_type(st, 0, "needle ");
    EXPECT_TRUE(st.search.pending);
    ASSERT_EQ(st.search.matches.size(), POOL_SEARCH_NEEDLES);
    EXPECT_EQ(st.search.matches.front(), (search::Range{first.first + 7, first.second + 7}));
    auto old_job = st.search.take_job(st.buffer);
    ASSERT_TRUE(old_job);
    pool_search_type(st, 0, "x");
    EXPECT_TRUE(old_job->cancel->load());
    search::PoolFound old = search::run(*old_job);
    EXPECT_TRUE(old.cancelled);
    EXPECT_FALSE(st.search.land(std::move(old)));
    EXPECT_TRUE(st.search.pending);

    // An answer that ran to its end before a newer request is stale too.
    auto finished_job = st.search.take_job(st.buffer);
    ASSERT_TRUE(finished_job);
    search::PoolFound finished = search::run(*finished_job);
    ASSERT_FALSE(finished.cancelled);
    pool_search_type(st, 0, "y");
    EXPECT_FALSE(st.search.land(std::move(finished)));

    auto current = st.search.take_job(st.buffer);
    ASSERT_TRUE(current);
    ASSERT_TRUE(st.search.land(search::run(*current)));
    EXPECT_EQ(st.search.matches.size(), POOL_SEARCH_NEEDLES + 1);
    EXPECT_EQ(st.search.matches.front(), (search::Range{2, 8}));  // "yx" then the typed needle
    EXPECT_EQ(st.search.result(st.selections.main()).count, POOL_SEARCH_NEEDLES + 1);
}

TEST(EditorPoolSearch, ErrorsLimitsAndScopesOfAPoolSearch) {
    const std::string text = pool_search_text();
    State st = pool_search_state(text);
    // A pattern that does not compile is known at once: nothing goes to the pool.
    st.search.set_search(st.buffer, st.selections, pool_search_query("(unclosed", true));
    EXPECT_FALSE(st.search.pending);
    EXPECT_TRUE(st.search.search_error.has_value());
    EXPECT_FALSE(st.search.take_job(st.buffer));
    // More than 10,000 matches: the first 10,000.
    st.search.set_search(st.buffer, st.selections, pool_search_query("hay"));
    auto job = st.search.take_job(st.buffer);
    ASSERT_TRUE(job);
    ASSERT_TRUE(st.search.land(search::run(*job)));
    EXPECT_EQ(st.search.matches.size(), search::MAX_MATCHES);
    EXPECT_FALSE(st.search.search_error);
    // In a selection: the answer is filtered by the scope of the current text.
    st.selections = Selections::one(Selection{std::nullopt, 0, 28 * 300});
    data::EditorSearch scoped = pool_search_query("needle");
    scoped.in_selection = true;
    st.search.set_search(st.buffer, st.selections, scoped);
    job = st.search.take_job(st.buffer);
    ASSERT_TRUE(job);
    ASSERT_TRUE(st.search.land(search::run(*job)));
    EXPECT_EQ(st.search.matches.size(), 3u);
    // A pattern too costly for the engine's limits reports so, with no matches.
    st.search.set_search(st.buffer, st.selections, pool_search_query(POOL_SEARCH_COSTLY, true));
    job = st.search.take_job(st.buffer);
    ASSERT_TRUE(job);
    ASSERT_TRUE(st.search.land(search::run(*job)));
    EXPECT_TRUE(st.search.matches.empty());
    EXPECT_EQ(st.search.search_error, std::optional<std::string>(std::string(search::TOO_COSTLY)));
}

TEST(EditorPoolSearch, ReplacingSearchesAPendingRequestAtOnce) {
    State st = pool_search_state(pool_search_text());
    st.search.set_search(st.buffer, st.selections, pool_search_query("needle"));
    auto job = st.search.take_job(st.buffer);
    ASSERT_TRUE(job);
    st.search.settle(st.buffer);
    EXPECT_FALSE(st.search.pending);
    EXPECT_EQ(st.search.matches.size(), POOL_SEARCH_NEEDLES);
    // The scan that was out is cancelled and its answer no longer taken.
    EXPECT_TRUE(job->cancel->load());
    EXPECT_FALSE(st.search.land(search::run(*job)));
    EXPECT_EQ(st.search.matches.size(), POOL_SEARCH_NEEDLES);
}

// --- on the widget stage ---

std::string pool_search_note(const EditorEvent& e) {
    if (e.kind != EditorEvent::Kind::SearchChange) return std::string(e.name());
    return fmt::format("searchChange {} {}{}", e.result.count,
                       e.result.current ? std::to_string(*e.result.current) : "-",
                       e.result.error ? " " + std::string(e.result.error->view()) : "");
}

// The editor over the long text, its search prop bound to a signal the test sets.
struct PoolSearchScene {
    std::shared_ptr<std::optional<Signal<EditorSearchProp>>> search =
        std::make_shared<std::optional<Signal<EditorSearchProp>>>();
    std::string text = pool_search_text();

    WidgetStage::Build build() const {
        const auto slot = search;
        const std::string body = text;
        return [slot, body](const Notes& notes) {
            const Signal<EditorSearchProp> cell = Signal<EditorSearchProp>::new_(std::nullopt);
            *slot = cell;
            EditorProps props = EditorProps::initial();
            props.default_value = Prop<std::optional<SharedString>>(SharedString(body));
            props.search = Prop<EditorSearchProp>(reactive::reactive_of<EditorSearchProp>(cell));
            return ComponentElement<Editor>(std::move(props))
                .app_class(SharedString("w-[360px] h-[220px]"))
                .on_event(builder::Listener<EditorEvent>::of_event(
                    [notes](const EditorEvent& e) { notes.add(pool_search_note(e)); }))
                .into_element();
        };
    }
    void set(WidgetStage& stage, EditorSearchProp value) const {
        const auto cell = **search;
        ASSERT_TRUE(stage.change([cell, value] { cell.set(value); }));
    }
};

std::vector<std::string> pool_search_reports(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const std::string& n : stage.notes())
        if (n.starts_with("searchChange")) out.push_back(n);
    return out;
}

// Settles until `count` search reports have come, for at most 30 seconds: each settle waits for the
// engine, which the pool's answer wakes, never for a clock.
std::vector<std::string> pool_search_wait(WidgetStage& stage, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto reports = pool_search_reports(stage);
    while (reports.size() < count && std::chrono::steady_clock::now() < until) {
        if (!stage.app().settle()) break;
        reports = pool_search_reports(stage);
    }
    return reports;
}

TEST(EditorSearchOnStage, ALongTextIsSearchedOnThePoolAndReportsWhenEachAnswerLands) {
    PoolSearchScene scene;
    WidgetStage stage(scene.build(), {.width = 400, .height = 260});
    ASSERT_TRUE(stage.started());
    stage.clear_notes();
    scene.set(stage, pool_search_query("needle"));
    // One report, when the pool's answer lands: no count of the carried or empty list first.
    auto reports = pool_search_wait(stage, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{fmt::format("searchChange {} -", POOL_SEARCH_NEEDLES)}));

    // Typing a needle at the start searches the new text again.
    // The rows box is as tall as the text: press near its top, on the first row.
    const auto box = stage.view("editor-text");
    ASSERT_TRUE(box);
    ASSERT_TRUE(stage.press(float(box->frame.x) + 20, float(box->frame.y) + 8));
    ASSERT_TRUE(stage.release(float(box->frame.x) + 20, float(box->frame.y) + 8));
    stage.clear_notes();
    ASSERT_TRUE(stage.type("needle "));
    const std::string done = fmt::format("searchChange {} -", POOL_SEARCH_NEEDLES + 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    reports = pool_search_reports(stage);
    while ((reports.empty() || reports.back() != done) && std::chrono::steady_clock::now() < until &&
           stage.app().settle())
        reports = pool_search_reports(stage);
    // Each keystroke asked again; the answers came in order, none for an older text after a newer.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), done) << fmt::format("{}", fmt::join(reports, "; "));
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]) << i;
    EXPECT_LE(reports.size(), 7u);

    // A pattern that fails to compile reports its error at once; a costly one stops with the message.
    // Each report of the edit path repeats the search's result, so one still on its way from the typing
    // may come first, with the result it had.
    const auto after_repeats = [](std::vector<std::string> got, const std::string& before) {
        while (got.size() > 1 && got.front() == before) got.erase(got.begin());
        return got;
    };
    stage.clear_notes();
    scene.set(stage, pool_search_query("(needle", true));
    reports = after_repeats(pool_search_reports(stage), done);
    ASSERT_EQ(reports.size(), 1u) << fmt::format("{}", fmt::join(reports, "; "));
    EXPECT_EQ(reports[0].rfind("searchChange 0 - ", 0), 0u) << reports[0];
    const std::string refused = reports[0];
    stage.clear_notes();
    scene.set(stage, pool_search_query(POOL_SEARCH_COSTLY, true));
    const auto costly_until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    reports = pool_search_reports(stage);
    while ((reports.empty() || reports.back() == refused) && std::chrono::steady_clock::now() < costly_until &&
           stage.app().settle())
        reports = pool_search_reports(stage);
    reports = after_repeats(reports, refused);
    EXPECT_EQ(reports, (std::vector<std::string>{"searchChange 0 - search stopped: the pattern is too costly"}));
}

TEST(EdStage, ReplacingALongTextRightAfterAnEditReplacesEveryMatchOfTheNewText) {
    const std::string text = pool_search_text();
    testing::EdPage page;
    page.props = [text](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(SharedString(text)));
        p.search = Prop<EditorSearchProp>(EditorSearchProp(pool_search_query("needle")));
        p.auto_focus = Prop<bool>(true);
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(testing::ed_ready(stage, page));
    uint32_t replaced = 0;
    bool pending = false;
    // In one turn of the engine: a needle typed at the start (its scan not yet back), then replace.
    testing::ed_with(stage, page, [&](const Ed& ed) {
        ed.type_text("needle ");
        pending = ed.with_state([](const State& st) { return st.search.pending; });
        replaced = ed.replace_all("pin");
    });
    EXPECT_TRUE(pending);
    EXPECT_EQ(replaced, POOL_SEARCH_NEEDLES + 1);
    std::string shown;
    testing::ed_with(stage, page, [&](const Ed& ed) {
        shown = ed.with_state([](const State& st) { return st.buffer.text(); });
    });
    EXPECT_EQ(shown.find("needle"), std::string::npos);
    EXPECT_EQ(shown.rfind("pin ", 0), 0u);
}

}  // namespace
}  // namespace kiv_base::editor
