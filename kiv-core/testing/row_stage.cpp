#include "kiv-core/testing/row_stage.h"

#include "kiv-core/core/components/components.h"

#include <memory>

namespace kiv_core::testing {

RowStage::RowStage() : RowStage(nullptr) {}

RowStage::RowStage(std::shared_ptr<text::TextEngine> text) : h(std::move(text), 400.0f, 300.0f) {
    h.create(2);
    h.insert(1, 2);
    h.commit();
    auto entered = h.core.comps().runtime.enter();
    auto wrapper = std::make_shared<
        const std::function<element::builder::ElNode(const core::components::Child&, const element::builder::Position&)>>(
        [this](const core::components::Child&, const element::builder::Position&) { return view(); });
    core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
}

std::string RowStage::render() {
    h.core.comps().mark(2);
    h.core.render_components();
    return h.commit({"Create", "Insert", "Remove", "Delete"});
}

std::vector<uint32_t> RowStage::children(uint32_t id) {
    std::vector<uint32_t> out;
    for (core::Key k : h.node(id).children) out.push_back(h.core.node(k).id);
    return out;
}

}  // namespace kiv_core::testing
