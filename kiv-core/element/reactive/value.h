#pragma once
// Value cells of the native reactive host: a reference-counted box holding exactly one value of
// any type together with that type's identity. Cells never change once made; a write boxes the
// new value into a fresh cell. A typed read checks the identity before it looks inside.

#include "kiv-core/reactive/graph.h"

#include <memory>
#include <utility>

namespace kiv_core::element::reactive {

using kiv_core::reactive::Row;
using kiv_core::reactive::TypeKey;
using kiv_core::reactive::type_key;

class Cell {
public:
    explicit Cell(TypeKey type) : m_type(type) {}
    virtual ~Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    TypeKey type() const { return m_type; }
    template <typename T>
    bool holds() const {
        return m_type == type_key<T>();
    }

private:
    TypeKey m_type;
};

template <typename T>
class Boxed final : public Cell {
public:
    template <typename... Args>
    explicit Boxed(Args&&... args) : Cell(type_key<T>()), value(std::forward<Args>(args)...) {}
    T value;
};

// A row's value: a shared cell, or null for "no value".
using Value = std::shared_ptr<Cell>;
// One counted reference to the cell that was current when a read happened; it keeps the value
// alive while the reader looks at it, whatever happens to the row meanwhile.
using ReadValue = Value;

template <typename T>
Value make_value(T value) {
    return std::make_shared<Boxed<std::decay_t<T>>>(std::move(value));
}

// The T inside a cell known to hold a T.
template <typename T>
const T& cell_as(const Cell& cell) {
    return static_cast<const Boxed<T>&>(cell).value;
}

// The equality stored with a row: true means "equal, nothing changed".
using CompareFn = bool (*)(const Cell& old_value, const Cell& new_value);

// Both values as T when both hold a T; otherwise the verdict: equal when neither holds a T,
// different when exactly one does.
template <typename T>
struct BothOf {
    const T* old_value = nullptr;
    const T* new_value = nullptr;
    bool verdict = false;
};

template <typename T>
BothOf<T> both_of(const Cell& old_value, const Cell& new_value) {
    const bool a = old_value.holds<T>(), b = new_value.holds<T>();
    if (a && b) return {&cell_as<T>(old_value), &cell_as<T>(new_value), false};
    return {nullptr, nullptr, !a && !b};
}

// The per-type comparison: T's own equality when both values are T.
template <typename T>
bool compare(const Cell& old_value, const Cell& new_value) {
    BothOf<T> both = both_of<T>(old_value, new_value);
    if (both.old_value) return *both.old_value == *both.new_value;
    return both.verdict;
}

}  // namespace kiv_core::element::reactive
