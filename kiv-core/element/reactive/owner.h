#pragma once
// Owner scopes for components: a copyable handle on a scope, running code under one, roots that
// whoever made them disposes, type-keyed context values, component API objects, and the catching
// of failures so that they come back as values after the graph's state is restored.

#include "kiv-core/element/component/error.h"
#include "kiv-core/element/reactive/signal.h"

#include <tl/expected.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kiv_core::element::reactive {

using kiv_core::reactive::DISPOSED_OWNER;
using kiv_core::reactive::NO_ROW;

// A handle on an owner scope: detached (names no owner), or a row with its generation.
class Owner {
public:
    Owner() = default;
    static Owner detached() { return Owner(); }
    static Owner row_handle(Row row, uint32_t generation) { return Owner(row, generation); }

    bool is_detached() const { return m_row == NO_ROW; }
    Row row() const { return m_row; }
    uint32_t generation() const { return m_generation; }
    bool operator==(const Owner&) const = default;

    static Owner current();
    static Owner current_or_detached();
    std::optional<Owner> parent() const;
    bool is_live() const;
    // The owner value to make current: NO_ROW when detached, the row when live, otherwise
    // DISPOSED_OWNER.
    Row graph_id() const;
    void dispose() const;
    // Moves this owner under `parent` (see kiv_core::reactive::Graph::reparent): what it owns goes
    // with it. A parent that is detached or gone leaves it without one. Nothing when this owner is
    // not live.
    void move_under(const Owner& parent) const;

    // Runs `f` with this owner current and nothing else changed; the previous owner comes back
    // however `f` ends.
    template <typename F>
    decltype(auto) scope(F&& f) const;

private:
    Owner(Row row, uint32_t generation) : m_row(row), m_generation(generation) {}
    Row m_row = NO_ROW;
    uint32_t m_generation = 0;
};

struct OwnerHash {
    size_t operator()(const Owner& o) const { return (size_t(o.row()) << 32) ^ o.generation(); }
};

// The owner handle for a row id: detached for the two "no row" values, (DISPOSED_OWNER, 0) for
// the disposed-owner sentinel, otherwise the row with its current generation.
Owner root_owner(Row row);

// Sets the current owner for the life of the object and restores it afterwards.
class OwnerScope {
public:
    explicit OwnerScope(const Owner& owner);
    ~OwnerScope();
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    void* m_graph;
    Row m_saved;
    uint32_t m_generation;
};

template <typename F>
decltype(auto) Owner::scope(F&& f) const {
    OwnerScope guard(*this);
    return f();
}

// --- catching failures ---

// A caught failure, read with `component::panic_message`.
using Failure = std::exception_ptr;

template <typename R>
using Shielded = tl::expected<R, Failure>;

// Runs `f` now, giving its value or the failure it raised.
template <typename F>
auto shield(F&& f) -> Shielded<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            f();
            return {};
        } else {
            return f();
        }
    } catch (...) {
        return tl::make_unexpected(std::current_exception());
    }
}

// A run-once closure that runs `f` and hands back its value or its failure.
template <typename F>
auto shielded(F f) {
    return [f = std::move(f)]() mutable { return shield(f); };
}

// Disposes the owner, then raises the failure again.
[[noreturn]] void dispose_and_resume(const Owner& owner, Failure failure);

// Runs `f` in a new root under the current owner (see kiv_core::reactive::with_root); gives the
// root row. `f` must not throw: pass a shielded body.
Row root_call(kiv_core::reactive::FunctionRef<void()> f);
// Runs `f` under the owner row (see kiv_core::reactive::with_owner). `f` must not throw.
void owner_call(Row owner, kiv_core::reactive::FunctionRef<void()> f);

// Runs `f` in a new root owned by whoever calls this; on failure the root is disposed with all it
// made and the failure raised again.
template <typename F>
auto create_root(F&& f) {
    using R = std::invoke_result_t<F&>;
    std::optional<Shielded<R>> result;
    const Row row = root_call([&] { result.emplace(shield(f)); });
    const Owner root = root_owner(row);
    if (!result->has_value()) dispose_and_resume(root, result->error());
    if constexpr (std::is_void_v<R>)
        return root;
    else
        return std::pair<Owner, R>(root, std::move(**result));
}

// Runs `f` as part of `owner`'s scope (reads untracked, effects batched until it returns); a
// failure comes back out after owner, listener and batch are restored.
template <typename F>
decltype(auto) with_owner(Row owner, F&& f) {
    using R = std::invoke_result_t<F&>;
    std::optional<Shielded<R>> result;
    owner_call(owner, [&] { result.emplace(shield(f)); });
    if (!result->has_value()) std::rethrow_exception(result->error());
    if constexpr (!std::is_void_v<R>) return static_cast<R>(std::move(**result));
}

// --- cleanups that can be taken back ---

// A cleanup registered on an owner that can be removed again before it runs, found by a unique id.
struct RemovableCleanup {
    std::shared_ptr<bool> armed;
    uint64_t key = 0;
    Owner owner;
};

// Registers `f` on the current owner so that it can be taken back. Under the disposed owner it runs
// at once and with no owner it is dropped unrun; both give nothing.
std::optional<RemovableCleanup> removable_cleanup(UniqueFunction<void()> f);
// Removes the cleanup from its owner without running it, if it is still armed and its owner lives.
void take_back(const RemovableCleanup& cleanup);

// --- contexts ---

void provide_value(TypeKey key, Value value);
// The value of the nearest frame keyed `key`, or null.
Value context_value(TypeKey key);

template <typename T>
void provide_context(T value) {
    provide_value(type_key<T>(), make_value(std::move(value)));
}

template <typename T>
std::optional<T> use_context() {
    Value cell = context_value(type_key<T>());
    if (!cell || !cell.holds<T>()) return std::nullopt;
    return cell.as<T>();
}

// --- component APIs ---

void register_api_value(uint32_t id, Value api);
Value api_value(uint32_t id);

// The API object lives in a cell of its own, whatever its size: every call reaches the same object.
template <typename T>
void register_api(uint32_t id, T api) {
    register_api_value(id, Value::boxed<T>(std::move(api)));
}

// Calls `call` with the API object registered under `id` (a handle on its cell held for the length
// of the call); nothing when none is registered.
template <typename F>
auto call_api(uint32_t id, F&& call) -> std::invoke_result_t<F&, const Value&> {
    Value api = api_value(id);
    if (!api) return {};
    return call(api);
}

// --- error boundaries ---

using BoundarySignal = Signal<std::optional<component::ComponentError>>;
// The error signal of the nearest boundary at or above `owner`.
std::optional<BoundarySignal> boundary_of(const std::optional<Owner>& owner);
// Makes the current owner an error boundary writing to `error`, for as long as that owner lives.
void register_boundary(BoundarySignal error);

}  // namespace kiv_core::element::reactive
