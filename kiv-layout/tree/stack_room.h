#pragma once
// Room on the stack for work whose recursion follows the depth of a tree the user built. A pass
// that calls itself once per level (reconciling, styling, laying out, emitting frames) asks for room
// at each level; while the thread's stack has enough left the call runs in place, and when it runs
// low the call continues on a further stack segment of this same thread, so that thread-local state
// stays as it was. A tree of any depth then costs memory in proportion to its depth instead of
// overflowing a fixed stack; the thread keeps the segments it used for its next deep pass, as it
// keeps the pages its own stack grew into. Exceptions thrown on a segment reach the caller as usual.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kiv_layout {

// What a level may use before it asks again: ample for the deepest per-level chain in a debug build.
inline constexpr std::size_t STACK_ROOM_DEFAULT = 256 * 1024;
// The size of one stack segment.
inline constexpr std::size_t STACK_SEGMENT_BYTES = 16 * 1024 * 1024;

namespace stack_room_detail {
// Whether fewer than `need` bytes are left on the stack the thread runs on now.
bool low(std::size_t need);
// Runs `call(arg)` on a fresh segment and returns when it has; rethrows what it threw.
void run_on_segment(void (*call)(void*), void* arg);
}  // namespace stack_room_detail

// Calls `fn()` and returns its result, on a fresh stack segment when fewer than `need` bytes are left.
template <typename F>
decltype(auto) with_stack_room(F&& fn, std::size_t need = STACK_ROOM_DEFAULT) {
    if (!stack_room_detail::low(need)) return std::forward<F>(fn)();
    using R = decltype(std::forward<F>(fn)());
    if constexpr (std::is_void_v<R>) {
        auto call = [](void* f) { std::forward<F>(*static_cast<std::remove_reference_t<F>*>(f))(); };
        stack_room_detail::run_on_segment(call, &fn);
    } else if constexpr (std::is_reference_v<R>) {
        struct Slot {
            std::remove_reference_t<F>* fn;
            std::remove_reference_t<R>* out;
        } slot{&fn, nullptr};
        auto call = [](void* s) {
            auto* slot = static_cast<Slot*>(s);
            slot->out = &std::forward<F>(*slot->fn)();
        };
        stack_room_detail::run_on_segment(call, &slot);
        return static_cast<R>(*slot.out);
    } else {
        struct Slot {
            std::remove_reference_t<F>* fn;
            alignas(R) unsigned char out[sizeof(R)];
            bool made = false;
            ~Slot() {
                if (made) std::launder(reinterpret_cast<R*>(out))->~R();
            }
        } slot{&fn, {}, false};
        auto call = [](void* s) {
            auto* slot = static_cast<Slot*>(s);
            new (slot->out) R(std::forward<F>(*slot->fn)());
            slot->made = true;
        };
        stack_room_detail::run_on_segment(call, &slot);
        return R(std::move(*std::launder(reinterpret_cast<R*>(slot.out))));
    }
}

}  // namespace kiv_layout
