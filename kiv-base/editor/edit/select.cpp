#include "kiv-base/editor/edit/select.h"

#include <utility>

namespace kiv_base::editor::select {

void SelectionHistory::record(const Selections& selections) {
    if (m_current && *m_current == selections) return;
    if (m_current) {
        m_past.push_back(std::move(*m_current));
        if (m_past.size() > MAX_PAST) m_past.pop_front();
    }
    m_current = selections;
    m_future.clear();
}

void SelectionHistory::reset(const Selections& selections) {
    m_past.clear();
    m_future.clear();
    m_current = selections;
}

std::optional<Selections> SelectionHistory::undo() {
    if (m_past.empty()) return std::nullopt;
    Selections top = std::move(m_past.back());
    m_past.pop_back();
    if (m_current) m_future.push_back(std::move(*m_current));
    m_current = top;
    return top;
}

std::optional<Selections> SelectionHistory::redo() {
    if (m_future.empty()) return std::nullopt;
    Selections top = std::move(m_future.back());
    m_future.pop_back();
    if (m_current) m_past.push_back(std::move(*m_current));
    m_current = top;
    return top;
}

}  // namespace kiv_base::editor::select
