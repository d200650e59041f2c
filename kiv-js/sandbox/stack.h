#pragma once
// How deep native code may go on a script's behalf. A walk of ours over a script value or a tree a
// script built (a nested value converted, a nested page built) is bounded by the same stack limit
// the host sets for the scripts themselves, and fails with the engine's own error when it reaches
// it, instead of running off the end of the thread's stack.

extern "C" {
typedef struct JSContext JSContext;
}

#include <cstddef>

namespace kiv_js::sandbox {

// Levels a walk goes down before it asks: shallow values, nearly all of them, never pay for the
// question.
inline constexpr size_t UNCHECKED_DEPTH = 64;

// Whether the calling native code still has room on the stack under the runtime's limit. False
// leaves the engine's stack-overflow error pending in the context, as a script call that went too
// deep would have.
bool stack_room(JSContext* ctx);

// The same for a walk at `depth` levels: always true above `UNCHECKED_DEPTH`.
inline bool stack_room_at(JSContext* ctx, size_t depth) { return depth < UNCHECKED_DEPTH || stack_room(ctx); }

}  // namespace kiv_js::sandbox
