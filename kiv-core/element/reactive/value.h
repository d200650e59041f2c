#pragma once
// Values of the native reactive host: one value of any type together with that type's identity.
// Small trivially copyable values (numbers, flags, handles: at most 16 bytes) are stored in the
// handle itself, so writing and computing them allocates nothing; any other value sits in a
// counted cell shared by every copy of the handle. A typed read checks the identity before it looks
// inside.
//
// Values belong to the engine thread that runs their graph, so the count of a cell is a plain
// integer: no atomic operation on every read and write. Nothing here hands a reference into a cell
// to another thread.

#include "kiv-core/reactive/graph.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kiv_core::element::reactive {

using kiv_core::reactive::Row;
using kiv_core::reactive::type_key;
using kiv_core::reactive::TypeKey;

// Base of objects shared through `LocalRef` on one thread: the count is a plain integer.
class LocalCounted {
public:
    LocalCounted() = default;
    virtual ~LocalCounted() = default;
    LocalCounted(const LocalCounted&) = delete;
    LocalCounted& operator=(const LocalCounted&) = delete;

    uint32_t use_count() const { return m_refs; }
    void retain() { ++m_refs; }
    void release() {
        if (--m_refs == 0) delete this;
    }

private:
    uint32_t m_refs = 0;
};

// A counted reference to a `LocalCounted` object, for objects only one thread ever touches.
template <typename T>
class LocalRef {
public:
    LocalRef() = default;
    LocalRef(std::nullptr_t) {}
    // Takes a freshly made object (its count starts at this reference).
    explicit LocalRef(T* object) : m_object(object) {
        if (m_object) m_object->retain();
    }
    LocalRef(const LocalRef& other) : m_object(other.m_object) {
        if (m_object) m_object->retain();
    }
    LocalRef(LocalRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    LocalRef& operator=(LocalRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~LocalRef() {
        if (m_object) m_object->release();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    uint32_t use_count() const { return m_object ? m_object->use_count() : 0; }
    void reset() { LocalRef().swap(*this); }
    void swap(LocalRef& other) noexcept { std::swap(m_object, other.m_object); }
    bool operator==(const LocalRef& other) const { return m_object == other.m_object; }

private:
    T* m_object = nullptr;
};

// The cell of a value that is not stored in its handle.
class Cell : public LocalCounted {
public:
    explicit Cell(TypeKey type) : m_type(type) {}
    TypeKey type() const { return m_type; }

private:
    friend class Value;
    TypeKey m_type;
    // Set when a memo wrote its new value into this cell in place, until the memo's comparison
    // has seen it: the cell is then the old and the new value at once, and counts as changed.
    bool m_rewritten = false;
};

template <typename T>
class Boxed final : public Cell {
public:
    template <typename... Args>
    explicit Boxed(Args&&... args) : Cell(type_key<T>()), value(std::forward<Args>(args)...) {}
    T value;
};

// Whether values of T are stored in the handle rather than in a cell.
template <typename T>
inline constexpr bool stored_inline = std::is_trivially_copyable_v<T> && sizeof(T) <= 16 &&
                                      alignof(T) <= alignof(std::max_align_t);

// Whether T's equality is the equality of its bytes once held in the handle (integers, pointers):
// the identity of two held values (`Value::operator==`) is then their equality. An enumeration may
// bring an equality of its own; integers and pointers cannot.
template <typename T>
inline constexpr bool equal_by_bytes = stored_inline<T> && (std::is_integral_v<T> || std::is_pointer_v<T>);

// A row's value: nothing, a small value held right here, or a counted reference to a cell.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(const Value& other) : m_head(other.m_head), m_bytes(other.m_bytes) {
        if (Cell* c = cell()) c->retain();
    }
    Value(Value&& other) noexcept : m_head(other.m_head), m_bytes(other.m_bytes) { other.m_head = Words{}; }
    Value& operator=(const Value& other) {
        Value(other).swap(*this);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        Value(std::move(other)).swap(*this);
        return *this;
    }
    Value& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    ~Value() {
        if (Cell* c = cell()) c->release();
    }

    // A value in a new cell, whatever its size: for values whose cell is shared on purpose (an
    // object every caller changes through).
    template <typename T, typename... Args>
    static Value boxed(Args&&... args) {
        Cell* c = new Boxed<T>(std::forward<Args>(args)...);
        c->retain();
        Value v;
        v.m_head = head_of(type_key<T>(), c);
        return v;
    }
    // The bytes of a value held in the handle, the unused ones zero, as one sixteen-byte unit (see
    // `Words`): a call hands it back in one register, and it is stored in one piece.
    using Bytes = uint64_t __attribute__((vector_size(16), may_alias));
    template <typename T>
    static Bytes bytes_of(const T& value) {
        static_assert(stored_inline<T>);
        // Both words are put together in registers (see `Words`).
        const auto* bytes = reinterpret_cast<const unsigned char*>(std::addressof(value));
        uint64_t low = 0, high = 0;
        std::memcpy(&low, bytes, sizeof(T) < 8 ? sizeof(T) : 8);
        if constexpr (sizeof(T) > 8) std::memcpy(&high, bytes + 8, sizeof(T) - 8);
        return Bytes{low, high};
    }
    // A value of `type` held in the handle, given its bytes as `bytes_of` makes them.
    static Value held(TypeKey type, Bytes bytes) {
        Value v;
        v.m_head = head_of(type, nullptr);
        v.m_bytes = bytes;
        return v;
    }
    // A value stored in the handle.
    template <typename T>
    static Value stored(const T& value) {
        return held(type_key<T>(), bytes_of(value));
    }

    explicit operator bool() const { return m_head[0] != 0; }
    bool operator==(std::nullptr_t) const { return m_head[0] == 0; }
    // Identity: the same cell, or the same type with the same bytes for values held here.
    bool operator==(const Value& other) const {
        if (m_head[0] != other.m_head[0] || m_head[1] != other.m_head[1]) return false;
        // Compared as bytes: the value may have been changed through a pointer of its own type
        // (`unshared`), which an element read of the units is not ordered after.
        return cell() || std::memcmp(&m_bytes, &other.m_bytes, sizeof(Words)) == 0;
    }

    TypeKey type() const { return TypeKey{reinterpret_cast<const void*>(uintptr_t(m_head[0]))}; }
    template <typename T>
    bool holds() const {
        return type() == type_key<T>();
    }
    // The T inside a value known to hold a T.
    template <typename T>
    const T& as() const {
        if constexpr (stored_inline<T>) {
            if (!cell()) return *std::launder(reinterpret_cast<const T*>(&m_bytes));
        }
        return static_cast<const Boxed<T>*>(cell())->value;
    }
    // The T to change in place when nobody else can see the change: a value held here (this handle
    // is its only holder) or a cell only this handle counts; otherwise null.
    template <typename T>
    T* unshared() {
        if (!holds<T>()) return nullptr;
        Cell* c = cell();
        if (!c) {
            if constexpr (stored_inline<T>) return std::launder(reinterpret_cast<T*>(&m_bytes));
            return nullptr;
        }
        if (c->use_count() != 1) return nullptr;
        return &static_cast<Boxed<T>*>(c)->value;
    }
    // The T in a shared cell, for values made with `boxed`: every holder sees the change.
    template <typename T>
    T& shared() const {
        return static_cast<Boxed<T>*>(cell())->value;
    }

    // Holders of the cell; 1 for a value held here, 0 for none.
    uint32_t use_count() const {
        if (Cell* c = cell()) return c->use_count();
        return m_head[0] ? 1 : 0;
    }
    bool same_cell(const Value& other) const { return cell() && m_head[1] == other.m_head[1]; }
    void mark_rewritten() const {
        if (Cell* c = cell()) c->m_rewritten = true;
    }
    bool take_rewritten() const {
        Cell* c = cell();
        return c && std::exchange(c->m_rewritten, false);
    }

    // Whether the value holds no cell: it is absent or held here.
    bool held_here() const { return !cell(); }
    // Identity of two values that hold no cell: the same type and the same bytes. Read as plain
    // words, for the same reason `==` compares bytes; the cell words are null on both sides.
    bool same_held_here(const Value& other) const {
        uint64_t a[4], b[4];
        std::memcpy(a, &m_head, sizeof(Words));
        std::memcpy(a + 2, &m_bytes, sizeof(Words));
        std::memcpy(b, &other.m_head, sizeof(Words));
        std::memcpy(b + 2, &other.m_bytes, sizeof(Words));
        return ((a[0] ^ b[0]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
    }
    // Whether this value, which holds no cell, is the value of `type` with `bytes` held here: the
    // identity `same_held_here` gives against `held(type, bytes)`.
    bool same_held_here(TypeKey type, Bytes bytes) const {
        uint64_t a[4], b[2];
        std::memcpy(a, &m_head, sizeof(Words));
        std::memcpy(a + 2, &m_bytes, sizeof(Words));
        std::memcpy(b, &bytes, sizeof(Bytes));
        return ((a[0] ^ uint64_t(reinterpret_cast<uintptr_t>(type.id))) | (a[2] ^ b[0]) | (a[3] ^ b[1])) == 0;
    }
    // Overwrites this value, which holds no cell, with `other`, which holds none either.
    void assign_held_here(const Value& other) {
        m_head = other.m_head;
        m_bytes = other.m_bytes;
    }

    void reset() { Value().swap(*this); }
    void swap(Value& other) noexcept {
        std::swap(m_head, other.m_head);
        std::swap(m_bytes, other.m_bytes);
    }

private:
    // A value is two sixteen-byte units, each always written and copied whole: the type and the
    // cell, and the bytes of a value held here. Values are copied straight after being made on
    // every memo run (computed, handed back, compared, stored); a copy that read a unit in one
    // piece right after it was written in parts could not take its data from the pending stores
    // and would stall.
    using Words = uint64_t __attribute__((vector_size(16), may_alias));

    static Words head_of(TypeKey type, Cell* cell) {
        return Words{uint64_t(reinterpret_cast<uintptr_t>(type.id)),
                     uint64_t(reinterpret_cast<uintptr_t>(cell))};
    }
    Cell* cell() const { return reinterpret_cast<Cell*>(uintptr_t(m_head[1])); }

    Words m_head = {};
    Words m_bytes = {};
};

// One copy of the value that was current when a read happened; it keeps a cell alive while the
// reader looks at it, whatever happens to the row meanwhile.
using ReadValue = Value;

// A value holding `value`: in the handle when small and trivially copyable, else in a new cell.
template <typename T>
Value make_value(T value) {
    using D = std::decay_t<T>;
    if constexpr (stored_inline<D>)
        return Value::stored<D>(value);
    else
        return Value::boxed<D>(std::move(value));
}

// The T inside a value known to hold a T.
template <typename T>
const T& cell_as(const Value& value) {
    return value.as<T>();
}

// The equality stored with a row: true means "equal, nothing changed".
using CompareFn = bool (*)(const Value& old_value, const Value& new_value);

// Both values as T when both hold a T; otherwise the verdict: equal when neither holds a T,
// different when exactly one does.
template <typename T>
struct BothOf {
    const T* old_value = nullptr;
    const T* new_value = nullptr;
    bool verdict = false;
};

template <typename T>
BothOf<T> both_of(const Value& old_value, const Value& new_value) {
    const bool a = old_value.holds<T>(), b = new_value.holds<T>();
    if (a && b) return {&old_value.as<T>(), &new_value.as<T>(), false};
    return {nullptr, nullptr, !a && !b};
}

// The per-type comparison: T's own equality when both values are T.
template <typename T>
bool compare(const Value& old_value, const Value& new_value) {
    BothOf<T> both = both_of<T>(old_value, new_value);
    if (both.old_value) return *both.old_value == *both.new_value;
    return both.verdict;
}

}  // namespace kiv_core::element::reactive
