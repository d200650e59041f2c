#include "kiv-js/host/hold_off.h"

#include "kiv-js/modules/table.h"
#include "kiv-js/sandbox/sandbox.h"

#include <cstdint>

namespace kiv_js::host {

CollectorHoldOff::~CollectorHoldOff() {
    if (!m_heap) return;
    const uint64_t used = m_heap->used();
    JS_SetGCThreshold(JS_GetRuntime(m_ctx), static_cast<size_t>(used + used / 2));
}

void CollectorHoldOff::hold_off() {
    modules::ModuleTable* table = modules::table_of(m_ctx);
    m_heap = table ? table->heap() : nullptr;
    if (!m_heap) return;
    // Halfway to the heap's limit a collection still comes (and sets the threshold anew), so
    // garbage left from before the step is collected before the heap runs out.
    const uint64_t used = m_heap->used(), limit = m_heap->limit();
    if (limit != 0 && limit <= used) {
        m_heap = nullptr;
        return;
    }
    JS_SetGCThreshold(JS_GetRuntime(m_ctx), limit == 0 ? SIZE_MAX : static_cast<size_t>(used + (limit - used) / 2));
}

}  // namespace kiv_js::host
