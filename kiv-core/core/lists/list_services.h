#pragma once
// What the lists' passes ask of the other concerns of the engine, and nothing more: spare and
// left-behind cells, a list's scroll content, scroll requests to an enclosing scroll view, and the
// overflow of the nodes whose content a list changed. Each call is answered by the core's own
// handling (core.cpp); a file of the lists' concern takes this header instead of the whole core.

#include <cstdint>
#include <vector>

namespace kiv_core::core {

class Core;

class ListServices {
public:
    using Key = uint32_t;

    explicit ListServices(Core& core) : m_core(core) {}

    // As `Core::set_spare`, `Core::set_left_behind` and `Core::set_scroll_content`.
    void set_spare(Key key, bool spare) const;
    void set_left_behind(Key key, bool left) const;
    void set_scroll_content(Key key, float width, float height) const;
    // As `viewport::request_scroll_by`, `viewport::request_scroll_to` and
    // `viewport::dependents_dirty` (scroll/viewports.h).
    void request_scroll_by(Key scroll, float delta) const;
    void request_scroll_to(Key scroll, float offset, bool animated) const;
    void dependents_dirty(Key scroll) const;
    // As `Core::propagate_overflow_from`.
    void propagate_overflow_from(std::vector<Key> queue) const;

private:
    Core& m_core;
};

}  // namespace kiv_core::core
