#pragma once
// The code editor's controller: one `Ed` per editor instance, made by the component's view with
// `Ed::new_` under the instance's owner. `Ed` is a small handle (signals, element references and
// shared cells); every clone shares them. The view renders from the signals below and feeds the
// controller with the hidden input's reports, keys, pointer and touch input, and layout; the
// controller keeps the editor state (`State`) in step with the props through its followers, runs
// every command and edit as one editing run, and raises the editor's events.
//
// The revision signals: `layout_rev` (the display rows may have changed), `view_rev` (anything
// visible changed, selections included), `content_rev` (text, search matches, diagnostics or
// decorations changed), `highlight_rev` (highlighting delivered or was switched).
//
// Everything runs on the engine thread. A shared cell is borrowed only for short spans that never
// overlap: a mutable borrow while another borrow is held (or the reverse) is a fatal error.

#include "kiv-base/editor/display/hooks.h"
#include "kiv-base/editor/edit/expand.h"
#include "kiv-base/editor/edit/keymap.h"
#include "kiv-base/editor/edit/select.h"
#include "kiv-base/editor/events.h"
#include "kiv-base/editor/language/completion.h"
#include "kiv-base/editor/props.h"
#include "kiv-base/editor/state.h"
#include "kiv-base/kit/autoscroll/autoscroll.h"

#include "kiv-core/cell/borrow_cell.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::editor::controller {

using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Points;
using kiv_core::geometry::Size;

// A single-threaded shared cell with borrow checking: `read` and `write` run a closure under a
// shared or an exclusive borrow; a conflicting borrow is a fatal error. Copies share the cell.
template <class T>
class Shared {
public:
    Shared() : Shared(T{}) {}
    explicit Shared(T value) : m_cell(std::make_shared<kiv_core::cell::BorrowCell<T>>("the editor's state", std::move(value))) {}

    template <class F>
    decltype(auto) read(F&& f) const {
        return m_cell->read(std::forward<F>(f));
    }
    template <class F>
    decltype(auto) write(F&& f) const {
        return m_cell->write(std::forward<F>(f));
    }
    bool borrowed() const { return m_cell->borrowed(); }

private:
    std::shared_ptr<kiv_core::cell::BorrowCell<T>> m_cell;
};

}  // namespace kiv_base::editor::controller

namespace kiv_base::editor::touch {

// The two selection handles: the start handle above the selection's first row, the end handle
// below its last.
enum class Side : uint8_t { Start = 0, End = 1 };

// A handle drag from the handle's grant to its release.
struct HandleDrag {
    // The selection end that stays.
    uint64_t fixed = 0;
    // The moving end's x and the vertical middle of its row, in text-area coordinates.
    float origin_x = 0;
    float origin_y = 0;
    // The finger's page point and the scroll offsets when the drag began.
    float page_x = 0;
    float page_y = 0;
    float scroll_left = 0;
    double scroll_top = 0;
};

// How text-area coordinates become page coordinates for the edit menu: the page point less the
// text point, and the scroll offsets at the touch that opened it.
struct MenuAnchor {
    float dx = 0;
    float dy = 0;
    float scroll_left = 0;
    double scroll_top = 0;
};

struct Inner {
    // The selection the handles belong to.
    std::optional<std::pair<uint64_t, uint64_t>> span;
    std::optional<HandleDrag> handle_drag;
    // Cancels the timer that forgets `last_tap`.
    std::function<void()> tap_timer;
    std::optional<MenuAnchor> menu_anchor;
    // The previous tap's page point, while it may still become a double tap.
    std::optional<std::pair<float, float>> last_tap;
};

// The touch record of one editor.
class Touch {
public:
    // Made under the editor's owner.
    static Touch new_();
    // Whether a tap at the page point completes a double tap (within 300 ms and 24 points of the
    // previous one). Starts its timer under the current owner.
    bool tap_at(float x, float y) const;
    // Cancels the pending tap timer and forgets the previous tap.
    void forget_tap() const;
    void bump() const;

    controller::Shared<Inner> inner;
    // Bumped whenever the touch selection or the handle drag changes.
    kiv_core::element::reactive::Signal<uint64_t> revision;
};

}  // namespace kiv_base::editor::touch

namespace kiv_base::editor::controller {

// What the hidden text input last reported.
struct Sink {
    // The input's content at its last report: the baseline for the next one.
    std::string reported;
    // The content the input had when the controller last emptied it; consumed by the next report.
    std::optional<std::string> stale;
    // Content reported while an input method composes, applied once when the composition ends.
    std::optional<std::string> held;
    bool composing = false;
};

// An active pointer drag.
struct Drag {
    Selection origin;
    // Position minus page position at the press.
    float dx = 0;
    float dy = 0;
    float scroll_left = 0;
    double scroll_top = 0;
    float x = 0;
    float y = 0;
    bool block = false;
    uint32_t clicks = 1;
};

// What the change reports last reported.
struct Reports {
    // The buffer revision and a snapshot of the text last reported (or taken from `value`).
    std::optional<uint64_t> text_revision;
    std::shared_ptr<const Buffer> text;
    std::vector<data::EditorSelection> selections;
    bool selections_reported = false;
    std::vector<std::pair<uint64_t, uint64_t>> folds;
};

// The remembered range of rendered rows.
struct RowWindow {
    std::optional<std::pair<uint64_t, uint64_t>> range;
    uint64_t first = 0;
    uint64_t overscan = 4;
    uint64_t step = 16;
};

// Where the rows box lies inside the root view, measured after layout.
struct Placement {
    bool placed = false;
    float x = 0;
    float y = 0;
    float page_x = 0;
    float page_y = 0;
    float scroll_left = 0;
    double scroll_top = 0;
};

using kiv_base::autoscroll::AutoScroll;

// The pointer's hover: where it rests, since when, and the hover shown.
struct Hover {
    struct Rest {
        kiv_core::time::Instant since;
        float x = 0;
        float y = 0;
        float page_x = 0;
        float page_y = 0;
        hooks::Modifiers modifiers;
    };
    std::optional<Rest> rest;
    bool waiting = false;
    // The range of the hover shown, with its modifiers.
    std::optional<std::pair<uint64_t, uint64_t>> shown;
    hooks::Modifiers shown_modifiers;
};

// The items of one answered completion request.
struct Menu {
    std::vector<completion::EditorCompletionItem> items;
    // In rank order, without their ranges: the popup finds those for the rows it shows.
    std::vector<completion::Hit> hits;
    size_t selected = 0;
    bool incomplete = false;
    bool has_kinds = false;
    // The query the hits were found for; a longer query that starts with it looks only among them.
    std::optional<std::string> query;
    // `completion::sort_ranks` of the items.
    std::vector<uint32_t> ranks;
    // `completion::filter_texts` of the items.
    completion::FilterTexts texts;
};

// The completion state: closed, a request out (pending), or a menu of items.
struct CompletionState {
    enum class Phase : uint8_t { Closed, Pending, Open };
    Phase phase = Phase::Closed;
    std::optional<Menu> menu;
    uint64_t start = 0;
    uint64_t revision = 0;
    uint32_t request_id = 0;
    completion::EditorCompletionTrigger trigger = completion::EditorCompletionTrigger::Typing;
    uint32_t next_id = 0;
    bool inserting = false;
    bool typed = false;
    // Inline completion: armed after typing, then a request out (its id), then a ghost text shown.
    bool inline_armed = false;
    std::optional<std::string> inline_text;
    uint64_t inline_caret = 0;
    uint64_t inline_revision = 0;
    uint32_t inline_id = 0;
    kiv_core::time::Instant inline_deadline;
    bool inline_waiting = false;
    // The editor font's average character width for the popup's width, and the font it is for.
    std::string measured_css;
    float char_width = 0;
};

// The longest inline-completion delay taken, in milliseconds (a day); longer ones are clamped.
inline constexpr double MAX_INLINE_DELAY_MS = 86400000.0;

// The id of the request after `last` (completion, inline completion and definition requests each
// count their own): it wraps past UINT32_MAX to 1, never to 0, since an answer quoting 0 names no
// request.
constexpr uint32_t next_request_id(uint32_t last) { return last == UINT32_MAX ? 1 : last + 1; }

// Definition requests: the pending hover request (its range, the buffer revision and its id) and
// the last id given.
struct DefinitionState {
    struct Pending {
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t revision = 0;
        uint32_t id = 0;
    };
    std::optional<Pending> pending;
    uint32_t counter = 0;
};

// Timers and tasks the controller keeps, each cancelled when replaced or when the owner goes.
struct Tasks {
    std::function<void()> blink;
    std::function<void()> blink_stop;
    bool highlight_scheduled = false;
    bool highlight_busy = false;
    // A task hands pending searches of a long text to the blocking pool, one at a time.
    bool search_busy = false;
};

// The editing options from the props and a language's defaults, read untracked.
EditOptions options_of(const EditorProps& props, const LanguageConfig& language);
// The editor font: the family (the theme's monospace token, else "monospace", when none is given),
// the size scaled by the user's font scale, the line height (in the terminal idiom, one cell).
Font drawn_font(std::optional<std::string> family, Points size, Points line_height);
// The text-width closure over a CSS font string.
display::Measure measurer(std::string css);

class Ed {
public:
    // Makes the controller under the current owner: the state from the initial text, language and
    // options, then the followers of the props, the hover and gutter followers and the key
    // bindings, in that order.
    static Ed new_(const EditorProps& props, uint32_t emitter);

    // --- keys and commands ---
    // Runs a built-in command with its flag, then the after-command step.
    void run(EditAction action) const;
    void run_public(EditorCommand command) const;
    // A key the hidden input reports without handling it: Backspace in an empty input deletes.
    void sink_key(std::string_view key) const;
    // The step every command, edit and selection change ends with.
    void after(Outcome outcome) const;
    // Runs a fold-set operation on the state; on a change bumps the layout and view revisions and
    // reports the selections and folds.
    void fold_with(const std::function<bool(State&)>& op) const;

    // --- text entry and edits ---
    void sink_changed(const std::string& text) const;
    void composition(bool composing, const std::string& marked) const;
    void type_text(std::string_view text) const;
    void paste(const std::string& text) const;
    void paste_clipboard() const;
    void copy() const;
    void cut() const;
    void insert_plain(std::string_view text) const;
    void edit(const std::vector<data::EditorEdit>& edits) const;
    void set_text(std::string_view text) const;
    void take_value(std::string_view text) const;
    void replace_current(std::string_view replacement) const;
    uint32_t replace_all(std::string_view replacement) const;

    // --- search, selections, folds ---
    void find(bool forward) const;
    void find_with_selection() const;
    void undo_selection(bool undo) const;
    void expand_selection(bool expand) const;
    void fold(uint64_t line, std::optional<bool> fold) const;
    void fold_all(bool fold) const;
    void set_folds(const std::vector<data::EditorFoldRange>& ranges) const;
    void go_to_line(uint32_t line) const;
    uint64_t primary_line() const;

    // --- reports ---
    void report_text() const;
    void report_selections() const;
    void report_search() const;
    void report_folds() const;

    // --- focus, caret blink, highlighting ---
    void focus_changed(bool focused) const;
    void restart_blink() const;
    void schedule_highlight() const;
    // Runs a pending search of a long text on the blocking pool; when its answer for the current
    // text lands, the matches are taken and "searchChange" reports them.
    void schedule_search() const;
    void load_syntaxes() const;

    // --- pointer ---
    // Modifier bits as the engine's pointer events carry them.
    struct Mods {
        bool shift = false;
        bool control = false;
        bool alt = false;
        bool meta = false;
    };
    void press(Mods mods, uint32_t clicks, float x, float y, float page_x, float page_y) const;
    void drag_to(float page_x, float page_y) const;
    void release() const;
    void context_menu(float x, float y, float page_x, float page_y) const;
    void line_number_press(uint64_t row) const;
    // A press on the text: "textPress" for the character under the point.
    void text_press(Mods mods, uint32_t clicks, float x, float y, float page_x, float page_y) const;
    // The pointer moved over the text; after it rests 150 ms "hover" tells what lies under it.
    void hover_move(Mods mods, float x, float y, float page_x, float page_y) const;
    void hover_out() const;
    bool show_hover() const;
    // The primary caret's rectangle, none before the first layout.
    std::optional<hooks::EditorBounds> caret_bounds() const;
    std::vector<hooks::EditorBounds> range_bounds(data::EditorRange range) const;

    // --- touch ---
    // A tap on a touch idiom: a double tap selects the word, a tap on the touch selection or its
    // handles opens the edit menu, any other tap places the caret.
    void tap(uint32_t clicks, float x, float y, float page_x, float page_y) const;
    // Selects the word under the finger (a caret on white space) and opens the edit menu.
    void select_word_by_touch(float x, float y, float page_x, float page_y) const;
    // "contextMenu" with the touch selection's rectangle in page coordinates.
    void open_edit_menu() const;
    // The touch selection while it is the editor's only selection.
    std::optional<std::pair<uint64_t, uint64_t>> touch_range() const;
    void begin_handle_drag(touch::Side side, float local_x, float local_y, float page_x, float page_y) const;
    void handle_drag_to(float page_x, float page_y) const;
    // The handle's release or termination: ends a drag in progress and opens the edit menu.
    void end_handle_drag() const;

    // --- scrolling and geometry ---
    void scroll_into_view(float x, double y, float h) const;
    void set_scroll_offset(float x, double y) const;
    void reveal_position(data::EditorPosition position, bool center) const;
    void scroll_to_line(uint32_t line) const;
    // The half-open range of visual rows to render; tracks the scroll offset, the text top and the
    // viewport.
    std::pair<uint64_t, uint64_t> visible_rows() const;
    data::EditorRange visible_range() const;
    void measure_place() const;
    // A rows-box point in root-view coordinates.
    std::pair<float, float> in_editor(float x, float y) const;
    float row_height() const;
    // The page a page move covers: the viewport's rows less one, at least 1.
    uint32_t page_rows() const;

    void end_hover() const;

    // --- completion ---
    // Asks the application for completions of the word from `start` to the caret.
    void request_completions(uint64_t start, completion::EditorCompletionTrigger trigger,
                             std::optional<std::string> character, bool keep) const;
    void refine_completions() const;
    // The application's answer; items past the first 100,000 are dropped.
    void present_completions(uint32_t id, std::vector<completion::EditorCompletionItem> items, bool incomplete) const;
    void hide_completions() const;
    // Accepts the selected hit, or the hit at `index` when given.
    void accept_completion(std::optional<size_t> index) const;
    void move_completion(int64_t delta, bool wrap) const;
    void show_completions() const;
    void request_inline_completion() const;

    // --- definitions and code actions ---
    // With the link modifier held, a pointer over a symbol asks where it is defined.
    void definition_hover(Mods mods, float x, float y) const;
    void definition_press(Mods mods, uint32_t clicks, float x, float y) const;
    // Whether a press lands on the shown link (the view then leaves the caret where it is).
    bool on_definition_link(Mods mods, uint32_t clicks, float x, float y) const;
    void go_to_definition() const;
    // trigger: "hover", "press" or "key".
    void request_definition(uint64_t offset, std::pair<uint64_t, uint64_t> range, std::string_view trigger) const;
    void present_definition_link(uint32_t id, data::EditorRange range) const;
    void hide_definition_link() const;
    void show_code_actions() const;
    // The application's ghost text for an inline request; an empty text removes it.
    void present_inline_completion(uint32_t id, std::string text) const;
    void accept_inline_completion() const;
    void hide_inline_completion() const;

    // --- handles ---
    EditorProps props;
    Signal<uint64_t> layout_rev;
    Signal<uint64_t> highlight_rev;
    Signal<uint64_t> view_rev;
    Signal<uint64_t> content_rev;
    // A double: far down a long text a float steps by whole points and more.
    Signal<double> scroll_top;
    Signal<float> scroll_left;
    Signal<Size<Points>> viewport;
    Signal<float> wrap_width;
    Signal<float> top_inset;
    Signal<float> left_inset;
    Signal<float> content_height;
    Signal<bool> focused;
    Signal<bool> caret_on;
    Signal<std::string> input_text;
    Signal<uint64_t> placement_rev;
    ElementRef scroller;
    ElementRef h_scroller;
    ElementRef input;
    ElementRef root;
    ElementRef rows_box;

    Shared<std::optional<State>> state;
    Shared<Sink> sink;
    Shared<std::optional<Drag>> drag;
    Shared<std::optional<std::string>> line_copy;
    Shared<SelectionHistory> history;
    Shared<select::ExpandStack> expand;
    Shared<AutoScroll> autoscroll;
    Shared<RowWindow> row_window;
    Shared<Reports> reports;
    Shared<Placement> placement;
    Shared<Tasks> tasks;
    Shared<Hover> hover;
    Shared<CompletionState> completion;
    Signal<uint64_t> completion_version;
    Signal<bool> completion_open;
    Signal<bool> inline_shown;
    // The popup's anchor element and list scroll element, and the list's scroll offset.
    ElementRef completion_anchor;
    ElementRef completion_list;
    Signal<float> completion_scroll;
    touch::Touch touch;
    Shared<DefinitionState> definition;
    // The byte range drawn as a definition link.
    Signal<std::optional<std::pair<uint64_t, uint64_t>>> link;
    uint32_t emitter = 0;
    // The instance's owner: the controller's tasks and timers run under it.
    kiv_core::element::reactive::Owner owner;

    // Borrows the state (made at construction, so always present).
    template <class F>
    decltype(auto) with_state(F&& f) const {
        return state.read([&](const std::optional<State>& s) -> decltype(auto) { return f(*s); });
    }
    template <class F>
    decltype(auto) with_state_mut(F&& f) const {
        return state.write([&](std::optional<State>& s) -> decltype(auto) { return f(*s); });
    }

private:
    explicit Ed(const EditorProps& p) : props(p) {}
    void emit(EditorEvent event) const;
    void ed_selection_changed() const;
    // Aims the edge auto-scroll from the pointer's place in the visible text area (x, y).
    void edge_scroll(float page_x, float page_y, float x, float y) const;
    void stop_edge_scroll() const;
    void edge_tick() const;
    void close_completion() const;
    // After typed text: trigger characters and word characters request, refine or close.
    void typed_completion(std::string_view piece) const;
    // After a command or edit: refine while the word still holds, else close.
    void follow_completion_after(const Outcome& outcome) const;
    void arm_inline_completion() const;
    void sink_edited(const std::string& text) const;
    void reset_sink() const;
    void scroll_caret() const;
    // Scrolls so that visual row `row` stands in the middle of the viewport; false while the
    // viewport has no height.
    bool center_row(uint64_t row) const;
    void bind_keys() const;
    void follow_props() const;
};

}  // namespace kiv_base::editor::controller

namespace kiv_base::editor {
using controller::Ed;
}  // namespace kiv_base::editor
