#pragma once
// Holding the runtime's cycle collector off while one step makes many values that it keeps.

#include "quickjs.h"

#include <cstddef>

namespace kiv_js::sandbox {
class HeapAllocator;
}

namespace kiv_js::host {

// Holds the collector off, once `after` values are made, up to halfway to the heap's limit. Every
// value the step makes is held (by the step, then by what it builds), so a collection its own
// allocations set off could only walk the whole heap and free nothing of its values. When the step
// is done, the threshold is set as the collector sets it after a collection, half again the heap's
// size, so the next one comes as it would have after a collection at that moment. Without the
// allocator's count of the heap (a runtime made without the host) nothing is held off.
class CollectorHoldOff {
public:
    CollectorHoldOff(JSContext* ctx, size_t after) : m_ctx(ctx), m_after(after) {}
    CollectorHoldOff(const CollectorHoldOff&) = delete;
    CollectorHoldOff& operator=(const CollectorHoldOff&) = delete;
    ~CollectorHoldOff();

    // Counts one value made; past the first `after` the collector is held off.
    void made() {
        if (m_heap || ++m_made != m_after) return;
        hold_off();
    }

private:
    void hold_off();

    JSContext* m_ctx;
    size_t m_after;
    size_t m_made = 0;
    const sandbox::HeapAllocator* m_heap = nullptr;
};

}  // namespace kiv_js::host
