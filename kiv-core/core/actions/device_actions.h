#pragma once
// The device actions the core applies for the component world: clipboard reads, notifications,
// sound and speech, each answered at once or sent to the platform. `Core::apply_action` tries them
// in its order.

namespace kiv_core::element::task {
class Action;
}

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::device_actions {

// Each applies the action when it is one of its kind and says whether it was.
bool apply_clipboard(Core& core, const element::task::Action& action);
bool apply_notification(Core& core, const element::task::Action& action);
bool apply_audio(Core& core, const element::task::Action& action);
bool apply_speech(Core& core, const element::task::Action& action);

}  // namespace kiv_core::core::device_actions
