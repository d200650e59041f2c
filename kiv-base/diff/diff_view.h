#pragma once
// The diff view component: two texts compared line by line, or a unified-diff patch of one or more
// files, shown split or unified with only the rows in view mounted; lines are selected from the
// gutter and the view reports its totals, scrolling and the rectangles of its hunks.

#include "kiv-base/diff/events.h"
#include "kiv-base/diff/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kiv_base::diff {

namespace controller {
struct Dv;
}

// The methods a diff view answers through its reference, run on its controller.
struct DiffViewApi {
    std::shared_ptr<const controller::Dv> dv;
    static const kiv_core::element::component::Method METHODS[22];
};

struct DiffView {
    using Props = DiffViewProps;
    using Event = DiffViewEvent;
    using Api = DiffViewApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::diff::DiffView";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::diff
