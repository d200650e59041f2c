#pragma once
// A registry shared on the engine thread, guarded against re-entrant use: borrowing one that is
// already borrowed is a broken invariant. Callbacks are copied out before they run, so no borrow
// is ever held across component code.

#include "kiv-core/cell/borrow_cell.h"

#include <memory>

namespace kiv_core::element {

template <typename T>
using RegistryCell = cell::BorrowCell<T>;

template <typename T>
using SharedRegistry = std::shared_ptr<RegistryCell<T>>;

template <typename T>
SharedRegistry<T> make_registry() {
    return std::make_shared<RegistryCell<T>>("a listener registry");
}

}  // namespace kiv_core::element
