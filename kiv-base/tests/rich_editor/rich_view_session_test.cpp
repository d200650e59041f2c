// The editor session: dispatch with and without a hook, commits, commands, the events of a change
// (transaction, delete, update, selection), focus and editability flags, view requests, geometry
// of the last attached view, listeners that call back in, plugins that dispatch from inside a
// dispatch, and two threads dispatching at once.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rcmd = kiv_base::rich_editor::commands;

// A plugin whose filter and append hooks are functions (empty: the default).
struct RichViewSessionPlugin final : rst::PluginSpec {
    std::string name = "session-test";
    std::function<bool(const rst::Transaction&)> filter;
    std::function<std::optional<rst::Transaction>(const rst::EditorState&)> append;
    rst::PluginKey key() const override { return rst::PluginKey(name); }
    bool filter_transaction(const rst::Transaction& tr, const rst::EditorState&) const override {
        return filter ? filter(tr) : true;
    }
    std::optional<rst::Transaction> append_transaction(std::span<const rst::Transaction>, const rst::EditorState&,
                                                       const rst::EditorState& n) const override {
        return append ? append(n) : std::nullopt;
    }
};

rst::EditorState rich_view_session_state(const RichDoc& d, rst::Plugins plugins = {}) {
    rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    if (d.tags.count("a")) config.selection(rst::TextSelection::create(d.node, d.tags.at("a")));
    return rst::EditorState::create(config).value();
}

// A state of another document five transactions on, so its transactions fit no session below
// that revision.
rst::EditorState rich_view_session_foreign() {
    rst::EditorState other = rich_view_session_state(doc({p({"<a>other"})}));
    for (int i = 0; i < 5; ++i) {
        rst::Transaction tr = other.tr();
        tr.insert_text("!");
        other = other.apply(std::move(tr)).value();
    }
    return other;
}

// Every event of a session, as "kind payload" lines.
struct RichViewSessionLog {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard guard(lock);
        return std::exchange(lines, {});
    }
    void listen_all(const rvs::EditorSession& session) {
        for (auto kind : {rvs::SessionEventKind::Update, rvs::SessionEventKind::SelectionUpdate,
                          rvs::SessionEventKind::Transaction, rvs::SessionEventKind::Focus,
                          rvs::SessionEventKind::Blur, rvs::SessionEventKind::Delete})
            session.on(kind, [this](const rvs::SessionEvent& e) {
                add(std::string(rvs::session_event_kind_name(e.kind)) + " " + kiv_core::element::json_text(e.payload));
            });
    }
};

TEST(RichViewSession, EventKindNames) {
    for (auto kind : {rvs::SessionEventKind::Update, rvs::SessionEventKind::SelectionUpdate,
                      rvs::SessionEventKind::Transaction, rvs::SessionEventKind::Focus, rvs::SessionEventKind::Blur,
                      rvs::SessionEventKind::Delete})
        EXPECT_EQ(rvs::session_event_kind_from_name(rvs::session_event_kind_name(kind)), kind);
    for (const char* other : {"Update", "selectionupdate", "", "changed", "delete "})
        EXPECT_FALSE(rvs::session_event_kind_from_name(other)) << other;
}

TEST(RichViewSession, HandlesCompareByIdentity) {
    auto state = rich_view_session_state(doc({p({"a"})}));
    auto one = rvs::EditorSession::make(state);
    auto same = one;
    auto other = rvs::EditorSession::make(state);
    EXPECT_EQ(one, same);
    EXPECT_NE(one, other);
    EXPECT_EQ(std::optional<rvs::EditorSession>(), std::optional<rvs::EditorSession>());
    EXPECT_NE(std::optional<rvs::EditorSession>(one), std::optional<rvs::EditorSession>());
}

// The events of one dispatched transaction, in order.
TEST(RichViewSession, ChangeEventsTable) {
    struct Row {
        const char* name;
        std::function<void(rst::Transaction&)> build;
        std::vector<std::string> events;
    };
    const RichDoc d = doc({p({"<a>abc"}), p({"def"})});
    std::vector<Row> rows = {
        {"selection only",
         [&](rst::Transaction& tr) { tr.set_selection(rst::TextSelection::create(tr.doc(), 2)); },
         {R"(transaction {"origin":"api","docChanged":false,"meta":[],"steps":0})",
          R"(selectionUpdate {"anchor":2,"head":2,"from":2,"to":2,"empty":true})"}},
        {"replacing abc",
         [&](rst::Transaction& tr) { tr.insert_text("xy", 1, 4).set_origin(rst::TransactionOrigin::of(rst::TransactionOrigin::Kind::Remote, "peer-7")); },
         {R"(transaction {"origin":"remote:peer-7","docChanged":true,"meta":[],"steps":1})",
          R"(delete {"from":1,"to":4,"newFrom":1,"newTo":3})", R"(update {"revision":1})"}},
        {"typing into an empty range",
         [&](rst::Transaction& tr) { tr.insert_text("z").set_meta("b", Json(1)).set_meta("a", Json(true)); },
         {R"(transaction {"origin":"api","docChanged":true,"meta":["a","b"],"steps":1})", R"(update {"revision":1})",
          R"(selectionUpdate {"anchor":2,"head":2,"from":2,"to":2,"empty":true})"}},
        {"second step deletes what the first inserted",
         [&](rst::Transaction& tr) {
             tr.insert_text("XYZ", 2, 2);  // a XYZ bc
             tr.delete_(3, 6);             // drops YZb: aXc
         },
         {R"(transaction {"origin":"api","docChanged":true,"meta":[],"steps":2})",
          R"(delete {"from":2,"to":3,"newFrom":3,"newTo":3})", R"(update {"revision":1})"}},
        {"a range selection over both paragraphs",
         [&](rst::Transaction& tr) { tr.set_selection(rst::TextSelection::create(tr.doc(), 2, 7)); },
         {R"(transaction {"origin":"api","docChanged":false,"meta":[],"steps":0})",
          R"(selectionUpdate {"anchor":2,"head":7,"from":2,"to":7,"empty":false})"}},
    };
    for (const Row& row : rows) {
        auto session = rvs::EditorSession::make(rich_view_session_state(d));
        RichViewSessionLog log;
        log.listen_all(session);
        rst::Transaction tr = session.state().tr();
        row.build(tr);
        ASSERT_TRUE(session.dispatch(std::move(tr))) << row.name;
        EXPECT_EQ(log.take(), row.events) << row.name;
    }
}

TEST(RichViewSession, DispatchHookReceivesTransactionsUntilItCommits) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    RichViewSessionLog log;
    log.listen_all(session);
    int notified = 0;
    session.subscribe([&](const rst::EditorState&) { ++notified; });
    std::vector<rst::Transaction> held;
    session.set_dispatch_transaction([&](const rvs::EditorSession&, rst::Transaction tr) { held.push_back(std::move(tr)); });
    rst::Transaction tr = session.state().tr();
    tr.insert_text("x");
    const rst::EditorState before = session.state();
    ASSERT_TRUE(session.dispatch(std::move(tr)));
    EXPECT_TRUE(session.state().same(before));
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(log.take().empty());
    ASSERT_EQ(held.size(), 1u);
    auto result = before.apply_transaction(std::move(held[0]));
    auto applied = std::move(result.value());
    ASSERT_TRUE(session.commit(applied.state, std::move(applied.transactions)));
    EXPECT_EQ(session.state().doc().text_content(), "xab");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.take().size(), 3u);  // transaction, update, selectionUpdate
    // Without the hook the session applies again.
    session.set_dispatch_transaction(std::nullopt);
    rst::Transaction again = session.state().tr();
    again.insert_text("y");
    ASSERT_TRUE(session.dispatch(std::move(again)));
    EXPECT_EQ(session.state().doc().text_content(), "xyab");
}

TEST(RichViewSession, FilteredAndRefusedTransactionsChangeNothing) {
    auto plugin = std::make_shared<RichViewSessionPlugin>();
    plugin->filter = [](const rst::Transaction& tr) { return tr.get_meta("refuse") == nullptr; };
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})}), {plugin}));
    RichViewSessionLog log;
    log.listen_all(session);
    int notified = 0;
    session.subscribe([&](const rst::EditorState&) { ++notified; });
    rst::Transaction filtered = session.state().tr();
    filtered.insert_text("x").set_meta("refuse", Json(true));
    EXPECT_TRUE(session.dispatch(std::move(filtered)));
    // A transaction started from another state is refused with its error.
    rst::EditorState other = rich_view_session_foreign();
    rst::Transaction foreign = other.tr();
    foreign.insert_text("y");
    auto refused = session.dispatch(std::move(foreign));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, rst::StateError::Kind::MismatchedTransaction);
    EXPECT_EQ(session.state().doc().text_content(), "ab");
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(log.take().empty());
}

TEST(RichViewSession, RunDispatchesEachTransactionAndLogsRefusals) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    rst::EditorState foreign_state = rich_view_session_foreign();
    // Three transactions: two built against the state the command saw, a foreign one between.
    rcmd::CommandFn command = [&](const rst::EditorState& s, rcmd::Dispatch dispatch) {
        if (dispatch) {
            rst::Transaction first = s.tr();
            first.insert_text("1", 1, 1);
            (*dispatch)(std::move(first));
            rst::Transaction foreign = foreign_state.tr();
            foreign.insert_text("!");
            (*dispatch)(std::move(foreign));
            rst::Transaction second = s.tr();
            second.insert_text("2", 3, 3);
            (*dispatch)(std::move(second));
        }
        return true;
    };
    kiv_core::log::Capture capture;
    EXPECT_TRUE(session.can(command));
    EXPECT_EQ(session.state().doc().text_content(), "ab");
    EXPECT_TRUE(session.run(command));
    // The foreign one is refused; so is the last, built for a state the first one replaced.
    EXPECT_EQ(session.state().doc().text_content(), "1ab");
    const std::string refused =
        "RichEditor: a command's transaction was refused: the transaction was not started from this state";
    EXPECT_EQ(capture.messages("kiv_base::rich_editor::view::session"), (std::vector<std::string>{refused, refused}));
    rcmd::CommandFn refuses = [](const rst::EditorState&, rcmd::Dispatch) { return false; };
    EXPECT_FALSE(session.run(refuses));
    EXPECT_FALSE(session.can(refuses));
}

TEST(RichViewSession, FocusMetaRequestsFocusOnlyForTrue) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    std::vector<rvs::ViewRequest> requests;
    session.add_request_handler([&](rvs::ViewRequest r) { requests.push_back(r); });
    for (Json value : {Json("true"), Json(1), Json(false), Json(nullptr)}) {
        rst::Transaction tr = session.state().tr();
        tr.set_meta("focus", value);
        ASSERT_TRUE(session.dispatch(std::move(tr)));
    }
    EXPECT_TRUE(requests.empty());
    // A plugin's appended transaction with the meta counts too, and focus is asked once.
    auto plugin = std::make_shared<RichViewSessionPlugin>();
    plugin->append = [](const rst::EditorState& s) -> std::optional<rst::Transaction> {
        if (s.doc().text_content().size() > 3) return std::nullopt;
        rst::Transaction tr = s.tr();
        tr.insert_text("+").set_meta("focus", Json(true));
        return tr;
    };
    auto with_plugin = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})}), {plugin}));
    with_plugin.add_request_handler([&](rvs::ViewRequest r) { requests.push_back(r); });
    rst::Transaction tr = with_plugin.state().tr();
    tr.set_meta("focus", Json(true));
    ASSERT_TRUE(with_plugin.dispatch(std::move(tr)));
    EXPECT_EQ(requests, std::vector<rvs::ViewRequest>{rvs::ViewRequest::focus()});
}

TEST(RichViewSession, FlagsReportOnlyChanges) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"ab"})})));
    RichViewSessionLog log;
    log.listen_all(session);
    int notified = 0;
    session.subscribe([&](const rst::EditorState&) { ++notified; });
    session.set_focused(true);
    session.set_focused(true);
    session.set_focused(false);
    session.set_focused(false);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"focus {}", "blur {}"}));
    EXPECT_TRUE(session.editable());
    session.set_editable(false);
    session.set_editable(false);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(session.editable());
    session.set_editable(true);
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(session.composing());
    session.set_composing(true);
    EXPECT_TRUE(session.composing());
}

TEST(RichViewSession, UnsubscribeRemovesEveryKindOnce) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    std::vector<std::string> calls;
    uint64_t listener = session.subscribe([&](const rst::EditorState&) { calls.push_back("state"); });
    uint64_t event = session.on(rvs::SessionEventKind::Update, [&](const rvs::SessionEvent&) { calls.push_back("update"); });
    uint64_t handler = session.add_request_handler([&](rvs::ViewRequest) { calls.push_back("request"); });
    std::set<uint64_t> ids{listener, event, handler};
    EXPECT_EQ(ids.size(), 3u);
    session.unsubscribe(999999);
    session.unsubscribe(event);
    session.unsubscribe(event);
    rst::Transaction tr = session.state().tr();
    tr.insert_text("x");
    ASSERT_TRUE(session.dispatch(std::move(tr)));
    session.request(rvs::ViewRequest::blur());
    EXPECT_EQ(calls, (std::vector<std::string>{"state", "request"}));
    session.unsubscribe(listener);
    session.unsubscribe(handler);
    calls.clear();
    rst::Transaction again = session.state().tr();
    again.insert_text("y");
    ASSERT_TRUE(session.dispatch(std::move(again)));
    session.request(rvs::ViewRequest::blur());
    EXPECT_TRUE(calls.empty());
}

// A hundred thousand callbacks of each kind on one session, dropped in an order of their own:
// each goes in work of its own size (removing all four hundred thousand by walking the lists would
// not end in a test's time), and the rest keep being called in the order they came.
TEST(RichViewSession, AHundredThousandOfEachKindAreDroppedOneByOne) {
    constexpr size_t count = 100000;
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    struct Heard {
        std::vector<size_t> states, updates, requests;
    } heard;
    struct Numbered final : rvs::ViewGeometry {
        size_t number;
        explicit Numbered(size_t n) : number(n) {}
        std::optional<rvs::ViewRect> coords_at_pos(size_t) const override { return rvs::ViewRect{float(number), 0, 1, 1}; }
        std::optional<size_t> pos_at_coords(float, float) const override { return std::nullopt; }
        std::optional<rvs::ViewRect> selection_rect() const override { return std::nullopt; }
        std::optional<rvs::ViewRect> node_rect(size_t) const override { return std::nullopt; }
        std::optional<rvs::ViewPoint> page_shift() const override { return std::nullopt; }
    };
    std::vector<std::array<uint64_t, 4>> ids(count);
    for (size_t i = 0; i < count; ++i) {
        ids[i] = {session.subscribe([&heard, i](const rst::EditorState&) { heard.states.push_back(i); }),
                  session.on(rvs::SessionEventKind::Update, [&heard, i](const rvs::SessionEvent&) { heard.updates.push_back(i); }),
                  session.add_request_handler([&heard, i](rvs::ViewRequest) { heard.requests.push_back(i); }),
                  session.attach_geometry(std::make_shared<Numbered>(i))};
    }
    const auto edit_and_ask = [&] {
        heard = {};
        rst::Transaction tr = session.state().tr();
        tr.insert_text("x");
        EXPECT_TRUE(session.dispatch(std::move(tr)));
        session.request(rvs::ViewRequest::blur());
    };
    // Every third from the back, the kinds in turn, then the last ones from the front.
    std::vector<size_t> kept;
    for (size_t i = count; i-- > 0;)
        if (i % 3 == 0)
            for (uint64_t id : ids[i]) session.unsubscribe(id);
    for (size_t i = 0; i < count; ++i)
        if (i % 3 != 0) kept.push_back(i);
    edit_and_ask();
    EXPECT_EQ(heard.states, kept);
    EXPECT_EQ(heard.updates, kept);
    EXPECT_EQ(heard.requests, kept);
    EXPECT_EQ(session.coords_at_pos(0), (rvs::ViewRect{float(kept.back()), 0, 1, 1}));
    // The last geometry kept goes first: the one kept before it answers.
    session.unsubscribe(ids[kept.back()][3]);
    EXPECT_EQ(session.coords_at_pos(0), (rvs::ViewRect{float(kept[kept.size() - 2]), 0, 1, 1}));
    for (size_t i : kept)
        for (uint64_t id : ids[i]) session.unsubscribe(id);
    // Ids already gone change nothing.
    for (size_t i = 0; i < count; i += 1000) session.unsubscribe(ids[i][0]);
    edit_and_ask();
    EXPECT_TRUE(heard.states.empty());
    EXPECT_TRUE(heard.updates.empty());
    EXPECT_TRUE(heard.requests.empty());
    EXPECT_FALSE(session.coords_at_pos(0));
}

// A geometry answering fixed rectangles, named by its x.
struct RichViewSessionGeometry final : rvs::ViewGeometry {
    float x;
    std::optional<rvs::ViewPoint> shift;
    RichViewSessionGeometry(float x, std::optional<rvs::ViewPoint> shift) : x(x), shift(shift) {}
    std::optional<rvs::ViewRect> coords_at_pos(size_t pos) const override {
        return rvs::ViewRect{x, float(pos), 1, 10};
    }
    std::optional<size_t> pos_at_coords(float px, float py) const override { return size_t(px + py); }
    std::optional<rvs::ViewRect> selection_rect() const override { return rvs::ViewRect{x, 0, 5, 5}; }
    std::optional<rvs::ViewRect> node_rect(size_t pos) const override { return rvs::ViewRect{x, float(pos), 50, 20}; }
    std::optional<rvs::ViewPoint> page_shift() const override { return shift; }
};

TEST(RichViewSession, GeometryComesFromTheViewAttachedLast) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"ab"})})));
    EXPECT_FALSE(session.coords_at_pos(1));
    EXPECT_FALSE(session.pos_at_page_coords(1, 1));
    uint64_t first = session.attach_geometry(std::make_shared<RichViewSessionGeometry>(1.f, rvs::ViewPoint{10, 20}));
    uint64_t second = session.attach_geometry(std::make_shared<RichViewSessionGeometry>(2.f, std::nullopt));
    EXPECT_EQ(session.coords_at_pos(3), (rvs::ViewRect{2, 3, 1, 10}));
    EXPECT_EQ(session.selection_rect(), (rvs::ViewRect{2, 0, 5, 5}));
    // The last view has no page shift: page questions have no answer.
    EXPECT_FALSE(session.page_coords_at_pos(3));
    EXPECT_FALSE(session.page_node_rect(3));
    session.unsubscribe(second);
    EXPECT_EQ(session.coords_at_pos(3), (rvs::ViewRect{1, 3, 1, 10}));
    EXPECT_EQ(session.page_coords_at_pos(3), (rvs::ViewRect{-9, -17, 1, 10}));
    EXPECT_EQ(session.page_node_rect(4), (rvs::ViewRect{-9, -16, 50, 20}));
    EXPECT_EQ(session.pos_at_coords(1, 2), 3u);
    EXPECT_EQ(session.pos_at_page_coords(1, 2), 33u);  // (11, 22)
    session.unsubscribe(first);
    EXPECT_FALSE(session.selection_rect());
}

TEST(RichViewSession, ListenerThatDispatchesRunsItsChangeFirst) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})})));
    RichViewSessionLog log;
    log.listen_all(session);
    std::vector<std::string> seen;
    session.subscribe([&](const rst::EditorState& s) {
        seen.push_back(s.doc().text_content());
        if (s.doc().text_content() == "xab") {
            rst::Transaction inner = session.state().tr();
            inner.insert_text("y");
            EXPECT_TRUE(session.dispatch(std::move(inner)));
            // A listener may also subscribe and unsubscribe while being called.
            session.unsubscribe(session.subscribe([](const rst::EditorState&) {}));
        }
    });
    rst::Transaction outer = session.state().tr();
    outer.insert_text("x");
    ASSERT_TRUE(session.dispatch(std::move(outer)));
    EXPECT_EQ(seen, (std::vector<std::string>{"xab", "xyab"}));
    std::vector<std::string> events = log.take();
    ASSERT_EQ(events.size(), 6u);
    // The nested change's events come before the outer change's.
    EXPECT_EQ(events[1], R"(update {"revision":2})");
    EXPECT_EQ(events[4], R"(update {"revision":1})");
}

// A plugin that dispatches or commits into its own session while that session applies a
// transaction is refused with a clear error; nothing waits forever, and the session goes on.
TEST(RichViewSession, DispatchFromInsideADispatchIsRefused) {
    auto plugin = std::make_shared<RichViewSessionPlugin>();
    std::optional<rvs::EditorSession> target;
    std::vector<std::string> answers;
    plugin->filter = [&](const rst::Transaction& tr) {
        if (!tr.get_meta("callback")) return true;
        // Reading and subscribing work from here.
        rst::EditorState current = target->state();
        target->unsubscribe(target->subscribe([](const rst::EditorState&) {}));
        rst::Transaction nested = current.tr();
        nested.insert_text("n");
        auto dispatched = target->dispatch(std::move(nested));
        answers.push_back(dispatched ? "dispatched" : dispatched.error().debug_text());
        auto committed = target->commit(current, {});
        answers.push_back(committed ? "committed" : committed.error().text());
        return true;
    };
    target = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>ab"})}), {plugin}));
    rst::Transaction tr = target->state().tr();
    tr.insert_text("x").set_meta("callback", Json(true));
    ASSERT_TRUE(target->dispatch(std::move(tr)));
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "Reentrant", "a transaction was dispatched into an editor session from inside that "
                                        "session's own dispatch (a plugin hook); dispatch it after the current "
                                        "transaction is applied"}));
    EXPECT_EQ(target->state().doc().text_content(), "xab");
    rst::Transaction after = target->state().tr();
    after.insert_text("y");
    ASSERT_TRUE(target->dispatch(std::move(after)));
    EXPECT_EQ(target->state().doc().text_content(), "xyab");
}

// Two threads dispatch 300 typed characters each while a third reads; every change is applied
// once, in some order, and every listener call sees a state at least as new as the one before.
TEST(RichViewSession, TwoThreadsDispatchAtOnce) {
    auto session = rvs::EditorSession::make(rich_view_session_state(doc({p({"<a>"})})));
    std::atomic<int> transactions{0};
    std::atomic<int> notified{0};
    session.on(rvs::SessionEventKind::Transaction, [&](const rvs::SessionEvent&) { ++transactions; });
    session.subscribe([&](const rst::EditorState&) { ++notified; });
    constexpr int kTyped = 300;
    auto typist = [&](char c) {
        for (int i = 0; i < kTyped; ++i) {
            for (;;) {
                rst::Transaction tr = session.state().tr();
                tr.insert_text(std::string(1, c));
                auto outcome = session.dispatch(std::move(tr));
                if (outcome) break;
                // Another thread changed the state between reading and dispatching: try again.
                ASSERT_EQ(outcome.error().kind, rst::StateError::Kind::MismatchedTransaction);
            }
        }
    };
    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint64_t last = 0;
        while (!done.load()) {
            uint64_t id = session.state().id();
            EXPECT_GE(id, last);
            last = id;
        }
    });
    std::thread a(typist, 'a');
    std::thread b(typist, 'b');
    a.join();
    b.join();
    done.store(true);
    reader.join();
    std::string text = session.state().doc().text_content();
    EXPECT_EQ(text.size(), size_t(2 * kTyped));
    EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), kTyped);
    EXPECT_EQ(transactions.load(), 2 * kTyped);
    EXPECT_EQ(notified.load(), 2 * kTyped);
    EXPECT_EQ(session.state().id(), uint64_t(2 * kTyped));
}

// The positions of every delete event against each range mapped alone through the other steps,
// over random transactions of insertions, deletions and block type changes; from round 60 on they
// begin with characters replaced one after another walking forward or back through the document
// (the order a transaction over many blocks takes), the random steps after them; from round 120 on
// with every block's type changed one block after another (formatting cleared), forward or back,
// or an empty block put in at every boundary between blocks, where the ranges of neighbouring
// steps meet.
TEST(RichViewSession, DeleteEventsMatchStepByStepMapping) {
    std::mt19937 random(104);
    for (int round = 0; round < 180; ++round) {
        const RichDoc d = round >= 120 ? doc({p({"<a>ab"}), p({"cd"}), p({"ef"}), p({"gh"}), p({"ij"}), p({"kl"})})
                                       : doc({p({"<a>abcdefghij"}), p({"klmnopqrst"}), p({"uvwxyz"})});
        rst::EditorState state = rich_view_session_state(d);
        rst::Transaction tr = state.tr();
        if (round >= 120) {
            const bool forward = round % 2 == 0;
            const bool inserting = round % 4 >= 2;
            const size_t blocks = d.node.child_count();
            for (size_t n = 0; n < blocks; ++n) {
                const size_t index = forward ? n : blocks - 1 - n;
                // Where block `index` of the original document starts now (each insertion adds 2
                // before every later block).
                size_t at = 4 * index + (inserting && forward ? 2 * n : 0);
                if (inserting) {
                    const auto para = kiv_base::rich_editor::model::Node::make(
                        rich_schema().node_type("paragraph").value(), {}, kiv_base::rich_editor::model::Fragment(), {});
                    ASSERT_TRUE(tr.replace_range_with(at, at, para).ok()) << "round " << round;
                } else {
                    ASSERT_TRUE(tr.set_block_type(at + 1, at + 1, rich_schema().node_type("heading").value(), std::nullopt).ok())
                        << "round " << round;
                }
            }
        } else if (round >= 60) {
            const int walk = 1 + int(random() % 8);
            for (int s = 0; s < walk; ++s) {
                size_t size = tr.doc().content_size();
                size_t a = round % 2 ? 2 + 2 * size_t(s) : size - 3 - 2 * size_t(s);
                tr.insert_text(std::string(1 + random() % 2, 'W'), a, a + 1);
            }
        }
        int steps = round >= 120 ? int(random() % 3) : int(random() % 12) + (round >= 60 ? 0 : 1);
        for (int s = 0; s < steps; ++s) {
            size_t size = tr.doc().content_size();
            size_t a = 1 + random() % (size - 1), b = 1 + random() % (size - 1);
            if (a > b) std::swap(a, b);
            switch (random() % 4) {
                case 0: tr.insert_text(std::string(1 + random() % 3, 'Q'), a, a); break;
                case 1: tr.insert_text("R", a, b); break;
                case 2: (void)tr.delete_range(a, b); break;
                default: (void)tr.set_block_type(a, b, rich_schema().node_type("heading").value(), std::nullopt); break;
            }
        }
        const auto& maps = tr.mapping().maps();
        std::vector<std::string> expected;
        for (size_t j = 0; j < maps.size(); ++j)
            maps[j].for_each([&](size_t os, size_t oe, size_t ns, size_t ne) {
                if (oe <= os) return;
                size_t from = os, to = oe, new_from = ns, new_to = ne;
                for (size_t k = j; k-- > 0;) {
                    from = maps[k].invert().map(from, 1);
                    to = maps[k].invert().map(to, -1);
                }
                for (size_t k = j + 1; k < maps.size(); ++k) {
                    new_from = maps[k].map(new_from, -1);
                    new_to = maps[k].map(new_to, 1);
                }
                expected.push_back(fmt::format(R"({{"from":{},"to":{},"newFrom":{},"newTo":{}}})", from, to, new_from,
                                               new_to));
            });
        auto session = rvs::EditorSession::make(state);
        std::vector<std::string> got;
        session.on(rvs::SessionEventKind::Delete,
                   [&](const rvs::SessionEvent& e) { got.push_back(kiv_core::element::json_text(e.payload)); });
        ASSERT_TRUE(session.dispatch(std::move(tr)));
        EXPECT_EQ(got, expected) << "round " << round;
    }
}

}  // namespace

}  // namespace rich_model_test
