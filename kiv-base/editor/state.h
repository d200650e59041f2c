#pragma once
// Everything the code editor knows about its text, in one record: the buffer, the display map, the
// highlighter, the fold sets, the search results, the selections, the editing options and the
// language. The controller borrows it for every operation; after every call that changed the text
// it runs `changed`, which brings each derived structure up to date in a fixed order: the display
// map, the highlighter, the app's foldable ranges, the folded set (the display map is rebuilt a
// second time only when its outermost folds changed), the diagnostic, decoration and search-scope
// marks, the dropped fold candidates, the search matches, and last the selections, clamped to the
// text and normalised.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/display/display.h"
#include "kiv-base/editor/display/fold_set.h"
#include "kiv-base/editor/display/highlight.h"
#include "kiv-base/editor/display/rows.h"
#include "kiv-base/editor/edit/commands.h"
#include "kiv-base/editor/edit/search.h"
#include "kiv-base/editor/language/diagnostics.h"
#include "kiv-base/editor/language/language.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor::state {

// The editor font: every visual row is one line height high.
struct Font {
    std::shared_ptr<const std::string> family;
    float size = 14;
    float line_height = 20;

    // The CSS font shorthand: size in px and the family, quoted unless it is a generic family.
    std::string css() const;
    bool operator==(const Font& o) const {
        const std::string_view a = family ? std::string_view(*family) : std::string_view();
        const std::string_view b = o.family ? std::string_view(*o.family) : std::string_view();
        return a == b && size == o.size && line_height == o.line_height;
    }
};

enum class FoldMode : uint8_t { Unfold = 0, Fold = 1, Toggle = 2 };

class State {
public:
    State(Buffer buffer, const LanguageConfig& language, EditOptions options, Font font, display::Measure measure);
    // A text over the buffer's limit is refused before anything is built.
    static tl::expected<State, buffer::TooLarge> make(std::string_view text, const LanguageConfig& language,
                                                      EditOptions options, Font font, display::Measure measure);

    // The update cycle after a committing call that returned `changes`.
    void changed(const std::vector<Change>& changes);
    // Lays every row out again and restarts highlighting: after a change without a line change,
    // and when wrapping, the font or the tab size changed.
    void relayout();
    // Unfolds whatever hides the offset's line; true when something was unfolded.
    bool reveal(uint64_t offset);
    void set_language(const LanguageConfig& language, Syntax syntax);
    // Switches highlighting on (a highlighter for the syntax in force, reset over the text) or off.
    void set_highlighting(bool on);
    // The range a mark of start..end is drawn over: an empty one widened to the grapheme after it
    // on its line, or the one before it at a line's end; never across a line break.
    std::pair<uint64_t, uint64_t> marked_range(uint64_t start, uint64_t end) const;
    // The rest of the visual row from the offset on, tabs as spaces.
    std::string row_after(uint64_t offset) const;

    void set_diagnostics(std::vector<diagnostics::DiagnosticMark> marks);
    void set_decorations(std::vector<diagnostics::DecorationMark> marks, std::vector<data::EditorDecoration> list);
    // Selections from script positions; at most MAX_SELECTIONS are kept (the first), the last one
    // given is primary, and the next edit starts an undo step of its own.
    void set_editor_selections(const std::vector<data::EditorSelection>& list);
    std::vector<data::EditorSelection> editor_selections() const;

    // What each visual row shows and its gutter.
    rows::RowContent row_content(uint64_t row) const;
    // The content of bytes from..to of a row only (cluster starts; clamped into the row): the runs
    // of that stretch, with the row's line decorations and fold flag.
    rows::RowContent row_content(uint64_t row, uint64_t from, uint64_t to) const;
    // The highlighting tokens that reach into bytes from..to of a row (clamped into the row), as
    // the row's content cuts its runs at them; none while highlighting is off or the line has none.
    syntax::TokenSpans row_tokens(uint64_t row, uint64_t from, uint64_t to) const;
    rows::GutterRow gutter_row(uint64_t row);
    // The fold marker of a row's gutter alone (absent on continuation rows and past the end).
    rows::FoldMarker fold_marker(uint64_t row);
    std::vector<rows::GutterMark> gutter_marks(uint64_t row) const;
    std::vector<rows::RulerMark> overview_ruler_marks() const;
    std::vector<std::pair<rows::Rect, data::EditorDiagnosticSeverity>> diagnostic_rects(uint64_t first,
                                                                                       uint64_t end) const;

    // Runs an operation in the editing context of one command: the buffer, the selections, the
    // language and the options, with the rows of the display map over a snapshot of the text.
    template <typename Op>
    auto editing(Op&& op) {
        const Buffer snapshot = buffer.snapshot();
        const display::MapLayout layout(display, snapshot);
        Editing context{buffer, selections, *language, options, &layout};
        return op(context);
    }

    // The normalised column selection dragged from (x0, y0) to (x1, y1), in text coordinates (x from
    // the text's left edge, y from the top of the first visual row): one selection per visual row
    // between the two, the rows one line height high (at least 1). The last row's selection is
    // primary when dragging down or along one row, the first when dragging up.
    Selections block_selection(float x0, float y0, float x1, float y1) const;

    // Overlay geometry for the rows first..end.
    std::vector<uint64_t> active_rows(uint64_t first, uint64_t end) const;
    std::vector<rows::Rect> range_rects(uint64_t start, uint64_t end, uint64_t first, uint64_t last_end,
                                        bool extend) const;
    std::vector<rows::Rect> selection_rects(uint64_t first, uint64_t end) const;
    // The rectangles of the search matches, each with whether it is the primary selection's match.
    std::vector<std::pair<rows::Rect, bool>> match_rects(uint64_t first, uint64_t end) const;
    std::vector<rows::Rect> bracket_rects(uint64_t first, uint64_t end) const;
    std::vector<rows::Point> caret_points(uint64_t first, uint64_t end) const;
    std::vector<rows::Guide> indent_guides(uint64_t first, uint64_t end) const;
    std::vector<rows::Glyphs> whitespace_marks(uint64_t first, uint64_t end) const;

    // Folding.
    const std::vector<FoldRange>& fold_candidates();
    bool add_folds(const std::vector<FoldRange>& ranges);
    bool set_folds(std::vector<FoldRange> ranges);
    bool set_fold(uint64_t line, FoldMode mode);
    bool fold_recursive(uint64_t line);
    bool unfold_recursive(uint64_t line);
    bool fold_level(uint32_t level);
    void fold_all(bool fold);
    bool fold_selections();
    void set_app_folds(std::optional<std::vector<FoldRange>> ranges);
    // Turns folding on or off: either way nothing stays folded and the candidates go.
    void set_folding(bool on);
    void move_carets_out_of_folds();
    std::vector<FoldRange> folds_edited(const std::vector<FoldRange>& ranges, const LineChange& change) const;

    Buffer buffer;
    Font font;
    std::optional<Highlighter> highlighter;
    Syntax syntax;
    Selections selections;
    DisplayMap display;
    // The search, its pattern cache, its matches (sorted byte ranges), its error and its scope.
    search::SearchState search;
    std::vector<diagnostics::DiagnosticMark> diagnostic_marks;
    std::vector<diagnostics::DecorationMark> decoration_marks;
    std::vector<data::EditorDecoration> decorations;
    uint64_t diagnostic_bound = 0;
    uint64_t decoration_bound = 0;
    std::vector<FoldRange> folded;
    std::optional<std::vector<FoldRange>> candidates;
    std::optional<std::vector<FoldRange>> app_folds;
    // The marked text of a running input-method composition.
    std::optional<std::string> marked;
    EditOptions options;
    const LanguageConfig* language = nullptr;
    bool highlighting = true;
    bool folding = true;

private:
    // The display map takes the outermost ranges of the folded set and is laid out again.
    void refold();
    // The candidate starting at a line (the longest), else the innermost one holding it.
    std::optional<FoldRange> target_candidate(uint64_t line);
    // The byte window the rows first..end show.
    std::pair<uint64_t, uint64_t> byte_window(uint64_t first, uint64_t end) const;
    bool in_window(uint64_t row, uint64_t first, uint64_t end) const;
    static std::optional<KeepHint> keep_hint(const Buffer& buffer, const Change& change, const LineChange& lines);
};

}  // namespace kiv_base::editor::state

namespace kiv_base::editor {
using state::FoldMode;
using state::Font;
using state::State;
}  // namespace kiv_base::editor
