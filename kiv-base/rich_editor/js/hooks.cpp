#include "kiv-base/rich_editor/js/hooks.h"

#include <atomic>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace kiv_base::rich_editor::js {

namespace callback = kiv_core::element::callback;

namespace {

std::atomic<uint64_t> NEXT_HOOK{1};

// The calling thread's hook entries, borrowed only to look a function up or store one, never
// while a script function runs. Keys destroyed while the thread ends, after the table, find it gone.
thread_local bool HOOKS_GONE = false;
struct HookTable {
    std::unordered_map<uint64_t, HookEntry> entries;
    ~HookTable() { HOOKS_GONE = true; }
};
thread_local HookTable HOOKS;

thread_local uint32_t IN_CALL = 0;

template <class R>
tl::expected<R, std::string> callback_message(tl::expected<R, callback::Exception> outcome) {
    if (!outcome) return tl::make_unexpected(std::move(outcome.error().message));
    return std::move(*outcome);
}

}  // namespace


std::shared_ptr<const HookRef> HookRef::make() {
    const uint64_t number = NEXT_HOOK.fetch_add(1, std::memory_order_relaxed);
    if (!HOOKS_GONE) HOOKS.entries.emplace(number, HookEntry{});
    return std::shared_ptr<const HookRef>(new HookRef(std::this_thread::get_id(), number));
}

HookRef::~HookRef() {
    if (!on_own_thread() || HOOKS_GONE) return;
    HookEntry gone;
    if (auto found = HOOKS.entries.find(m_number); found != HOOKS.entries.end()) {
        gone = std::move(found->second);
        HOOKS.entries.erase(found);
    }
    // `gone` releases its functions here, with the table no longer borrowed.
}

std::optional<HookEntry> HookRef::get() const {
    if (!on_own_thread() || HOOKS_GONE) return std::nullopt;
    auto found = HOOKS.entries.find(m_number);
    if (found == HOOKS.entries.end()) return std::nullopt;
    return found->second;
}

bool HookRef::set(size_t slot, ScriptFunction function) const {
    if (slot >= HOOK_SLOTS || !on_own_thread() || HOOKS_GONE) return false;
    auto found = HOOKS.entries.find(m_number);
    if (found == HOOKS.entries.end()) return false;
    ScriptFunction previous = std::exchange(found->second[slot], std::move(function));
    return true;
}

uint32_t in_call() { return IN_CALL; }

InCall::InCall() { ++IN_CALL; }
InCall::~InCall() {
    if (IN_CALL > 0) --IN_CALL;
}

tl::expected<void, std::string> call_ignoring(const ScriptFunction& function, const Json& argument) {
    auto outcome = callback::Callback<Json, callback::Nothing>(function).call(argument);
    if (!outcome) return tl::make_unexpected(std::move(outcome.error().message));
    return {};
}

tl::expected<bool, std::string> call_for_bool(const ScriptFunction& function, const Json& argument) {
    return callback_message(callback::Callback<Json, bool>(function).call(argument));
}

tl::expected<std::optional<Json>, std::string> call_for_transaction(const ScriptFunction& function,
                                                                    const Json& transactions, const Json& state) {
    return callback_message(callback::Callback<std::tuple<Json, Json>, std::optional<Json>>(function).call(
        std::tuple<Json, Json>(transactions, state)));
}

void post_call(const ScriptFunction& function, Json argument) {
    callback::Callback<Json, callback::Nothing>(function).post(std::move(argument));
}

}  // namespace kiv_base::rich_editor::js
