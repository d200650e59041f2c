#pragma once
// A read-only text shared by reference: a view into bytes one owner keeps alive, so a copy (or a
// slice) costs one reference, may be handed to a worker thread and never copies the bytes.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_base::editor {

class SharedText {
public:
    SharedText() = default;
    // Takes the text's bytes (moved, not copied).
    explicit SharedText(std::string text)
        : m_owner(std::make_shared<const std::string>(std::move(text))), m_view(*m_owner) {}

    // Bytes `begin`..`end` of this text (clipped to it), sharing its owner.
    SharedText slice(size_t begin, size_t end) const {
        SharedText out;
        out.m_owner = m_owner;
        begin = std::min(begin, m_view.size());
        out.m_view = m_view.substr(begin, std::max(begin, std::min(end, m_view.size())) - begin);
        return out;
    }
    std::string_view view() const { return m_view; }
    operator std::string_view() const { return m_view; }
    size_t size() const { return m_view.size(); }
    bool empty() const { return m_view.empty(); }
    // Whether bytes are held (a default text holds none).
    bool held() const { return m_owner != nullptr; }
    bool operator==(std::string_view other) const { return m_view == other; }
    bool operator==(const SharedText& other) const { return m_view == other.m_view; }

private:
    std::shared_ptr<const std::string> m_owner;
    std::string_view m_view;
};

}  // namespace kiv_base::editor
