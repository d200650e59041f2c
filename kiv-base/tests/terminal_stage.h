#pragma once
// An engine core for the library's widgets: a tree of elements mounted as a component's view, the
// library's default theme installed, the fixed text engine (every character half the font size
// wide, lines 1.25 font sizes tall), and, by default, layout in character cells of 8 × 18 points. `settle` commits and
// hands each layout report to the components' layout listeners, as the engine's commit does, until
// nothing changes any more.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/testing/row_stage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::testing {

struct StageOptions {
    // The cell size of a host that lays out in cells; none for a graphical host.
    std::optional<float> cell_width = 8.0f;
    // A line of the fixed engine's default 14-point text is 17.5 points: it takes one row.
    float cell_height = 18.0f;
    bool rtl = false;
    bool dark = false;
};

class TerminalStage {
public:
    explicit TerminalStage(StageOptions options = {});

    kiv_core::testing::RowStage stage;
    std::function<kiv_core::element::builder::ElNode()> view;

    // Builds the view (again) and settles.
    void render();
    // Commits and delivers layout reports until a commit brings nothing new (at most 20 rounds).
    void settle();
    // Runs `f` with the core's runtime entered, then settles.
    void act(const std::function<void()>& f);

    // One line per mounted node under the view's host: indentation, tag, id, text.
    std::string listing();
    // The texts of the text nodes, in tree order.
    std::vector<std::string> texts();
    // The id of the first text element (tree order) showing `text`.
    std::optional<uint32_t> find_text(const std::string& text);
    // The node's frame: x, y, width, height.
    std::array<float, 4> frame(uint32_t id);
    // The ids from the host down to the node: its ancestors and itself.
    std::vector<uint32_t> path(uint32_t id);
    kiv_core::core::Core& core() { return stage.h.core; }

private:
    StageOptions m_options;
};

}  // namespace kiv_base::testing
