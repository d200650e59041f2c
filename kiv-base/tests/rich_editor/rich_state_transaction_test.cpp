// Transactions: the selection followed through later steps, stored marks that count until the next
// step, typed text, metadata, origins, time stamps from the clock and the JSON form.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/time/time.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rtf = kiv_base::rich_editor::transform;

rst::EditorState rich_tr_state(const RichDoc& d, std::optional<rst::Selection> selection = std::nullopt) {
    rst::EditorStateConfig config{rich_schema(), d.node, std::move(selection), std::nullopt, {}};
    return rst::EditorState::create(config).value();
}

rst::Selection rich_tr_cursor(const RichDoc& d, size_t pos) { return rst::TextSelection::create(d.node, pos); }

Slice rich_tr_text_slice(const char* text) { return Slice(Fragment::from(rich_schema().text(text, {})), 0, 0); }

Mark rich_tr_mark(const char* name) { return rich_schema().mark(name, std::nullopt).value(); }

std::string rich_tr_marks(const std::vector<Mark>& marks) {
    std::string out;
    for (const Mark& m : marks) out += (out.empty() ? "" : ",") + m.type().name();
    return out;
}

}  // namespace

TEST(RichStateTransaction, SelectionFollowsLaterSteps) {
    RichDoc d = doc({p({"ab<c>cd"})});
    rst::Transaction tr = rich_tr_state(d, rich_tr_cursor(d, d.tag("c"))).tr();
    EXPECT_EQ(tr.selection().head(), 3u);
    ASSERT_TRUE(tr.replace(1, 1, rich_tr_text_slice("xy")));
    EXPECT_EQ(tr.selection().head(), 5u);         // mapped afresh
    EXPECT_EQ(tr.stored_selection().head(), 3u);  // as set
    tr.set_selection(rst::TextSelection::create(tr.doc(), 2));
    EXPECT_EQ(tr.selection_set_at(), 1u);
    ASSERT_TRUE(tr.replace(1, 1, rich_tr_text_slice("q")));
    EXPECT_EQ(tr.selection().head(), 3u);  // through the last step only
    EXPECT_TRUE(tr.selection_set());
}

// A selection asked for after each of many steps is the selection as set mapped afresh through
// all of them: a cursor and a range typed around and into, a node selection whose node goes, a
// cursor whose paragraph goes (the mapped cursor lands between blocks and moves to the nearest
// text), and steps taken back by failed operations that read the selection through them.
TEST(RichStateTransaction, SelectionAskedAfterEachStepIsMappedAfresh) {
    RichDoc d = doc({p({"ab<c>cd<r>ef"}), p({"gh"}), p({img("x.png")}), p({"ij<k>kl"})});
    const size_t image = d.node.child(0).node_size() + d.node.child(1).node_size() + 1;
    struct Case {
        const char* name;
        rst::Selection selection;
        // Operations by round: (from, to, text); text "!" deletes, "?" fails after a step is made.
        std::vector<std::tuple<size_t, size_t, const char*>> ops;
    };
    const std::vector<Case> cases = {
        {"cursor, typing before, at and after it", rich_tr_cursor(d, d.tag("c")),
         {{1, 1, "x"}, {4, 4, "y"}, {8, 8, "z"}, {4, 5, "!"}, {2, 4, "w"}, {1, 1, "?"}, {3, 3, "v"}}},
        {"range, typing inside and across its ends", rst::TextSelection::create(d.node, d.tag("c"), d.tag("r")),
         {{4, 4, "x"}, {3, 4, "y"}, {5, 7, "!"}, {2, 2, "?"}, {1, 1, "z"}, {4, 4, "q"}}},
        {"node selection whose node goes", rst::NodeSelection::create(d.node, image),
         {{1, 1, "x"}, {image + 1, image + 1, "?"}, {image + 1, image + 2, "!"}, {2, 2, "y"}}},
        {"cursor whose paragraph goes", rich_tr_cursor(d, d.tag("k")),
         {{1, 1, "x"}, {image + 3, image + 9, "!"}, {2, 2, "?"}, {1, 2, "y"}, {3, 3, "z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rst::EditorState state = rich_tr_state(d, c.selection);
        rst::Transaction tr = state.tr();
        for (const auto& [from, to, text] : c.ops) {
            const std::string_view t(text);
            if (t == "?") {
                // A step made, the selection read through it, and the step taken back: the
                // operation fails after it.
                const auto failed = tr.atomically([&, from = from]() -> rtf::StepOutcome {
                    if (auto ok = tr.replace(from, from, rich_tr_text_slice("tmp")); !ok) return ok;
                    (void)tr.selection();
                    return rtf::StepError::failed("taken back");
                });
                ASSERT_FALSE(failed);
                // Asked next after a step that takes the place of the one taken back.
                continue;
            } else if (t == "!") {
                ASSERT_TRUE(tr.delete_(from, to));
            } else {
                ASSERT_TRUE(tr.replace(from, to, rich_tr_text_slice(text)));
            }
            const rst::Selection afresh = c.selection.map(tr.doc(), tr.mapping());
            EXPECT_EQ(tr.selection().to_json(), afresh.to_json()) << "after " << from << ".." << to << " " << text;
        }
        const Json last = c.selection.map(tr.doc(), tr.mapping()).to_json();
        EXPECT_EQ(state.apply(std::move(tr)).value().selection().to_json(), last);
    }
}

TEST(RichStateTransaction, StoredMarksCountUntilTheNextStep) {
    RichDoc d = doc({p({"a", em({"b<c>c"})})});
    rst::Transaction tr = rich_tr_state(d, rich_tr_cursor(d, d.tag("c"))).tr();
    EXPECT_EQ(rich_tr_marks(tr.current_marks(true)), "em");
    tr.ensure_marks({rich_tr_mark("em")});
    EXPECT_FALSE(tr.stored_marks_set());  // the same set as at the cursor: nothing changes
    tr.add_stored_mark(rich_tr_mark("strong"));
    EXPECT_TRUE(tr.stored_marks_set());
    EXPECT_EQ(rich_tr_marks(tr.current_marks(true)), "em,strong");
    tr.remove_stored_mark_type(rich_tr_mark("em").type());
    EXPECT_EQ(rich_tr_marks(tr.current_marks(false)), "strong");
    tr.remove_stored_mark(rich_tr_mark("strong"));
    EXPECT_EQ(rich_tr_marks(tr.current_marks(false)), "");
    tr.set_stored_marks(std::vector<Mark>{rich_tr_mark("code")});
    ASSERT_TRUE(tr.replace(1, 1, rich_tr_text_slice("z")));
    EXPECT_EQ(tr.valid_stored_marks(), nullptr);
    EXPECT_EQ(rich_tr_marks(tr.current_marks(true)), "em");  // the marks at the mapped cursor
    // Setting a selection clears the stored marks.
    tr.set_stored_marks(std::vector<Mark>{rich_tr_mark("code")});
    tr.set_selection(rst::TextSelection::create(tr.doc(), 1));
    EXPECT_FALSE(tr.stored_marks());
    EXPECT_FALSE(tr.stored_marks_set());
}

TEST(RichStateTransaction, InsertTextTable) {
    struct RichInsertCase {
        const char* what;
        RichDoc d;
        size_t anchor, head;
        const char* text;
        std::optional<size_t> from, to;
        const char* doc_form;
        const char* selection;
    };
    RichDoc plain = doc({p({"abcdefgh"})});
    RichDoc marked = doc({p({em({"ab"}), "cd"})});
    RichDoc two = doc({p({"ab"}), p({"cd"})});
    std::vector<RichInsertCase> cases = {
        {"at the cursor", plain, 3, 3, "X", {}, {}, "doc(paragraph(\"abXcdefgh\"))", "4-4"},
        {"over a range", plain, 2, 5, "X", {}, {}, "doc(paragraph(\"aXefgh\"))", "3-3"},
        {"empty text deletes the selection", plain, 2, 5, "", {}, {}, "doc(paragraph(\"aefgh\"))", "2-2"},
        {"at a place with a range elsewhere", plain, 1, 3, "X", 5, {}, "doc(paragraph(\"abcdXefgh\"))", "3-3"},
        {"over a given range", plain, 8, 8, "XY", 2, 4, "doc(paragraph(\"aXYdefgh\"))", "8-8"},
        {"empty text deletes the given range", plain, 9, 9, "", 2, 4, "doc(paragraph(\"adefgh\"))", "7-7"},
        {"inherits the marks at the cursor", marked, 3, 3, "X", {}, {}, "doc(paragraph(em(\"abX\"), \"cd\"))",
         "4-4"},
        {"takes the marks at a given place", marked, 1, 1, "X", 2, {}, "doc(paragraph(em(\"aXb\"), \"cd\"))", "1-1"},
        {"across blocks", two, 2, 6, "X", {}, {}, "doc(paragraph(\"aXd\"))", "3-3"},
        {"a place outside the document changes nothing", plain, 3, 3, "X", 1000000, {}, "doc(paragraph(\"abcdefgh\"))",
         "3-3"},
        {"a range ending outside changes nothing", plain, 3, 3, "", 2, 1000000, "doc(paragraph(\"abcdefgh\"))", "3-3"},
    };
    for (RichInsertCase& c : cases) {
        rst::Transaction tr =
            rich_tr_state(c.d, rst::TextSelection::create(c.d.node, c.anchor, c.head)).tr();
        tr.insert_text(c.text, c.from, c.to);
        EXPECT_EQ(tr.doc().text_form(), c.doc_form) << c.what;
        rst::Selection s = tr.selection();
        EXPECT_EQ(std::to_string(s.from()) + "-" + std::to_string(s.to()), c.selection) << c.what;
    }
    // Stored marks go on the typed text.
    rst::Transaction tr = rich_tr_state(plain, rich_tr_cursor(plain, 2)).tr();
    tr.add_stored_mark(rich_tr_mark("strong"));
    tr.insert_text("S");
    EXPECT_EQ(tr.doc().text_form(), "doc(paragraph(\"a\", strong(\"S\"), \"bcdefgh\"))");
}

TEST(RichStateTransaction, MetaAndTypedMeta) {
    RichDoc d = doc({p({"a"})});
    rst::Transaction tr = rich_tr_state(d).tr();
    tr.set_meta("zeta", Json(1)).set_meta("alpha", Json("a")).set_meta("zeta", Json(2)).set_meta("Beta", Json(true));
    std::string keys;
    for (const auto& [key, value] : tr.meta_entries()) keys += key + "=" + kiv_core::element::json_text(value) + ";";
    EXPECT_EQ(keys, "Beta=true;alpha=\"a\";zeta=2;");
    EXPECT_EQ(tr.get_meta("missing"), nullptr);
    struct RichHistoryMeta {
        int depth;
    };
    tr.set_meta_any("history$", std::make_shared<const RichHistoryMeta>(RichHistoryMeta{3}));
    ASSERT_NE(tr.get_meta_any<RichHistoryMeta>("history$"), nullptr);
    EXPECT_EQ(tr.get_meta_any<RichHistoryMeta>("history$")->depth, 3);
    EXPECT_EQ(tr.get_meta_any<int>("history$"), nullptr);
    EXPECT_EQ(tr.get_meta_any<RichHistoryMeta>("other"), nullptr);
}

// A deferred value is written as JSON once, when it is first read so; walking the keys and asking
// for one write nothing, and setting either kind of value under a key replaces the other.
TEST(RichStateTransaction, DeferredMetaIsWrittenOnceWhenRead) {
    struct RichCountedMeta final : rst::DeferredMeta {
        explicit RichCountedMeta(int n) : n(n) {}
        int n;
        mutable int written = 0;
        Json json() const override {
            ++written;
            return Json{{"n", n}};
        }
    };
    RichDoc d = doc({p({"a"})});
    rst::Transaction tr = rich_tr_state(d).tr();
    auto first = std::make_shared<RichCountedMeta>(1);
    auto second = std::make_shared<RichCountedMeta>(2);
    tr.set_meta("b", Json(true)).set_meta_deferred("a", first).set_meta_deferred("c", second).set_meta("d", Json(4));
    const auto walked = [](const rst::Transaction& t) {
        std::string out;
        t.visit_meta([&](const std::string& key, const Json* made, const rst::DeferredMeta* deferred) {
            out += key + (made ? "=" + kiv_core::element::json_text(*made) : std::string(deferred ? ":deferred" : ":none")) + ";";
        });
        return out;
    };
    EXPECT_EQ(walked(tr), "a:deferred;b=true;c:deferred;d=4;");
    EXPECT_TRUE(tr.has_meta("a"));
    EXPECT_FALSE(tr.has_meta("e"));
    EXPECT_EQ(first->written + second->written, 0);
    ASSERT_NE(tr.get_meta("a"), nullptr);
    EXPECT_EQ(kiv_core::element::json_text(*tr.get_meta("a")), R"({"n":1})");
    EXPECT_EQ(kiv_core::element::json_text(*tr.get_meta("a")), R"({"n":1})");
    EXPECT_EQ(first->written, 1);
    EXPECT_EQ(walked(tr), R"(a={"n":1};b=true;c:deferred;d=4;)");
    EXPECT_EQ(kiv_core::element::json_text(tr.to_json().at("meta")), R"({"a":{"n":1},"b":true,"c":{"n":2},"d":4})");
    EXPECT_EQ(second->written, 1);
    EXPECT_EQ(tr.meta_entries().size(), 4u);
    rst::Transaction replaced = rich_tr_state(d).tr();
    replaced.set_meta_deferred("a", first).set_meta("b", Json(true)).set_meta("a", Json(0)).set_meta_deferred("b", second);
    EXPECT_EQ(walked(replaced), "a=0;b:deferred;");
    EXPECT_EQ(kiv_core::element::json_text(*replaced.get_meta("b")), R"({"n":2})");
    EXPECT_EQ(first->written, 1);
}

TEST(RichStateTransaction, OriginTextsTable) {
    using K = rst::TransactionOrigin::Kind;
    struct RichOriginCase {
        const char* json;
        K kind;
        const char* id;
        const char* written;
    } cases[] = {
        {"\"user\"", K::User, "", "user"},         {"\"input\"", K::Input, "", "input"},
        {"\"paste\"", K::Paste, "", "paste"},      {"\"drop\"", K::Drop, "", "drop"},
        {"\"history\"", K::History, "", "history"}, {"\"api\"", K::Api, "", "api"},
        {"\"plugin:links$\"", K::Plugin, "links$", "plugin:links$"},
        {"\"plugin:a:b\"", K::Plugin, "a:b", "plugin:a:b"},
        {"\"remote:\"", K::Remote, "", "remote:"},  {"\"remote:peer 7\"", K::Remote, "peer 7", "remote:peer 7"},
        {"\"User\"", K::Api, "", "api"},           {"\"other:x\"", K::Api, "", "api"},
        {"\"nothing\"", K::Api, "", "api"},        {"3", K::Api, "", "api"},
        {"null", K::Api, "", "api"},
    };
    for (const RichOriginCase& c : cases) {
        Json value = Json::parse(c.json);
        rst::TransactionOrigin origin = rst::TransactionOrigin::from_json(&value);
        EXPECT_EQ(origin.kind, c.kind) << c.json;
        EXPECT_EQ(origin.id, c.id) << c.json;
        EXPECT_EQ(origin.text(), c.written) << c.json;
    }
    EXPECT_EQ(rst::TransactionOrigin::from_json(nullptr).kind, K::Api);
}

TEST(RichStateTransaction, TimeAndJson) {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, 1700000000123.75);
    auto entered = clock.enter();
    RichDoc d = doc({p({"ab"})});
    rst::EditorState state = rich_tr_state(d, rich_tr_cursor(d, 1));
    rst::Transaction untouched = state.tr();
    EXPECT_EQ(untouched.time(), 1700000000123u);
    EXPECT_EQ(kiv_core::element::json_text(untouched.to_json()),
              R"({"steps":[],"docChanged":false,"time":1700000000123})");
    clock.advance_by(kiv_core::time::Duration{2, 0});
    rst::Transaction tr = state.tr();
    ASSERT_TRUE(tr.replace(1, 1, rich_tr_text_slice("x")));
    tr.set_selection(rst::TextSelection::create(tr.doc(), 2));
    tr.set_stored_marks(std::vector<Mark>{rich_tr_mark("em")});
    tr.set_meta("b", Json(1)).set_meta("a", Json(2)).set_origin(rst::TransactionOrigin::of(rst::TransactionOrigin::Kind::Paste));
    tr.set_scroll_into_view();
    EXPECT_EQ(kiv_core::element::json_text(tr.to_json()),
              R"({"steps":[{"stepType":"replace","from":1,"to":1,"slice":{"content":[{"type":"text","text":"x"}]}}],)"
              R"("selection":{"type":"text","anchor":2,"head":2},"storedMarks":[{"type":"em"}],"meta":{"a":2,"b":1},)"
              R"("origin":"paste","docChanged":true,"time":1700000002123})");
    // Stored marks set before the last step, or set to none, are written accordingly.
    tr.set_stored_marks(std::nullopt);
    EXPECT_NE(kiv_core::element::json_text(tr.to_json()).find(R"("storedMarks":null)"), std::string::npos);
    ASSERT_TRUE(tr.replace(1, 1, rich_tr_text_slice("y")));
    EXPECT_EQ(kiv_core::element::json_text(tr.to_json()).find("storedMarks"), std::string::npos);
}

}  // namespace rich_model_test
