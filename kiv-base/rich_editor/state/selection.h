#pragma once
// What is selected in a rich-text document: a text range with an anchor and a head, one whole node,
// the whole document, or a kind defined outside the core (the gap cursor here, the table cell
// selection elsewhere) through `CustomSelection`. Also the search for a valid selection near a
// position, selection JSON and bookmarks (position-only records that are resolved again later).

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/slice.h"
#include "kiv-base/rich_editor/state/state_error.h"
#include "kiv-base/rich_editor/transform/step_map.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::state {

using model::Json;
using model::Node;
using model::ResolvedPos;
using model::Slice;

enum class Affinity : uint8_t { Upstream, Downstream };

// "upstream" reads as `Upstream`; anything else (absent included) as `Downstream`.
Affinity affinity_from_json(const Json* value);

struct SelectionRange {
    ResolvedPos from;
    ResolvedPos to;
    std::string text() const;  // the debug form
};

class Selection;
class SelectionBookmark;
class Transaction;
using transform::Mappable;

// A selection kind outside the core: shared, immutable.
class CustomSelection {
public:
    virtual ~CustomSelection() = default;
    virtual std::type_index type_id() const = 0;
    virtual std::string debug_text() const = 0;
    virtual std::string json_id() const = 0;
    virtual ResolvedPos anchor() const = 0;
    virtual ResolvedPos head() const = 0;
    virtual std::vector<SelectionRange> ranges() const = 0;
    // The selection after a change (`doc` is the new document); may be of another kind.
    virtual Selection map(const Node& doc, const Mappable& mapping) const = 0;
    virtual bool eq(const Selection& other) const = 0;
    virtual Json to_json() const = 0;
    virtual SelectionBookmark bookmark() const = 0;
    virtual Slice content() const = 0;
    virtual bool visible() const = 0;
    // Replaces the selection with the slice; false leaves the work to the default replacement.
    virtual bool replace(Transaction& tr, const Slice& slice) const = 0;
};

// A bookmark kind outside the core.
class CustomBookmark {
public:
    virtual ~CustomBookmark() = default;
    virtual std::string debug_text() const = 0;
    virtual SelectionBookmark map(const Mappable& mapping) const = 0;
    virtual Selection resolve(const Node& doc) const = 0;
};

class Selection {
public:
    enum class Kind : uint8_t { Text, Node, All, Custom };

    Selection() = default;
    Selection(const Selection&) = default;
    Selection& operator=(const Selection&) = default;
    // A moved-from selection stays a valid (empty) one.
    Selection(Selection&& other) noexcept : m_data(std::exchange(other.m_data, empty_data())) {}
    Selection& operator=(Selection&& other) noexcept {
        if (this != &other) m_data = std::exchange(other.m_data, empty_data());
        return *this;
    }

    // The position clamped to the document's content size, resolved.
    static ResolvedPos resolve(const Node& doc, size_t pos);

    // Constructors of the kinds (see also `TextSelection`, `NodeSelection`, `AllSelection`).
    static Selection text(const ResolvedPos& anchor, const ResolvedPos& head, Affinity affinity);
    static Selection node(const ResolvedPos& pos);
    static Selection all(const Node& doc);
    static Selection custom(std::shared_ptr<const CustomSelection> value);

    // Searches (none when nothing fits).
    static std::optional<Selection> find_from(const ResolvedPos& pos, int dir, bool text_only = false);
    static Selection near(const ResolvedPos& pos, int bias = 1);
    static Selection at_start(const Node& doc);
    static Selection at_end(const Node& doc);

    Kind kind() const { return m_data->kind; }
    size_t anchor() const;
    size_t head() const;
    ResolvedPos resolved_anchor() const;
    ResolvedPos resolved_head() const;
    size_t from() const { return first_range().from.pos(); }
    size_t to() const { return first_range().to.pos(); }
    const ResolvedPos& resolved_from() const { return first_range().from; }
    const ResolvedPos& resolved_to() const { return first_range().to; }
    const std::vector<SelectionRange>& ranges() const { return m_data->ranges; }
    bool empty() const;
    Affinity affinity() const { return m_data->affinity; }
    // The selected node of a node selection; null for the other kinds.
    const Node* selected_node() const { return m_data->kind == Kind::Node ? &m_data->node : nullptr; }
    const std::shared_ptr<const CustomSelection>& custom_value() const { return m_data->custom; }

    // The selection after a change; `doc` is the document after it.
    Selection map(const Node& doc, const Mappable& mapping) const;
    Slice content() const;
    // Replace the selected content inside a transaction; a replacement that does not fit leaves the
    // transaction as it was.
    void replace(Transaction& tr, const Slice& slice) const;
    void replace_with(Transaction& tr, const Node& node) const;
    bool eq(const Selection& other) const;
    bool is_gap_cursor() const;
    template <class T>
    const T* as_custom() const {
        if (m_data->kind != Kind::Custom || m_data->custom->type_id() != std::type_index(typeid(T))) return nullptr;
        return static_cast<const T*>(m_data->custom.get());
    }

    Json to_json() const;
    using Reader = std::function<std::optional<Selection>(std::string_view type, const Node& doc, const Json& json)>;
    static std::variant<Selection, StateError> from_json_with(const Node& doc, const Json& json, const Reader& reader);
    static std::variant<Selection, StateError> from_json(const Node& doc, const Json& json);

    SelectionBookmark bookmark() const;
    std::string text() const;  // the debug form

private:
    const SelectionRange& first_range() const;
    // A selection is a shared, immutable record: copying one (states and transactions do so at
    // every step) counts a reference.
    struct Data {
        Kind kind = Kind::All;
        Affinity affinity = Affinity::Downstream;
        std::vector<SelectionRange> ranges;
        ResolvedPos anchor;  // Text
        ResolvedPos head;    // Text
        Node node;           // Node
        std::shared_ptr<const CustomSelection> custom;
    };
    static const std::shared_ptr<const Data>& empty_data();
    std::shared_ptr<const Data> m_data = empty_data();
};

struct TextSelection {
    static Selection create(const Node& doc, size_t anchor, std::optional<size_t> head = std::nullopt);
    static Selection with_affinity(const ResolvedPos& anchor, const ResolvedPos& head, Affinity affinity) {
        return Selection::text(anchor, head, affinity);
    }
    static Selection between(const ResolvedPos& anchor, const ResolvedPos& head, std::optional<int> bias = {});
};

struct NodeSelection {
    // The node after the position is selected; none there is a broken invariant.
    static Selection create(const Node& doc, size_t pos);
    static bool is_selectable(const Node& node);
};

struct AllSelection {
    static Selection create(const Node& doc) { return Selection::all(doc); }
};

// The search inside `node` (the document or a descendant) from `pos`, child `index`, towards `dir`.
std::optional<Selection> find_selection_in(const Node& doc, const Node& node, size_t pos, size_t index, int dir,
                                           bool text_only);

// Puts the transaction's selection after the end of its last insertion (when the last step, added
// at or after `start`, replaces content).
void selection_to_insertion_end(Transaction& tr, size_t start, int bias);

// A cursor between two blocks where no text position exists.
class GapCursor final : public CustomSelection {
public:
    explicit GapCursor(ResolvedPos pos) : m_pos(std::move(pos)) {}
    static Selection create(const ResolvedPos& pos) { return Selection::custom(std::make_shared<GapCursor>(pos)); }
    static bool valid(const ResolvedPos& pos);
    static std::optional<ResolvedPos> find_from(const ResolvedPos& pos, int dir, bool must_move = false);
    static std::optional<Selection> from_json(const Node& doc, const Json& json);

    const ResolvedPos& pos() const { return m_pos; }
    std::type_index type_id() const override { return typeid(GapCursor); }
    std::string debug_text() const override;
    std::string json_id() const override { return "gapcursor"; }
    ResolvedPos anchor() const override { return m_pos; }
    ResolvedPos head() const override { return m_pos; }
    std::vector<SelectionRange> ranges() const override { return {SelectionRange{m_pos, m_pos}}; }
    Selection map(const Node& doc, const Mappable& mapping) const override;
    bool eq(const Selection& other) const override;
    Json to_json() const override;
    SelectionBookmark bookmark() const override;
    Slice content() const override { return Slice::empty(); }
    bool visible() const override { return false; }
    bool replace(Transaction&, const Slice&) const override { return false; }

private:
    ResolvedPos m_pos;
};

class SelectionBookmark {
public:
    enum class Kind : uint8_t { Text, Node, All, Custom };
    static SelectionBookmark text(size_t anchor, size_t head, Affinity affinity);
    static SelectionBookmark node(size_t anchor);
    static SelectionBookmark all();
    static SelectionBookmark custom(std::shared_ptr<const CustomBookmark> value);

    Kind kind() const { return m_kind; }
    size_t anchor() const { return m_anchor; }
    size_t head() const { return m_head; }
    Affinity affinity() const { return m_affinity; }
    const std::shared_ptr<const CustomBookmark>& custom_value() const { return m_custom; }
    SelectionBookmark map(const Mappable& mapping) const;
    Selection resolve(const Node& doc) const;
    std::string text() const;

private:
    Kind m_kind = Kind::All;
    size_t m_anchor = 0;
    size_t m_head = 0;
    Affinity m_affinity = Affinity::Downstream;
    std::shared_ptr<const CustomBookmark> m_custom;
};

class GapBookmark final : public CustomBookmark {
public:
    explicit GapBookmark(size_t pos) : m_pos(pos) {}
    size_t pos() const { return m_pos; }
    std::string debug_text() const override { return "GapBookmark(" + std::to_string(m_pos) + ")"; }
    SelectionBookmark map(const Mappable& mapping) const override;
    Selection resolve(const Node& doc) const override;

private:
    size_t m_pos;
};

}  // namespace kiv_base::rich_editor::state
