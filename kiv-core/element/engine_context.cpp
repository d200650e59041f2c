#include "kiv-core/element/engine_context.h"

#include "kiv-core/fatal.h"

namespace kiv_core::element::engine_context {

namespace {
struct Slot {
    std::optional<EngineContext> context;
    bool borrowed = false;
};
thread_local Slot CURRENT;

// Overlapping access to the slot is a broken invariant (a value's destructor re-entering it).
struct Borrow {
    Borrow() {
        if (CURRENT.borrowed) fatal("the engine context slot is already in use");
        CURRENT.borrowed = true;
    }
    ~Borrow() { CURRENT.borrowed = false; }
};
}  // namespace

EngineContextGuard EngineContext::enter() const {
    Borrow borrow;
    std::optional<EngineContext> previous = std::exchange(CURRENT.context, *this);
    return EngineContextGuard(std::move(previous));
}

std::optional<EngineContext> EngineContext::current() {
    Borrow borrow;
    return CURRENT.context;
}

EngineContextGuard::~EngineContextGuard() {
    std::optional<EngineContext> released;
    {
        if (CURRENT.borrowed) return;
        CURRENT.borrowed = true;
        released = std::exchange(CURRENT.context, std::move(m_previous));
        CURRENT.borrowed = false;
    }
    released.reset();  // released outside the borrow: its values may run code of their own
}

}  // namespace kiv_core::element::engine_context
