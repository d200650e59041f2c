#include "kiv-base/rich_editor/view/controller.h"

#include "kiv-base/rich_editor/view/controller_shared.h"

#include "kiv-base/rich_editor/commands/keymaps.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/extensions/markdown_shortcuts.h"
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/model/schema_json.h"
#include "kiv-base/rich_editor/view/node_view.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <mutex>

namespace kiv_base::rich_editor::view::controller {

namespace {

// The news flag and the waiting task's waker, shared with the session's listeners.
struct RvWake {
    std::mutex lock;
    bool news = false;
    std::optional<task::Waker> waker;

    void notify() {
        std::optional<task::Waker> to_wake;
        {
            std::lock_guard guard(lock);
            news = true;
            to_wake = std::exchange(waker, std::nullopt);
        }
        if (to_wake) to_wake->wake();
    }
};

// The requests the session passed on, waiting for the engine thread.
struct RvRequests {
    std::mutex lock;
    std::vector<session::ViewRequest> queued;
};

// Never ends: each time the session announced news, `wakes` grows by one; any number of
// announcements before a poll count once.
class RvWakeTask final : public task::Future<task::Unit> {
public:
    RvWakeTask(std::shared_ptr<RvWake> wake, Signal<uint64_t> wakes) : m_wake(std::move(wake)), m_wakes(wakes) {}
    std::optional<task::Unit> poll(task::Context& cx) override {
        {
            std::lock_guard guard(m_wake->lock);
            if (!m_wake->news) {
                m_wake->waker = cx.waker;
                return std::nullopt;
            }
            m_wake->news = false;
            m_wake->waker = cx.waker;
        }
        m_wakes.set(m_wakes.get_untracked() + 1);
        return std::nullopt;
    }

private:
    std::shared_ptr<RvWake> m_wake;
    Signal<uint64_t> m_wakes;
};

template <class F>
void rv_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

std::string rv_quoted(std::string_view text) { return kiv_core::element::json_text(model::Json(std::string(text))); }

// The session a controller makes for itself from the schema, content and plugin props.
EditorSession rv_own_session(const RichEditorProps& props) {
    std::optional<model::Schema> schema;
    if (auto json = props.schema.get_untracked()) {
        auto spec = model::schema_spec::parse_json(*json);
        if (!spec) {
            kiv_core::log::warn(controller_log_target, "RichEditor: the schema cannot be read ({}); the starter's is used",
                                spec.error().text());
        } else if (auto made = model::Schema::create(std::move(spec.value())); !made) {
            kiv_core::log::warn(controller_log_target, "RichEditor: the schema cannot be read ({}); the starter's is used",
                                made.error().text());
        } else {
            schema = std::move(made.value());
        }
    }
    if (!schema) schema = extensions::starter::schema();
    std::vector<std::string> names{"starter"};
    if (auto given = props.plugins.get_untracked()) {
        names.clear();
        for (const auto& name : *given) names.emplace_back(name.view());
    }
    const bool starter = std::find(names.begin(), names.end(), "starter") != names.end();
    state::Plugins plugins;
    for (const std::string& name : names) {
        if (name == "starter") {
            for (auto& plugin : extensions::starter::plugins(*schema)) plugins.push_back(std::move(plugin));
        } else if (name == "history") {
            if (!starter) plugins.push_back(extensions::history::history(100, 500));
        } else if (name == "markdown") {
            for (auto& plugin : extensions::markdown::markdown()) plugins.push_back(std::move(plugin));
        } else if (name == "baseKeymap") {
            if (starter) continue;
            const bool apple = ambient::try_apple_keys().value_or(true);
            auto keymap = extensions::keymap::Keymap::create(
                apple ? commands::base::mac_base_keymap() : commands::base::pc_base_keymap(), apple);
            if (keymap) plugins.push_back(extensions::keymap::keymap_plugin(std::move(keymap.value())));
        } else {
            kiv_core::log::warn(controller_log_target, "RichEditor: no built-in plugins named {}", rv_quoted(name));
        }
    }
    state::EditorStateConfig config{*schema, std::nullopt, std::nullopt, std::nullopt, {}};
    config.plugins(std::move(plugins));
    if (auto content = props.content.get_untracked()) {
        auto doc = model::Node::from_json(*schema, *content);
        if (doc) {
            config.doc = std::move(doc.value());
        } else {
            kiv_core::log::warn(controller_log_target, "RichEditor: the content cannot be read: {}", doc.error().text());
        }
    }
    auto created = state::EditorState::create(config);
    if (!created) {
        kiv_core::log::warn(controller_log_target, "RichEditor: the state cannot be made ({}); an empty one is used",
                            created.error().text());
        created = state::EditorState::create(state::EditorStateConfig{*schema, std::nullopt, std::nullopt, std::nullopt, {}});
        if (!created) kiv_core::fatal("an empty state of a valid schema");
    }
    return EditorSession::make(created.value(), session::NodeViews::make());
}

// The JSON kind name of a selection: "text", "node", "all" or a custom kind's own.
std::string rv_selection_kind(const Selection& s) {
    switch (s.kind()) {
        case Selection::Kind::Text: return "text";
        case Selection::Kind::Node: return "node";
        case Selection::Kind::All: return "all";
        case Selection::Kind::Custom: break;
    }
    return s.custom_value()->json_id();
}

}  // namespace

Rv Rv::make(const RichEditorProps& props, uint32_t emit_target) {
    std::optional<EditorSession> given = props.editor.get_untracked();
    EditorSession session = given ? *given : rv_own_session(props);
    EditorState state = session.state();
    auto shared = std::make_shared<Shared>(session, state, props, emit_target);
    shared->apple = ambient::apple_keys();
    if (auto keymap = extensions::keymap::Keymap::create(
            shared->apple ? commands::base::mac_base_keymap() : commands::base::pc_base_keymap(), shared->apple))
        shared->base_keymap = std::move(keymap.value());
    shared->node_views = session.node_views();
    Rv rv(shared);
    rv.sync_tree(state);
    rv.sync_decorations(state);

    auto wake = std::make_shared<RvWake>();
    uint64_t listener = session.subscribe([wake](const EditorState&) { wake->notify(); });
    auto requests = std::make_shared<RvRequests>();
    uint64_t handler = session.add_request_handler([wake, requests](session::ViewRequest r) {
        {
            std::lock_guard guard(requests->lock);
            requests->queued.push_back(r);
        }
        wake->notify();
    });
    (void)ambient::spawn<task::Unit>(std::make_unique<RvWakeTask>(wake, shared->wakes));
    shared->geometry.measurer = ambient::text_measurer();
    const uint64_t geometry_id = session.attach_geometry(rv_geometry_handle(shared));
    reactive::cleanup_boxed([session, listener, handler, geometry_id] {
        session.unsubscribe(listener);
        session.unsubscribe(handler);
        session.unsubscribe(geometry_id);
        session.set_focused(false);
    });

    // Session news: take the state, then serve the requests.
    reactive::create_effect([rv, requests] {
        (void)rv.m_shared->wakes.get();
        std::vector<session::ViewRequest> taken;
        {
            std::lock_guard guard(requests->lock);
            taken.swap(requests->queued);
        }
        reactive::untracked([&] {
            rv.take_state(rv.session().state());
            for (const session::ViewRequest& r : taken) {
                switch (r.kind) {
                    case session::ViewRequest::Kind::Focus: (void)rv.m_shared->sink_ref.focus(); break;
                    case session::ViewRequest::Kind::Blur: (void)rv.m_shared->sink_ref.blur(); break;
                    case session::ViewRequest::Kind::Place: rv.place(); break;
                    case session::ViewRequest::Kind::DragBlock: (void)rv.drag_block(r.pos, r.x, r.y); break;
                    case session::ViewRequest::Kind::DragTo: rv.drag_to(r.x, r.y); break;
                    case session::ViewRequest::Kind::EndDrag: rv.release(); break;
                }
            }
        });
    });
    // The key table, bound while the editor has focus; the bindings go with the run that made them.
    reactive::create_effect([rv] {
        if (!rv.m_shared->focused.get()) return;
        reactive::untracked([&] {
            for (const keys::KeySpec& spec : keys::key_table()) {
                ambient::KeyOptions options;
                options.repeat = spec.repeat;
                options.pass_through = false;
                options.when = kiv_core::keymap::When::Always;
                ambient::on_key_with(spec.keystroke, options, [rv, press = spec.press()](std::string_view) { rv.key(press); });
            }
        });
    });
    // Auto focus, once after mounting and again whenever the prop turns true.
    reactive::create_effect([rv] {
        if (!rv.m_shared->props.auto_focus.get()) return;
        ElementRef sink = rv.m_shared->sink_ref;
        (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(0), [sink] { (void)sink.focus(); });
    });
    // Scrolling the selection into view once layout or the selection changed.
    reactive::create_effect([rv] {
        (void)rv.m_shared->layout_version.get();
        (void)rv.m_shared->selection_version.get();
        if (rv.m_shared->scroll_pending) reactive::untracked([&] { rv.scroll_into_view(); });
    });
    return rv;
}

Signal<uint64_t> Rv::doc_version() const { return m_shared->doc_version; }
Signal<uint64_t> Rv::selection_version() const { return m_shared->selection_version; }
Signal<uint64_t> Rv::decorations_version() const { return m_shared->decorations_version; }
Signal<uint64_t> Rv::wakes() const { return m_shared->wakes; }
Signal<bool> Rv::focused() const { return m_shared->focused; }
Signal<bool> Rv::caret_on() const { return m_shared->caret_on; }
ElementRef Rv::sink_ref() const { return m_shared->sink_ref; }
Signal<std::optional<std::string>> Rv::composition() const { return m_shared->composition; }
Signal<std::string> Rv::sink_text() const { return m_shared->sink_text; }
const Sink& Rv::sink() const { return m_shared->sink; }
ElementRef Rv::scroller_ref() const { return m_shared->scroller_ref; }
ElementRef Rv::content_ref() const { return m_shared->content_ref; }
std::optional<float> Rv::goal_x() const { return m_shared->goal_x; }
const EditorSession& Rv::session() const { return m_shared->session; }
EditorState Rv::state() const { return m_shared->state; }
const tree::Tree& Rv::tree() const { return m_shared->tree; }
const geometry::Geometry& Rv::geometry() const { return m_shared->geometry; }
Signal<uint64_t> Rv::layout_version() const { return m_shared->layout_version; }
Signal<float> Rv::scroll_y() const { return m_shared->scroll_y; }
Signal<geometry::Point> Rv::viewport() const { return m_shared->viewport; }
const std::vector<state::Decoration>& Rv::decorations() const { return m_shared->decorations; }
bool Rv::scroll_pending() const { return m_shared->scroll_pending; }
bool Rv::has_tables() const { return !m_shared->tables.empty(); }

void Rv::focus_changed(bool focused) const {
    // A composition the input method left open when focus went ends here, its text applied once;
    // otherwise the composing flag would park every later keystroke.
    if (!focused && m_shared->sink.composing) composition_changed("", false);
    if (!focused && m_shared->drop_pos.get_untracked()) m_shared->drop_pos.set(std::nullopt);
    if (!focused) close_edit_menu();
    // A drag ends with the focus: its later moves and its release neither select nor drop.
    if (!focused && m_shared->drag) {
        m_shared->drag.reset();
        rv_update_autoscroll(*this, *m_shared, 0, 0);
    }
    if (m_shared->focused.get_untracked() == focused) return;
    m_shared->focused.set(focused);
    m_shared->session.set_focused(focused);
    reactive::emit(m_shared->emit_target, std::make_unique<RichEditorEvent>(
                                              focused ? RichEditorEvent::focus() : RichEditorEvent::blur()));
    restart_blink();
}

void Rv::restart_blink() const {
    if (auto running = std::exchange(m_shared->blink, std::nullopt)) std::move(*running).cancel();
    m_shared->caret_on.set(true);
    if (!m_shared->focused.get_untracked()) return;
    Signal<bool> caret_on = m_shared->caret_on;
    m_shared->owner.scope([&] {
        m_shared->blink.emplace(ambient::set_interval(kiv_core::time::Duration::from_millis(530), [caret_on] {
            rv_batch([&] { caret_on.set(!caret_on.get_untracked()); });
        }));
    });
}

bool Rv::editable() const {
    if (!m_shared->props.editable.get_untracked()) return false;
    if (!m_shared->session.editable()) return false;
    EditorState current = m_shared->session.state();
    state::ViewInput input{&current, nullptr};
    for (const auto& plugin : current.plugins())
        if (auto answer = plugin->editable(input); answer && !*answer) return false;
    return true;
}

namespace {

// The views in force for the state's plugins: asked of the plugins once per plugin list, so that a
// lookup (one per rendered block) and the row walk cost no walk over the plugins.
const Rv::Shared::Views& rv_views(Rv::Shared& shared, const state::Plugins& plugins) {
    Rv::Shared::Views& views = shared.views;
    if (views.gathered && views.offers_of.size() == plugins.size() &&
        std::equal(plugins.begin(), plugins.end(), views.offers_of.begin()))
        return views;
    views.offers_of = plugins;
    views.gathered = true;
    views.nodes = shared.node_views;
    views.marks.clear();
    for (const auto& plugin : plugins) {
        // An offer of another kind under a name is passed over: a later one may still answer.
        for (const state::ViewOffer& offer : plugin->node_views())
            if (auto view = std::dynamic_pointer_cast<const session::NodeView>(offer.value))
                if (!views.nodes.find(offer.name)) views.nodes.insert(offer.name, std::move(view));
        for (const state::ViewOffer& offer : plugin->mark_views())
            if (auto view = std::dynamic_pointer_cast<const node_view::MarkView>(offer.value))
                views.marks.try_emplace(offer.name, std::move(view));
    }
    return views;
}

}  // namespace

std::shared_ptr<const session::NodeView> Rv::node_view(std::string_view name) const {
    const Shared::Views& views = rv_views(*m_shared, m_shared->state.plugins());
    return views.nodes.empty() ? nullptr : views.nodes.find(name);
}

std::shared_ptr<const node_view::MarkView> Rv::mark_view(std::string_view name) const {
    const Shared::Views& views = rv_views(*m_shared, m_shared->state.plugins());
    if (views.marks.empty()) return nullptr;
    auto found = views.marks.find(name);
    return found == views.marks.end() ? nullptr : found->second;
}

void Rv::dispatch(Transaction tr) const {
    auto outcome = m_shared->session.dispatch(std::move(tr));
    if (!outcome)
        kiv_core::log::warn(controller_log_target, "RichEditor: a transaction was refused: {}", outcome.error().text());
}

void Rv::sync_tree(const EditorState& state) const {
    tree::RowSync sync = tree::sync_rows(m_shared->tree, rv_views(*m_shared, state.plugins()).nodes, state.doc());
    geometry::Geometry& geo = m_shared->geometry;
    // Keys are never handed out twice, and a row keeps its key or takes a new one: when the rows
    // are as many as before plus the keys made since, every row before is still there, and the
    // frames and text records need no pruning (a keystroke or an Enter walks no frame).
    const size_t row_count = sync.text_rows.size() + sync.atom_rows.size() + sync.containers.size();
    const uint64_t keys_made = m_shared->tree.last_key - m_shared->synced_last_key;
    const bool none_left = row_count == m_shared->row_count + keys_made;
    // A few rows left, each named by the rebuild (the count agrees with them).
    const bool few_left = !none_left && sync.left.size() <= row_count / 8 &&
                          row_count + sync.left.size() == m_shared->row_count + keys_made;
    // Whether the frames hold only rows that are there.
    bool pruned = none_left;
    // The text rows' records in row order, kept from the sync before: a row still at its index
    // finds its record without a lookup (only a full sync below drops records).
    std::vector<std::pair<uint64_t, geometry::TextGeo*>>& records = m_shared->text_records;
    if (none_left && sync.kinds_kept && records.size() == sync.text_rows.size()) {
        // The very text rows of the sync before: only those from the first one that moved on
        // need their start.
        for (size_t i = sync.text_rows_in_place; i < sync.text_rows.size(); ++i) {
            const auto& [key, start] = sync.text_rows[i];
            if (records[i].first == key) {
                records[i].second->pos = start;
            } else {
                geometry::TextGeo& text = geo.texts[key];
                text.pos = start;
                records[i] = {key, &text};
            }
        }
    } else if (sync.kinds_kept && (none_left || few_left)) {
        // The text rows before, in their order, with new ones among them and those that left
        // taken out: each row takes the next record left while the keys follow the list before; a
        // new row (or one moved) is looked up.
        std::sort(sync.left.begin(), sync.left.end());
        const auto gone = [&](uint64_t key) { return std::binary_search(sync.left.begin(), sync.left.end(), key); };
        std::vector<std::pair<uint64_t, geometry::TextGeo*>> merged;
        merged.reserve(sync.text_rows.size());
        size_t next = 0;
        for (size_t i = 0; i < sync.text_rows.size(); ++i) {
            const auto& [key, start] = sync.text_rows[i];
            while (!none_left && next < records.size() && gone(records[next].first)) ++next;
            geometry::TextGeo* text;
            if (next < records.size() && records[next].first == key) {
                text = records[next++].second;
                if (i >= sync.text_rows_in_place) text->pos = start;
            } else {
                text = &geo.texts[key];
                text->pos = start;
            }
            merged.emplace_back(key, text);
        }
        records = std::move(merged);
        // What the rows that left had goes with them.
        for (uint64_t key : sync.left) {
            geo.texts.erase(key);
            for (uint64_t at : {key, key | tree::kViewContentBit}) {
                geo.frames.erase(at);
                geo.content_offsets.erase(at);
            }
        }
        pruned = true;
    } else {
        const uint64_t now = ++m_shared->syncs;
        records.clear();
        records.reserve(sync.text_rows.size());
        for (const auto& [key, start] : sync.text_rows) {
            geometry::TextGeo& text = geo.texts[key];
            text.pos = start;
            text.synced = now;
            records.emplace_back(key, &text);
        }
        std::erase_if(geo.texts, [now](const auto& entry) { return entry.second.synced != now; });
    }
    geo.order_texts(sync.text_rows);
    geo.atoms.clear();
    for (const auto& [key, pos] : sync.atom_rows) geo.atoms.emplace(key, pos);
    m_shared->tables = std::move(sync.tables);
    m_shared->row_count = row_count;
    m_shared->synced_last_key = m_shared->tree.last_key;
    // A frame reported late for a row that had left (a measure answered after it went) is dropped
    // once the frames outgrow the rows: they stay bounded without a walk at every edit.
    if (geo.frames.size() + geo.content_offsets.size() > 2 * row_count + 64) pruned = false;
    if (!pruned && (!geo.frames.empty() || !geo.content_offsets.empty())) {
        std::unordered_set<uint64_t> live(sync.containers.begin(), sync.containers.end());
        for (const auto& [key, pos] : sync.text_rows) live.insert(key);
        for (const auto& [key, pos] : sync.atom_rows) live.insert(key);
        std::erase_if(geo.frames, [&](const auto& entry) { return !live.count(entry.first & ~tree::kViewContentBit); });
        // The document's own offset (key 0: its column's place in the content view) always stays.
        std::erase_if(geo.content_offsets,
                      [&](const auto& entry) { return entry.first != 0 && !live.count(entry.first & ~tree::kViewContentBit); });
    }
}

bool Rv::sync_decorations(const EditorState& state) const {
    std::vector<state::Decoration> all;
    for (const auto& plugin : state.plugins())
        if (auto set = plugin->decorations(state))
            for (const auto& d : set->decorations()) all.push_back(d);
    if (all == m_shared->decorations) return false;
    m_shared->decorations = std::move(all);
    // The position index: the decorations by start, with the furthest end reached so far, so that
    // a block finds its own without a scan over every decoration.
    const auto& ds = m_shared->decorations;
    auto& order = m_shared->decoration_order;
    order.resize(ds.size());
    for (size_t i = 0; i < ds.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ds[a].from() < ds[b].from(); });
    auto& reach = m_shared->decoration_reach;
    reach.resize(ds.size());
    size_t furthest = 0;
    for (size_t i = 0; i < order.size(); ++i) reach[i] = furthest = std::max(furthest, ds[order[i]].to());
    return true;
}

std::vector<state::Decoration> Rv::decorations_in(size_t from, size_t to) const {
    const auto& ds = m_shared->decorations;
    const auto& order = m_shared->decoration_order;
    const auto& reach = m_shared->decoration_reach;
    std::vector<state::Decoration> out;
    if (ds.empty()) return out;
    // Those starting at or before `to`, from the first whose run of ends reaches `from`.
    const size_t last = size_t(std::upper_bound(order.begin(), order.end(), to,
                                                [&](size_t pos, size_t i) { return pos < ds[i].from(); }) -
                               order.begin());
    const size_t first = size_t(std::lower_bound(reach.begin(), reach.begin() + last, from) - reach.begin());
    std::vector<size_t> hits;
    for (size_t k = first; k < last; ++k)
        if (ds[order[k]].to() >= from) hits.push_back(order[k]);
    std::sort(hits.begin(), hits.end());  // in the decorations' own order
    out.reserve(hits.size());
    for (size_t i : hits) out.push_back(ds[i]);
    return out;
}

void Rv::take_state(const EditorState& next) const {
    EditorState old = std::exchange(m_shared->state, next);
    const bool doc_changed = !next.doc().same(old.doc());
    if (doc_changed) {
        sync_tree(next);
        m_shared->doc_version.set(m_shared->doc_version.get_untracked() + 1);
    }
    if (sync_decorations(next)) m_shared->decorations_version.set(m_shared->decorations_version.get_untracked() + 1);
    const Selection& a = old.selection();
    const Selection& b = next.selection();
    const bool selection_changed = doc_changed || rv_selection_kind(a) != rv_selection_kind(b) ||
                                   a.anchor() != b.anchor() || a.head() != b.head() ||
                                   (a.kind() == Selection::Kind::Text ? a.affinity() : state::Affinity::Downstream) !=
                                       (b.kind() == Selection::Kind::Text ? b.affinity() : state::Affinity::Downstream);
    if (selection_changed) {
        // A selection other than the touch selection ends it, its handles and the word it grew from.
        touch::Inner& t = m_shared->touch.inner();
        if (t.range && (b.from() != t.range->first || b.to() != t.range->second)) {
            t.range.reset();
            t.drag.reset();
            t.word.reset();
            m_shared->touch.bump();
        }
        // So does a selection other than the one the edit menu was opened for end the menu.
        if (const std::optional<touch::MenuFor>& menu = t.menu; menu && (b.from() != menu->from || b.to() != menu->to))
            close_edit_menu();
        m_shared->selection_version.set(m_shared->selection_version.get_untracked() + 1);
        std::optional<std::pair<size_t, model::Node>> selected;
        if (const model::Node* node = b.selected_node()) selected.emplace(b.from(), *node);
        auto& previous = m_shared->selected_node;
        const bool same = previous && selected && previous->first == selected->first && previous->second.same(selected->second);
        if (!same && (previous || selected)) {
            if (previous)
                if (auto view = node_view(previous->second.type().name())) view->deselect_node();
            if (selected)
                if (auto view = node_view(selected->second.type().name())) view->select_node();
            previous = std::move(selected);
        }
    }
    if (next.scroll_requests() != old.scroll_requests()) m_shared->scroll_pending = true;
    if (doc_changed)
        reactive::emit(m_shared->emit_target, std::make_unique<RichEditorEvent>(RichEditorEvent::change(next.id())));
    if (selection_changed)
        reactive::emit(m_shared->emit_target,
                       std::make_unique<RichEditorEvent>(RichEditorEvent::selection_change(view::RichEditorSelection::of(next))));
    restart_blink();
}

std::optional<std::string> Rv::set_doc_json(const model::Json& json) const {
    EditorState current = m_shared->session.state();
    auto doc = model::Node::from_json(current.schema(), json);
    if (!doc) return "setDocJson: not a document of the editor's schema: " + doc.error().text();
    Transaction tr = current.tr();
    auto replaced = tr.replace(0, current.doc().content_size(), model::Slice(doc.value().content(), 0, 0));
    if (!replaced) return "setDocJson: the document does not fit: " + replaced.error().text();
    tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Api));
    auto outcome = m_shared->session.dispatch(std::move(tr));
    if (!outcome) return "setDocJson: " + outcome.error().text();
    return std::nullopt;
}

void Rv::select_range(uint64_t anchor, uint64_t head) const {
    EditorState current = m_shared->session.state();
    const model::Node& doc = current.doc();
    const size_t size = doc.content_size();
    if (anchor > size || head > size) {
        kiv_core::log::warn(controller_log_target,
                            "RichEditor.setSelection: {}..{} out of range (the document's positions are 0 to {})", anchor,
                            head, size);
        return;
    }
    auto from = model::ResolvedPos::resolve(doc, size_t(anchor));
    auto to = model::ResolvedPos::resolve(doc, size_t(head));
    if (!from || !to) return;
    std::optional<Selection> selection;
    if (anchor == head)
        if (auto after = doc.node_at(size_t(anchor)))
            if (!after->is_text() && after->is_block() && after->type().spec().selectable)
                selection = state::NodeSelection::create(doc, size_t(anchor));
    if (!selection) selection = state::TextSelection::between(from.value(), to.value());
    set_selection(*selection, true);
}

void Rv::set_selection(const Selection& selection, bool scroll) const {
    Transaction tr = m_shared->session.state().tr();
    tr.set_selection(selection);
    if (scroll) tr.set_scroll_into_view(true);
    dispatch(std::move(tr));
    clear_sink();
}

void Rv::select_all() const {
    EditorState current = m_shared->session.state();
    Transaction tr = current.tr();
    tr.set_selection(Selection::all(current.doc()));
    dispatch(std::move(tr));
}

void Rv::delete_selection() const {
    EditorState current = m_shared->session.state();
    bool any = false;
    for (const auto& range : current.selection().ranges()) any = any || range.from.pos() != range.to.pos();
    if (!any) return;
    Transaction tr = current.tr();
    tr.delete_selection();
    tr.set_scroll_into_view(true);
    dispatch(std::move(tr));
}

bool Rv::exit_mark(const EditorState& state) const {
    std::optional<Transaction> tr = exit_mark_transaction(state);
    if (!tr) return false;
    dispatch(std::move(*tr));
    return true;
}

Selection Rv::between(const EditorState& state, const model::ResolvedPos& anchor, const model::ResolvedPos& head) const {
    for (const auto& plugin : state.plugins())
        if (auto offered = plugin->create_selection_between(nullptr, anchor, head)) return *offered;
    return state::TextSelection::between(anchor, head);
}

}  // namespace kiv_base::rich_editor::view::controller
