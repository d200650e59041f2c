#pragma once
// The live controller of one rich-text editor view. It owns the view's side of the editor: the
// session (given through the `editor` prop or made from the `schema`, `content` and `plugins`
// props), the view's copy of the session's state, the keyed block rows, the decorations, focus and
// the caret's blink, and the signals the rendering reads. Session news reaches the view on the
// engine thread only: the session's listener and request handler (callable on any thread) set a
// news flag and wake a task, which bumps `wakes`; an effect following `wakes` then takes the
// session's state and serves the queued view requests.
//
// `Rv` is a cheap handle: copies share one controller. Everything but the session is single
// threaded and belongs to the owner current when `Rv::make` ran.

#include "kiv-base/rich_editor/view/events.h"
#include "kiv-base/rich_editor/view/geometry.h"
#include "kiv-base/rich_editor/view/keys.h"
#include "kiv-base/rich_editor/view/movement.h"
#include "kiv-base/rich_editor/view/props.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/rich_editor/view/table.h"
#include "kiv-base/rich_editor/view/touch.h"
#include "kiv-base/rich_editor/view/tree.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view::node_view {
class MarkView;
}

namespace kiv_base::rich_editor::view::controller {

using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using session::EditorSession;
using state::EditorState;
using state::Selection;
using state::Transaction;

// The component's props and events (the controller reads the props and queues the events).
using view::RichEditorEvent;
using view::RichEditorProps;

// The native text input's side of the controller: what the input holds, what it may still show
// after the controller emptied it, the text of a composition in progress, and the composition's id.
struct Sink {
    std::optional<int64_t> composition_id;
    std::string held_text;
    std::optional<std::string> stale_text;
    std::optional<std::string> pending_text;
    bool composing = false;
};

// One piece per character (Unicode scalar value) of a valid UTF-8 text, in order.
std::vector<std::string> typed_pieces(std::string_view text);

// What a new value of the native input changed: the text it is compared with (what the input held;
// with a stale text, that text only when the value goes on from it, else nothing), the bytes both
// begin with (whole characters), the characters of the base after them and the text after them.
struct SinkDiff {
    std::string base;
    size_t prefix = 0;
    size_t deleted = 0;
    std::string inserted;
};
SinkDiff sink_diff(std::string_view held, const std::optional<std::string>& stale, std::string_view value);

// Text the native input reports at once beyond this many characters goes into the document as one
// insertion (an autofill or a drop of a megabyte would otherwise make a million transactions).
inline constexpr size_t kSinkPieceLimit = 256;

// A paste carrying more bytes of text or HTML than this is refused: nothing is inserted.
inline constexpr size_t kPasteByteLimit = size_t(64) << 20;

// The modifier keys held at a pointer press; `platform` is cmd on Apple systems.
struct PressModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool platform = false;
};

// What a move drag carries: the range of whole blocks dragged (a block drag; a press drag moves the
// selection instead), the selection to set when the drag ends without a drop position (a press
// inside a text selection places the caret there then), the dragged content, and whether the drop
// deletes the source (else it copies).
struct Moving {
    std::optional<std::pair<size_t, size_t>> source;
    std::optional<Selection> pending;
    model::Slice slice = model::Slice::empty();
    bool moves = true;
};

// A pointer drag in progress: a selection drag (the selection's head follows the pointer) or a move
// drag (the content goes where the pointer drops it). Both keep the anchor, the page shift taken at
// the press (content minus page coordinates) with the scroll offset then; a selection drag made
// with the primary modifier widens to whole blocks at the release.
struct Drag {
    enum class Kind : uint8_t { Select, Move };
    Kind kind = Kind::Select;
    size_t anchor = 0;
    float dx = 0;
    float dy = 0;
    float scroll_y = 0;
    bool by_blocks = false;
    std::optional<Moving> moving;  // Move
};

// Scrolling while a drag rests near the top or bottom of the visible area: the last page point the
// pointer reported, the step per tick (points, negative upwards; 0 idle) and the running ticks.
struct AutoScroll {
    geometry::Point pointer;
    float speed = 0;
    std::optional<kiv_core::element::ambient::Spawned<kiv_core::element::task::Unit>> task;
};

// The scroll step per 16 ms tick for a drag point `rel` points below the top of a visible area `height`
// points high: 12 at the inner border of a 16-point edge zone (a quarter of the height when that is
// less), growing to 64 at 80 points beyond the edge; 0 outside the zones.
float autoscroll_speed(float rel, float height);

class Rv {
public:
    // Builds and wires the controller under the current owner (engine thread).
    static Rv make(const RichEditorProps& props, uint32_t emit_target);

    // --- signals the rendering reads ---
    Signal<uint64_t> doc_version() const;
    Signal<uint64_t> selection_version() const;
    Signal<uint64_t> decorations_version() const;
    // Bumped whenever a layout listener changed a recorded fact.
    Signal<uint64_t> layout_version() const;
    // The scroll container's vertical offset and visible size (set by its listeners).
    Signal<float> scroll_y() const;
    Signal<geometry::Point> viewport() const;
    Signal<uint64_t> wakes() const;
    Signal<bool> focused() const;
    Signal<bool> caret_on() const;
    // The input method's marked text while it composes.
    Signal<std::optional<std::string>> composition() const;
    // The value the native text input shows.
    Signal<std::string> sink_text() const;
    // The native text-input element that takes keyboard focus.
    kiv_core::element::element_ref::ElementRef sink_ref() const;
    // The scroll container (scrolled to show the caret) and the content element (measured by `place`).
    kiv_core::element::element_ref::ElementRef scroller_ref() const;
    kiv_core::element::element_ref::ElementRef content_ref() const;
    const Sink& sink() const;
    // The column kept across vertical caret moves.
    std::optional<float> goal_x() const;

    const EditorSession& session() const;
    // The state the view took last.
    EditorState state() const;
    const tree::Tree& tree() const;
    const geometry::Geometry& geometry() const;
    const std::vector<state::Decoration>& decorations() const;

    // --- focus, blink, editability, node views ---
    void focus_changed(bool focused) const;
    void restart_blink() const;
    bool editable() const;
    // The node view of a node type: the session's table first, then the first node view the
    // state's plugins offer under that name. The mark view of a mark type: the first the plugins offer.
    std::shared_ptr<const session::NodeView> node_view(std::string_view name) const;
    std::shared_ptr<const node_view::MarkView> mark_view(std::string_view name) const;

    // --- transactions and rows ---
    void dispatch(Transaction tr) const;
    void take_state(const EditorState& next) const;
    // An error text, or none when the document was replaced.
    std::optional<std::string> set_doc_json(const model::Json& json) const;
    void select_range(uint64_t anchor, uint64_t head) const;
    void set_selection(const Selection& selection, bool scroll) const;
    void select_all() const;
    void delete_selection() const;
    Selection between(const EditorState& state, const model::ResolvedPos& anchor, const model::ResolvedPos& head) const;
    void sync_tree(const EditorState& state) const;
    bool sync_decorations(const EditorState& state) const;
    std::vector<state::Decoration> decorations_in(size_t from, size_t to) const;
    // --- caret movement ---
    // Moves the caret or the selection's head from the keyboard: a gap cursor first where one fits
    // at a block's edge, then a grapheme cluster, a word, a visual line's edge, a line or a page
    // (probing the laid-out lines below or above at the kept column), or the document's end.
    // Answers whether the movement was taken.
    bool move_caret(const Movement& m) const;
    // From the first or last line of a table cell's edge block to the cell above or below, at the
    // kept column; false (nothing done) outside a cell or past the table's first or last row.
    bool cell_move(const EditorState& state, int dir) const;
    // Leaves an exitable mark at the end of a textblock (see `exit_mark_transaction`); the caret stays.
    bool exit_mark(const EditorState& state) const;
    // Whether the head stands at its textblock's edge for the movement: its content's start or end
    // for characters, its first or last laid-out line otherwise.
    static bool end_of_textblock(const geometry::Geometry& geometry, const Selection& selection, const Movement& m);

    // --- geometry ---
    // What the layout listeners report: a block's frame (in its parent's content box; none for a
    // node view's content slot), a text element's bounds (relative to the frame of `frame_key`), its
    // laid-out lines, its runs, an inline attachment's width, a block's content box offset. Each
    // bumps `layout_version` only when it changed something.
    void set_frame(uint64_t key, std::optional<uint64_t> parent, geometry::Rect frame) const;
    void set_text_bounds(uint64_t key, std::optional<uint64_t> frame_key, geometry::Rect bounds) const;
    void set_lines(uint64_t key, std::vector<geometry::Line> lines) const;
    void set_runs(uint64_t key, std::vector<geometry::Run> runs, size_t size, uint32_t text_len) const;
    void set_attachment(uint64_t key, size_t rel_pos, float width) const;
    void set_content_offset(uint64_t key, geometry::Point offset) const;
    void set_scroll(float scroll_y, geometry::Point viewport) const;
    // The position under a point; inside a table cell only that cell's content answers.
    std::optional<geometry::Hit> hit(float x, float y) const;
    // The caret of the selection's head.
    std::optional<geometry::Rect> caret_rect() const;
    // The caret as drawn: 85% of its line's ascent and descent, centred in the line box.
    std::optional<geometry::Rect> caret_glyph_rect() const;
    // The top edge of the block starting at a position, else the bottom edge of the one ending there.
    std::optional<geometry::Rect> block_edge_rect(size_t pos) const;
    // The box enclosing the laid-out frames of the rows standing at these positions (none when no
    // such row is laid out): where a menu over a cell selection stands.
    std::optional<geometry::Rect> cells_box(const std::vector<size_t>& cells) const;
    // The rendered tables measured from their laid-out cells, by position.
    std::vector<table::TableLayout> table_layouts() const;
    // Whether a table stands among the rows (as of the last row synchronisation).
    bool has_tables() const;
    // The position of the table around the selection's head.
    std::optional<size_t> active_table() const;
    // Scrolls the caret into view (a plugin may take it first).
    void scroll_into_view() const;
    // Measures the content element and records where it sits on the page (for the session's
    // page coordinates); a measurement without an answer changes nothing.
    void place() const;

    // --- keys ---
    // Handles one press: a composition in progress takes none; then the selected node's view, the
    // special editing keys, the plugins, the base key map, the copy and select-all chords, deletion
    // inside a textblock, Escape and finally caret movement, the first that handles it ending it.
    void key(const keys::KeyPress& press) const;
    // The ending of a handled key: the kept column goes (unless the key is ArrowUp or ArrowDown),
    // and the native input is emptied.
    void after_key(std::string_view key) const;
    // Empties the native input unless a composition runs (what it held may still show: stale).
    void clear_sink() const;
    // Puts the selection's text on the clipboard (a plugin's serializer first, else plain text).
    void copy() const;

    // --- native text input ---
    // A new value of the native input: compared with what it held, deletions become Backspace
    // presses, line feeds Enter presses, the rest insertions (one per character, outside a
    // composition, up to `kSinkPieceLimit` characters).
    void sink_edited(std::string_view value) const;
    // Inserts text at the selection (plugins first; a gap cursor is filled first).
    void text_input(std::string_view text, bool composing) const;
    // The native input's listeners: its text changed; a composition runs (with its marked text) or
    // ended; a key press it reports (Backspace on an empty input reaches the key handling).
    void sink_changed(std::string_view text) const;
    void composition_changed(std::string_view marked, bool active) const;
    void sink_key(std::string_view key) const;

    // --- pointer ---
    // A press at a point (content and page coordinates) with a click count: node views and the
    // plugins' click hooks first, then a block picked in a container's own area, else the caret,
    // the extension (shift), the word (two clicks) or the textblock (three or more); a selection
    // drag follows.
    void press(PressModifiers modifiers, uint32_t count, float x, float y, float page_x, float page_y) const;
    // A pointer move while pressed (page coordinates): the selection's head follows.
    void drag_to(float x, float y) const;
    void drag_at(float x, float y) const;
    // The press ends; a drag made with the primary modifier widens to whole blocks.
    void release() const;
    const std::optional<Drag>& drag() const;
    // Starts a move drag of the block at a document position (and of its siblings when the
    // selection spans several blocks around it) from a page point; false (nothing changed) when the
    // editor is not editable, no page shift is known yet, no block stands there or its content
    // cannot be taken.
    bool drag_block(size_t pos, float x, float y) const;
    // Starts the auto-scroll ticks (every 16 ms while a drag rests in an edge zone).
    void follow_drag_edge() const;
    // Where the dragged content would land (drawn by the drop cursor); none outside a move drag.
    Signal<std::optional<size_t>> drop_pos() const;
    // The table chrome's preview while a column or row is resized or moved.
    Signal<std::optional<table::TablePreview>> table_preview() const;
    const std::optional<table::TableGesture>& table_gesture() const;
    const AutoScroll& autoscroll() const;
    // The content element's laid-out height (set by its bounds listener).
    void set_content_height(float height) const;

    // --- what the rendering binds ---
    // The component's props record (the cells are shared with the component).
    const RichEditorProps& props() const;
    // A paste the native input reports: files or URIs go out as "pasteFiles" (nothing inserted);
    // else its HTML (outside code) or its text becomes a slice that the plugins may transform and
    // take, the rest replacing the selection in one transaction. A paste larger than
    // `kPasteByteLimit` is refused with a warning and changes nothing.
    void paste(const kiv_core::ops::PasteEvent& event) const;
    // An edit action of the system's edit menu ("cut", "copy", "selectAll").
    void edit_action(std::string_view action) const;
    // Whether a point (content coordinates) lies on a task item's box while the editor is editable:
    // the box then takes the press. It only answers; the box's change does the toggling (one press,
    // one toggle).
    bool on_checkbox(float x, float y) const;
    // Where a task item's box lies in its item (reported by the box's layout).
    void set_task_box(uint64_t key, geometry::Rect box) const;
    // Sets the "checked" attribute of the task item at a position (from the box's change).
    void set_task_checked(size_t pos, bool checked) const;

    // --- the edit menu and touch ---
    // Opens the system's edit menu at the selection (its visible part; 16 points taller at each end
    // while touch handles show) or the caret, with the actions that apply, or closes it when none does.
    void open_edit_menu() const;
    // Closes the edit menu when one is shown.
    void close_edit_menu() const;
    const touch::Touch& touch() const;
    // The selection made by touch, while it is still the selection.
    std::optional<std::pair<size_t, size_t>> touch_range() const;
    // Adopts the selection as the touch selection and opens the edit menu.
    void take_touch_selection() const;
    // The caret at the touch selection's start or end; the handle's strip around it.
    std::optional<geometry::Rect> end_caret(bool is_end) const;
    std::optional<geometry::Rect> handle_at(bool is_end) const;
    // A handle's drag (page points): its end follows the finger, the other end stays.
    void begin_handle_drag(bool is_end, float x, float y) const;
    void handle_drag_to(float x, float y) const;
    void end_handle_drag() const;
    // The content's touch gestures on touch-first hosts: a press going down, a tap (a double tap
    // selects a word and takes the touch selection; a tap on the caret or in the touch selection
    // opens the menu), a long press (the word or node under the finger), the press ending, the
    // content taking the touch, the finger moving (extending word by word) and lifting.
    void touch_press_in() const;
    void touch_tap(PressModifiers modifiers, uint32_t count, float x, float y, float page_x, float page_y) const;
    void touch_long_press(float x, float y, float page_x, float page_y) const;
    void touch_press_out() const;
    void touch_granted() const;
    void touch_moved(float page_x, float page_y) const;
    void touch_released() const;
    // Whether a moving finger is claimed (a long press extends its word).
    bool touch_claims_move() const;
    // A page point in content coordinates, once the content's place on the page is known.
    std::optional<geometry::Point> content_point(float page_x, float page_y) const;
    // Records where the content sits on the page from a pointer's two points.
    void set_pointer_origin(float x, float y, float page_x, float page_y) const;

    // Whether the selection must still be scrolled into view.
    bool scroll_pending() const;

    struct Shared;

private:
    explicit Rv(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

}  // namespace kiv_base::rich_editor::view::controller
