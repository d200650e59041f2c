#include "kiv-base/rich_editor/transform/transform.h"

#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/transform/mark_step.h"
#include "kiv-base/rich_editor/transform/replace.h"
#include "kiv-base/rich_editor/transform/replace_step.h"
#include "kiv-base/rich_editor/transform/structure.h"
#include "kiv-core/fatal.h"

#include <algorithm>
#include <climits>

namespace kiv_base::rich_editor::transform {

StepOutcome Transform::step(StepBox step) {
    auto result = step->apply(m_doc);
    if (!result) return result.error();
    add_step(std::move(step), std::move(result.value()));
    return Unit{};
}

namespace {

// Documents before steps a transform keeps: those of its first steps. Past them it keeps none: a
// kept one holds its own copy of every text a later step retyped, which for typing inside a long
// paragraph is the paragraph itself, so even one in many would grow with the square of the steps.
constexpr size_t kDocsKeptFirst = 256;
// How many steps `doc_before` applies again for one question before it makes all the documents.
constexpr size_t kDocsWalkedAtMost = 32;

}  // namespace

void Transform::add_step(StepBox step, Node doc) {
    const size_t index = m_docs.size();
    if (index == 0 || (m_keep_docs && index < kDocsKeptFirst)) {
        m_docs.push_back(m_doc);
    } else {
        m_docs.emplace_back();
        m_dropped_docs = true;
    }
    m_doc = std::move(doc);
    m_mapping.append_map(step->get_map());
    m_steps.push_back(std::move(step));
}

void Transform::add_steps(std::vector<StepBox> steps, Node doc) {
    if (steps.empty()) return;
    if (steps.size() == 1) {
        add_step(std::move(steps.front()), std::move(doc));
        return;
    }
    reserve_steps(steps.size());
    m_docs.push_back(m_doc);
    for (size_t i = 1; i < steps.size(); ++i) m_docs.emplace_back();
    m_dropped_docs = true;
    for (StepBox& step : steps) {
        m_mapping.append_map(step->get_map());
        m_steps.push_back(std::move(step));
    }
    m_doc = std::move(doc);
}

void Transform::add_steps_of(const Transform& other) {
    if (other.m_steps.empty()) return;
    reserve_steps(other.m_steps.size());
    for (size_t i = 0; i < other.m_steps.size(); ++i) {
        const Node& before = i == 0 ? m_doc : other.m_docs[i];
        if (before.same(Node())) m_dropped_docs = true;
        m_docs.push_back(before);
        m_mapping.append_map(other.m_steps[i]->get_map());
        m_steps.push_back(other.m_steps[i]->boxed_clone());
    }
    m_doc = other.m_doc;
}

void Transform::reserve_steps(size_t count) {
    m_steps.reserve(m_steps.size() + count);
    m_docs.reserve(m_docs.size() + count);
    m_mapping.reserve(m_mapping.maps().size() + count);
}

void Transform::restore_docs() const {
    // Each step applied to the document before it gives the one after; the last gives the
    // current document, which is kept.
    for (size_t i = 1; i < m_docs.size(); ++i) {
        if (!m_docs[i].same(Node())) continue;
        auto made = m_steps[i - 1]->apply(m_docs[i - 1]);
        if (!made) kiv_core::fatal("A step of a transform no longer applies to the document it was made on.");
        m_docs[i] = std::move(made.value());
    }
    m_dropped_docs = false;
}

Node Transform::doc_before(size_t index) const {
    if (!m_docs[index].same(Node())) return m_docs[index];
    // Back to the nearest kept document, or to the last one made when that lies before this one;
    // not further than so many steps.
    const bool walked = !m_walk.same(Node()) && m_walk_at <= index;
    const size_t floor = walked ? m_walk_at : 0;
    size_t at = index;
    while (at > floor && m_docs[at].same(Node()) && index - at < kDocsWalkedAtMost) --at;
    Node doc;
    if (!m_docs[at].same(Node())) {
        doc = m_docs[at];
    } else if (walked && at == m_walk_at) {
        doc = m_walk;
    } else {
        // Far from both (a question out of order): all of them made once, rather than so many
        // steps applied again for every question.
        restore_docs();
        return m_docs[index];
    }
    for (; at < index; ++at) {
        auto made = m_steps[at]->apply(doc);
        if (!made) kiv_core::fatal("A step of a transform no longer applies to the document it was made on.");
        doc = std::move(made.value());
    }
    m_walk = doc;
    m_walk_at = index;
    return doc;
}

void Transform::roll_back(size_t count, Node doc) {
    ++m_rollbacks;
    if (m_walk_at >= count) m_walk = Node();
    if (m_steps.size() > count) m_steps.resize(count);
    if (m_docs.size() > count) m_docs.resize(count);
    m_mapping.truncate(count);
    m_doc = std::move(doc);
}

StepOutcome Transform::replace(size_t from, size_t to, const Slice& slice) {
    if (from > to || to > m_doc.content_size())
        return StepError::invalid_transform("range " + std::to_string(from) + ".." + std::to_string(to) +
                                            " out of the document");
    StepBox found = replace_step(m_doc, from, to, slice);
    if (!found) return Unit{};
    return step(std::move(found));
}

StepOutcome Transform::add_mark(size_t from, size_t to, const Mark& mark) {
    struct Pending {
        Mark mark;
        size_t from, to;
    };
    std::vector<Pending> removed, added;
    std::optional<size_t> last_removed, last_added;
    m_doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node* parent, size_t) {
        if (!node.is_inline()) return true;
        if (mark.is_in_set(node.marks())) return true;
        if (!parent || !parent->type().allows_mark_type(mark.type())) return true;
        size_t start = std::max(pos, from), end = std::min(pos + node.node_size(), to);
        std::vector<Mark> new_set = mark.add_to_set(node.marks());
        for (const Mark& m : node.marks()) {
            if (m.is_in_set(new_set)) continue;
            if (last_removed && removed[*last_removed].to == start && removed[*last_removed].mark == m) {
                removed[*last_removed].to = end;
            } else {
                removed.push_back({m, start, end});
                last_removed = removed.size() - 1;
            }
        }
        if (last_added && added[*last_added].to == start) {
            added[*last_added].to = end;
        } else {
            added.push_back({mark, start, end});
            last_added = added.size() - 1;
        }
        return true;
    });
    return atomically([&]() -> StepOutcome {
        for (const Pending& r : removed) {
            auto ok = step(std::make_unique<RemoveMarkStep>(r.from, r.to, r.mark));
            if (!ok) return ok;
        }
        for (const Pending& a : added) {
            auto ok = step(std::make_unique<AddMarkStep>(a.from, a.to, a.mark));
            if (!ok) return ok;
        }
        return Unit{};
    });
}

StepOutcome Transform::remove_mark(size_t from, size_t to, const MarkMatch& match) {
    struct Matched {
        Mark mark;
        size_t from, to, step;
    };
    std::vector<Matched> matched;
    size_t counter = 0;
    m_doc.nodes_between(from, to, [&](const Node& node, size_t pos, const Node*, size_t) {
        if (!node.is_inline()) return true;
        size_t k = ++counter;
        std::vector<Mark> to_remove;
        if (const Mark* m = std::get_if<Mark>(&match.value)) {
            if (m->is_in_set(node.marks())) to_remove.push_back(*m);
        } else if (const MarkType* t = std::get_if<MarkType>(&match.value)) {
            for (const Mark& m : node.marks())
                if (m.type() == *t) to_remove.push_back(m);
        } else {
            to_remove = node.marks();
        }
        size_t end = std::min(pos + node.node_size(), to);
        for (const Mark& m : to_remove) {
            bool found = false;
            for (size_t i = matched.size(); i-- > 0;) {
                if (matched[i].step == k - 1 && matched[i].mark == m) {
                    matched[i].to = end;
                    matched[i].step = k;
                    found = true;
                    break;
                }
            }
            if (!found) matched.push_back({m, std::max(pos, from), end, k});
        }
        return true;
    });
    return atomically([&]() -> StepOutcome {
        for (const Matched& m : matched) {
            auto ok = step(std::make_unique<RemoveMarkStep>(m.from, m.to, m.mark));
            if (!ok) return ok;
        }
        return Unit{};
    });
}

StepOutcome Transform::set_node_attribute(size_t pos, std::string attr, Json value) {
    return step(std::make_unique<AttrStep>(pos, std::move(attr), std::move(value)));
}

std::optional<std::pair<size_t, size_t>> Transform::changed_range() const {
    const auto& maps = m_mapping.maps();
    if (maps.empty()) return std::nullopt;
    int64_t from = INT64_MAX, to = INT64_MIN;
    bool set = false;
    for (size_t i = 0; i < maps.size(); ++i) {
        if (set) {
            from = static_cast<int64_t>(maps[i].map(static_cast<size_t>(from), 1));
            to = static_cast<int64_t>(maps[i].map(static_cast<size_t>(to), -1));
        }
        maps[i].for_each([&](size_t, size_t, size_t new_start, size_t new_end) {
            from = std::min(from, static_cast<int64_t>(new_start));
            to = std::max(to, static_cast<int64_t>(new_end));
            set = true;
        });
    }
    if (!set) return std::nullopt;
    return std::make_pair(static_cast<size_t>(from), static_cast<size_t>(to));
}

// --- editing operations ---

StepOutcome Transform::replace_range(size_t from, size_t to, const Slice& slice) {
    return atomically([&] { return transform::replace_range(*this, from, to, slice); });
}

StepOutcome Transform::replace_range_with(size_t from, size_t to, const Node& node) {
    return atomically([&] { return transform::replace_range_with(*this, from, to, node); });
}

StepOutcome Transform::delete_range(size_t from, size_t to) {
    return atomically([&] { return transform::delete_range(*this, from, to); });
}

StepOutcome Transform::set_block_type(size_t from, size_t to, const NodeType& type,
                                      const std::optional<Attrs>& attrs) {
    return atomically([&] {
        return transform::set_block_type(*this, from, to, type, [&attrs](const Node&) { return attrs; });
    });
}

StepOutcome Transform::set_node_markup(size_t pos, const std::optional<NodeType>& type,
                                       const std::optional<Attrs>& attrs,
                                       const std::optional<std::vector<Mark>>& marks) {
    return atomically([&] { return transform::set_node_markup(*this, pos, type, attrs, marks); });
}

StepOutcome Transform::join(size_t pos, size_t depth) {
    return atomically([&] { return transform::join(*this, pos, depth); });
}

StepOutcome Transform::lift(const NodeRange& range, size_t target) {
    return atomically([&] { return transform::lift(*this, range, target); });
}

StepOutcome Transform::wrap(const NodeRange& range, const std::vector<Wrapper>& wrappers) {
    return atomically([&] { return transform::wrap(*this, range, wrappers); });
}

StepOutcome Transform::split(size_t pos, size_t depth, const std::optional<std::vector<std::optional<Wrapper>>>& types_after) {
    static const SplitTypes none;
    return atomically([&] { return transform::split(*this, pos, depth, types_after ? *types_after : none); });
}

// --- free functions ---

StepOutcome clear_incompatible(Transform& tr, size_t pos, const NodeType& parent_type,
                               const std::optional<ContentMatch>& start_match, bool clear_newlines) {
    auto found = tr.doc().node_at(pos);
    if (!found) return StepError::invalid_transform("no node at position " + std::to_string(pos));
    const Node node = *found;
    ContentMatch match = start_match ? *start_match : parent_type.content_match();
    size_t cur = pos + 1;
    std::vector<StepBox> replacements;
    const Schema& schema = parent_type.schema();
    size_t count = node.child_count();
    for (size_t i = 0; i < count; ++i) {
        const Node& child = node.child(i);
        size_t end = cur + child.node_size();
        auto allowed = match.match_type(child.type());
        if (!allowed) {
            replacements.push_back(std::make_unique<ReplaceStep>(cur, end, Slice::empty()));
        } else {
            match = *allowed;
            for (const Mark& m : child.marks()) {
                if (parent_type.allows_mark_type(m.type())) continue;
                auto ok = tr.step(std::make_unique<RemoveMarkStep>(cur, end, m));
                if (!ok) return ok;
            }
            if (clear_newlines && child.is_text() && parent_type.whitespace() != "pre") {
                std::vector<Mark> kept = allowed_marks(parent_type, child.marks());
                for (const auto& [offset, length] : newlines(child.text())) {
                    Slice space(Fragment::from(schema.text(" ", kept)), 0, 0);
                    replacements.push_back(
                        std::make_unique<ReplaceStep>(cur + offset, cur + offset + length, std::move(space)));
                }
            }
        }
        cur = end;
    }
    if (!match.valid_end()) {
        auto fill = match.fill_before(Fragment(), true, 0);
        if (fill) {
            auto ok = tr.replace(cur, cur, Slice(*fill, 0, 0));
            if (!ok) return ok;
        }
    }
    for (size_t i = replacements.size(); i-- > 0;) {
        auto ok = tr.step(std::move(replacements[i]));
        if (!ok) return ok;
    }
    return Unit{};
}

std::vector<std::pair<size_t, size_t>> newlines(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t offset = 0;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out.emplace_back(offset, 1);
            ++offset;
            ++i;
        } else if (byte == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                out.emplace_back(offset, 2);
                offset += 2;
                i += 2;
            } else {
                out.emplace_back(offset, 1);
                ++offset;
                ++i;
            }
        } else {
            size_t len = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            offset += len == 4 ? 2 : 1;
            i += len;
        }
    }
    return out;
}

}  // namespace kiv_base::rich_editor::transform
