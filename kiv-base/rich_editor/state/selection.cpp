#include "kiv-base/rich_editor/state/selection.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/state/transaction.h"
#include "kiv-base/rich_editor/tables/cell_selection.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-core/fatal.h"

namespace kiv_base::rich_editor::state {

namespace {

// A JSON position: a non-negative integer not above the content size.
std::optional<size_t> selection_json_pos(const Json& json, std::string_view key, size_t size) {
    auto found = json.find(key);
    if (found == json.end()) return std::nullopt;
    if (found->is_number_unsigned()) {
        uint64_t v = found->get<uint64_t>();
        if (v <= size) return size_t(v);
    } else if (found->is_number_integer()) {
        int64_t v = found->get<int64_t>();
        if (v >= 0 && uint64_t(v) <= size) return size_t(v);
    }
    return std::nullopt;
}

StateError selection_json_error(std::string message) { return StateError::json(std::move(message)); }

bool selection_selectable_after(const ResolvedPos& pos) {
    auto after = pos.node_after();
    return after && NodeSelection::is_selectable(*after);
}

// Whether a gap's side is closed: walks into the last (before) or first (after) children.
bool gap_closed(Node node, bool before) {
    while (true) {
        const model::NodeType& type = node.type();
        if ((node.child_count() == 0 && !type.inline_content()) || type.is_leaf() || type.is_atom() ||
            type.spec().isolating)
            return true;
        if (type.inline_content()) return false;
        node = before ? node.child(node.child_count() - 1) : node.child(0);
    }
}

std::optional<ResolvedPos> gap_resolve(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, pos);
    if (!resolved) return std::nullopt;
    return std::move(resolved.value());
}

}  // namespace

Affinity affinity_from_json(const Json* value) {
    return value && value->is_string() && value->get_ref<const std::string&>() == "upstream" ? Affinity::Upstream
                                                                                             : Affinity::Downstream;
}

std::string SelectionRange::text() const {
    return "SelectionRange { from: " + std::to_string(from.pos()) + ", to: " + std::to_string(to.pos()) + " }";
}

std::string StateError::text() const {
    switch (kind) {
        case Kind::Invalid: return "invalid document: " + message;
        case Kind::AppendLoop:
            return "plugins appended transactions for more than " + std::to_string(kAppendRoundLimit) + " rounds";
        case Kind::DuplicatePluginKey: return "two plugins have the key `" + message + "`";
        case Kind::MismatchedTransaction: return "the transaction was not started from this state";
        case Kind::Reentrant:
            return "a transaction was dispatched into an editor session from inside that session's own dispatch "
                   "(a plugin hook); dispatch it after the current transaction is applied";
        case Kind::Json: break;
    }
    return "invalid editor state JSON: " + message;
}

std::string StateError::debug_text() const {
    auto quoted = [&](const char* name) { return std::string(name) + "(" + kiv_core::element::json_text(Json(message)) + ")"; };
    switch (kind) {
        case Kind::Invalid: return quoted("Invalid");
        case Kind::AppendLoop: return "AppendLoop";
        case Kind::DuplicatePluginKey: return quoted("DuplicatePluginKey");
        case Kind::MismatchedTransaction: return "MismatchedTransaction";
        case Kind::Reentrant: return "Reentrant";
        case Kind::Json: break;
    }
    return quoted("Json");
}
ResolvedPos Selection::resolve(const Node& doc, size_t pos) {
    auto resolved = ResolvedPos::resolve(doc, std::min(pos, doc.content_size()));
    if (!resolved) kiv_core::fatal("a position inside the document");
    return std::move(resolved.value());
}

const std::shared_ptr<const Selection::Data>& Selection::empty_data() {
    static const std::shared_ptr<const Data> empty = std::make_shared<const Data>();
    return empty;
}

Selection Selection::text(const ResolvedPos& anchor, const ResolvedPos& head, Affinity affinity) {
    auto d = std::make_shared<Data>();
    d->kind = Kind::Text;
    d->affinity = affinity;
    d->anchor = anchor;
    d->head = head;
    if (head.pos() < anchor.pos())
        d->ranges.push_back(SelectionRange{head, anchor});
    else
        d->ranges.push_back(SelectionRange{anchor, head});
    Selection s;
    s.m_data = std::move(d);
    return s;
}

Selection Selection::node(const ResolvedPos& pos) {
    auto after = pos.node_after();
    if (!after) kiv_core::fatal("a node after a node selection's position");
    auto d = std::make_shared<Data>();
    d->kind = Kind::Node;
    d->node = *after;
    d->ranges.push_back(SelectionRange{pos, resolve(pos.doc(), pos.pos() + after->node_size())});
    Selection s;
    s.m_data = std::move(d);
    return s;
}

Selection Selection::all(const Node& doc) {
    auto d = std::make_shared<Data>();
    d->kind = Kind::All;
    d->ranges.push_back(SelectionRange{resolve(doc, 0), resolve(doc, doc.content_size())});
    Selection s;
    s.m_data = std::move(d);
    return s;
}

Selection Selection::custom(std::shared_ptr<const CustomSelection> value) {
    auto d = std::make_shared<Data>();
    d->kind = Kind::Custom;
    d->ranges = value->ranges();
    d->custom = std::move(value);
    Selection s;
    s.m_data = std::move(d);
    return s;
}

const SelectionRange& Selection::first_range() const {
    if (m_data->ranges.empty()) kiv_core::fatal("a selection without ranges");
    return m_data->ranges.front();
}

size_t Selection::anchor() const {
    switch (m_data->kind) {
        case Kind::Text: return m_data->anchor.pos();
        case Kind::Custom: return m_data->custom->anchor().pos();
        default: return from();
    }
}

size_t Selection::head() const {
    switch (m_data->kind) {
        case Kind::Text: return m_data->head.pos();
        case Kind::Custom: return m_data->custom->head().pos();
        default: return to();
    }
}

ResolvedPos Selection::resolved_anchor() const {
    switch (m_data->kind) {
        case Kind::Text: return m_data->anchor;
        case Kind::Custom: return m_data->custom->anchor();
        default: return resolved_from();
    }
}

ResolvedPos Selection::resolved_head() const {
    switch (m_data->kind) {
        case Kind::Text: return m_data->head;
        case Kind::Custom: return m_data->custom->head();
        default: return resolved_to();
    }
}

bool Selection::empty() const {
    for (const SelectionRange& r : m_data->ranges)
        if (r.from.pos() != r.to.pos()) return false;
    return true;
}

Selection Selection::map(const Node& doc, const Mappable& mapping) const {
    switch (m_data->kind) {
        case Kind::Text: {
            ResolvedPos head = resolve(doc, mapping.map(m_data->head.pos(), 1));
            if (!head.parent().is_textblock()) return near(head, 1);
            // A cursor's anchor maps where its head does.
            if (m_data->anchor.pos() == m_data->head.pos()) return text(head, head, m_data->affinity);
            ResolvedPos anchor = resolve(doc, mapping.map(m_data->anchor.pos(), 1));
            if (anchor.parent().is_textblock()) return text(anchor, head, m_data->affinity);
            return text(head, head, m_data->affinity);
        }
        case Kind::Node: {
            transform::MappedPos mapped = mapping.map_result(from(), 1);
            ResolvedPos p = resolve(doc, mapped.pos);
            if (mapped.deleted) return near(p, 1);
            if (selection_selectable_after(p)) return node(p);
            return near(p, 1);
        }
        case Kind::All: return all(doc);
        case Kind::Custom: break;
    }
    return m_data->custom->map(doc, mapping);
}

void Selection::replace(Transaction& tr, const Slice& slice) const {
    if (m_data->kind == Kind::Custom && m_data->custom->replace(tr, slice)) return;
    const Node* last = slice.content().last_child();
    const Node* parent = nullptr;
    for (size_t i = 0; i < slice.open_end(); ++i) {
        parent = last;
        last = last ? last->content().last_child() : nullptr;
    }
    int bias = ((last && last->is_inline()) || (!last && parent && parent->is_textblock())) ? -1 : 1;
    size_t start = tr.steps().size();
    for (size_t i = 0; i < m_data->ranges.size(); ++i) {
        const transform::MappingWindow m(tr.mapping(), start, tr.mapping().maps().size());
        size_t from = m.map(m_data->ranges[i].from.pos(), 1);
        size_t to = m.map(m_data->ranges[i].to.pos(), 1);
        (void)tr.replace_range(from, to, i == 0 ? slice : Slice::empty());
        if (i == 0) selection_to_insertion_end(tr, start, bias);
    }
}

void Selection::replace_with(Transaction& tr, const Node& node) const {
    int bias = node.is_block() ? 1 : -1;
    size_t start = tr.steps().size();
    for (size_t i = 0; i < m_data->ranges.size(); ++i) {
        const transform::MappingWindow m(tr.mapping(), start, tr.mapping().maps().size());
        size_t from = m.map(m_data->ranges[i].from.pos(), 1);
        size_t to = m.map(m_data->ranges[i].to.pos(), 1);
        if (i == 0) {
            (void)tr.replace_range_with(from, to, node);
            selection_to_insertion_end(tr, start, bias);
        } else {
            (void)tr.delete_range(from, to);
        }
    }
}

void selection_to_insertion_end(Transaction& tr, size_t start, int bias) {
    if (tr.steps().empty() || tr.steps().size() - 1 < start) return;
    const transform::Step& last = *tr.steps().back();
    if (!last.as<transform::ReplaceStep>() && !last.as<transform::ReplaceAroundStep>()) return;
    std::optional<size_t> end;
    tr.mapping().maps().back().for_each([&](size_t, size_t, size_t, size_t new_end) {
        if (!end) end = new_end;
    });
    if (!end) return;
    tr.set_selection(Selection::near(Selection::resolve(tr.doc(), *end), bias));
}

Slice Selection::content() const {
    if (m_data->kind == Kind::Custom) return m_data->custom->content();
    const SelectionRange& r = first_range();
    auto slice = r.from.doc().slice(r.from.pos(), r.to.pos(), true);
    return slice ? slice.value() : Slice::empty();
}

bool Selection::eq(const Selection& other) const {
    if (m_data->kind == Kind::Custom) return m_data->custom->eq(other);
    if (m_data->kind != other.m_data->kind) return false;
    if (m_data->kind == Kind::Text)
        return m_data->anchor.pos() == other.m_data->anchor.pos() && m_data->head.pos() == other.m_data->head.pos() &&
               m_data->affinity == other.m_data->affinity;
    return from() == other.from() && to() == other.to();
}

bool Selection::is_gap_cursor() const { return m_data->kind == Kind::Custom && m_data->custom->json_id() == "gapcursor"; }

std::optional<Selection> find_selection_in(const Node& doc, const Node& node, size_t pos, size_t index, int dir,
                                           bool text_only) {
    if (node.is_textblock()) return TextSelection::create(doc, pos);
    int64_t i = int64_t(index) - (dir <= 0 ? 1 : 0);
    int64_t at = int64_t(pos);
    while (i >= 0 && i < int64_t(node.child_count())) {
        const Node& child = node.child(size_t(i));
        int64_t size = int64_t(child.node_size());
        if (!child.is_atom()) {
            auto inner = find_selection_in(doc, child, size_t(at + dir), dir < 0 ? child.child_count() : 0, dir,
                                           text_only);
            if (inner) return inner;
        } else if (!text_only && NodeSelection::is_selectable(child)) {
            return Selection::node(Selection::resolve(doc, size_t(dir < 0 ? at - size : at)));
        }
        at += dir * size;
        i += dir;
    }
    return std::nullopt;
}

std::optional<Selection> Selection::find_from(const ResolvedPos& pos, int dir, bool text_only) {
    if (pos.parent().is_textblock()) return Selection::text(pos, pos, Affinity::Downstream);
    const Node& doc = pos.doc();
    size_t depth = pos.depth();
    if (auto found = find_selection_in(doc, pos.parent(), pos.pos(), pos.index(depth), dir, text_only)) return found;
    for (size_t d = depth; d-- > 0;) {
        auto found = dir < 0 ? find_selection_in(doc, pos.node(d), pos.before(d + 1), pos.index(d), dir, text_only)
                             : find_selection_in(doc, pos.node(d), pos.after(d + 1), pos.index(d) + 1, dir, text_only);
        if (found) return found;
    }
    return std::nullopt;
}

Selection Selection::near(const ResolvedPos& pos, int bias) {
    if (auto found = find_from(pos, bias, false)) return std::move(*found);
    if (auto found = find_from(pos, -bias, false)) return std::move(*found);
    return all(pos.doc());
}

Selection Selection::at_start(const Node& doc) {
    if (auto found = find_selection_in(doc, doc, 0, 0, 1, false)) return std::move(*found);
    return all(doc);
}

Selection Selection::at_end(const Node& doc) {
    if (auto found = find_selection_in(doc, doc, doc.content_size(), doc.child_count(), -1, false))
        return std::move(*found);
    return all(doc);
}

Selection TextSelection::create(const Node& doc, size_t anchor, std::optional<size_t> head) {
    ResolvedPos a = Selection::resolve(doc, anchor);
    ResolvedPos h = head ? Selection::resolve(doc, *head) : a;
    return Selection::text(a, h, Affinity::Downstream);
}

Selection TextSelection::between(const ResolvedPos& anchor_in, const ResolvedPos& head_in, std::optional<int> bias) {
    ResolvedPos anchor = anchor_in;
    ResolvedPos head = head_in;
    int64_t d_pos = int64_t(anchor.pos()) - int64_t(head.pos());
    int dir = (bias && *bias != 0 && d_pos == 0) ? *bias : (d_pos >= 0 ? 1 : -1);
    if (!head.parent().is_textblock()) {
        auto found = Selection::find_from(head, dir, true);
        if (!found) found = Selection::find_from(head, -dir, true);
        if (!found) return Selection::near(head, dir);
        head = found->resolved_head();
    }
    if (!anchor.parent().is_textblock()) {
        if (anchor.pos() == head_in.pos()) {
            anchor = head;
        } else {
            auto found = Selection::find_from(anchor, -dir, true);
            if (!found) found = Selection::find_from(anchor, dir, true);
            anchor = found ? found->resolved_anchor() : head;
            if ((anchor.pos() < head.pos()) != (d_pos < 0)) anchor = head;
        }
    }
    return Selection::text(anchor, head, Affinity::Downstream);
}

Selection NodeSelection::create(const Node& doc, size_t pos) { return Selection::node(Selection::resolve(doc, pos)); }

bool NodeSelection::is_selectable(const Node& node) { return !node.is_text() && node.type().spec().selectable; }

bool GapCursor::valid(const ResolvedPos& pos) {
    const Node& parent = pos.parent();
    if (parent.is_textblock()) return false;
    size_t depth = pos.depth();
    auto closed_before = [&] {
        for (size_t d = depth + 1; d-- > 0;) {
            size_t index = pos.index(d);
            if (index > 0) return gap_closed(pos.node(d).child(index - 1), true);
            if (pos.node(d).type().spec().isolating) return true;
        }
        return true;
    };
    auto closed_after = [&] {
        for (size_t d = depth + 1; d-- > 0;) {
            size_t index = pos.index_after(d);
            const Node& n = pos.node(d);
            if (index < n.child_count()) return gap_closed(n.child(index), false);
            if (n.type().spec().isolating) return true;
        }
        return true;
    };
    if (!closed_before() || !closed_after()) return false;
    const auto& extra = parent.type().spec().extra;
    if (auto allow = extra.find("allowGapCursor"); allow != extra.end() && allow->second.is_boolean())
        return allow->second.get<bool>();
    auto match = parent.content_match_at(pos.index(depth));
    if (!match) return false;
    auto type = match->default_type();
    return type && type->is_textblock();
}

std::optional<ResolvedPos> GapCursor::find_from(const ResolvedPos& start, int dir, bool must_move) {
    const Node& doc = start.doc();
    ResolvedPos current = start;
    // Each round steps over one leaf at least, so the walk ends.
    while (true) {
        if (!must_move && valid(current)) return current;
        int64_t pos = int64_t(current.pos());
        std::optional<Node> next;
        for (size_t d = current.depth() + 1; d-- > 0;) {
            const Node& parent = current.node(d);
            if (dir > 0 ? current.index_after(d) < parent.child_count() : current.index(d) > 0) {
                next = dir > 0 ? parent.child(current.index_after(d)) : parent.child(current.index(d) - 1);
                break;
            }
            if (d == 0) return std::nullopt;
            pos += dir;
            if (pos < 0) return std::nullopt;
            auto p = gap_resolve(doc, size_t(pos));
            if (!p) return std::nullopt;
            if (valid(*p)) return p;
        }
        if (!next) return std::nullopt;
        while (true) {
            if (next->child_count() == 0) break;
            next = dir > 0 ? next->child(0) : next->child(next->child_count() - 1);
            pos += dir;
            if (pos < 0) return std::nullopt;
            auto p = gap_resolve(doc, size_t(pos));
            if (!p) return std::nullopt;
            if (valid(*p)) return p;
        }
        if (!next->is_atom() || next->is_text() || next->type().spec().selectable) return std::nullopt;
        pos += dir * int64_t(next->node_size());
        if (pos < 0) return std::nullopt;
        auto p = gap_resolve(doc, size_t(pos));
        if (!p) return std::nullopt;
        current = std::move(*p);
        must_move = false;
    }
}

std::optional<Selection> GapCursor::from_json(const Node& doc, const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto pos = selection_json_pos(json, "pos", doc.content_size());
    if (!pos) return std::nullopt;
    return create(Selection::resolve(doc, *pos));
}

std::string GapCursor::debug_text() const {
    return "GapCursor { pos: " + std::to_string(m_pos.pos()) + ", ranges: [" + ranges()[0].text() + "] }";
}

Selection GapCursor::map(const Node& doc, const Mappable& mapping) const {
    ResolvedPos p = Selection::resolve(doc, mapping.map(m_pos.pos(), 1));
    if (valid(p)) return create(p);
    return Selection::near(p, 1);
}

bool GapCursor::eq(const Selection& other) const {
    return other.kind() == Selection::Kind::Custom && other.custom_value()->json_id() == "gapcursor" &&
           other.head() == m_pos.pos();
}

Json GapCursor::to_json() const {
    Json out = Json::object();
    out["type"] = "gapcursor";
    out["pos"] = m_pos.pos();
    return out;
}

SelectionBookmark GapCursor::bookmark() const {
    return SelectionBookmark::custom(std::make_shared<GapBookmark>(m_pos.pos()));
}

SelectionBookmark GapBookmark::map(const Mappable& mapping) const {
    return SelectionBookmark::custom(std::make_shared<GapBookmark>(mapping.map(m_pos, 1)));
}

Selection GapBookmark::resolve(const Node& doc) const {
    ResolvedPos p = Selection::resolve(doc, m_pos);
    if (GapCursor::valid(p)) return GapCursor::create(p);
    return Selection::near(p, 1);
}

Json Selection::to_json() const {
    Json out = Json::object();
    switch (m_data->kind) {
        case Kind::Text:
            out["type"] = "text";
            out["anchor"] = m_data->anchor.pos();
            out["head"] = m_data->head.pos();
            if (m_data->affinity == Affinity::Upstream) out["affinity"] = "upstream";
            break;
        case Kind::Node:
            out["type"] = "node";
            out["anchor"] = from();
            break;
        case Kind::All:
            out["type"] = "all";
            break;
        case Kind::Custom:
            return m_data->custom->to_json();
    }
    return out;
}

std::variant<Selection, StateError> Selection::from_json_with(const Node& doc, const Json& json,
                                                              const Reader& reader) {
    const Json* type = nullptr;
    if (json.is_object())
        if (auto found = json.find("type"); found != json.end() && found->is_string()) type = &*found;
    if (!type) return selection_json_error("a selection without a type");
    const std::string& name = type->get_ref<const std::string&>();
    size_t size = doc.content_size();
    if (name == "all") return all(doc);
    if (name == "gapcursor") {
        if (auto gap = GapCursor::from_json(doc, json)) return std::move(*gap);
        return selection_json_error("a gap cursor's `pos` out of range");
    }
    if (name == "text") {
        auto anchor = selection_json_pos(json, "anchor", size);
        if (!anchor) return selection_json_error("a selection's `anchor` out of range");
        auto head = selection_json_pos(json, "head", size);
        if (!head) return selection_json_error("a selection's `head` out of range");
        auto affinity = json.find("affinity");
        return text(resolve(doc, *anchor), resolve(doc, *head),
                    affinity_from_json(affinity == json.end() ? nullptr : &*affinity));
    }
    if (name == "node") {
        auto anchor = selection_json_pos(json, "anchor", size);
        if (!anchor) return selection_json_error("a selection's `anchor` out of range");
        ResolvedPos at = resolve(doc, *anchor);
        if (!at.node_after()) return selection_json_error("a node selection without a node");
        return node(at);
    }
    if (name == "cell") {
        if (auto cells = tables::CellSelection::from_json(doc, json)) return std::move(*cells);
        return selection_json_error("a cell selection not on cells");
    }
    if (reader)
        if (auto read = reader(name, doc, json)) return std::move(*read);
    return selection_json_error("unknown selection type `" + name + "`");
}

std::variant<Selection, StateError> Selection::from_json(const Node& doc, const Json& json) {
    return from_json_with(doc, json, Reader());
}

SelectionBookmark Selection::bookmark() const {
    switch (m_data->kind) {
        case Kind::Text: return SelectionBookmark::text(m_data->anchor.pos(), m_data->head.pos(), m_data->affinity);
        case Kind::Node: return SelectionBookmark::node(from());
        case Kind::All: return SelectionBookmark::all();
        case Kind::Custom: break;
    }
    return m_data->custom->bookmark();
}

std::string Selection::text() const {
    switch (m_data->kind) {
        case Kind::Text:
            return "TextSelection { anchor: " + std::to_string(anchor()) + ", head: " + std::to_string(head()) +
                   (m_data->affinity == Affinity::Upstream ? ", upstream" : "") + " }";
        case Kind::Node: return "NodeSelection { from: " + std::to_string(from()) + " }";
        case Kind::All: return "AllSelection";
        case Kind::Custom: break;
    }
    return m_data->custom->debug_text();
}

SelectionBookmark SelectionBookmark::text(size_t anchor, size_t head, Affinity affinity) {
    SelectionBookmark b;
    b.m_kind = Kind::Text;
    b.m_anchor = anchor;
    b.m_head = head;
    b.m_affinity = affinity;
    return b;
}

SelectionBookmark SelectionBookmark::node(size_t anchor) {
    SelectionBookmark b;
    b.m_kind = Kind::Node;
    b.m_anchor = anchor;
    b.m_head = anchor;
    return b;
}

SelectionBookmark SelectionBookmark::all() { return SelectionBookmark(); }

SelectionBookmark SelectionBookmark::custom(std::shared_ptr<const CustomBookmark> value) {
    SelectionBookmark b;
    b.m_kind = Kind::Custom;
    b.m_custom = std::move(value);
    return b;
}

SelectionBookmark SelectionBookmark::map(const Mappable& mapping) const {
    switch (m_kind) {
        case Kind::Text: return text(mapping.map(m_anchor, 1), mapping.map(m_head, 1), m_affinity);
        case Kind::Node: {
            transform::MappedPos mapped = mapping.map_result(m_anchor, 1);
            if (mapped.deleted) return text(mapped.pos, mapped.pos, Affinity::Downstream);
            return node(mapped.pos);
        }
        case Kind::All: return all();
        case Kind::Custom: break;
    }
    return m_custom->map(mapping);
}

Selection SelectionBookmark::resolve(const Node& doc) const {
    switch (m_kind) {
        case Kind::Text: {
            Selection s = TextSelection::between(Selection::resolve(doc, m_anchor), Selection::resolve(doc, m_head));
            if (s.kind() == Selection::Kind::Text && m_affinity == Affinity::Upstream)
                return Selection::text(s.resolved_anchor(), s.resolved_head(), Affinity::Upstream);
            return s;
        }
        case Kind::Node: {
            ResolvedPos p = Selection::resolve(doc, m_anchor);
            if (selection_selectable_after(p)) return Selection::node(p);
            return Selection::near(p, 1);
        }
        case Kind::All: return Selection::all(doc);
        case Kind::Custom: break;
    }
    return m_custom->resolve(doc);
}

std::string SelectionBookmark::text() const {
    switch (m_kind) {
        case Kind::Text:
            return "TextBookmark { anchor: " + std::to_string(m_anchor) + ", head: " + std::to_string(m_head) + " }";
        case Kind::Node: return "NodeBookmark { anchor: " + std::to_string(m_anchor) + " }";
        case Kind::All: return "AllBookmark";
        case Kind::Custom: break;
    }
    return m_custom->debug_text();
}

}  // namespace kiv_base::rich_editor::state
