#pragma once
// A component host to drive element trees through: script node #2 under the root, rendered by a row
// instance that asks `view` for its element tree every time it is marked, as list rows are.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/testing/core_harness.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv_core::testing {

class RowStage {
public:
    RowStage();
    // The stage over another text engine than the fixed one (a platform's own, as an application runs).
    explicit RowStage(std::shared_ptr<text::TextEngine> text);

    CoreHarness h;
    std::function<element::builder::ElNode()> view = [] { return element::builder::ElNode{}; };

    // Renders the host again and commits; the structural items of the batch.
    std::string render();
    // The ids of the node's children, in order.
    std::vector<uint32_t> children(uint32_t id);
    std::string text(uint32_t id) { return h.node(id).text.str(); }
};

}  // namespace kiv_core::testing
