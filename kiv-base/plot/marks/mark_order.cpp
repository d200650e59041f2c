#include "kiv-base/plot/marks/mark_order.h"

#include "kiv-core/element/ambient_requests.h"

#include <iterator>
#include <limits>

namespace kiv_base::plot {

void MarkOrder::enter(uint64_t id, uint32_t node) {
    m_node_of[id] = node;
    if (node == 0) return;
    if (auto found = m_rank.find(node); found != m_rank.end()) {
        ++m_marks[found->second].uses;
        return;
    }
    Mark mark;
    mark.node = node;
    mark.element = kiv_core::element::ambient::element_ref();
    mark.element.place(node);
    mark.uses = 1;
    // After the last mark with an earlier node id: where a tree built in one go puts it. Marks
    // mostly come in that order, so the search starts from the end.
    auto at = m_marks.end();
    while (at != m_marks.begin() && std::prev(at)->node > node) --at;
    const size_t from = static_cast<size_t>(at - m_marks.begin());
    m_marks.insert(at, std::move(mark));
    ranked(from);
    if (watch) *watch = true;
}

void MarkOrder::leave(uint64_t id) {
    const auto found = m_node_of.find(id);
    if (found == m_node_of.end()) return;
    const uint32_t node = found->second;
    m_node_of.erase(found);
    const auto rank = m_rank.find(node);
    if (rank == m_rank.end()) return;
    if (--m_marks[rank->second].uses > 0) return;
    const size_t from = rank->second;
    m_rank.erase(rank);
    m_marks.erase(m_marks.begin() + static_cast<std::ptrdiff_t>(from));
    ranked(from);
}

MarkOrder::Key MarkOrder::key(uint64_t id) const {
    const auto found = m_node_of.find(id);
    if (found == m_node_of.end()) return {std::numeric_limits<size_t>::max(), id};
    const auto rank = m_rank.find(found->second);
    return {rank == m_rank.end() ? std::numeric_limits<size_t>::max() : rank->second, id};
}

std::vector<kiv_core::element::element_ref::ElementRef> MarkOrder::listed() {
    std::vector<kiv_core::element::element_ref::ElementRef> out;
    out.reserve(m_marks.size());
    m_listed.clear();
    for (const Mark& m : m_marks) {
        out.push_back(m.element);
        m_listed.push_back(m.node);
    }
    return out;
}

bool MarkOrder::reorder(const std::vector<size_t>& positions) {
    std::vector<Mark> next;
    next.reserve(m_marks.size());
    const auto take = [&](uint32_t node) {
        const auto rank = m_rank.find(node);
        if (rank == m_rank.end() || m_marks[rank->second].node == 0) return;
        next.push_back(std::move(m_marks[rank->second]));
        m_marks[rank->second].node = 0;
    };
    for (size_t p : positions)
        if (p < m_listed.size()) take(m_listed[p]);
    for (Mark& m : m_marks)
        if (m.node != 0) next.push_back(std::move(m));
    bool changed = false;
    for (size_t i = 0; i < next.size() && !changed; ++i) changed = m_rank.at(next[i].node) != i;
    m_marks = std::move(next);
    ranked(0);
    return changed;
}

void MarkOrder::ranked(size_t from) {
    for (size_t i = from; i < m_marks.size(); ++i) m_rank[m_marks[i].node] = i;
}

}  // namespace kiv_base::plot
