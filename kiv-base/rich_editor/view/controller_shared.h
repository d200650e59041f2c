#pragma once
// The controller's shared record, for the controller's own source files only.

#include "kiv-base/rich_editor/extensions/keymap.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/runtime.h"

#include <tuple>
#include <unordered_map>

namespace kiv_base::rich_editor::view::controller {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace task = kiv_core::element::task;
using kiv_core::element::element_ref::ElementRef;

inline constexpr std::string_view controller_log_target = "kiv_base::rich_editor::view::controller";

struct Rv::Shared {
    Signal<uint64_t> doc_version = Signal<uint64_t>::new_(0);
    Signal<uint64_t> selection_version = Signal<uint64_t>::new_(0);
    Signal<uint64_t> decorations_version = Signal<uint64_t>::new_(0);
    Signal<uint64_t> layout_version = Signal<uint64_t>::new_(0);
    Signal<uint64_t> wakes = Signal<uint64_t>::new_(0);
    Signal<bool> focused = Signal<bool>::new_(false);
    Signal<bool> caret_on = Signal<bool>::new_(true);
    ElementRef sink_ref = ambient::element_ref();
    ElementRef scroller_ref = ambient::element_ref();
    ElementRef content_ref = ambient::element_ref();
    EditorSession session;
    EditorState state;
    session::NodeViews node_views;
    // The views in force: the table above with what the plugins of `offers_of` offer after it, and
    // the mark views they offer. Gathered again when the state's plugins are other ones.
    struct Views {
        state::Plugins offers_of;
        bool gathered = false;
        session::NodeViews nodes;
        std::unordered_map<std::string, std::shared_ptr<const node_view::MarkView>, session::NodeViews::SeededHash, std::equal_to<>> marks;
    };
    Views views;
    tree::Tree tree;
    geometry::Geometry geometry;
    uint64_t syncs = 0;
    // Each text row's key and geometry record, in row order as of the last row synchronisation
    // (the records stay where the map put them until a full synchronisation erases some).
    std::vector<std::pair<uint64_t, geometry::TextGeo*>> text_records;
    size_t row_count = 0;
    // The rows that are tables, in document order (the table chrome follows the layout only when
    // there is one, and reads no other row).
    std::vector<tree::TableRow> tables;
    uint64_t synced_last_key = 0;
    // View coordinates minus page coordinates when set (dx, dy), and the scroll offset then.
    std::optional<std::tuple<float, float, float>> page_shift;
    float last_scroll_y = 0;
    std::optional<Drag> drag;
    Signal<std::optional<size_t>> drop_pos = Signal<std::optional<size_t>>::new_(std::nullopt);
    AutoScroll autoscroll;
    touch::Touch touch = touch::Touch::make();
    std::optional<table::TableGesture> table_gesture;
    Signal<std::optional<table::TablePreview>> table_preview = Signal<std::optional<table::TablePreview>>::new_(std::nullopt);
    float content_height = 0;
    Signal<float> scroll_y = Signal<float>::new_(0.0f);
    Signal<geometry::Point> viewport = Signal<geometry::Point>::new_(geometry::Point{});
    std::vector<state::Decoration> decorations;
    // The decorations' indices by start, and the furthest end among the first k of that order.
    std::vector<size_t> decoration_order;
    std::vector<size_t> decoration_reach;
    std::optional<ambient::Spawned<task::Unit>> blink;
    std::optional<std::pair<size_t, model::Node>> selected_node;
    bool scroll_pending = false;
    // Set while a layout report's change waits to be announced through `layout_version`.
    bool layout_bump_pending = false;
    uint32_t emit_target = 0;
    RichEditorProps props;
    Signal<std::optional<std::string>> composition = Signal<std::optional<std::string>>::new_(std::nullopt);
    Signal<std::string> sink_text = Signal<std::string>::new_(std::string());
    Sink sink;
    int64_t composition_ids = 1;
    std::optional<float> goal_x;
    // Task items' boxes in their items, by row key.
    std::unordered_map<uint64_t, geometry::Rect> task_boxes;
    // Apple key layouts (cmd is the primary modifier), as the environment said at construction.
    bool apple = false;
    extensions::keymap::Keymap base_keymap = extensions::keymap::Keymap::empty();
    // The component's owner: the blink timer belongs to it, whichever handler restarts it.
    reactive::Owner owner = reactive::Owner::current();

    Shared(EditorSession s, EditorState st, RichEditorProps p, uint32_t target)
        : session(std::move(s)), state(std::move(st)), emit_target(target), props(std::move(p)) {}
};

// The table chrome's share of the pointer paths: a press on a grip or a resize band (true: the
// chrome took it), a move and the release while a gesture runs.
bool rv_table_press(const Rv& rv, Rv::Shared& shared, float x, float y, float page_x, float page_y);
void rv_table_drag(const Rv& rv, Rv::Shared& shared, float x, float y);
void rv_table_release(const Rv& rv, Rv::Shared& shared);

// The move drags' share: a press on selected content or a draggable node starts one (true); the
// drop position follows the content point; the edge auto-scroll follows a page point; the drop.
bool rv_start_move(const Rv& rv, Rv::Shared& shared, const EditorState& current, const geometry::Hit& found,
                   const PressModifiers& mods, float dx, float dy, float scroll);
void rv_move_drag_at(const Rv& rv, Rv::Shared& shared, const Moving& moving, float cx, float cy);
void rv_update_autoscroll(const Rv& rv, Rv::Shared& shared, float x, float y);
void rv_drop(const Rv& rv, Rv::Shared& shared, const Moving& moving, size_t drop);

// The session's view of a controller's geometry, answering on the calling thread only.
std::shared_ptr<const session::ViewGeometry> rv_geometry_handle(const std::shared_ptr<Rv::Shared>& shared);

}  // namespace kiv_base::rich_editor::view::controller
