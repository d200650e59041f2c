#pragma once
// Typed handles on reactive rows: signals, memos, untyped prop nodes, stored (mutable, silent)
// values and kept (never failing) values. A handle is two 32-bit numbers, the row and the
// generation it had when the handle was made; every operation decides afresh whether the row is
// still the one the handle names. The typed templates here only box and unbox values; the graph
// work sits behind the small set of plain functions declared below.

#include "kiv-core/element/reactive/value.h"
#include "kiv-core/fatal.h"
#include "kiv-core/reactive/function.h"

#include <optional>
#include <string_view>
#include <utility>

namespace kiv_core::element::reactive {

using kiv_core::reactive::Comparator;
using kiv_core::reactive::NodeKind;
using kiv_core::reactive::UniqueFunction;

// The body of a memo or effect, called by the graph whenever the row must run again.
class Compute : public LocalCounted {
public:
    // Given the row's previous value, gives its new one (effects give none).
    virtual Value run(Value previous) = 0;

    // A memo of a value held in the handle re-runs without handing values back and forth:
    // `run_in_place` gives back the bytes of the fresh value (see `Value::bytes_of`), and
    // `store_in_place` writes that value into the row's value unless that already holds an equal
    // one (true when it wrote). Bodies that can do so name the comparison they decide by in
    // `in_place_compare`; the others never get these calls.
    virtual Value::Bytes run_in_place() = 0;
    virtual bool store_in_place(Value&, Value::Bytes) { return false; }
    CompareFn in_place_compare() const { return m_in_place_compare; }
    // An effect body, which ignores the previous value and gives none, runs through `run_in_place`
    // (and gives no bytes back).
    bool gives_no_value() const { return m_gives_no_value; }
    // Whether the body's value is held in the handle and its type's equality is the equality of
    // its bytes (integers, pointers): the graph then compares and stores the fresh bytes itself
    // (see `NativeHost::store_in_place`), as a value of `held_type`.
    bool equal_by_bytes() const { return m_equal_by_bytes; }
    TypeKey held_type() const { return m_held_type; }

protected:
    // The flags first, in the room the count leaves after it: a body that captures one handle then
    // takes 40 bytes, not 48, and a chain of memos runs through fewer cache lines of bodies.
    bool m_gives_no_value = false;
    bool m_equal_by_bytes = false;
    CompareFn m_in_place_compare = nullptr;
    // The type of the body's value when it is held in the handle.
    TypeKey m_held_type;
};

struct Handle {
    Row row = kiv_core::reactive::NO_ROW;
    uint32_t generation = 0;

    bool operator==(const Handle&) const = default;
    // Whether the row still holds the occupant this handle was made for (a row whose disposal
    // has begun but that is not yet freed still counts).
    bool live() const;
    // The handle itself when live; otherwise the fatal error "{kind} read or written after its
    // owner was disposed".
    Handle expect(std::string_view kind) const;
};

// --- the graph work behind the typed handles ---

// The one read primitive: brings a memo up to date and records the read when `tracked`, then
// gives a copy of the row's value after checking that it holds `type`.
ReadValue read_any(Row row, bool tracked, TypeKey type);
// `read_any` through a handle, which must be live (else the fatal error `Handle::expect` gives).
ReadValue read_handle(Handle handle, std::string_view kind, bool tracked, TypeKey type);
// `read_handle` without the copy: the row's value itself, valid only until the graph next runs or
// changes anything. For copying out a value held in the handle, which runs no code.
const Value& read_handle_in_place(Handle handle, std::string_view kind, bool tracked, TypeKey type);

// A copy of the T a handle's row holds, read with or without tracking. A small trivially copyable
// value is copied straight out of the row: the copy runs no code that could change the row, so no
// `ReadValue` needs to hold it.
template <typename T>
T read_copy(Handle handle, std::string_view kind, bool tracked) {
    if constexpr (stored_inline<T>) {
        return read_handle_in_place(handle, kind, tracked, type_key<T>()).template as<T>();
    } else {
        ReadValue cell = read_handle(handle, kind, tracked, type_key<T>());
        return cell.as<T>();
    }
}
// Writes a new cell through the row's comparator, marking what depends on it when it changed.
void write_row(Row row, Value value);
// `write_row` through a handle, which must be live (else the fatal error `Handle::expect` gives).
void write_handle(Handle handle, std::string_view kind, Value value);
// Takes the cell out of a row, leaving it without a value.
Value take_value(Row row);
// Makes a signal row holding `cell` under the current owner.
std::pair<Row, uint32_t> owned_signal(Value cell, Comparator comparator, CompareFn compare = nullptr);
// Registers a cleanup on the current owner; under the disposed owner it runs at once, with no
// owner at all it is dropped unrun.
void cleanup_boxed(UniqueFunction<void()> cleanup);
// The value of a live row, or null when there is no runtime, the handle is dead or the row holds
// nothing. Never fails.
Value kept_cell(Handle handle);
uint32_t row_generation(Row row);
Row memo_row(LocalRef<Compute> compute, CompareFn compare);
Row effect_row(NodeKind kind, LocalRef<Compute> compute);
// Whether the memo now running may write its new value into `previous` in place: the cell is held
// by its row and by `previous` only, and the row has not been brought up to date by a nested run
// meanwhile (whose value must stand).
bool rewritable(const Value& previous);

// Runs `f` on the value of `row`, read with tracking, as a T.
template <typename T, typename F>
decltype(auto) read_value(Row row, F&& f) {
    ReadValue cell = read_any(row, true, type_key<T>());
    return f(cell.as<T>());
}

template <typename T>
class ReadSignal;

template <typename T>
class Signal {
public:
    Signal() = default;
    explicit Signal(Handle handle) : m_handle(handle) {}

    // A signal under the current owner, compared with T's own equality.
    static Signal new_(T value) { return Signal(make_handle(std::move(value))); }

    Handle handle() const { return m_handle; }
    bool operator==(const Signal&) const = default;

    template <typename F>
    decltype(auto) with(F&& f) const {
        ReadValue cell = read_handle(m_handle, "a signal", true, type_key<T>());
        return f(cell.as<T>());
    }
    template <typename F>
    decltype(auto) with_untracked(F&& f) const {
        ReadValue cell = read_handle(m_handle, "a signal", false, type_key<T>());
        return f(cell.as<T>());
    }
    T get() const { return read_copy<T>(m_handle, "a signal", true); }
    T get_untracked() const { return read_copy<T>(m_handle, "a signal", false); }
    std::optional<T> try_get() const {
        if (!m_handle.live()) return std::nullopt;
        ReadValue cell = read_any(m_handle.row, true, type_key<T>());
        return cell.as<T>();
    }
    void set(T value) const { write_handle(m_handle, "a signal", make_value(std::move(value))); }
    bool try_set(T value) const {
        if (!m_handle.live()) return false;
        write_row(m_handle.row, make_value(std::move(value)));
        return true;
    }
    // Changes the value in place; always counts as a change. The signal is empty while `f` runs,
    // so `f` must not read it. When `f` fails, the value as `f` left it is put back (and counts as
    // a change) before the failure goes on: a signal never stays empty.
    template <typename F>
    void update(F&& f) const {
        const Handle h = m_handle.expect("a signal");
        Value cell = take_value(h.row);
        if (!cell || !cell.holds<T>()) {
            cell.reset();
            fatal("a signal holds its type");
        }
        // A cell someone else still reads is left as it is; the change goes into a copy.
        T* value = cell.unshared<T>();
        if (!value) {
            cell = Value::boxed<T>(cell.as<T>());
            value = cell.unshared<T>();
        }
        try {
            f(*value);
        } catch (...) {
            if (h.live()) write_row(h.row, std::move(cell));
            throw;
        }
        if (h.live()) write_row(h.row, std::move(cell));
    }

    ReadSignal<T> read_only() const { return ReadSignal<T>(m_handle); }

private:
    static Handle make_handle(T value) {
        // A value whose equality is that of its bytes is compared by identity, which gives the same
        // verdict as T's equality without calling it: a write of an integer compares in place.
        if constexpr (equal_by_bytes<T>) {
            auto [row, generation] = owned_signal(make_value(std::move(value)), Comparator::Same);
            return Handle{row, generation};
        } else {
            auto [row, generation] = owned_signal(make_value(std::move(value)), Comparator::Custom, &compare<T>);
            return Handle{row, generation};
        }
    }
    Handle m_handle;
};

// A read-only view of a signal, handed out by whoever holds the writable one.
template <typename T>
class ReadSignal {
public:
    ReadSignal() = default;
    explicit ReadSignal(Handle handle) : m_handle(handle) {}
    Handle handle() const { return m_handle; }
    bool operator==(const ReadSignal&) const = default;

    template <typename F>
    decltype(auto) with(F&& f) const {
        return Signal<T>(m_handle).with(std::forward<F>(f));
    }
    template <typename F>
    decltype(auto) with_untracked(F&& f) const {
        return Signal<T>(m_handle).with_untracked(std::forward<F>(f));
    }
    T get() const { return Signal<T>(m_handle).get(); }
    T get_untracked() const { return Signal<T>(m_handle).get_untracked(); }

private:
    Handle m_handle;
};

// A signal with the caller's choice of comparator.
template <typename T>
Signal<T> make_signal(T value, Comparator comparator, CompareFn fn = nullptr) {
    auto [row, generation] = owned_signal(make_value(std::move(value)), comparator, fn);
    return Signal<T>(Handle{row, generation});
}

template <typename T>
Signal<T> signal(T value) {
    return Signal<T>::new_(std::move(value));
}

// The untyped handle behind props: each operation names the type it reads or writes, and the
// kind of handle to report when the row is gone.
class Node {
public:
    Node() = default;
    explicit Node(Handle handle) : m_handle(handle) {}
    Handle handle() const { return m_handle; }
    bool is_live() const { return m_handle.live(); }
    bool operator==(const Node&) const = default;

    template <typename T>
    void set(T value) const {
        write_handle(m_handle, "a prop", make_value(std::move(value)));
    }
    template <typename T, typename F>
    decltype(auto) with(std::string_view kind, F&& f) const {
        ReadValue cell = read_handle(m_handle, kind, true, type_key<T>());
        return f(cell.as<T>());
    }

private:
    Handle m_handle;
};

// Exclusive-access box behind a stored value.
template <typename T>
struct StoredBox {
    bool in_use = false;
    T value;
};

// A mutable value kept under an owner: reads and changes never notify anyone.
template <typename T>
class Stored {
public:
    Stored() = default;
    explicit Stored(Handle handle) : m_handle(handle) {}
    Handle handle() const { return m_handle; }

    T get() const {
        return with([](T& v) { return T(v); });
    }
    template <typename F>
    decltype(auto) with(F&& f) const {
        const Handle h = m_handle.expect("a signal");
        return access(h, std::forward<F>(f));
    }
    T replace(T value) const {
        return with([&](T& v) { return std::exchange(v, std::move(value)); });
    }
    template <typename F>
    bool try_with(F&& f) const {
        if (!m_handle.live()) return false;
        access(m_handle, std::forward<F>(f));
        return true;
    }

private:
    template <typename F>
    static decltype(auto) access(Handle h, F&& f) {
        ReadValue cell = read_any(h.row, false, type_key<std::shared_ptr<StoredBox<T>>>());
        std::shared_ptr<StoredBox<T>> box = cell.as<std::shared_ptr<StoredBox<T>>>();
        if (box->in_use) fatal("a stored value is used again while it is in use");
        struct Release {
            StoredBox<T>* box;
            ~Release() { box->in_use = false; }
        } release{box.get()};
        box->in_use = true;
        return f(box->value);
    }
    Handle m_handle;
};

template <typename T>
Stored<T> stored(T value) {
    auto box = std::make_shared<StoredBox<T>>(StoredBox<T>{false, std::move(value)});
    auto [row, generation] = owned_signal(make_value(std::move(box)), Comparator::Always);
    return Stored<T>(Handle{row, generation});
}

// A shared value whose reads never fail: once its owner is gone they yield nothing.
template <typename T>
class Kept {
public:
    Kept() = default;
    explicit Kept(Handle handle) : m_handle(handle) {}
    Handle handle() const { return m_handle; }

    // Made under the current owner with the `Always` comparator.
    static Kept make(T value) {
        auto [row, generation] = owned_signal(make_value(std::move(value)), Comparator::Always);
        return Kept(Handle{row, generation});
    }

    // A copy of the value in a pointer of its own, which may go to any thread: the cell itself is
    // counted without atomics and never leaves the engine thread.
    std::optional<std::shared_ptr<const T>> get() const {
        Value cell = kept_cell(m_handle);
        if (!cell || !cell.holds<T>()) return std::nullopt;
        return std::make_shared<const T>(cell.as<T>());
    }
    // Runs `f` on the value as it is. The value is held for the length of the call, so even a
    // closure that writes or disposes the row cannot pull it from under itself.
    template <typename F>
    auto raw(F&& f) const -> std::optional<std::invoke_result_t<F&, const Value&>> {
        Value cell = kept_cell(m_handle);
        if (!cell) return std::nullopt;
        return f(static_cast<const Value&>(cell));
    }
    template <typename F>
    auto with(F&& f) const -> std::optional<std::invoke_result_t<F&, const T&>> {
        Value cell = kept_cell(m_handle);
        if (!cell || !cell.holds<T>()) return std::nullopt;
        return f(cell.as<T>());
    }

private:
    Handle m_handle;
};

}  // namespace kiv_core::element::reactive
