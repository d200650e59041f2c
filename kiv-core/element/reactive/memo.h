#pragma once
// Derived values (memos), effects, and the inputs builder methods accept: a fixed value or a
// closure that produces it.

#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv_core::element::reactive {

// Runs `f` with no listener: its reads subscribe nothing. A failure inside `f` is raised again
// after the listener is back in place.
void untracked_call(kiv_core::reactive::FunctionRef<void()> f);

template <typename F>
decltype(auto) untracked(F&& f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        untracked_call([&] { f(); });
    } else {
        std::optional<R> result;
        untracked_call([&] { result.emplace(f()); });
        return static_cast<R>(std::move(*result));
    }
}

template <typename T>
class Memo {
public:
    Memo() = default;
    explicit Memo(Handle handle) : m_handle(handle) {}
    Handle handle() const { return m_handle; }
    bool operator==(const Memo&) const = default;

    template <typename F>
    decltype(auto) with(F&& f) const {
        ReadValue cell = read_handle(m_handle, "a memo", true, type_key<T>());
        return f(cell.as<T>());
    }
    // Brings the memo up to date but records no dependency on it.
    template <typename F>
    decltype(auto) with_untracked(F&& f) const {
        return untracked([&]() -> decltype(auto) { return with(f); });
    }
    T get() const {
        // Chains of memos read memos: their commonest read is made here, without a call.
        if constexpr (stored_inline<T>) {
            if (const Value* value = read_kept(m_handle, type_key<T>())) [[likely]]
                return value->as<T>();
            return read_in_full(m_handle);
        } else {
            return read_copy<T>(m_handle, "a memo", true);
        }
    }
    T get_untracked() const {
        return with_untracked([](const T& v) { return v; });
    }

private:
    // The rest of `get` once the read is not simply the next kept source, kept out of line so that
    // the common read stays small in every body that reads a memo.
    [[gnu::noinline, gnu::cold]] static T read_in_full(Handle handle) {
        return read_copy<T>(handle, "a memo", true);
    }
    Handle m_handle;
};

namespace detail {
template <typename T, typename F>
class Computed final : public Compute {
public:
    explicit Computed(F f) : m_f(std::move(f)) {
        if constexpr (stored_inline<T>) {
            m_in_place_compare = &compare<T>;
            m_held_type = type_key<T>();
        }
        m_equal_by_bytes = reactive::equal_by_bytes<T>;
    }
    Value run(Value previous) override {
        if constexpr (stored_inline<T>) {
            return make_value<T>(m_f());
        } else {
            T fresh = m_f();
            // The memo's own cell, seen by nobody else, takes the new value instead of a new cell;
            // an equal value leaves it as it is (the comparison then finds nothing changed).
            if (previous.holds<T>() && rewritable(previous)) {
                if (previous.as<T>() == fresh) return previous;
                previous.shared<T>() = std::move(fresh);
                previous.mark_rewritten();
                return previous;
            }
            previous.reset();
            return make_value<T>(std::move(fresh));
        }
    }

    // The fresh value goes back in registers, never through the body: a nested run of the same
    // row (the body read the row itself after writing one of its sources) has a value of its own.
    Value::Bytes run_in_place() override {
        if constexpr (stored_inline<T>) {
            return Value::bytes_of<T>(m_f());
        } else {
            return Value::Bytes{};
        }
    }
    // The same verdict as `compare<T>`: the old value on the left of T's equality.
    bool store_in_place(Value& slot, Value::Bytes bytes) override {
        if constexpr (stored_inline<T>) {
            alignas(T) unsigned char raw[sizeof(T)];
            std::memcpy(raw, &bytes, sizeof(T));
            const T& fresh = *std::launder(reinterpret_cast<const T*>(raw));
            if (slot.holds<T>() && slot.as<T>() == fresh) return false;
            slot = Value::held(type_key<T>(), bytes);
            return true;
        } else {
            return false;
        }
    }

private:
    F m_f;
};

template <typename F>
class EffectBody final : public Compute {
public:
    explicit EffectBody(F f) : m_f(std::move(f)) { m_gives_no_value = true; }
    Value run(Value) override {
        m_f();
        return nullptr;
    }
    Value::Bytes run_in_place() override {
        m_f();
        return Value::Bytes{};
    }

private:
    F m_f;
};
}  // namespace detail

// A memo under the current owner, computed once before this returns.
template <typename F>
auto computed(F f) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    Row row = memo_row(LocalRef<Compute>(new detail::Computed<T, F>(std::move(f))), &compare<T>);
    return Memo<T>(Handle{row, row_generation(row)});
}

// A user effect: runs now (or, inside a batch, when the batch ends) and again after whatever it
// read changes, after the render effects.
template <typename F>
Row create_effect(F f) {
    return effect_row(NodeKind::UserEffect, LocalRef<Compute>(new detail::EffectBody<F>(std::move(f))));
}

// A render effect: runs at once, and in every flush before the user effects.
template <typename F>
Row render_effect(F f) {
    return effect_row(NodeKind::RenderEffect, LocalRef<Compute>(new detail::EffectBody<F>(std::move(f))));
}

// What can become a `Reactive<T>`.
template <typename T>
Reactive<T> into_reactive(T value) {
    return Reactive<T>(std::move(value));
}
template <typename T>
Reactive<T> into_reactive(Signal<T> s) {
    return Reactive<T>(std::make_shared<std::function<T()>>([s] { return s.get(); }));
}
template <typename T>
Reactive<T> into_reactive(Memo<T> m) {
    return Reactive<T>(std::make_shared<std::function<T()>>([m] { return m.get(); }));
}
template <typename T, typename F, typename = std::enable_if_t<std::is_invocable_v<F&>>>
Reactive<T> into_reactive(F f) {
    return Reactive<T>(std::make_shared<std::function<T()>>([f]() mutable { return T(f()); }));
}

}  // namespace kiv_core::element::reactive
