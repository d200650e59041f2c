#include "kiv-base/rich_editor/view/session.h"

#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"

#include <list>
#include <mutex>
#include <random>
#include <thread>

namespace kiv_base::rich_editor::view::session {

namespace {

constexpr std::string_view session_log_target = "kiv_base::rich_editor::view::session";

size_t session_hash_seed() {
    static const size_t seed = [] {
        std::random_device device;
        return (size_t(device()) << 32) ^ size_t(device());
    }();
    return seed;
}

}  // namespace

size_t NodeViews::SeededHash::operator()(std::string_view text) const {
    // FNV-1a started from the process's seed.
    size_t h = 1469598103934665603ull ^ session_hash_seed();
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::shared_ptr<const NodeView> NodeViews::find(std::string_view name) const {
    auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : found->second;
}

std::optional<SessionEventKind> session_event_kind_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, SessionEventKind> names[] = {
        {"update", SessionEventKind::Update},  {"selectionUpdate", SessionEventKind::SelectionUpdate},
        {"transaction", SessionEventKind::Transaction}, {"focus", SessionEventKind::Focus},
        {"blur", SessionEventKind::Blur},      {"delete", SessionEventKind::Delete},
    };
    for (const auto& [text, kind] : names)
        if (text == name) return kind;
    return std::nullopt;
}

std::string_view session_event_kind_name(SessionEventKind kind) {
    switch (kind) {
        case SessionEventKind::Update: return "update";
        case SessionEventKind::SelectionUpdate: return "selectionUpdate";
        case SessionEventKind::Transaction: return "transaction";
        case SessionEventKind::Focus: return "focus";
        case SessionEventKind::Blur: return "blur";
        case SessionEventKind::Delete: break;
    }
    return "delete";
}

struct EditorSession::Shared {
    // Registered callbacks in the order they were added, each removed by its id in constant time, so
    // that dropping any number of them costs each its own share only.
    template <class T>
    class Entries {
    public:
        using Entry = std::pair<uint64_t, T>;
        using List = std::list<Entry>;

        void add(uint64_t id, T value) { m_at.emplace(id, m_items.insert(m_items.end(), Entry(id, std::move(value)))); }
        // The value carrying the id, taken out of the list; none when no entry carries it.
        std::optional<T> take(uint64_t id) {
            auto found = m_at.find(id);
            if (found == m_at.end()) return std::nullopt;
            std::optional<T> value(std::move(found->second->second));
            m_items.erase(found->second);
            m_at.erase(found);
            return value;
        }
        typename List::const_iterator begin() const { return m_items.begin(); }
        typename List::const_iterator end() const { return m_items.end(); }
        size_t size() const { return m_at.size(); }
        bool empty() const { return m_items.empty(); }
        const Entry& back() const { return m_items.back(); }

    private:
        List m_items;
        std::unordered_map<uint64_t, typename List::iterator> m_at;
    };

    struct Inner {
        EditorState state;
        Entries<std::shared_ptr<const StateListener>> listeners;
        Entries<std::pair<SessionEventKind, std::shared_ptr<const EventListener>>> event_listeners;
        Entries<std::shared_ptr<const RequestHandler>> request_handlers;
        Entries<std::shared_ptr<const ViewGeometry>> geometries;
        NodeViews node_views;
        std::shared_ptr<const DispatchHook> dispatch_hook;
    };

    explicit Shared(EditorState state, NodeViews views) : inner{std::move(state), {}, {}, {}, {}, std::move(views), {}} {}

    std::mutex lock;
    Inner inner;
    // Held while a transaction is applied or a state committed, so changes happen one after the
    // other; `applying` names the thread holding it, so that thread's own calls back in are refused
    // instead of waiting for themselves.
    std::mutex change_lock;
    std::atomic<std::thread::id> applying{};
    std::atomic<uint64_t> next_id{1};
    std::atomic<bool> composing{false};
    std::atomic<bool> focused{false};
    std::atomic<bool> editable{true};
};

namespace {

// Holds a session's change lock and marks the thread as applying.
class SessionChangeGuard {
public:
    explicit SessionChangeGuard(EditorSession::Shared& shared) : m_shared(shared), m_lock(shared.change_lock) {
        m_shared.applying.store(std::this_thread::get_id());
    }
    ~SessionChangeGuard() { m_shared.applying.store(std::thread::id()); }
    SessionChangeGuard(const SessionChangeGuard&) = delete;
    SessionChangeGuard& operator=(const SessionChangeGuard&) = delete;

private:
    EditorSession::Shared& m_shared;
    std::unique_lock<std::mutex> m_lock;
};

bool session_applying_here(const EditorSession::Shared& shared) {
    return shared.applying.load() == std::this_thread::get_id();
}

}  // namespace

EditorSession EditorSession::make(EditorState state, NodeViews node_views) {
    return EditorSession(std::make_shared<Shared>(std::move(state), std::move(node_views)));
}

EditorState EditorSession::state() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->inner.state;
}

Outcome EditorSession::dispatch(Transaction tr) const {
    std::shared_ptr<const DispatchHook> hook;
    {
        std::lock_guard guard(m_shared->lock);
        hook = m_shared->inner.dispatch_hook;
    }
    if (hook) {
        (*hook)(*this, std::move(tr));
        return model::Unit{};
    }
    if (session_applying_here(*m_shared)) return StateError::reentrant();
    std::optional<EditorState> old_state;
    std::optional<EditorState::Applied> applied;
    {
        SessionChangeGuard change(*m_shared);
        EditorState current = state();
        auto result = current.apply_transaction(std::move(tr));
        if (!result) return result.error();
        if (result.value().transactions.empty()) return model::Unit{};
        {
            std::lock_guard guard(m_shared->lock);
            m_shared->inner.state = result.value().state;
        }
        old_state = std::move(current);
        applied = std::move(result.value());
    }
    after_change(*old_state, applied->state, applied->transactions);
    return model::Unit{};
}

bool EditorSession::applying_on_this_thread() const { return session_applying_here(*m_shared); }

bool SessionJsCell::set(SessionJs hooks) {
    auto* made = new SessionJs(hooks);
    const SessionJs* expected = nullptr;
    if (m_hooks.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return true;
    delete made;
    return false;
}

const SessionJs* SessionJsCell::get() const { return m_hooks.load(std::memory_order_acquire); }

SessionJsCell SESSION_JS;

Outcome EditorSession::commit(EditorState new_state, std::vector<Transaction> transactions) const {
    if (session_applying_here(*m_shared)) return StateError::reentrant();
    std::optional<EditorState> old_state;
    {
        SessionChangeGuard change(*m_shared);
        std::lock_guard guard(m_shared->lock);
        old_state = m_shared->inner.state;
        m_shared->inner.state = new_state;
    }
    after_change(*old_state, new_state, transactions);
    return model::Unit{};
}

bool EditorSession::run(const commands::CommandFn& command) const {
    EditorState current = state();
    std::vector<Transaction> built;
    auto collect = [&](Transaction tr) { built.push_back(std::move(tr)); };
    const commands::DispatchFn sink(collect);
    bool answer = command(current, sink);
    for (Transaction& tr : built) {
        Outcome outcome = dispatch(std::move(tr));
        if (!outcome)
            kiv_core::log::warn(session_log_target, "RichEditor: a command's transaction was refused: {}",
                                outcome.error().text());
    }
    return answer;
}

bool EditorSession::can(const commands::CommandFn& command) const { return command(state()); }

bool EditorSession::is_active(std::string_view name, const std::optional<model::Attrs>& attrs) const {
    return commands::helpers::is_active(state(), name, attrs.value_or(model::Attrs()));
}

model::Attrs EditorSession::get_attributes(std::string_view name) const {
    return commands::helpers::get_attributes(state(), name);
}

uint64_t EditorSession::subscribe(StateListener listener) const {
    uint64_t id = m_shared->next_id.fetch_add(1);
    auto shared = std::make_shared<const StateListener>(std::move(listener));
    std::lock_guard guard(m_shared->lock);
    m_shared->inner.listeners.add(id, std::move(shared));
    return id;
}

uint64_t EditorSession::on(SessionEventKind kind, EventListener listener) const {
    uint64_t id = m_shared->next_id.fetch_add(1);
    auto shared = std::make_shared<const EventListener>(std::move(listener));
    std::lock_guard guard(m_shared->lock);
    m_shared->inner.event_listeners.add(id, {kind, std::move(shared)});
    return id;
}

uint64_t EditorSession::attach_geometry(std::shared_ptr<const ViewGeometry> geometry) const {
    uint64_t id = m_shared->next_id.fetch_add(1);
    std::lock_guard guard(m_shared->lock);
    m_shared->inner.geometries.add(id, std::move(geometry));
    return id;
}

uint64_t EditorSession::add_request_handler(RequestHandler handler) const {
    uint64_t id = m_shared->next_id.fetch_add(1);
    auto shared = std::make_shared<const RequestHandler>(std::move(handler));
    std::lock_guard guard(m_shared->lock);
    m_shared->inner.request_handlers.add(id, std::move(shared));
    return id;
}

void EditorSession::unsubscribe(uint64_t id) const {
    // The removed callback is released after the lock, so its captures never run under it. Ids
    // are unique across the lists: the first that holds it is the only one.
    std::shared_ptr<const void> dropped;
    {
        std::lock_guard guard(m_shared->lock);
        Shared::Inner& in = m_shared->inner;
        if (auto listener = in.listeners.take(id))
            dropped = std::move(*listener);
        else if (auto handler = in.request_handlers.take(id))
            dropped = std::move(*handler);
        else if (auto event = in.event_listeners.take(id))
            dropped = std::move(event->second);
        else if (auto geometry = in.geometries.take(id))
            dropped = std::move(*geometry);
    }
}

void EditorSession::request(const ViewRequest& req) const {
    std::vector<std::shared_ptr<const RequestHandler>> handlers;
    {
        std::lock_guard guard(m_shared->lock);
        handlers.reserve(m_shared->inner.request_handlers.size());
        for (const auto& [id, handler] : m_shared->inner.request_handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)(req);
}

void EditorSession::set_dispatch_transaction(std::optional<DispatchHook> hook) const {
    std::shared_ptr<const DispatchHook> next;
    if (hook && *hook) next = std::make_shared<const DispatchHook>(std::move(*hook));
    std::shared_ptr<const DispatchHook> old;
    {
        std::lock_guard guard(m_shared->lock);
        old = std::exchange(m_shared->inner.dispatch_hook, std::move(next));
    }
}

void EditorSession::set_editable(bool editable) const {
    if (m_shared->editable.exchange(editable) == editable) return;
    notify(state());
}

bool EditorSession::editable() const { return m_shared->editable.load(); }

void EditorSession::set_focused(bool focused) const {
    if (m_shared->focused.exchange(focused) == focused) return;
    emit_all({SessionEvent{Json::object(), focused ? SessionEventKind::Focus : SessionEventKind::Blur}});
}

bool EditorSession::focused() const { return m_shared->focused.load(); }
void EditorSession::set_composing(bool composing) const { m_shared->composing.store(composing); }
bool EditorSession::composing() const { return m_shared->composing.load(); }

std::shared_ptr<const ViewGeometry> EditorSession::last_geometry() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->inner.geometries.empty() ? nullptr : m_shared->inner.geometries.back().second;
}

std::optional<ViewRect> EditorSession::coords_at_pos(size_t pos) const {
    auto geometry = last_geometry();
    return geometry ? geometry->coords_at_pos(pos) : std::nullopt;
}

std::optional<size_t> EditorSession::pos_at_coords(float x, float y) const {
    auto geometry = last_geometry();
    return geometry ? geometry->pos_at_coords(x, y) : std::nullopt;
}

std::optional<ViewRect> EditorSession::selection_rect() const {
    auto geometry = last_geometry();
    return geometry ? geometry->selection_rect() : std::nullopt;
}

namespace {

std::optional<ViewRect> session_shifted(std::optional<ViewRect> rect, std::optional<ViewPoint> shift) {
    if (!rect || !shift) return std::nullopt;
    return ViewRect{rect->x - shift->x, rect->y - shift->y, rect->width, rect->height};
}

}  // namespace

std::optional<ViewRect> EditorSession::page_coords_at_pos(size_t pos) const {
    auto geometry = last_geometry();
    if (!geometry) return std::nullopt;
    auto shift = geometry->page_shift();
    if (!shift) return std::nullopt;
    return session_shifted(geometry->coords_at_pos(pos), shift);
}

std::optional<ViewRect> EditorSession::page_node_rect(size_t pos) const {
    auto geometry = last_geometry();
    if (!geometry) return std::nullopt;
    auto shift = geometry->page_shift();
    if (!shift) return std::nullopt;
    return session_shifted(geometry->node_rect(pos), shift);
}

std::optional<size_t> EditorSession::pos_at_page_coords(float x, float y) const {
    auto geometry = last_geometry();
    if (!geometry) return std::nullopt;
    auto shift = geometry->page_shift();
    if (!shift) return std::nullopt;
    return geometry->pos_at_coords(x + shift->x, y + shift->y);
}

NodeViews EditorSession::node_views() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->inner.node_views;
}

void EditorSession::notify(const EditorState& state) const {
    std::vector<std::shared_ptr<const StateListener>> listeners;
    {
        std::lock_guard guard(m_shared->lock);
        listeners.reserve(m_shared->inner.listeners.size());
        for (const auto& [id, listener] : m_shared->inner.listeners) listeners.push_back(listener);
    }
    for (const auto& listener : listeners) (*listener)(state);
}

void EditorSession::emit_all(const std::vector<SessionEvent>& events) const {
    if (events.empty()) return;
    std::vector<std::pair<SessionEventKind, std::shared_ptr<const EventListener>>> listeners;
    {
        std::lock_guard guard(m_shared->lock);
        listeners.reserve(m_shared->inner.event_listeners.size());
        for (const auto& [id, entry] : m_shared->inner.event_listeners) listeners.push_back(entry);
    }
    for (const SessionEvent& event : events)
        for (const auto& [kind, listener] : listeners)
            if (kind == event.kind) (*listener)(event);
}

void EditorSession::after_change(const EditorState& old_state, const EditorState& new_state,
                                 const std::vector<Transaction>& transactions) const {
    notify(new_state);
    emit_all(change_events(old_state, new_state, transactions));
    for (const Transaction& tr : transactions) {
        const Json* focus = tr.get_meta("focus");
        if (focus && focus->is_boolean() && focus->get<bool>()) {
            request(ViewRequest::focus());
            break;
        }
    }
}

}  // namespace kiv_base::rich_editor::view::session
