#include "kiv-base/rich_editor/state/editor_state.h"

#include "kiv-base/rich_editor/transform/replace_step.h"

#include <algorithm>
#include <typeinfo>

namespace kiv_base::rich_editor::state {

namespace {

// The check of a node that replaced a valid one where every change lies in [from, to] of its
// content (positions of the new node): when markup and child count are unchanged, the children
// outside the window are the old ones, so only the changed children of the same types need their
// own check, and the answer equals a full check's. Anything else is checked in full.
model::SchemaResult<model::Unit> state_check_changed(const Node& node, const Node& old, int64_t from, int64_t to) {
    if (node.same(old) || node.inner().checked.load(std::memory_order_acquire)) return model::Unit{};
    if (node.is_text() || old.is_text() || !(node.type() == old.type()) || !(node.attrs() == old.attrs()) ||
        !(node.marks() == old.marks()) || node.child_count() != old.child_count() || node.child_count() == 0)
        return node.check();
    const model::Fragment& content = node.content();
    int64_t size = int64_t(content.size());
    from = std::clamp<int64_t>(from, 0, size);
    to = std::clamp<int64_t>(to, from, size);
    size_t count = content.child_count();
    // The children touching the window, the one ending right at its start included.
    size_t first = content.find_index(size_t(from > 0 ? from - 1 : 0)).first;
    size_t last = std::min(content.find_index(size_t(to)).first, count - 1);
    for (size_t i = std::min(first, count - 1); i <= last; ++i) {
        const Node& child = content.child(i);
        const Node& before = old.child(i);
        if (child.same(before)) continue;
        if (!(child.type() == before.type()) || !(child.marks() == before.marks())) return node.check();
        int64_t start = int64_t(content.offset_of(i)) + 1;
        auto ok = state_check_changed(child, before, from - start, to - start);
        if (!ok) return ok;
    }
    node.inner().checked.store(true, std::memory_order_release);
    return model::Unit{};
}

// The check of a transaction's document: incremental when every step replaces content (their maps
// cover what they change), in full otherwise.
model::Result<model::Unit, StateError> state_check_transaction(const Transaction& tr) {
    // The kinds are told by their (final) types, without a cast's search; the steps of a long
    // transaction lie wherever they were made, so the one a few on is fetched before its type is read.
    const std::vector<transform::StepBox>& steps = tr.steps();
    constexpr size_t kFetchAhead = 8;
    bool mapped = true;
    for (size_t i = 0; i < steps.size() && mapped; ++i) {
        if (i + kFetchAhead < steps.size()) __builtin_prefetch(steps[i + kFetchAhead].get());
        const transform::Step& step = *steps[i];
        mapped = typeid(step) == typeid(transform::ReplaceStep) || typeid(step) == typeid(transform::ReplaceAroundStep);
    }
    auto range = mapped ? tr.changed_range() : std::nullopt;
    if (!range) return check_document(tr.doc());
    auto checked = state_check_changed(tr.doc(), tr.before(), int64_t(range->first), int64_t(range->second));
    if (!checked) return StateError::invalid(checked.error().text());
    return model::Unit{};
}

}  // namespace

std::optional<PluginValue> PluginSpec::init_state(const EditorStateConfig&, const EditorState&) const { return {}; }
std::optional<PluginValue> PluginSpec::apply_state(const Transaction&, const PluginValue& previous,
                                                   const EditorState&, const EditorState&) const {
    return previous;
}
std::optional<Json> PluginSpec::state_to_json(const PluginValue&) const { return {}; }
std::optional<PluginValue> PluginSpec::state_from_json(const Json&) const { return {}; }
bool PluginSpec::filter_transaction(const Transaction&, const EditorState&) const { return true; }
std::optional<Transaction> PluginSpec::append_transaction(std::span<const Transaction>, const EditorState&,
                                                          const EditorState&) const {
    return std::nullopt;
}
bool PluginSpec::handle_key_down(const EditorState&, const KeyEvent&, const DispatchFn*) const { return false; }
bool PluginSpec::handle_text_input(const EditorState&, size_t, size_t, std::string_view, const DispatchFn*) const {
    return false;
}
bool PluginSpec::handle_paste(const PasteInput&) const { return false; }
bool PluginSpec::handle_key_press(const KeyPressInput&) const { return false; }
bool PluginSpec::handle_click_on(const ClickOnInput&) const { return false; }
bool PluginSpec::handle_click(const ClickInput&) const { return false; }
bool PluginSpec::handle_double_click_on(const ClickOnInput&) const { return false; }
bool PluginSpec::handle_double_click(const ClickInput&) const { return false; }
bool PluginSpec::handle_triple_click_on(const ClickOnInput&) const { return false; }
bool PluginSpec::handle_triple_click(const ClickInput&) const { return false; }
bool PluginSpec::handle_drop(const DropInput&) const { return false; }
Slice PluginSpec::transform_pasted(const EditorState&, const Slice& slice) const { return slice; }
std::string PluginSpec::transform_pasted_text(std::string text) const { return text; }
std::string PluginSpec::transform_pasted_html(std::string html) const { return html; }
std::shared_ptr<const ClipboardParser> PluginSpec::clipboard_parser() const { return nullptr; }
std::optional<std::string> PluginSpec::clipboard_text_serializer(const Slice&) const { return std::nullopt; }
std::optional<Slice> PluginSpec::clipboard_text_parser(std::string_view, const ResolvedPos&, bool) const {
    return std::nullopt;
}
std::optional<Selection> PluginSpec::create_selection_between(const EditorView*, const ResolvedPos&,
                                                              const ResolvedPos&) const {
    return std::nullopt;
}
std::optional<bool> PluginSpec::editable(const ViewInput&) const { return std::nullopt; }
std::optional<model::Attrs> PluginSpec::attributes(const ViewInput&) const { return std::nullopt; }
std::vector<ViewOffer> PluginSpec::node_views() const { return {}; }
std::vector<ViewOffer> PluginSpec::mark_views() const { return {}; }
bool PluginSpec::handle_scroll_to_selection(const ViewInput&) const { return false; }
std::optional<DecorationSet> PluginSpec::decorations(const EditorState&) const { return std::nullopt; }
void PluginSpec::view_created(const EditorView*) const {}
void PluginSpec::view_updated(const EditorView*) const {}
void PluginSpec::view_destroyed(const EditorView*) const {}

model::Result<PluginIndex, StateError> index_plugins(const Plugins& plugins) {
    PluginIndex index;
    for (size_t i = 0; i < plugins.size(); ++i) {
        std::string key = plugins[i]->key().text();
        if (index.count(key)) return StateError::duplicate_plugin_key(std::move(key));
        index.emplace(std::move(key), i);
    }
    return index;
}

model::Result<model::Unit, StateError> check_document(const Node& doc) {
    auto checked = doc.check();
    if (!checked) return StateError::invalid(checked.error().text());
    return model::Unit{};
}

EditorState::StateResult EditorState::create(const EditorStateConfig& config) {
    auto index = index_plugins(config.plugin_list);
    if (!index) return index.error();
    std::optional<Node> doc = config.doc;
    if (!doc) doc = config.schema.top_node_type().create_and_fill(std::nullopt, model::Fragment(), {});
    if (!doc) return StateError::invalid("the top node cannot be filled");
    if (auto checked = check_document(*doc); !checked) return checked.error();
    auto inner = std::make_shared<Inner>();
    inner->plugins = std::make_shared<const Plugins>(config.plugin_list);
    inner->plugin_states.resize(config.plugin_list.size());
    inner->stored_marks = config.stored_marks;
    inner->selection = config.initial_selection ? *config.initial_selection : Selection::at_start(*doc);
    inner->schema = config.schema;
    inner->doc = *doc;
    inner->plugin_index = std::make_shared<const PluginIndex>(std::move(index.value()));
    for (size_t i = 0; i < inner->plugins->size(); ++i) {
        std::optional<PluginValue> value;
        {
            EditorState so_far(inner);
            value = (*inner->plugins)[i]->init_state(config, so_far);
        }
        // A plugin that kept the state it was shown keeps it as it was.
        if (inner.use_count() > 1) inner = std::make_shared<Inner>(*inner);
        inner->plugin_states[i] = std::move(value);
    }
    return EditorState(std::move(inner));
}

Transaction EditorState::tr() const {
    return Transaction(doc(), schema(), selection(), stored_marks(), id());
}

EditorState::StateResult EditorState::apply(Transaction tr) const {
    auto applied = apply_appending(std::move(tr), false);
    if (!applied) return applied.error();
    return std::move(applied.value().state);
}

EditorState::StateResult EditorState::apply_inner(const Transaction& tr) const {
    // Ids count the states of one line of history, so a separately made state can share this one's
    // id: the documents are compared whatever the ids (one made from this state starts from this
    // very document, which compares at once).
    if (!tr.before().eq(doc())) return StateError::mismatched_transaction();
    if (tr.doc_changed())
        if (auto checked = state_check_transaction(tr); !checked) return checked.error();
    Selection selection = tr.selection();
    std::optional<std::vector<Mark>> stored;
    if (selection.kind() == Selection::Kind::Text && selection.anchor() == selection.head())
        if (const auto* marks = tr.valid_stored_marks()) stored = *marks;
    auto inner = std::make_shared<Inner>();
    inner->plugins = m_inner->plugins;
    inner->plugin_states.resize(inner->plugins->size());
    inner->stored_marks = std::move(stored);
    inner->selection = std::move(selection);
    inner->schema = m_inner->schema;
    inner->doc = tr.doc();
    inner->plugin_index = m_inner->plugin_index;
    inner->id = m_inner->id + 1;
    inner->scroll_requests = m_inner->scroll_requests + (tr.scroll_into_view() ? 1 : 0);
    for (size_t i = 0; i < inner->plugins->size(); ++i) {
        const std::optional<PluginValue>& previous = m_inner->plugin_states[i];
        if (!previous) continue;
        std::optional<PluginValue> value;
        {
            EditorState so_far(inner);
            value = (*inner->plugins)[i]->apply_state(tr, *previous, *this, so_far);
        }
        if (inner.use_count() > 1) inner = std::make_shared<Inner>(*inner);
        inner->plugin_states[i] = std::move(value);
    }
    return EditorState(std::move(inner));
}

model::Result<EditorState::Applied, StateError> EditorState::apply_transaction(Transaction tr) const {
    return apply_appending(std::move(tr), true);
}

model::Result<EditorState::Applied, StateError> EditorState::apply_appending(Transaction&& tr, bool keep) const {
    const Plugins& list = plugins();
    for (const auto& plugin : list)
        if (!plugin->filter_transaction(tr, *this)) return Applied{*this, {}};
    auto first = apply_inner(tr);
    if (!first) return first.error();
    EditorState current = std::move(first.value());
    // Until a plugin appends a transaction, each plugin sees the given one alone, from this state:
    // nothing need be kept per plugin, nor the transactions in a list.
    std::optional<Transaction> more;
    size_t appender = 0;
    for (; appender < list.size(); ++appender) {
        more = list[appender]->append_transaction(std::span<const Transaction>(&tr, 1), *this, current);
        if (!more) continue;
        bool kept = true;
        for (size_t j = 0; j < list.size() && kept; ++j)
            if (j != appender) kept = list[j]->filter_transaction(*more, current);
        if (kept) break;
        more.reset();
    }
    std::vector<Transaction> trs;
    if (!more) {
        if (keep) trs.push_back(std::move(tr));
        return Applied{std::move(current), std::move(trs)};
    }
    struct SeenRecord {
        EditorState state;
        size_t count;
    };
    // The plugins before the one that appended saw the given transaction, and the state after it.
    std::vector<SeenRecord> seen(list.size(), SeenRecord{*this, 0});
    for (size_t j = 0; j < appender; ++j) seen[j] = SeenRecord{current, 1};
    trs.push_back(std::move(tr));
    more->set_meta("appendedTransaction", Json(true));
    auto applied = current.apply_inner(*more);
    if (!applied) return applied.error();
    current = std::move(applied.value());
    trs.push_back(std::move(*more));
    seen[appender] = SeenRecord{current, trs.size()};
    // The first round goes on after that plugin; the later ones go through all of them.
    size_t start = appender + 1;
    for (size_t round = 1;; ++round) {
        bool appended = round == 1;
        for (size_t i = start; i < list.size(); ++i) {
            if (seen[i].count < trs.size()) {
                std::span<const Transaction> unseen(trs.data() + seen[i].count, trs.size() - seen[i].count);
                std::optional<Transaction> next = list[i]->append_transaction(unseen, seen[i].state, current);
                if (next) {
                    bool kept = true;
                    for (size_t j = 0; j < list.size() && kept; ++j)
                        if (j != i) kept = list[j]->filter_transaction(*next, current);
                    if (kept) {
                        next->set_meta("appendedTransaction", Json(true));
                        auto after = current.apply_inner(*next);
                        if (!after) return after.error();
                        current = std::move(after.value());
                        trs.push_back(std::move(*next));
                        appended = true;
                    }
                }
            }
            seen[i] = SeenRecord{current, trs.size()};
        }
        start = 0;
        if (!appended) return Applied{std::move(current), std::move(trs)};
        if (round >= kAppendRoundLimit) return StateError::append_loop();
    }
}

const PluginValue* EditorState::plugin_state(const PluginKey& key) const {
    auto found = m_inner->plugin_index->find(key.text());
    if (found == m_inner->plugin_index->end()) return nullptr;
    const auto& value = m_inner->plugin_states[found->second];
    return value ? &*value : nullptr;
}

Json EditorState::to_json() const {
    Json out = Json::object();
    out["doc"] = doc().to_json();
    out["selection"] = selection().to_json();
    if (stored_marks()) {
        Json marks = Json::array();
        for (const Mark& m : *stored_marks()) marks.push_back(m.to_json());
        out["storedMarks"] = std::move(marks);
    }
    for (size_t i = 0; i < plugins().size(); ++i) {
        std::string key = plugins()[i]->key().text();
        if (key == "doc" || key == "selection" || key == "storedMarks") continue;
        const auto& value = m_inner->plugin_states[i];
        if (!value) continue;
        if (auto json = plugins()[i]->state_to_json(*value)) out[key] = std::move(*json);
    }
    return out;
}

}  // namespace kiv_base::rich_editor::state
