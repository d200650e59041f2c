#pragma once
// Script callbacks that native editor code keeps, bound to the engine thread that made them, and
// the counter of script-started editor calls.
//
// `HOOKS` is a table of the calling thread: per hook number an entry of four optional script
// functions. A `HookRef` is the key of one entry: it carries its thread and number, reads and
// writes the entry only on that thread, and removes the entry when the last holder lets it go on
// that thread (elsewhere it leaves the table alone). Slots 0 to 2 serve script plugins, slot 3
// (`DISPATCH_SLOT`) holds a session's dispatch handler.
//
// `IN_CALL` counts the editor calls a script has started on this thread (dispatch, apply, run,
// content and decorations) that are still working. Script functions are called at once only while
// it is above zero, inside the script call that caused them; otherwise they are posted.

#include "kiv-core/element/callback.h"
#include "kiv-core/element/json.h"

#include <tl/expected.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kiv_base::rich_editor::js {

using kiv_core::element::Json;
using ScriptFunction = std::shared_ptr<kiv_core::element::callback::CallbackHandle>;

inline constexpr size_t HOOK_SLOTS = 4;
inline constexpr size_t DISPATCH_SLOT = 3;
using HookEntry = std::array<ScriptFunction, HOOK_SLOTS>;

class HookRef {
public:
    // Takes the next number of a process-wide counter (first 1) and adds an empty entry under it to
    // the calling thread's table.
    static std::shared_ptr<const HookRef> make();

    HookRef(const HookRef&) = delete;
    HookRef& operator=(const HookRef&) = delete;
    // On its own thread, removes its entry (releasing the functions in it).
    ~HookRef();

    // A copy of the entry's four functions on the key's own thread; none elsewhere or when gone.
    std::optional<HookEntry> get() const;
    // Puts a function (or none) into one slot, releasing the previous one; on another thread, or
    // when the entry is gone, the function is released at once and false is returned.
    bool set(size_t slot, ScriptFunction function) const;

    uint64_t number() const { return m_number; }
    std::thread::id thread() const { return m_thread; }
    bool on_own_thread() const { return std::this_thread::get_id() == m_thread; }

private:
    HookRef(std::thread::id thread, uint64_t number) : m_thread(thread), m_number(number) {}
    std::thread::id m_thread;
    uint64_t m_number;
};

// The number of script-started editor calls in progress on this thread.
uint32_t in_call();

// Raises `IN_CALL` for its lifetime; lowering never goes below zero.
class InCall {
public:
    InCall();
    ~InCall();
    InCall(const InCall&) = delete;
    InCall& operator=(const InCall&) = delete;
};

// Calls a script function at once with the given arguments (each a JSON value) and reads what it
// returned; a throw gives its message, a call that got no reply "the JS function was not called".
tl::expected<void, std::string> call_ignoring(const ScriptFunction& function, const Json& argument);
tl::expected<bool, std::string> call_for_bool(const ScriptFunction& function, const Json& argument);
// Two arguments (an array of transaction JSON, the state JSON); null or undefined is none.
tl::expected<std::optional<Json>, std::string> call_for_transaction(const ScriptFunction& function,
                                                                    const Json& transactions, const Json& state);
// Queues a call with one JSON argument on the engine thread's post queue; the result is not awaited.
void post_call(const ScriptFunction& function, Json argument);

// The same calls at once with one argument of any type that converts to a script value (such as a
// transaction written straight into script values, transactions.h).
template <class A>
tl::expected<void, std::string> call_ignoring_value(const ScriptFunction& function, const A& argument) {
    auto outcome = kiv_core::element::callback::Callback<A, kiv_core::element::callback::Nothing>(function).call(argument);
    if (!outcome) return tl::make_unexpected(std::move(outcome.error().message));
    return {};
}
template <class A>
tl::expected<bool, std::string> call_for_bool_value(const ScriptFunction& function, const A& argument) {
    auto outcome = kiv_core::element::callback::Callback<A, bool>(function).call(argument);
    if (!outcome) return tl::make_unexpected(std::move(outcome.error().message));
    return *outcome;
}

}  // namespace kiv_base::rich_editor::js
