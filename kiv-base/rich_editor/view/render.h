#pragma once
// The element tree of one rich-text editor, made from its live controller: a root, a scroll
// container, the content view holding the document's blocks (each row of the controller's block
// tree one keyed element), the overlay layers above the blocks (table controls, gap cursor, drop
// cursor, caret, the bubble menu's anchor and overlay) and the invisible native text input.
// Everything after `render` is reactive: block lists are keyed by row, a row's element is built
// once and re-renders only what its bindings read (classes, styles, text pieces, markers).
//
// Inline content: a textblock's children become pieces (text cut at decoration edges, inline
// leaves, widget decorations, the input method's marked text, or one zero-width space for an
// empty block), each with the run that maps its document range onto the rendered string.

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/parts.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::render {

using controller::Rv;
using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::reactive::ReadSignal;
using tree::BlockItem;

// How a row is rendered, decided once when its element is built.
enum class BlockKind : uint8_t { CustomView, Textblock, Container, ImageBlock, Leaf };
BlockKind block_kind(const Rv& rv, const model::NodeType& type);

// A prop's value borrowed, tracked.
template <class T, class F>
decltype(auto) prop_with(const kiv_core::element::prop::Prop<T>& prop, F&& f) {
    return kiv_core::element::reactive::Node(prop.handle()).template with<T>("a prop", std::forward<F>(f));
}
// The classes and the style of a list of parts, read tracked from the props.
std::optional<SharedString> part_class_of(const kiv_core::element::prop::Prop<parts::RichEditorClasses>& classes,
                                          std::vector<parts::Part> list);
parts::Style part_style_of(const kiv_core::element::prop::Prop<parts::RichEditorStyles>& styles, std::vector<parts::Part> list);

// --- the tree ---
ElNode render(const Rv& rv);
// The keyed list of the rows under a parent key (0: the document's top level).
ElNode blocks(const Rv& rv, uint64_t parent_key);
// `placed`, when given, hears the block's place in its parent view instead of the geometry (a
// holder that stands for it reports the frame).
ElNode block(const Rv& rv, ReadSignal<BlockItem> row, std::function<void(const geometry::Rect&)> placed = nullptr);
// Whether the row's block is node-selected; whether a block counts as focused (focus, editable,
// the selection meeting it, and the `focusMode` rule).
bool node_selected(const Rv& rv, const BlockItem& row);
bool node_focused(const Rv& rv, const model::Node& node, size_t pos);

// --- inline content ---
struct Piece {
    enum class Kind : uint8_t { Text, Atom, Widget, Composition, Empty };
    Kind kind = Kind::Empty;
    std::string text;                     // Text, Composition; an Atom's rendered text when `has_text`
    std::vector<model::Mark> marks;       // Text
    std::vector<std::string> classes;     // Text: decoration classes
    std::optional<model::Node> node;      // Atom
    size_t offset = 0;                    // Atom: relative to the content start
    bool has_text = false;                // Atom
    std::optional<std::string> widget_class;  // Widget
    bool operator==(const Piece& o) const;
};

struct Inline {
    std::vector<Piece> pieces;
    std::vector<geometry::Run> runs;
    size_t size = 0;
    uint32_t text_len = 1;
    bool operator==(const Inline&) const = default;
};

// The input method's marked text at a document position.
struct CompositionAt {
    size_t pos = 0;
    std::optional<std::string> text;
};

// The pieces of a textblock whose content starts at `start`, with the decorations overlapping or
// touching it and the marked text. `rv` (may be null) answers which leaves have node views.
Inline inline_of(const model::Node& block, size_t start, const std::vector<state::Decoration>& decorations,
                 const std::optional<CompositionAt>& composition, const Rv* rv);

// The text of an inline leaf, or none (node views, images, one-unit leaf texts have none).
std::optional<std::string> leaf_text_of(const Rv* rv, const model::Node& node);

// The first "link" mark's href (not blank) and its title (when not blank).
std::optional<std::pair<SharedString, std::optional<SharedString>>> link_destination(const std::vector<model::Mark>& marks);

// A textblock's text element within its wrapper, reporting bounds and lines into the geometry.
ElNode text_block(const Rv& rv, ReadSignal<BlockItem> item, uint64_t frame_key);

// An inline leaf at a document position: what its node view draws, an image, its text or an empty box.
ElNode leaf(const Rv& rv, const model::Node& node, uint64_t block_key, size_t rel_pos, ReadSignal<BlockItem> row,
            std::optional<std::string> text);
// An image node's element, sized by its "width" and "height" attributes (finite, not below zero)
// or the picture's natural size.
ElNode image_of(const model::Node& node);
// A size attribute: a number, or a string that reads whole as a decimal number; only finite values
// not below zero count.
std::optional<float> size_attr(const model::Json* value);

// --- list markers and task boxes ---
enum class MarkerKind : uint8_t { Bullet, Ordered };
// The width of the box a marker hangs in, left of its item (outside the character-cell idiom); a
// marked list's default start padding, which holds it; a task item's box by default (its size and
// the gap before the content, an outline and a fill when checked), ahead of the application's classes.
inline constexpr float kMarkerWidth = 32;
inline constexpr const char* kMarkerRoomClass = "pl-[32px]";
inline constexpr const char* kTaskBoxClass =
    "w-[16px] h-[16px] mt-[2px] mr-[8px] rounded-[3px] border border-foreground checked:bg-primary";
std::optional<MarkerKind> marker_kind(const model::NodeType& type);
// A list label: letters at level 1, Roman numerals at level 2, decimal otherwise (mod 3); a label
// that would pass `kOrderedLabelLimit` letters is written in decimal instead.
inline constexpr size_t kOrderedLabelLimit = 64;
std::string ordered_label(uint32_t level, int64_t number);
std::optional<std::string> marker_text(const Rv& rv, const BlockItem& item, bool cells);
ElNode marker(const Rv& rv, ReadSignal<BlockItem> item, bool cells);
ElNode task_checkbox(const Rv& rv, ReadSignal<BlockItem> item);
// The typography tokens of a class string a list marker takes from its item's first line.
std::vector<std::string> marker_tokens(std::string_view classes);

// --- overlays ---
std::optional<std::string> placeholder_text(const Rv& rv, const BlockItem& item);
ElNode caret(const Rv& rv);
// The two handles of a selection made by touch, while the editor is focused.
ElNode selection_handles(const Rv& rv);
ElNode gap_cursor(const Rv& rv);
// A bar where a move drag would drop: upright at the caret inside text, else along a block's edge.
ElNode drop_cursor(const Rv& rv);
geometry::Rect bubble_anchor_box(const Rv& rv);

// --- the native text input ---
// Where the sink stands: at the caret, its bottom on the caret's, inside the viewport.
geometry::Point sink_point(std::optional<geometry::Rect> caret, float scroll_y, geometry::Point viewport, bool cells);
ElNode sink(const Rv& rv);

}  // namespace kiv_base::rich_editor::view::render
