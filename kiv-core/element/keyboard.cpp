#include "kiv-core/element/keyboard.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/ops/command.h"

namespace kiv_core::element::keyboard {

namespace {

// The root node stands for the whole window: blurring it drops focus wherever it is.
constexpr uint32_t ROOT_NODE = 1;

tl::expected<module::NativeOperation, Thrown> dismiss(const js::JsHost&) {
    return module::NativeOperation([](module::ModuleCx& cx) -> module::CallResult {
        cx.queue(task::Action::of(ambient::action::NodeCommand{ROOT_NODE, ops::Command(ops::command::Blur{})}));
        return call::to_js_nothing();
    });
}

}  // namespace

const module::Function Keyboard::FUNCTIONS[1] = {
    {module::NativeOp{dismiss}, "dismiss", "Hides the on-screen keyboard by taking focus away.", {}, nullptr, {},
     nullptr, false},
};

}  // namespace kiv_core::element::keyboard
