#pragma once
// The one owner of a rich-text editor's current state. Views, scripts and commands change the
// document only through a session: it applies dispatched transactions (or hands them to a dispatch
// hook), tells state listeners and event listeners what changed, passes view requests (focus, block
// drags) to the views and asks the most recently attached view for geometry.
//
// A session is a thread-safe handle: copies share one record, and every stored callback may be
// called on any thread. Callbacks are always called with the session's lock released (a snapshot of
// the list is taken first), so a listener may dispatch, subscribe or unsubscribe from inside its
// call. Plugins run while a dispatch applies its transaction; a plugin that dispatches into the same
// session from there is refused with `StateError::Kind::Reentrant` instead of waiting on itself.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/keys.h"

#include "kiv-core/element/js.h"

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::rich_editor::view::session {

using model::Json;
using state::EditorState;
using state::StateError;
using state::Transaction;

// A rectangle or a point in view points.
struct ViewRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const ViewRect&) const = default;
};
struct ViewPoint {
    float x = 0;
    float y = 0;
    bool operator==(const ViewPoint&) const = default;
};

// A custom node view: the rendering decides what it draws; the controller tells it when its node
// is selected as a whole and asks whether the editor renders the node's content inside it.
// What a node view is offered first: a key press while its node is selected, or a pointer press
// on its node (the point relative to the block's origin, with the click's modifiers).
struct NodeViewEvent {
    enum class Kind : uint8_t { Key, Press };
    Kind kind = Kind::Key;
    keys::KeyPress key;
    float x = 0;
    float y = 0;
    state::ClickEvent click;
};

class NodeView : public state::ViewObject {
public:
    virtual void select_node() const {}
    virtual void deselect_node() const {}
    virtual bool has_content(const model::Node& node) const {
        (void)node;
        return false;
    }
    // Offered key and pointer presses before the editor's own handling; true stops that handling.
    virtual bool handle_event(const NodeViewEvent& event) const {
        (void)event;
        return false;
    }
};

// Node type name to node view, hashed with a seed chosen once per process.
class NodeViews {
public:
    struct SeededHash {
        size_t operator()(std::string_view text) const;
        using is_transparent = void;
    };
    using Map = std::unordered_map<std::string, std::shared_ptr<const NodeView>, SeededHash, std::equal_to<>>;
    static NodeViews make() { return NodeViews(); }
    const Map& entries() const { return m_entries; }
    void insert(std::string name, std::shared_ptr<const NodeView> view) {
        m_entries.insert_or_assign(std::move(name), std::move(view));
    }
    std::shared_ptr<const NodeView> find(std::string_view name) const;
    bool empty() const { return m_entries.empty(); }

private:
    Map m_entries;
};

enum class SessionEventKind : uint8_t { Update = 0, SelectionUpdate = 1, Transaction = 2, Focus = 3, Blur = 4, Delete = 5 };

// "update", "selectionUpdate", "transaction", "focus", "blur", "delete" (exactly); none for others.
std::optional<SessionEventKind> session_event_kind_from_name(std::string_view name);
std::string_view session_event_kind_name(SessionEventKind kind);

struct SessionEvent {
    // An object; its keys keep the order they were added in.
    Json payload;
    SessionEventKind kind = SessionEventKind::Update;
};

struct ViewRequest {
    enum class Kind : uint32_t { Focus = 0, Blur = 1, DragBlock = 2, DragTo = 3, EndDrag = 4, Place = 5 };
    Kind kind = Kind::Focus;
    size_t pos = 0;  // DragBlock: the block's document position
    float x = 0;     // DragBlock, DragTo: the point in view points
    float y = 0;

    static ViewRequest focus() { return ViewRequest{Kind::Focus}; }
    static ViewRequest blur() { return ViewRequest{Kind::Blur}; }
    static ViewRequest drag_block(size_t pos, float x, float y) { return ViewRequest{Kind::DragBlock, pos, x, y}; }
    static ViewRequest drag_to(float x, float y) { return ViewRequest{Kind::DragTo, 0, x, y}; }
    static ViewRequest end_drag() { return ViewRequest{Kind::EndDrag}; }
    static ViewRequest place() { return ViewRequest{Kind::Place}; }
    bool operator==(const ViewRequest&) const = default;
};

// What an attached view answers about its layout; none where it cannot answer. Called on any
// thread.
class ViewGeometry {
public:
    virtual ~ViewGeometry() = default;
    virtual std::optional<ViewRect> coords_at_pos(size_t pos) const = 0;
    virtual std::optional<size_t> pos_at_coords(float x, float y) const = 0;
    virtual std::optional<ViewRect> selection_rect() const = 0;
    virtual std::optional<ViewRect> node_rect(size_t pos) const = 0;
    // What to subtract from view coordinates to get page coordinates.
    virtual std::optional<ViewPoint> page_shift() const = 0;
};

using StateListener = std::function<void(const EditorState&)>;
using EventListener = std::function<void(const SessionEvent&)>;
using RequestHandler = std::function<void(ViewRequest)>;
class EditorSession;
using DispatchHook = std::function<void(const EditorSession&, Transaction)>;
using Outcome = model::Result<model::Unit, StateError>;

class EditorSession {
public:
    static EditorSession make(EditorState state, NodeViews node_views = NodeViews::make());

    // Identity: two handles are equal when they share one session.
    bool operator==(const EditorSession& other) const { return m_shared == other.m_shared; }

    EditorState state() const;
    // Applies the transaction (or hands it to the hook) and reports the change.
    Outcome dispatch(Transaction tr) const;
    // Makes a state current that the caller applied itself, then reports the change.
    Outcome commit(EditorState new_state, std::vector<Transaction> transactions) const;
    // Runs a command against the current state and dispatches what it built; refused transactions
    // are logged and skipped. Answers the command's answer.
    bool run(const commands::CommandFn& command) const;
    bool can(const commands::CommandFn& command) const;
    bool is_active(std::string_view name, const std::optional<model::Attrs>& attrs = std::nullopt) const;
    model::Attrs get_attributes(std::string_view name) const;

    uint64_t subscribe(StateListener listener) const;
    uint64_t on(SessionEventKind kind, EventListener listener) const;
    uint64_t attach_geometry(std::shared_ptr<const ViewGeometry> geometry) const;
    uint64_t add_request_handler(RequestHandler handler) const;
    // Removes whatever carries the id from every list; unknown ids change nothing.
    void unsubscribe(uint64_t id) const;
    void request(const ViewRequest& req) const;
    void set_dispatch_transaction(std::optional<DispatchHook> hook) const;

    void set_editable(bool editable) const;
    bool editable() const;
    void set_focused(bool focused) const;
    bool focused() const;
    // Written by a view's input method listener while it composes.
    void set_composing(bool composing) const;
    bool composing() const;

    // Asked of the geometry attached last.
    std::optional<ViewRect> coords_at_pos(size_t pos) const;
    std::optional<size_t> pos_at_coords(float x, float y) const;
    std::optional<ViewRect> selection_rect() const;
    std::optional<ViewRect> page_coords_at_pos(size_t pos) const;
    std::optional<ViewRect> page_node_rect(size_t pos) const;
    std::optional<size_t> pos_at_page_coords(float x, float y) const;

    NodeViews node_views() const;

    // Whether this thread is applying a transaction to the session right now (its plugins are
    // running): a change asked for from there is refused rather than waited for.
    bool applying_on_this_thread() const;

    struct Shared;

private:
    explicit EditorSession(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    void after_change(const EditorState& old_state, const EditorState& new_state,
                      const std::vector<Transaction>& transactions) const;
    void notify(const EditorState& state) const;
    void emit_all(const std::vector<SessionEvent>& events) const;
    std::shared_ptr<const ViewGeometry> last_geometry() const;
    std::shared_ptr<Shared> m_shared;
};

// The two hooks by which a session crosses between native code and scripts: a script value to the
// session it carries (none for any other value; a message for a value that cannot give one), and a
// session to a new script value over it.
struct SessionJs {
    tl::expected<std::optional<EditorSession>, std::string> (*from_js)(kiv_core::element::JsIn value) = nullptr;
    kiv_core::element::js::Result<kiv_core::element::JsOwned> (*to_js)(const EditorSession& session,
                                                                       const kiv_core::element::JsHost& host) = nullptr;
};

// A cell set once for the life of the process: the first `set` keeps its hooks and later ones are
// ignored. Setting is safe from any thread; reading afterwards takes no lock.
class SessionJsCell {
public:
    // True when these hooks were stored, false when the cell already held some.
    bool set(SessionJs hooks);
    // The hooks, or none before the first `set`.
    const SessionJs* get() const;

private:
    std::atomic<const SessionJs*> m_hooks{nullptr};
};

extern SessionJsCell SESSION_JS;

// The events that an applied change produces, in order: per transaction one "transaction" event
// and a "delete" event per replaced range, then "update" when the document changed and
// "selectionUpdate" when the selection did. Mapping every range through all other steps costs
// time proportional to the number of ranges times their logarithm, not to steps times ranges.
std::vector<SessionEvent> change_events(const EditorState& old_state, const EditorState& new_state,
                                        const std::vector<Transaction>& transactions);

}  // namespace kiv_base::rich_editor::view::session
