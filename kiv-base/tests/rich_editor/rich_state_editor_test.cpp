// The editor state: creation with plugins, applying transactions through filters, plugin states and
// appended transactions (at most 64 rounds), stored marks carried over, and the state JSON.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include <gtest/gtest.h>

namespace rich_model_test {

namespace {

namespace rse = kiv_base::rich_editor::state;

// A plugin made of hooks given as functions; a hook left empty keeps the default.
struct RichEditorTestPlugin final : rse::PluginSpec {
    std::string name;
    std::function<std::optional<rse::PluginValue>(const rse::EditorState&)> init;
    std::function<std::optional<rse::PluginValue>(const rse::Transaction&, const rse::PluginValue&)> apply;
    std::function<bool(const rse::Transaction&)> filter;
    std::function<std::optional<rse::Transaction>(std::span<const rse::Transaction>, const rse::EditorState&)> append;
    std::function<std::optional<Json>(const rse::PluginValue&)> to_json;

    rse::PluginKey key() const override { return rse::PluginKey(name); }
    std::optional<rse::PluginValue> init_state(const rse::EditorStateConfig&, const rse::EditorState& s) const override {
        return init ? init(s) : std::nullopt;
    }
    std::optional<rse::PluginValue> apply_state(const rse::Transaction& tr, const rse::PluginValue& previous,
                                                const rse::EditorState& o, const rse::EditorState& n) const override {
        return apply ? apply(tr, previous) : PluginSpec::apply_state(tr, previous, o, n);
    }
    bool filter_transaction(const rse::Transaction& tr, const rse::EditorState&) const override {
        return filter ? filter(tr) : true;
    }
    std::optional<rse::Transaction> append_transaction(std::span<const rse::Transaction> unseen,
                                                       const rse::EditorState&,
                                                       const rse::EditorState& n) const override {
        return append ? append(unseen, n) : std::nullopt;
    }
    std::optional<Json> state_to_json(const rse::PluginValue& v) const override {
        return to_json ? to_json(v) : std::nullopt;
    }
};

std::shared_ptr<RichEditorTestPlugin> rich_editor_plugin(std::string name) {
    auto plugin = std::make_shared<RichEditorTestPlugin>();
    plugin->name = std::move(name);
    return plugin;
}

rse::PluginValue rich_editor_count(int n) { return rse::PluginValue::of(std::make_shared<const int>(n)); }

rse::EditorState rich_editor_state(const RichDoc& d, rse::Plugins plugins = {},
                                   std::optional<rse::Selection> selection = std::nullopt) {
    rse::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    if (selection) config.selection(*selection);
    auto created = rse::EditorState::create(config);
    EXPECT_TRUE(created) << (created ? "" : created.error().text());
    return created.value();
}

// The same tree made anew, so that no node remembers having passed a check.
Node rich_editor_fresh(const Node& node) {
    if (node.is_text()) return rich_schema().text(node.text(), node.marks());
    std::vector<Node> children;
    for (size_t i = 0; i < node.child_count(); ++i) children.push_back(rich_editor_fresh(node.child(i)));
    return Node::make(node.type(), node.attrs(), Fragment::from(children), node.marks());
}

Slice rich_editor_text(const char* text) { return Slice(Fragment::from(rich_schema().text(text, {})), 0, 0); }

}  // namespace

TEST(RichStateEditor, CreationTable) {
    // No document: the top node filled; no selection: the first valid one.
    rse::EditorStateConfig bare{rich_schema(), std::nullopt, std::nullopt, std::nullopt, {}};
    auto created = rse::EditorState::create(bare);
    ASSERT_TRUE(created);
    EXPECT_EQ(created.value().doc().text_form(), "doc(paragraph)");
    EXPECT_EQ(created.value().selection().head(), 1u);
    EXPECT_EQ(created.value().id(), 0u);
    RichDoc image_first = doc({hr(), p({"a"})});
    EXPECT_EQ(rich_editor_state(image_first).selection().kind(), rse::Selection::Kind::Node);

    // Errors: duplicate keys (the second is reported), an unfillable top node, an invalid document.
    rse::EditorStateConfig twice = bare;
    twice.plugins({rich_editor_plugin("a$"), rich_editor_plugin("b$"), rich_editor_plugin("a$")});
    auto duplicate = rse::EditorState::create(twice);
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().text(), "two plugins have the key `a$`");
    EXPECT_EQ(duplicate.error().debug_text(), "DuplicatePluginKey(\"a$\")");

    SchemaSpec loop;
    NodeSpec top, text;
    top.content = "top";
    loop.nodes.emplace_back("top", top);
    loop.nodes.emplace_back("text", text);
    loop.top_node = "top";
    Schema looping = Schema::create(loop).value();
    auto unfillable = rse::EditorState::create(rse::EditorStateConfig{looping, std::nullopt, std::nullopt, std::nullopt, {}});
    ASSERT_FALSE(unfillable);
    EXPECT_EQ(unfillable.error().text(), "invalid document: the top node cannot be filled");

    Node empty_doc = rich_schema().node_type("doc")->create(std::nullopt, Fragment(), {}).value();
    auto invalid = rse::EditorState::create(rse::EditorStateConfig{rich_schema(), empty_doc, std::nullopt, std::nullopt, {}});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, rse::StateError::Kind::Invalid);
    EXPECT_EQ(invalid.error().text().rfind("invalid document: ", 0), 0u);
}

TEST(RichStateEditor, PluginStatesFollowTransactions) {
    auto counter = rich_editor_plugin("count$");
    std::vector<int> seen_by_later;
    counter->init = [](const rse::EditorState&) { return rich_editor_count(0); };
    counter->apply = [](const rse::Transaction& tr, const rse::PluginValue& previous) {
        return rich_editor_count(*previous.as<int>() + int(tr.steps().size()));
    };
    counter->to_json = [](const rse::PluginValue& v) { return Json(*v.as<int>()); };
    auto watcher = rich_editor_plugin("watch$");
    // A later plugin sees the earlier plugin's value in the state being built.
    watcher->init = [&](const rse::EditorState& s) {
        seen_by_later.push_back(*rse::PluginKey("count$").get_state<int>(s));
        return std::nullopt;
    };
    int asked = 0;
    watcher->apply = [&](const rse::Transaction&, const rse::PluginValue&) {
        ++asked;
        return std::nullopt;
    };
    auto doc_key = rich_editor_plugin("doc");
    doc_key->init = [](const rse::EditorState&) { return rich_editor_count(9); };
    doc_key->to_json = [](const rse::PluginValue& v) { return Json(*v.as<int>()); };

    RichDoc d = doc({p({"ab"})});
    rse::EditorState state = rich_editor_state(d, {counter, watcher, doc_key});
    EXPECT_EQ(seen_by_later, std::vector<int>{0});
    rse::Transaction tr = state.tr();
    ASSERT_TRUE(tr.replace(1, 1, rich_editor_text("x")));
    ASSERT_TRUE(tr.replace(1, 1, rich_editor_text("y")));
    tr.set_scroll_into_view();
    auto next = state.apply(std::move(tr));
    ASSERT_TRUE(next);
    EXPECT_EQ(*rse::PluginKey("count$").get_state<int>(next.value()), 2);
    EXPECT_EQ(rse::PluginKey("count$").get_state<double>(next.value()), nullptr);
    EXPECT_EQ(next.value().plugin_state(rse::PluginKey("watch$")), nullptr);
    EXPECT_EQ(next.value().plugin_state(rse::PluginKey("nobody")), nullptr);
    EXPECT_EQ(asked, 0);  // a plugin without a value is never asked
    EXPECT_EQ(next.value().id(), 1u);
    EXPECT_EQ(next.value().scroll_requests(), 1u);
    EXPECT_EQ(kiv_core::element::json_text(next.value().to_json()),
              R"({"doc":{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"yxab"}]}]},)"
              R"("selection":{"type":"text","anchor":3,"head":3},"count$":2})");
    // The state it came from is unchanged.
    EXPECT_EQ(*rse::PluginKey("count$").get_state<int>(state), 0);
}

TEST(RichStateEditor, FiltersAndMismatchedTransactions) {
    auto refuse = rich_editor_plugin("refuse$");
    refuse->filter = [](const rse::Transaction& tr) { return tr.get_meta("refuse") == nullptr; };
    RichDoc d = doc({p({"ab"})});
    rse::EditorState state = rich_editor_state(d, {refuse});
    rse::Transaction tr = state.tr();
    tr.set_meta("refuse", Json(true));
    auto applied = state.apply_transaction(std::move(tr));
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied.value().state.same(state));
    EXPECT_TRUE(applied.value().transactions.empty());

    // From another state: refused when its document differs, accepted when it is equal.
    rse::EditorState other = rich_editor_state(doc({p({"zz"})}));
    auto moved = other.apply(other.tr());
    ASSERT_TRUE(moved);
    auto mismatched = state.apply(moved.value().tr());
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().text(), "the transaction was not started from this state");
    EXPECT_EQ(mismatched.error().debug_text(), "MismatchedTransaction");
    rse::EditorState twin = rich_editor_state(doc({p({"ab"})}));
    auto twin_next = twin.apply(twin.tr());
    ASSERT_TRUE(state.apply(twin_next.value().tr()));

    // Separately made states share their ids: one whose document differs is still refused, not
    // taken for this state's own.
    rse::EditorState stranger = rich_editor_state(doc({p({"zz"})}));
    ASSERT_EQ(stranger.id(), state.id());
    rse::Transaction foreign = stranger.tr();
    foreign.insert_text("q", 1);
    auto refused = state.apply(std::move(foreign));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().debug_text(), "MismatchedTransaction");
}

TEST(RichStateEditor, AppendedTransactions) {
    RichDoc d = doc({p({"ab"})});
    auto once = rich_editor_plugin("once$");
    std::vector<size_t> unseen_sizes;
    once->append = [&](std::span<const rse::Transaction> unseen, const rse::EditorState& now) -> std::optional<rse::Transaction> {
        unseen_sizes.push_back(unseen.size());
        for (const rse::Transaction& t : unseen)
            if (t.get_meta("appendedTransaction")) return std::nullopt;
        rse::Transaction more = now.tr();
        (void)more.replace(1, 1, rich_editor_text("!"));
        return more;
    };
    // A second plugin appends when it sees the root transaction too, after the first.
    auto other = rich_editor_plugin("other$");
    std::vector<size_t> other_sizes;
    other->append = [&](std::span<const rse::Transaction> unseen, const rse::EditorState& now) -> std::optional<rse::Transaction> {
        other_sizes.push_back(unseen.size());
        for (const rse::Transaction& t : unseen)
            if (!t.get_meta("appendedTransaction")) {
                rse::Transaction more = now.tr();
                (void)more.replace(1, 1, rich_editor_text("?"));
                return more;
            }
        return std::nullopt;
    };
    rse::EditorState state = rich_editor_state(d, {once, other});
    auto applied = state.apply_transaction(state.tr());
    ASSERT_TRUE(applied);
    ASSERT_EQ(applied.value().transactions.size(), 3u);
    EXPECT_EQ(applied.value().transactions[0].get_meta("appendedTransaction"), nullptr);
    for (size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(applied.value().transactions[i].get_meta("appendedTransaction")->get<bool>());
    EXPECT_EQ(applied.value().state.id(), 3u);
    EXPECT_EQ(applied.value().state.doc().text_form(), "doc(paragraph(\"?!ab\"))");
    // The first plugin is not shown its own transaction again; the second round shows it only the
    // second plugin's, which it has not seen.
    EXPECT_EQ(unseen_sizes, (std::vector<size_t>{1, 1}));
    EXPECT_EQ(other_sizes, (std::vector<size_t>{2}));

    // Another plugin's filter drops an appended transaction.
    auto veto = rich_editor_plugin("veto$");
    veto->filter = [](const rse::Transaction& tr) { return !tr.doc_changed(); };
    unseen_sizes.clear();
    rse::EditorState vetoed = rich_editor_state(d, {once, veto});
    auto kept = vetoed.apply_transaction(vetoed.tr());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.value().transactions.size(), 1u);

    // Two plugins that append whenever they see something new keep going round: the call stops
    // after 64 rounds.
    int rounds = 0;
    auto ping = rich_editor_plugin("ping$");
    ping->append = [&](std::span<const rse::Transaction>, const rse::EditorState& now) -> std::optional<rse::Transaction> {
        ++rounds;
        return now.tr();
    };
    auto pong = rich_editor_plugin("pong$");
    pong->append = [&](std::span<const rse::Transaction>, const rse::EditorState& now) -> std::optional<rse::Transaction> {
        return now.tr();
    };
    // One plugin alone is never shown its own transactions, so it appends once.
    rse::EditorState alone = rich_editor_state(d, {ping});
    auto once_only = alone.apply_transaction(alone.tr());
    ASSERT_TRUE(once_only);
    EXPECT_EQ(once_only.value().transactions.size(), 2u);
    rounds = 0;
    rse::EditorState looping = rich_editor_state(d, {ping, pong});
    auto loop = looping.apply_transaction(looping.tr());
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().text(), "plugins appended transactions for more than 64 rounds");
    EXPECT_EQ(rounds, 64);
}

TEST(RichStateEditor, StoredMarksCarryOver) {
    RichDoc d = doc({p({"a<c>b"})});
    rse::EditorState state = rich_editor_state(d, {}, rse::TextSelection::create(d.node, d.tag("c")));
    Mark em = rich_schema().mark("em", std::nullopt).value();
    struct RichCarryCase {
        const char* what;
        std::function<void(rse::Transaction&)> edit;
        bool kept;
    } cases[] = {
        {"set after the last step", [&](rse::Transaction& tr) { tr.set_stored_marks(std::vector<Mark>{em}); }, true},
        {"a step after them",
         [&](rse::Transaction& tr) {
             tr.set_stored_marks(std::vector<Mark>{em});
             (void)tr.replace(1, 1, rich_editor_text("x"));
         },
         false},
        {"a range selection",
         [&](rse::Transaction& tr) {
             tr.set_selection(rse::TextSelection::create(tr.doc(), 1, 3));
             tr.set_stored_marks(std::vector<Mark>{em});
         },
         false},
        {"none set", [](rse::Transaction&) {}, false},
    };
    for (const RichCarryCase& c : cases) {
        rse::Transaction tr = state.tr();
        c.edit(tr);
        auto next = state.apply(std::move(tr));
        ASSERT_TRUE(next) << c.what;
        EXPECT_EQ(next.value().stored_marks().has_value(), c.kept) << c.what;
    }
    rse::Transaction tr = state.tr();
    tr.set_stored_marks(std::vector<Mark>{});
    Json json = state.apply(std::move(tr)).value().to_json();
    EXPECT_EQ(kiv_core::element::json_text(json["storedMarks"]), "[]");
}

TEST(RichStateEditor, ChangedDocumentsAreCheckedAsAFullCheckWould) {
    // 0 <bq> 1 <p>a</p> 4 </bq> 5 <p>bc</p> 9
    RichDoc d = doc({blockquote({p({"a"})}), p({"bc"})});
    const Schema& s = rich_schema();
    Node para_in_para = Node::make(*s.node_type("paragraph"), Attrs(), Fragment::from(s.node("paragraph", std::nullopt, Fragment(), {}).value()), {});
    Node quote_of_text = Node::make(*s.node_type("blockquote"), Attrs(), Fragment::from(s.text("t", {})), {});
    Node bad_heading = Node::make(*s.node_type("heading"), [] {
        Attrs a;
        a.set("level", Json(1));
        a.set("extra", Json(2));
        return a;
    }(), Fragment(), {});
    struct RichCheckCase {
        const char* what;
        size_t from, to;
        Slice slice;
        bool valid;
    } cases[] = {
        {"text typed deep inside", 2, 2, Slice(Fragment::from(s.text("x", {})), 0, 0), true},
        {"an invalid node replacing a child deep inside", 1, 4, Slice(Fragment::from(para_in_para), 0, 0), false},
        {"an invalid block among the top-level ones", 5, 9, Slice(Fragment::from(quote_of_text), 0, 0), false},
        {"a node with an unknown attribute", 5, 9, Slice(Fragment::from(bad_heading), 0, 0), false},
        {"an insertion at the top level", 9, 9, Slice(Fragment::from(quote_of_text), 0, 0), false},
    };
    rse::EditorState state = rich_editor_state(d);
    for (const RichCheckCase& c : cases) {
        rse::Transaction tr = state.tr();
        auto stepped = tr.step(std::make_unique<kiv_base::rich_editor::transform::ReplaceStep>(c.from, c.to, c.slice));
        ASSERT_TRUE(stepped) << c.what << ": " << stepped.error().text();
        // A full check of a fresh copy, which remembers nothing.
        auto full = rich_editor_fresh(tr.doc()).check();
        EXPECT_EQ(full.ok(), c.valid) << c.what;
        auto applied = state.apply(std::move(tr));
        EXPECT_EQ(applied.ok(), full.ok()) << c.what;
        if (!full.ok() && !applied.ok()) {
            EXPECT_EQ(applied.error().text(), "invalid document: " + full.error().text()) << c.what;
        }
    }
}

TEST(RichStateEditor, PluginHookDefaults) {
    auto plugin = rich_editor_plugin("plain$");
    const rse::PluginSpec& spec = *plugin;
    RichDoc d = doc({p({"ab"})});
    rse::EditorState state = rich_editor_state(d, {plugin});
    Slice slice = rich_editor_text("x");
    rse::ClickInput click{&state, 1, {}, nullptr};
    rse::ClickOnInput click_on{click, d.node.child(0), 0, true};
    rse::ViewInput view{&state, nullptr};
    EXPECT_FALSE(spec.handle_key_down(state, rse::KeyEvent{"Enter"}, nullptr));
    EXPECT_FALSE(spec.handle_text_input(state, 1, 1, "x", nullptr));
    EXPECT_FALSE(spec.handle_paste(rse::PasteInput{&state, slice, nullptr}));
    EXPECT_FALSE(spec.handle_key_press(rse::KeyPressInput{&state, rse::KeyEvent{"a"}, nullptr}));
    EXPECT_FALSE(spec.handle_click_on(click_on) || spec.handle_click(click) || spec.handle_double_click_on(click_on) ||
                 spec.handle_double_click(click) || spec.handle_triple_click_on(click_on) ||
                 spec.handle_triple_click(click));
    EXPECT_FALSE(spec.handle_drop(rse::DropInput{&state, slice, 1, false, nullptr}));
    EXPECT_TRUE(spec.transform_pasted(state, slice) == slice);
    EXPECT_EQ(spec.transform_pasted_text("t"), "t");
    EXPECT_EQ(spec.transform_pasted_html("<b>h</b>"), "<b>h</b>");
    EXPECT_EQ(spec.clipboard_parser(), nullptr);
    EXPECT_FALSE(spec.clipboard_text_serializer(slice));
    EXPECT_FALSE(spec.clipboard_text_parser("t", state.doc().child_count() ? rse::Selection::resolve(state.doc(), 1)
                                                                            : rse::Selection::resolve(state.doc(), 0),
                                            true));
    EXPECT_FALSE(spec.create_selection_between(nullptr, state.selection().resolved_anchor(),
                                               state.selection().resolved_head()));
    EXPECT_FALSE(spec.editable(view));
    EXPECT_FALSE(spec.attributes(view));
    EXPECT_TRUE(spec.node_views().empty() && spec.mark_views().empty());
    EXPECT_FALSE(spec.handle_scroll_to_selection(view));
    EXPECT_FALSE(spec.decorations(state));
    EXPECT_FALSE(spec.state_from_json(Json(1)));
    spec.view_created(nullptr);
    spec.view_updated(nullptr);
    spec.view_destroyed(nullptr);
    // No state: nothing is written, and the value given to `apply_state` comes back.
    EXPECT_EQ(state.plugin_state(rse::PluginKey("plain$")), nullptr);
    rse::PluginValue value = rich_editor_count(4);
    rse::Transaction tr = state.tr();
    EXPECT_EQ(spec.apply_state(tr, value, state, state)->value, value.value);
}

TEST(RichStateEditor, ErrorTexts) {
    const std::pair<rse::StateError, const char*> cases[] = {
        {rse::StateError::invalid("x"), "Invalid(\"x\")"},
        {rse::StateError::append_loop(), "AppendLoop"},
        {rse::StateError::json("a \"b\""), "Json(\"a \\\"b\\\"\")"},
    };
    for (const auto& [error, debug] : cases) EXPECT_EQ(error.debug_text(), debug);
    EXPECT_EQ(rse::StateError::json("m").text(), "invalid editor state JSON: m");
}

}  // namespace rich_model_test
