#pragma once
// A registry shared on the engine thread, guarded against re-entrant use: borrowing one that is
// already borrowed is a broken invariant. Callbacks are copied out before they run, so no borrow
// is ever held across component code.

#include "kiv-core/fatal.h"

#include <memory>
#include <utility>

namespace kiv_core::element {

template <typename T>
class RegistryCell {
public:
    class Borrow {
    public:
        explicit Borrow(RegistryCell& cell) : m_cell(&cell) {
            if (cell.m_borrowed) fatal("a listener registry is used while it is already in use");
            cell.m_borrowed = true;
        }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { m_cell->m_borrowed = false; }
        T* operator->() const { return &m_cell->m_value; }
        T& operator*() const { return m_cell->m_value; }

    private:
        RegistryCell* m_cell;
    };

    Borrow borrow() { return Borrow(*this); }

private:
    T m_value{};
    bool m_borrowed = false;
};

template <typename T>
using SharedRegistry = std::shared_ptr<RegistryCell<T>>;

template <typename T>
SharedRegistry<T> make_registry() {
    return std::make_shared<RegistryCell<T>>();
}

}  // namespace kiv_core::element
