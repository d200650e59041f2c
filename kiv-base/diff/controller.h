#pragma once
// The diff view's controller: a small handle the component makes once and copies into every
// closure, listener and effect (a copy shares every cell, signal and reference). It owns the state
// behind a borrow check, the signals the view reads (layout, highlighting and measurement
// revisions, scroll offset, viewport, selection, hover), the bookkeeping of drags, anchors, hovered
// parts and the current hunk, the prop handles and the id its events go to.
//
// Made here: the five effects that follow the props (font, hunk-action rows, content, layout,
// annotations), the "scroll" and "hunkBoundsChange" reports, the statistics report, the highlight
// loop, the geometry the view asks (rows in view, row tops and heights, content height), and the
// pointer operations: line selection by press, drag and number, hover, add controls and the
// measurements the layout reports. State borrows are never held across an emit, a revision
// increment or another operation.

#include "kiv-base/diff/events.h"
#include "kiv-base/diff/props.h"
#include "kiv-base/diff/state.h"
#include "kiv-core/cell/borrow_cell.h"

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kiv_base::diff::review {

// A line-number drag in progress.
struct LineDrag {
    uint32_t anchor = 0;
    uint32_t current = 0;
    // The press offset in the content minus the pointer position in drag coordinates.
    float grab = 0;
    float scroll_at_press = 0;
    DiffSide side = DiffSide::Old;
    bool moved = false;
    bool extending = false;
    bool operator==(const LineDrag&) const = default;
};

// The part of a row under the pointer.
enum class HoverPart : uint8_t { Gutter = 0, Line = 1, AddControl = 2 };

// One add-annotation control to show: its row and side, its key and the lines it adds to.
struct AddControl {
    uint32_t row = 0;
    DiffSide side = DiffSide::Old;
    std::string_view key;
    DiffLineRange range;
    bool operator==(const AddControl&) const = default;
};

inline constexpr std::string_view ADD_SELECTION = "add:selection";
inline constexpr std::string_view ADD_HOVER = "add:hover";

}  // namespace kiv_base::diff::review

namespace kiv_base::diff::controller {

// The state behind a single-writer check: any number of readers or one writer at a time.
using StateCell = kiv_core::cell::BorrowCell<State>;

// The current hunk: its index, the offset it was scrolled to, and whether the scroll arrived.
struct CurrentHunk {
    uint32_t hunk = 0;
    float target = 0;
    bool settled = false;
    // How far from the target the scroll has come yet: an animated scroll on its way reports
    // offsets up to this far (it started that far and only comes nearer), which are no user
    // scrolling away.
    float reach = 0;
    // Takes a scroll report at `offset` in a view `height` high: whether the hunk is still current.
    bool follows(float offset, float height);
    bool operator==(const CurrentHunk&) const = default;
};

struct Window {
    size_t start = 0;
    size_t end = 0;
    size_t first = 0;
};

// Which sides of a row show which line.
std::optional<uint32_t> line_on(const layout::Row& row, DiffSide side);

template <class T>
using Shared = std::shared_ptr<T>;
template <class T>
using Sig = kiv_core::element::reactive::Signal<T>;
using kiv_core::element::element_ref::ElementRef;

// The cells a controller and every copy of it share, with its copy of the prop handles.
struct DvCells {
    explicit DvCells(const DiffViewProps& given) : props(given), state("the diff view's state") {}
    DiffViewProps props;
    Window window;
    StateCell state;
    bool highlight_queued = false;
    std::optional<DiffStats> reported_stats;
    std::optional<review::LineDrag> drag;
    std::optional<std::pair<DiffSide, uint32_t>> anchor;
    std::vector<std::pair<uint32_t, review::HoverPart>> hovered;
    float scroll_x = 0;
    std::optional<CurrentHunk> current_hunk;
    uint64_t content_stamp = 0;
    // The props a content read on the pool was last read from (patch, old and new text, language),
    // held so their bytes stay where they are: the effect reading the same again after a change of
    // the language table finds the languages anew and reads nothing else.
    std::optional<std::array<std::optional<SharedString>, 4>> pooled_from;
    // Counts changes of the language table that found the languages anew: a content or languages
    // found on the pool land only while the count they began at is current.
    uint64_t languages_stamp = 0;
    // The texts past the bound warned of last, old and new (where their bytes are, and how many).
    std::array<std::pair<const char*, size_t>, 2> warned_over{};
    // A large change being compared on the pool, not shown yet; the review actions called meanwhile
    // (accept or revert, and the hunk) wait for it and run in order once it lands.
    bool change_pending = false;
    std::vector<std::pair<bool, uint32_t>> waiting_actions;
    // A large content from the props is being read on the pool: review actions on what is shown
    // until it lands are refused (it replaces what they would change).
    bool load_pending = false;
    // Both cells of each row the slots show, made once for every column showing the row (two or
    // four of them) under the revisions and the inline mode they were made at. Emptied whenever
    // the slots take other rows, so it never holds more rows than they do.
    struct ShownCells {
        uint64_t revision = 0;
        uint64_t highlight_revision = 0;
        DiffInline mode = DiffInline::Word;
        std::unordered_map<size_t, std::optional<std::pair<RowCell, RowCell>>> rows;
    };
    ShownCells shown_cells;
};

struct Dv {
    explicit Dv(const DiffViewProps& given) : cells(std::make_shared<DvCells>(given)), props(cells->props) {}

    // Keeps the cells the pointers below point into: a copy, made for every closure of every row,
    // counts one owner, not one per cell, and copies no prop handle.
    Shared<DvCells> cells;
    const DiffViewProps& props;
    Window* window = nullptr;
    size_t window_margin = 4;
    size_t window_chunk = 16;
    StateCell* state = nullptr;
    bool* highlight_queued = nullptr;
    std::optional<DiffStats>* reported_stats = nullptr;
    std::optional<review::LineDrag>* drag = nullptr;
    std::optional<std::pair<DiffSide, uint32_t>>* anchor = nullptr;
    std::vector<std::pair<uint32_t, review::HoverPart>>* hovered = nullptr;
    float* scroll_x = nullptr;
    std::optional<CurrentHunk>* current_hunk = nullptr;
    Sig<uint64_t> revision;
    Sig<uint64_t> highlight_revision;
    Sig<float> scroll_y;
    Sig<kiv_core::geometry::Size<kiv_core::geometry::Points>> viewport;
    ElementRef scroller;
    Sig<uint64_t> measure_revision;
    Sig<std::optional<DiffLineRange>> selection;
    Sig<std::optional<std::pair<uint32_t, DiffSide>>> hover;
    ElementRef old_scroller;
    ElementRef new_scroller;
    uint32_t target = 0;
    // Counts content changes: a large content computed on the pool lands only while it is current.
    uint64_t* content_stamp = nullptr;
    // The owner the controller was made under: its tasks run there.
    kiv_core::element::reactive::Owner owner;

    // Makes the controller under the current owner and creates its effects in order.
    static Dv make(const DiffViewProps& props, uint32_t target);

    // Reports.
    void report_stats() const;
    void changed(DiffChange change) const;
    void emit(DiffViewEvent event) const;

    // Geometry.
    std::pair<size_t, size_t> visible_rows() const;
    // How many rows a window of `visible_rows` holds where neither end of the rows cuts its
    // margins, for the viewport now (tracked like `visible_rows`).
    size_t window_length() const;
    float row_top(size_t row) const;
    float row_height(size_t row) const;
    float rows_height() const;
    std::vector<DiffHunkBounds> hunk_bounds() const;
    std::vector<DiffHunk> hunks() const;
    void set_scroll_offset(float y) const;
    // The settings the row layout reads, untracked.
    RelayoutProps relayout_props() const;

    // Reads and compares a large content on the blocking pool, finding a patch's languages in
    // `languages`; it lands only while `stamp` is current.
    void load_on_pool(uint64_t stamp, std::optional<SharedString> patch, std::optional<SharedString> old_value,
                      std::optional<SharedString> new_value, std::optional<SharedString> language,
                      std::optional<editor::Syntax> syntax, editor::Languages languages) const;

    // Finds the languages of the shown content anew in `languages` on the blocking pool (the view's
    // own from the `language` prop, else from the patch's first named file; every file segment's from
    // its name), then highlights afresh; nothing else is read again.
    void resolve_on_pool(editor::Languages languages) const;

    // Makes (`make`) and compares the large texts of an accepted or reverted hunk on the blocking pool; once it lands
    // while `stamp` is current, the change is shown and emitted, and the waiting actions run.
    void change_on_pool(uint64_t stamp, std::function<DiffChange()> make) const;
    // Keeps a review action for when the change on the pool lands; true when one is on its way.
    bool wait_for_change(bool accept, uint32_t index) const;
    // The texts of a change made on the pool, from large texts shown: as `changed` once they land.
    void changed_later(std::function<DiffChange()> make) const;

    // Highlighting: fresh highlighters when a syntax applies, then the loop.
    void load_syntaxes() const;
    void request_highlight() const;
    void schedule_highlight() const;

    // Selection.
    void line_press(DiffSide side, bool other_side_allowed, bool extend, bool start_drag, float y,
                    float pointer_y) const;
    void line_drag_to(float pointer_y) const;
    void line_release(bool completed) const;
    void number_press(size_t row, DiffSide side) const;
    void select(std::optional<DiffLineRange> range) const;
    void set_selected_lines(std::optional<DiffLineRange> range) const;
    std::string selected_text() const;
    bool row_selected(size_t row, std::optional<DiffSide> side) const;

    // Hover.
    void hover_in(size_t row, review::HoverPart part, std::optional<DiffSide> side) const;
    void hover_out(size_t row, review::HoverPart part) const;

    // Add controls and measurements.
    std::vector<review::AddControl> add_controls() const;
    std::optional<float> annotation_top(std::string_view id) const;
    void annotation_laid_out(std::string_view id, float height) const;
    void text_box_laid_out(float width) const;

    // Hunk navigation, review actions, gaps and files.
    std::optional<uint32_t> current() const;
    std::optional<uint32_t> next_hunk() const;
    std::optional<uint32_t> previous_hunk() const;
    void go_to_hunk(uint32_t index) const;
    void accept_hunk(uint32_t index) const;
    void revert_hunk(uint32_t index) const;
    void expand(uint32_t gap, DiffExpand how, uint32_t count) const;
    void expand_everything() const;
    void collapse_everything() const;
    bool has_file(std::string_view method, std::string_view path) const;
    // Collapses (true), expands (false) or toggles (none) the file of `path`.
    void set_file_collapsed(std::string_view path, std::optional<bool> collapse) const;
    void scroll_to_file(std::string_view path) const;

private:
    void follow_props() const;
    void report_scroll() const;
    void report_hunk_bounds() const;
    void bump(const Sig<uint64_t>& counter) const;
    void end_interaction() const;
};

// Most bytes `oldValue` and `newValue` may each hold, as many as a patch: past it neither text is
// compared or shown (nothing is shown cut), and a warning says why.
inline constexpr size_t MAX_TEXT_BYTES = size_t(256) << 20;

// Content over either limit is read and compared on the blocking pool, one stamped job at a time.
inline constexpr size_t POOL_CONTENT_BYTES = 256 * 1024;
inline constexpr size_t POOL_CONTENT_LINES = 10'000;
// Whether a content is large enough to be read and compared off the engine thread.
bool dv_pool_content(std::string_view a, std::string_view b);
// Most review actions that may wait for a change on the pool; past it they are dropped with a warning.
// A script may call `acceptHunk` or `revertHunk` in a loop far faster than large texts are spliced
// and compared: the bound keeps that queue, and the turn that runs it once the change lands, small.
inline constexpr size_t MAX_WAITING_ACTIONS = 4096;

// The row at a vertical offset: the last row with a height whose top is at or above it.
size_t row_at(const State& state, float y);

}  // namespace kiv_base::diff::controller
