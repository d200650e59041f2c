#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/value.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::element::value {

void NodeRef::scroll_to(float x, float y, bool animated) const {
    ambient::act(task::Action::of(ambient::action::NodeCommand{id, ops::Command(ops::command::ScrollTo{x, y, animated})}));
}

}  // namespace kiv_core::element::value
