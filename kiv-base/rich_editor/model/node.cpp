#include "kiv-base/rich_editor/model/node.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-core/fatal.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv_base::rich_editor::model {

// A chunk of the persistent child sequence: a leaf holds up to 32 children, an inner chunk up to 32
// chunks; each caches the number of children and their total size below it.
struct ChildChunk {
    size_t count = 0;
    size_t size = 0;
    std::vector<Node> nodes;                                 // a leaf chunk
    std::vector<std::shared_ptr<const ChildChunk>> kids;     // an inner chunk
    bool leaf() const { return kids.empty(); }
};

namespace {

constexpr size_t kChildFanout = 32;

std::shared_ptr<const ChildChunk> node_chunks_build(std::vector<Node> nodes) {
    if (nodes.empty()) return nullptr;
    if (nodes.size() <= kChildFanout) {
        auto c = std::make_shared<ChildChunk>();
        c->count = nodes.size();
        for (const Node& n : nodes) c->size += n.node_size();
        c->nodes = std::move(nodes);
        return c;
    }
    std::vector<std::shared_ptr<const ChildChunk>> level;
    for (size_t i = 0; i < nodes.size(); i += kChildFanout) {
        auto c = std::make_shared<ChildChunk>();
        size_t end = std::min(nodes.size(), i + kChildFanout);
        c->nodes.reserve(end - i);
        for (size_t j = i; j < end; ++j) {
            c->size += nodes[j].node_size();
            c->nodes.push_back(std::move(nodes[j]));
        }
        c->count = c->nodes.size();
        level.push_back(std::move(c));
    }
    while (level.size() > 1) {
        std::vector<std::shared_ptr<const ChildChunk>> up;
        for (size_t i = 0; i < level.size(); i += kChildFanout) {
            auto c = std::make_shared<ChildChunk>();
            size_t end = std::min(level.size(), i + kChildFanout);
            for (size_t j = i; j < end; ++j) {
                c->count += level[j]->count;
                c->size += level[j]->size;
                c->kids.push_back(std::move(level[j]));
            }
            up.push_back(std::move(c));
        }
        level = std::move(up);
    }
    return level[0];
}

void node_chunks_walk(const ChildChunk& c, size_t& offset, size_t& index,
                      const std::function<void(const Node&, size_t, size_t)>& f) {
    if (c.leaf()) {
        for (const Node& n : c.nodes) {
            f(n, offset, index);
            offset += n.node_size();
            ++index;
        }
        return;
    }
    for (const auto& k : c.kids) node_chunks_walk(*k, offset, index, f);
}

std::shared_ptr<const ChildChunk> node_chunks_replace(const ChildChunk& c, size_t index, const Node& node) {
    auto copy = std::make_shared<ChildChunk>(c);
    if (c.leaf()) {
        copy->size = copy->size - copy->nodes[index].node_size() + node.node_size();
        copy->nodes[index] = node;
        return copy;
    }
    for (auto& k : copy->kids) {
        if (index < k->count) {
            size_t old = k->size;
            k = node_chunks_replace(*k, index, node);
            copy->size = copy->size - old + k->size;
            return copy;
        }
        index -= k->count;
    }
    kiv_core::fatal("A child index is past the child count.");
}

// Compares two chunk trees: 1 equal, 0 different, -1 shaped differently (compare child by child).
// Trees of the same shape descend only where the chunks differ, so comparing a new version with the
// old one costs time along the changed path alone.
int node_chunks_equal(const ChildChunk& a, const ChildChunk& b) {
    if (&a == &b) return 1;
    if (a.count != b.count) return 0;
    if (a.leaf() && b.leaf()) {
        for (size_t i = 0; i < a.nodes.size(); ++i)
            if (!a.nodes[i].eq(b.nodes[i])) return 0;
        return 1;
    }
    if (a.leaf() || b.leaf() || a.kids.size() != b.kids.size()) return -1;
    for (size_t i = 0; i < a.kids.size(); ++i)
        if (a.kids[i]->count != b.kids[i]->count) return -1;
    for (size_t i = 0; i < a.kids.size(); ++i) {
        int kid = node_chunks_equal(*a.kids[i], *b.kids[i]);
        if (kid != 1) return kid;
    }
    return 1;
}

// A text node like `like` (type, marks) holding `text` of `length` UTF-16 units, counted by the caller.
Node node_text_sized(const Node& like, std::string text, size_t length) {
    auto inner = std::make_shared<NodeInner>(like.type(), like.marks(), std::move(text), length);
    inner->leaf = like.is_leaf();
    return Node(std::move(inner));
}

std::string node_json_string(const std::string& text) { return kiv_core::element::json_text(Json(text)); }

SchemaError node_json_error(std::string message) {
    return SchemaError{SchemaError::Kind::JsonInput, {}, std::move(message)};
}
SchemaError node_validity_error(std::string message) {
    return SchemaError{SchemaError::Kind::Validity, {}, std::move(message)};
}

// UTF-16 units of a run of UTF-8 bytes: each lead byte counts one, a four-byte lead one more,
// continuation bytes none (as `utf16_length` counts). `n` is a whole number of 16-byte groups, at
// most 127 of them (each byte lane of the sum then stays below 255).
size_t text_units_in(const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    const __m128i above_continuation = _mm_set1_epi8(-65), four_lead = _mm_set1_epi8(0x6F);
    const __m128i flip = _mm_set1_epi8(-128);
    for (size_t k = 0; k < n; k += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // As signed bytes, continuation bytes are -128..-65; with the top bit flipped, unsigned
        // order becomes signed order, so 0xF0 and above compare above 0x6F. A true lane is -1.
        sum = _mm_sub_epi8(sum, _mm_cmpgt_epi8(x, above_continuation));
        sum = _mm_sub_epi8(sum, _mm_cmpgt_epi8(_mm_xor_si128(x, flip), four_lead));
    }
    __m128i total = _mm_sad_epu8(sum, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si64(total)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#else
    size_t units = 0;
    for (size_t k = 0; k < n; ++k) units += size_t((p[k] & 0xC0) != 0x80) + size_t(p[k] >= 0xF0);
    return units;
#endif
}

bool text_lead_byte(unsigned char b) { return (b & 0xC0) != 0x80; }
size_t text_lead_units(unsigned char b) { return b >= 0xF0 ? 2 : 1; }

constexpr size_t kTextSeekBlock = 256;

// From byte `byte` (whose UTF-16 offset is `units`), the start of the first character whose end
// passes `target`, walking forward in blocks counted at once; the end of the text when none. Returns
// the byte and the UTF-16 offset of that character's start.
std::pair<size_t, size_t> text_seek_forward(std::string_view text, size_t byte, size_t units, size_t target) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    while (byte + kTextSeekBlock <= n) {
        size_t u = text_units_in(p + byte, kTextSeekBlock);
        if (units + u > target) break;
        units += u;
        byte += kTextSeekBlock;
    }
    // A block can end inside a character: its continuation bytes were counted with their lead.
    for (; byte < n; ++byte) {
        if (!text_lead_byte(p[byte])) continue;
        size_t w = text_lead_units(p[byte]);
        if (units + w > target) break;
        units += w;
    }
    return {byte, units};
}

// The same seek walking back from the end of a text of `length` units: the start of the character
// that holds unit `target` (a target at the length gives the end).
std::pair<size_t, size_t> text_seek_backward(std::string_view text, size_t length, size_t target) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t byte = text.size(), units = length;  // `units` is the offset of `byte`
    while (byte >= kTextSeekBlock) {
        size_t u = text_units_in(p + byte - kTextSeekBlock, kTextSeekBlock);
        // Stop while the block's first byte could still start a character before the target.
        if (units < target + u) break;
        units -= u;
        byte -= kTextSeekBlock;
    }
    // `byte` may sit on a continuation byte: step to the character start that holds it, uncounted.
    while (byte < text.size() && !text_lead_byte(p[byte])) ++byte;
    if (byte == text.size()) units = length;
    while (units > target) {
        // Back over one character.
        size_t start = byte;
        do {
            --start;
        } while (start > 0 && !text_lead_byte(p[start]));
        units -= text_lead_units(p[start]);
        byte = start;
    }
    return {byte, units};
}

}  // namespace

TextPoint text_point(std::string_view text, size_t length, size_t unit) {
    if (unit >= length) return {text.size(), false};
    // Only an all-ASCII text has as many bytes as units.
    if (text.size() == length) return {unit, false};
    auto [byte, at] = unit <= length / 2 ? text_seek_forward(text, 0, 0, unit) : text_seek_backward(text, length, unit);
    return {byte, at < unit};
}

bool text_splits_pair(const Node& text, size_t unit) {
    return text.is_text() && unit > 0 && unit < text.text_len() && text_point(text.text(), text.text_len(), unit).inside_pair;
}

std::pair<size_t, size_t> utf16_slice(std::string_view text, size_t from, size_t to) {
    size_t e = std::max(from, to);
    auto [start, units] = text_seek_forward(text, 0, 0, from);
    // Both ends move back to the start of a character they fall inside.
    size_t end = text_seek_forward(text, start, units, e).first;
    return {start, end};
}

// --- Mark ---

std::vector<Mark> Mark::add_to_set(const std::vector<Mark>& set) const {
    if (set.empty()) return {*this};
    std::optional<std::vector<Mark>> copy;
    bool placed = false;
    for (size_t i = 0; i < set.size(); ++i) {
        const Mark& other = set[i];
        if (*this == other) return set;
        if (m_type.schema() == other.m_type.schema()) {
            if (m_type.excludes(other.m_type)) {
                if (!copy) copy.emplace(set.begin(), set.begin() + static_cast<ptrdiff_t>(i));
                continue;
            }
            if (other.m_type.excludes(m_type)) return set;
        }
        if (!placed && m_type.rank() < other.m_type.rank()) {
            if (!copy) copy.emplace(set.begin(), set.begin() + static_cast<ptrdiff_t>(i));
            copy->push_back(*this);
            placed = true;
        }
        if (copy) copy->push_back(other);
    }
    if (!copy) copy = set;
    if (!placed) copy->push_back(*this);
    return std::move(*copy);
}

std::vector<Mark> Mark::remove_from_set(const std::vector<Mark>& set) const {
    std::vector<Mark> out;
    for (const Mark& m : set)
        if (!(m == *this)) out.push_back(m);
    return out;
}

bool Mark::is_in_set(const std::vector<Mark>& set) const {
    return std::find(set.begin(), set.end(), *this) != set.end();
}

std::vector<Mark> Mark::set_from(std::vector<Mark> marks) {
    if (marks.size() >= 2)
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Mark& a, const Mark& b) { return a.type().rank() < b.type().rank(); });
    return marks;
}

bool Mark::same_set(const std::vector<Mark>& a, const std::vector<Mark>& b) { return a == b; }

Json Mark::to_json() const {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(m_attrs.empty() ? 1 : 2);
    members.emplace("type", Json(m_type.name()));
    if (!m_attrs.empty()) members.emplace("attrs", m_attrs.to_json());
    return out;
}

SchemaResult<std::optional<Attrs>> attrs_from_json(const Json* value) {
    if (!value || value->is_null()) return std::optional<Attrs>{};
    if (!value->is_object()) return node_json_error("attrs must be an object");
    return std::optional<Attrs>{object_attrs(*value)};
}

SchemaResult<Mark> Mark::from_json(const Schema& schema, const Json& value) {
    const Json* type = nullptr;
    if (value.is_object()) {
        auto it = value.find("type");
        if (it != value.end()) type = &*it;
    }
    if (!type || !type->is_string()) return node_json_error("Invalid input for Mark.fromJSON");
    const std::string& name = type->get_ref<const std::string&>();
    auto mark_type = schema.mark_type(name);
    if (!mark_type) return node_json_error("There is no mark type " + name + " in this schema");
    auto it = value.find("attrs");
    auto attrs = attrs_from_json(it == value.end() ? nullptr : &*it);
    if (!attrs) return attrs.error();
    auto made = mark_type->create(attrs.value());
    if (!made) return made;
    auto checked = check_attrs(mark_type->spec().attrs, made.value().attrs(), "mark", name);
    if (!checked) return checked.error();
    return made;
}

std::vector<Mark> marks_kept_on_split(const std::vector<Mark>& marks) {
    std::vector<Mark> out;
    for (const Mark& m : marks)
        if (m.type().spec().keep_on_split) out.push_back(m);
    return out;
}

// --- Fragment ---

Fragment Fragment::from_joined(std::vector<Node> nodes) {
    auto root = node_chunks_build(std::move(nodes));
    size_t size = root ? root->size : 0;
    return Fragment(std::move(root), size);
}

Fragment Fragment::from(std::vector<Node> nodes) {
    std::vector<Node> kept;
    kept.reserve(nodes.size());
    // A run of texts with equal markup is joined once, so a long run stays linear.
    std::string run;
    size_t run_length = 0;
    bool joining = false;
    auto finish_run = [&] {
        if (joining) kept.back() = node_text_sized(kept.back(), std::move(run), run_length);
        joining = false;
        run.clear();
    };
    for (Node& n : nodes) {
        if (n.is_text()) {
            if (n.text_len() == 0) continue;
            if (!kept.empty() && kept.back().is_text() && kept.back().same_markup(n)) {
                if (!joining) {
                    run = kept.back().text();
                    run_length = kept.back().text_len();
                    joining = true;
                }
                run += n.text();
                run_length += n.text_len();
                continue;
            }
        }
        finish_run();
        kept.push_back(std::move(n));
    }
    finish_run();
    return from_joined(std::move(kept));
}

Fragment Fragment::from(const Node& node) { return from(std::vector<Node>{node}); }

size_t Fragment::child_count() const { return m_root ? m_root->count : 0; }

const Node& Fragment::child(size_t index) const {
    if (!m_root || index >= m_root->count) kiv_core::fatal("A child index is past the child count.");
    const ChildChunk* c = m_root.get();
    while (!c->leaf()) {
        for (const auto& k : c->kids) {
            if (index < k->count) {
                c = k.get();
                break;
            }
            index -= k->count;
        }
    }
    return c->nodes[index];
}

const Node* Fragment::first_child() const { return child_count() ? &child(0) : nullptr; }
const Node* Fragment::last_child() const { return child_count() ? &child(child_count() - 1) : nullptr; }

size_t Fragment::offset_of(size_t index) const {
    if (!m_root) return 0;
    if (index >= m_root->count) return m_size;
    size_t offset = 0;
    const ChildChunk* c = m_root.get();
    while (!c->leaf()) {
        for (const auto& k : c->kids) {
            if (index < k->count) {
                c = k.get();
                break;
            }
            index -= k->count;
            offset += k->size;
        }
    }
    for (size_t i = 0; i < index; ++i) offset += c->nodes[i].node_size();
    return offset;
}

std::pair<size_t, size_t> Fragment::find_index(size_t pos) const {
    if (pos == 0) return {0, 0};
    if (pos >= m_size || !m_root) return {child_count(), m_size};
    const ChildChunk* c = m_root.get();
    size_t index = 0, offset = 0;
    while (!c->leaf()) {
        const ChildChunk* next = nullptr;
        for (const auto& k : c->kids) {
            if (offset + k->size >= pos) {
                next = k.get();
                break;
            }
            offset += k->size;
            index += k->count;
        }
        if (!next) return {child_count(), m_size};
        c = next;
    }
    for (const Node& n : c->nodes) {
        size_t end = offset + n.node_size();
        if (end >= pos) {
            if (end == pos) return {index + 1, end};
            return {index, offset};
        }
        offset = end;
        ++index;
    }
    return {child_count(), m_size};
}

std::vector<Node> Fragment::nodes() const {
    std::vector<Node> out;
    out.reserve(child_count());
    for_each([&](const Node& n, size_t, size_t) { out.push_back(n); });
    return out;
}

void Fragment::for_each(const std::function<void(const Node&, size_t, size_t)>& f) const {
    if (!m_root) return;
    size_t offset = 0, index = 0;
    node_chunks_walk(*m_root, offset, index, f);
}

Fragment Fragment::append(const Fragment& other) const {
    if (other.m_size == 0) return *this;
    if (m_size == 0) return other;
    std::vector<Node> list = nodes();
    std::vector<Node> rest = other.nodes();
    size_t i = 0;
    if (list.back().is_text() && rest[0].is_text() && list.back().same_markup(rest[0])) {
        list.back() = list.back().join_text(rest[0]);
        i = 1;
    }
    for (; i < rest.size(); ++i) list.push_back(std::move(rest[i]));
    return from_joined(std::move(list));
}

Fragment Fragment::cut(size_t from, size_t to) const {
    if (from == 0 && to >= m_size) return *this;
    to = std::min(to, m_size);
    std::vector<Node> out;
    if (from < to) {
        auto [index, s] = find_index(from);
        // find_index moves past a child ending exactly at `from`; a child starting before `from`
        // and overlapping it sits at the index found.
        size_t count = child_count();
        for (size_t i = index; i < count && s < to; ++i) {
            const Node& child = this->child(i);
            size_t e = s + child.node_size();
            if (e > from) {
                if (s < from || e > to) {
                    if (child.is_text()) {
                        out.push_back(child.cut(from > s ? from - s : 0, std::min<size_t>(child.text_len(), to - s)));
                    } else {
                        size_t inner_to = to > s + 1 ? to - s - 1 : 0;
                        out.push_back(child.cut(from > s + 1 ? from - s - 1 : 0,
                                                std::min(child.content_size(), inner_to)));
                    }
                } else {
                    out.push_back(child);
                }
            }
            s = e;
        }
    }
    return from_joined(std::move(out));
}

Fragment Fragment::replace_child(size_t index, const Node& node) const {
    if (index >= child_count()) kiv_core::fatal("A child index is past the child count.");
    const Node& current = child(index);
    if (current.eq(node)) return *this;
    auto root = node_chunks_replace(*m_root, index, node);
    size_t size = root->size;
    return Fragment(std::move(root), size);
}

Fragment Fragment::add_to_start(const Node& node) const {
    std::vector<Node> list{node};
    for_each([&](const Node& n, size_t, size_t) { list.push_back(n); });
    return from_joined(std::move(list));
}

Fragment Fragment::add_to_end(const Node& node) const {
    std::vector<Node> list = nodes();
    list.push_back(node);
    return from_joined(std::move(list));
}

void Fragment::nodes_between_at(size_t from, size_t to, const Visitor& visit, size_t node_start,
                                const Node* parent) const {
    if (!m_root) return;
    // The first child ending after `from` (or starting at it).
    auto [index, pos] = find_index(from);
    size_t count = child_count();
    for (size_t i = index; i < count && pos < to; ++i) {
        const Node& child = this->child(i);
        size_t end = pos + child.node_size();
        if (end > from && visit(child, node_start + pos, parent, i) && child.content_size() != 0) {
            size_t start = pos + 1;
            child.content().nodes_between_at(from > start ? from - start : 0,
                                             std::min(child.content_size(), to > start ? to - start : 0), visit,
                                             node_start + start, &child);
        }
        pos = end;
    }
}

std::string Fragment::text_between(size_t from, size_t to, const std::optional<std::string>& block_separator,
                                   const std::optional<std::string>& leaf_text) const {
    std::string out;
    bool first = true;
    nodes_between_at(
        from, to,
        [&](const Node& node, size_t pos, const Node*, size_t) {
            std::string piece;
            if (node.is_text()) {
                size_t a = std::max(from, pos) - pos;
                size_t s = text_point(node.text(), node.text_len(), a).byte;
                size_t e = text_point(node.text(), node.text_len(), std::max(a, to - pos)).byte;
                piece = node.text().substr(s, e - s);
            } else if (node.is_leaf()) {
                if (leaf_text) {
                    piece = *leaf_text;
                } else if (node.type().spec().leaf_text) {
                    piece = *node.type().spec().leaf_text;
                }
            }
            if (node.is_block() && ((node.is_leaf() && !piece.empty()) || node.inline_content()) && block_separator) {
                if (first) {
                    first = false;
                } else {
                    out += *block_separator;
                }
            }
            out += piece;
            return true;
        },
        0, nullptr);
    return out;
}

bool Fragment::operator==(const Fragment& other) const {
    if (m_root == other.m_root) return true;
    if (child_count() != other.child_count()) return false;
    int shaped = node_chunks_equal(*m_root, *other.m_root);
    if (shaped >= 0) return shaped == 1;
    std::vector<Node> a = nodes(), b = other.nodes();
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i].eq(b[i])) return false;
    return true;
}

std::string Fragment::text() const {
    std::string out = "<";
    for_each([&](const Node& n, size_t, size_t i) {
        if (i) out += ", ";
        out += n.text_form();
    });
    return out + ">";
}

Json Fragment::to_json() const {
    Json out = Json::array();
    auto& list = out.get_ref<Json::array_t&>();
    list.reserve(child_count());
    for_each([&](const Node& n, size_t, size_t) { list.push_back(n.to_json()); });
    return out;
}

namespace {

SchemaResult<Node> node_from_json_at(const Schema& schema, const Json& value, size_t depth);

SchemaResult<Fragment> fragment_from_json_at(const Schema& schema, const Json* value, size_t depth) {
    if (!value || value->is_null()) return Fragment();
    if (!value->is_array()) return node_json_error("Invalid input for Fragment.fromJSON");
    // Children sit one level deeper: refuse before descending when they would pass the limit.
    if (depth + 1 >= kNodeMaxDepth)
        return node_json_error("Node JSON nested deeper than " + std::to_string(kNodeMaxDepth) + " levels");
    std::vector<Node> nodes;
    nodes.reserve(value->size());
    for (const Json& item : *value) {
        auto node = node_from_json_at(schema, item, depth + 1);
        if (!node) return node.error();
        nodes.push_back(std::move(node.value()));
    }
    return Fragment::from(std::move(nodes));
}

SchemaResult<Node> node_from_json_at(const Schema& schema, const Json& value, size_t depth) {
    if (!value.is_object()) return node_json_error("Invalid input for Node.fromJSON");
    std::vector<Mark> marks;
    auto marks_it = value.find("marks");
    if (marks_it != value.end() && !marks_it->is_null()) {
        if (!marks_it->is_array()) return node_json_error("Invalid mark data for Node.fromJSON");
        for (const Json& m : *marks_it) {
            auto mark = Mark::from_json(schema, m);
            if (!mark) return mark.error();
            marks.push_back(std::move(mark.value()));
        }
    }
    auto type_it = value.find("type");
    if (type_it == value.end() || !type_it->is_string()) return node_json_error("Invalid input for Node.fromJSON");
    const std::string& name = type_it->get_ref<const std::string&>();
    if (name == "text") {
        auto text_it = value.find("text");
        if (text_it == value.end() || !text_it->is_string()) return node_json_error("Invalid text node in JSON");
        return schema.text(text_it->get<std::string>(), marks);
    }
    auto type = schema.node_type(name);
    if (!type) return node_json_error("There is no node type " + name + " in this schema");
    auto content_it = value.find("content");
    auto content = fragment_from_json_at(schema, content_it == value.end() ? nullptr : &*content_it, depth);
    if (!content) return content.error();
    auto attrs_it = value.find("attrs");
    auto attrs = attrs_from_json(attrs_it == value.end() ? nullptr : &*attrs_it);
    if (!attrs) return attrs.error();
    auto made = type->create(attrs.value(), content.value(), marks);
    if (!made) return made;
    auto checked = type->check_attrs(made.value().attrs());
    if (!checked) return checked.error();
    return made;
}

}  // namespace

SchemaResult<Fragment> Fragment::from_json(const Schema& schema, const Json& value) {
    return fragment_from_json_at(schema, &value, 0);
}

// --- Node ---

Node Node::new_text(const NodeType& type, std::shared_ptr<const std::string> text, std::vector<Mark> marks) {
    return new_text(type, text ? *text : std::string(), std::move(marks));
}

Node Node::new_text(const NodeType& type, std::string text, std::vector<Mark> marks) {
    uint32_t len = kiv_core::text::utf16_length(text);
    auto inner = std::make_shared<NodeInner>(type, std::move(marks), std::move(text), len);
    inner->leaf = type.is_leaf();
    return Node(std::move(inner));
}

Node Node::make(const NodeType& type, Attrs attrs, Fragment content, std::vector<Mark> marks) {
    auto inner = std::make_shared<NodeInner>(type, std::move(attrs), std::move(content), std::move(marks));
    inner->leaf = type.is_leaf();
    return Node(std::move(inner));
}

const std::string& Node::text() const {
    static const std::string none;
    return m_inner->text_node ? m_inner->text : none;
}

Node Node::with_text(std::string text) const {
    if (!is_text() || text == m_inner->text) return *this;
    return new_text(type(), std::move(text), marks());
}

Node Node::join_text(const Node& next) const {
    std::string joined;
    joined.reserve(text().size() + next.text().size());
    joined += text();
    joined += next.text();
    return node_text_sized(*this, std::move(joined), size_t(text_len()) + next.text_len());
}

Node Node::splice_text(size_t from, size_t to, std::string_view insert, size_t insert_units) const {
    const std::string& all = text();
    size_t length = text_len();
    to = std::min(to, length);
    from = std::min(from, to);
    TextPoint a = text_point(all, length, from), b = text_point(all, length, to);
    // A half of a surrogate pair stays one unit wide, as U+FFFD: the result keeps every unit outside
    // [from, to), as every position map expects.
    static constexpr std::string_view kHalf = "\xEF\xBF\xBD";
    size_t rest = b.byte;
    if (b.inside_pair) rest += kiv_core::text::utf8_length_at(all, b.byte);
    std::string out;
    out.reserve(a.byte + insert.size() + (all.size() - rest) + 2 * kHalf.size());
    out.append(all, 0, a.byte);
    if (a.inside_pair) out += kHalf;
    out += insert;
    if (b.inside_pair) out += kHalf;
    out.append(all, rest, std::string::npos);
    return node_text_sized(*this, std::move(out), length - (to - from) + insert_units);
}

Node Node::copy(const Fragment& content) const {
    if (is_text() || content == this->content()) return *this;
    return make(type(), attrs(), content, marks());
}

Node Node::mark(std::vector<Mark> marks) const {
    if (marks == this->marks()) return *this;
    std::shared_ptr<NodeInner> inner =
        is_text() ? std::make_shared<NodeInner>(type(), std::move(marks), m_inner->text, m_inner->text_len)
                  : std::make_shared<NodeInner>(type(), attrs(), content(), std::move(marks));
    inner->leaf = m_inner->leaf;
    return Node(std::move(inner));
}

Node Node::cut(size_t from, size_t to) const {
    if (is_text()) {
        size_t length = text_len();
        to = std::min(to, length);
        if (from == 0 && to == length) return *this;
        if (from >= to) return node_text_sized(*this, std::string(), 0);
        const std::string& all = text();
        TextPoint a = text_point(all, length, from), b = text_point(all, length, to);
        // A half of a surrogate pair stays one unit wide, as U+FFFD (see `splice_text`).
        static constexpr std::string_view kHalf = "\xEF\xBF\xBD";
        size_t start = a.byte, end = b.byte;
        if (a.inside_pair) start += kiv_core::text::utf8_length_at(all, a.byte);
        std::string out;
        out.reserve((end > start ? end - start : 0) + 2 * kHalf.size());
        if (a.inside_pair) out += kHalf;
        if (end > start) out.append(all, start, end - start);
        if (b.inside_pair) out += kHalf;
        return node_text_sized(*this, std::move(out), to - from);
    }
    to = std::min(to, content_size());
    if (from == 0 && to == content_size()) return *this;
    return copy(content().cut(from, to));
}

bool Node::same_markup(const Node& other) const {
    return type() == other.type() && attrs() == other.attrs() && marks() == other.marks();
}

std::optional<Node> Node::node_at(size_t pos) const {
    const Node* node = this;
    for (;;) {
        const Fragment& content = node->content();
        if (pos >= content.size() || content.child_count() == 0) return std::nullopt;
        auto [index, offset] = content.find_index(pos);
        if (index >= content.child_count()) return std::nullopt;
        const Node& child = content.child(index);
        if (offset == pos || child.is_text()) return child;
        pos -= offset + 1;
        node = &child;
    }
}

ChildBefore Node::child_before(size_t pos) const {
    if (pos == 0) return {std::nullopt, 0, 0};
    if (pos > content_size()) kiv_core::fatal("child_before was given a position past the content size.");
    auto [index, offset] = content().find_index(pos);
    if (offset < pos) return {content().child(index), index, offset};
    const Node& prev = content().child(index - 1);
    return {prev, index - 1, offset - prev.node_size()};
}

std::optional<ContentMatch> Node::content_match_at(size_t index) const {
    return type().content_match().match_fragment(content(), 0, index);
}

ContentMatch Node::content_match_at_lenient(size_t index) const {
    ContentMatch match = type().content_match();
    size_t count = std::min(index, child_count());
    for (size_t i = 0; i < count; ++i) {
        auto next = match.match_type(child(i).type());
        if (!next) break;
        match = *next;
    }
    return match;
}

bool Node::can_replace(size_t from, size_t to, const Fragment& replacement, size_t start, size_t end) const {
    auto m1 = content_match_at(from);
    if (!m1) return false;
    auto m2 = m1->match_fragment(replacement, start, end);
    if (!m2) return false;
    auto m3 = m2->match_fragment(content(), to, child_count());
    if (!m3 || !m3->valid_end()) return false;
    size_t stop = std::min(end, replacement.child_count());
    for (size_t i = start; i < stop; ++i)
        if (!type().allows_marks(replacement.child(i).marks())) return false;
    return true;
}

bool Node::can_replace_with(size_t from, size_t to, const NodeType& type,
                            const std::optional<std::vector<Mark>>& marks) const {
    if (marks && !this->type().allows_marks(*marks)) return false;
    auto m1 = content_match_at(from);
    if (!m1) return false;
    auto m2 = m1->match_type(type);
    if (!m2) return false;
    auto m3 = m2->match_fragment(content(), to, child_count());
    return m3 && m3->valid_end();
}

bool Node::has_markup(const NodeType& type, const std::optional<Attrs>& attrs,
                      const std::optional<std::vector<Mark>>& marks) const {
    if (!(type == this->type())) return false;
    if (attrs) {
        if (!(*attrs == this->attrs())) return false;
    } else {
        auto defaults = compute_attrs(type.spec().attrs, std::nullopt);
        if (!defaults || !(defaults.value() == this->attrs())) return false;
    }
    static const std::vector<Mark> none;
    return this->marks() == (marks ? *marks : none);
}

bool Node::range_has_mark(size_t from, size_t to, const MarkType& type) const {
    if (to <= from) return false;
    bool found = false;
    nodes_between(from, to, [&](const Node& node, size_t, const Node*, size_t) {
        for (const Mark& m : node.marks())
            if (m.type() == type) found = true;
        return !found;
    });
    return found;
}

std::string Node::text_content() const {
    if (is_text()) return text();
    if (is_leaf()) return type().spec().leaf_text.value_or("");
    return content().text_between(0, content_size(), std::string(), std::nullopt);
}

std::string Node::text_between(size_t from, size_t to, const std::optional<std::string>& block_separator,
                               const std::optional<std::string>& leaf_text) const {
    return content().text_between(from, to, block_separator, leaf_text);
}

void Node::nodes_between(size_t from, size_t to, const Fragment::Visitor& visit) const {
    content().nodes_between_at(from, to, visit, 0, this);
}

SchemaResult<Unit> Node::check() const {
    if (m_inner->checked.load(std::memory_order_acquire)) return Unit{};
    if (!is_text()) {
        auto content_ok = type().check_content(content());
        if (!content_ok) return content_ok;
        auto attrs_ok = type().check_attrs(attrs());
        if (!attrs_ok) return attrs_ok;
    } else if (text_len() == 0) {
        return node_validity_error("Empty text nodes are not allowed");
    }
    std::vector<Mark> set;
    for (const Mark& m : marks()) {
        auto ok = check_attrs(m.type().spec().attrs, m.attrs(), "mark", m.type().name());
        if (!ok) return ok;
        // A single mark is its own set; longer lists are rebuilt as `add_to_set` builds them.
        if (marks().size() > 1) set = m.add_to_set(set);
    }
    if (marks().size() > 1 && !(set == marks())) {
        std::string names;
        for (const Mark& m : marks()) {
            if (!names.empty()) names += ", ";
            names += m.type().name();
        }
        return node_validity_error("Invalid collection of marks for node " + type().name() + ": " + names);
    }
    std::optional<SchemaError> failure;
    content().for_each([&](const Node& child, size_t, size_t) {
        if (failure) return;
        auto ok = child.check();
        if (!ok) failure = std::move(ok.error());
    });
    if (failure) return *failure;
    m_inner->checked.store(true, std::memory_order_release);
    return Unit{};
}

bool Node::eq(const Node& other) const {
    if (m_inner == other.m_inner) return true;
    if (!(type() == other.type()) || !(attrs() == other.attrs()) || !(marks() == other.marks())) return false;
    if (is_text() != other.is_text()) return false;
    if (is_text()) return text() == other.text();
    return content() == other.content();
}

std::string Node::text_form() const {
    std::string out;
    for (const Mark& m : marks()) out += m.type().name() + "(";
    if (is_text()) {
        out += node_json_string(text());
    } else {
        out += type().name();
        if (content_size() != 0) {
            std::string inner = content().text();
            out += "(" + inner.substr(1, inner.size() - 2) + ")";
        }
    }
    out.append(marks().size(), ')');
    return out;
}

Json Node::to_json() const {
    // Members are placed into an object sized for them at once, in the order the JSON keeps.
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(size_t(1) + !attrs().empty() + (content_size() != 0) + !marks().empty() + is_text());
    members.emplace("type", Json(type().name()));
    if (!attrs().empty()) members.emplace("attrs", attrs().to_json());
    if (content_size() != 0) members.emplace("content", content().to_json());
    if (!marks().empty()) {
        Json marks_json = Json::array();
        auto& list = marks_json.get_ref<Json::array_t&>();
        list.reserve(marks().size());
        for (const Mark& m : marks()) list.push_back(m.to_json());
        members.emplace("marks", std::move(marks_json));
    }
    if (is_text()) members.emplace("text", Json(text()));
    return out;
}

SchemaResult<Node> Node::from_json(const Schema& schema, const Json& value) {
    return node_from_json_at(schema, value, 0);
}

}  // namespace kiv_base::rich_editor::model
