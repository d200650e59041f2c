#pragma once
// A script's calls into native code, run by the core: a module function runs at once and the
// actions it queued apply before the script hears its answer; an asynchronous call answers through
// the executor's action queue when its future completes; a component method waits, deferred, until
// its component has an owner. Engine thread only.

#include "kiv-core/core/actions/actions_view.h"
#include "kiv-core/element/native_op.h"

#include <cstddef>
#include <cstdint>

namespace kiv_core::core {

class Core;

// Runs one call (see `element::call::NativeOp`) and answers the script's promise for its number.
void run_native_op(const ActionsView& core, element::call::NativeOp op);
// Answers the script's call `id` with the result (converted for scripts) or the error; a failure of
// a call nobody awaits (id 0) is only logged.
void settle(const ActionsView& core, uint32_t id, element::module::CallResult result);
// Runs again the deferred method calls, in arrival order; one whose component still has no owner
// stays deferred. The component rendering calls it.
void run_deferred_calls(const ActionsView& core);
size_t deferred_call_count(const ActionsView& core);
// Answers at once every deferred method call on the component of `node`, which is going away, with
// the error of a node that hosts no native component; the other calls keep waiting in their order.
void settle_calls_of_released(const ActionsView& core, uint32_t node);

}  // namespace kiv_core::core
