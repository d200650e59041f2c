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

#include "kiv-base/rich_editor/view/keys.h"
#include "kiv-base/rich_editor/view/movement.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/rich_editor/view/tree.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view::controller {

using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Signal;
using session::EditorSession;
using state::EditorState;
using state::Selection;
using state::Transaction;

// The props the controller reads; the component's record carries these cells among its others.
struct RichEditorProps {
    Prop<std::optional<EditorSession>> editor{std::optional<EditorSession>()};
    Prop<std::optional<model::Json>> schema{std::optional<model::Json>()};
    Prop<std::optional<model::Json>> content{std::optional<model::Json>()};
    Prop<std::optional<std::vector<std::string>>> plugins{std::optional<std::vector<std::string>>()};
    Prop<bool> editable{true};
    Prop<bool> auto_focus{false};
};

// The component's events the controller queues: "focus", "blur", "change" (with the state's
// revision) and "selectionChange".
class RichEditorEvent final : public kiv_core::element::builder::AnyEvent {
public:
    enum class Kind : uint8_t { Focus, Blur, Change, SelectionChange };
    RichEditorEvent(Kind kind, uint64_t revision) : m_kind(kind), m_revision(revision) {}
    std::string_view name() const override;
    Kind kind() const { return m_kind; }
    uint64_t revision() const { return m_revision; }

private:
    Kind m_kind;
    uint64_t m_revision;
};

// What layout keeps of a text row across rebuilds; `pos` is where its content starts.
struct TextGeo {
    uint64_t pos = 0;
    uint64_t synced = 0;  // the rebuild that last saw the row
};

// What the rows tell layout: the text rows (kept under their keys across rebuilds, only their
// start updated) and the position of each atom row.
struct RowGeometry {
    std::unordered_map<uint64_t, TextGeo> texts;
    std::unordered_map<uint64_t, uint64_t> atoms;
    uint64_t syncs = 0;
};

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

// Text the native input reports at once beyond this many characters goes into the document as one
// insertion (an autofill or a drop of a megabyte would otherwise make a million transactions).
inline constexpr size_t kSinkPieceLimit = 256;

class Rv {
public:
    // Builds and wires the controller under the current owner (engine thread).
    static Rv make(const RichEditorProps& props, uint32_t emit_target);

    // --- signals the rendering reads ---
    Signal<uint64_t> doc_version() const;
    Signal<uint64_t> selection_version() const;
    Signal<uint64_t> decorations_version() const;
    Signal<uint64_t> wakes() const;
    Signal<bool> focused() const;
    Signal<bool> caret_on() const;
    // The input method's marked text while it composes.
    Signal<std::optional<std::string>> composition() const;
    // The value the native text input shows.
    Signal<std::string> sink_text() const;
    // The native text-input element that takes keyboard focus.
    kiv_core::element::element_ref::ElementRef sink_ref() const;
    const Sink& sink() const;
    // The column kept across vertical caret moves.
    std::optional<float> goal_x() const;

    const EditorSession& session() const;
    // The state the view took last.
    EditorState state() const;
    const tree::Tree& tree() const;
    const RowGeometry& rows() const;
    const std::vector<state::Decoration>& decorations() const;

    // --- focus, blink, editability, node views ---
    void focus_changed(bool focused) const;
    void restart_blink() const;
    bool editable() const;
    std::shared_ptr<const session::NodeView> node_view(std::string_view name) const;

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
    // at a block's edge, then a grapheme cluster, a word or the document's end. Units that need
    // laid-out lines (line edges, lines, pages) are left to the geometry and change nothing here.
    // Answers whether the movement was taken.
    bool move_caret(const Movement& m) const;
    // Leaves an exitable mark at the end of a textblock (see `exit_mark_transaction`); the caret stays.
    bool exit_mark(const EditorState& state) const;
    // Whether the head stands at its textblock's edge for a character movement.
    static bool end_of_textblock(const Selection& selection, const Movement& m);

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

    // Whether the selection must still be scrolled into view.
    bool scroll_pending() const;

    struct Shared;

private:
    explicit Rv(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

}  // namespace kiv_base::rich_editor::view::controller
