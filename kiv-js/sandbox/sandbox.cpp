#include "kiv-js/sandbox/sandbox.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::sandbox {

namespace {

HeapAllocator& of(JSMallocState* s) { return *static_cast<HeapAllocator*>(s->opaque); }

// The engine reads its own counters for its memory figures; they follow ours.
void* js_allocate(JSMallocState* s, size_t size) {
    void* block = of(s).allocate(size);
    if (block) {
        s->malloc_count++;
        s->malloc_size += malloc_usable_size(block);
    }
    return block;
}

void js_free(JSMallocState* s, void* block) {
    if (!block) return;
    s->malloc_count--;
    s->malloc_size -= malloc_usable_size(block);
    of(s).free(block);
}

void* js_reallocate(JSMallocState* s, void* block, size_t size) {
    if (!block) return size == 0 ? nullptr : js_allocate(s, size);
    if (size == 0) {
        js_free(s, block);
        return nullptr;
    }
    const size_t old = malloc_usable_size(block);
    void* grown = of(s).reallocate(block, size);
    if (grown) s->malloc_size = s->malloc_size - old + malloc_usable_size(grown);
    return grown;
}

size_t js_usable_size(const void* block) { return block ? malloc_usable_size(const_cast<void*>(block)) : 0; }

const JSMallocFunctions FUNCTIONS = {js_allocate, js_free, js_reallocate, js_usable_size};

uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

const JSMallocFunctions& HeapAllocator::functions() { return FUNCTIONS; }

bool HeapAllocator::over(uint64_t more) const { return m_limit != 0 && saturating_add(m_used, more) > m_limit; }

void* HeapAllocator::allocate(size_t size) {
    if (over(size)) {
        m_out_of_memory->store(true);
        return nullptr;
    }
    void* block = std::malloc(size);
    if (block) m_used += malloc_usable_size(block);
    return block;
}

void* HeapAllocator::allocate_zeroed(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    void* block = allocate(total);
    if (block) std::memset(block, 0, total);
    return block;
}

void HeapAllocator::free(void* block) {
    if (!block) return;
    m_used -= malloc_usable_size(block);
    std::free(block);
}

void* HeapAllocator::reallocate(void* block, size_t size) {
    if (!block) return allocate(size);
    const uint64_t old = malloc_usable_size(block);
    if (size > old && over(size - old)) {
        m_out_of_memory->store(true);
        return nullptr;
    }
    void* moved = std::realloc(block, size);
    if (moved) m_used = m_used - old + malloc_usable_size(moved);
    return moved;
}

std::string_view label(Phase phase) { return phase == Phase::Load ? "loading the bundle" : "a call into JS"; }

uint64_t whole_millis(kiv_core::time::Duration d) { return d.secs * 1000 + d.nanos / 1'000'000; }

bool Budget::arm(Phase phase) {
    if (m_armed) return false;
    m_armed = true;
    m_cells->phase = phase;
    m_cells->tripped.reset();
    const kiv_core::time::Instant deadline = kiv_core::time::now().saturating_add(m_limits.budget(phase));
    // A sum past the clock's range never comes: no deadline at all.
    if (deadline == kiv_core::time::Instant::max())
        m_cells->deadline.reset();
    else
        m_cells->deadline = deadline;
    return true;
}

void Budget::disarm() {
    m_armed = false;
    m_cells->deadline.reset();
}

void Budget::install(JSRuntime* runtime, std::shared_ptr<std::atomic<bool>> stop_flag) {
    auto handler = std::make_unique<Interrupt>(Interrupt{m_cells, std::move(stop_flag)});
    JS_SetInterruptHandler(runtime, &Budget::interrupt, handler.get());
    m_handler = std::move(handler);
}

int Budget::interrupt(JSRuntime*, void* opaque) {
    const auto& handler = *static_cast<Interrupt*>(opaque);
    if (handler.stop_flag && handler.stop_flag->load(std::memory_order_relaxed)) return 1;
    Cells& cells = *handler.cells;
    if (!cells.deadline) return 0;
    if (kiv_core::time::now() > *cells.deadline) {
        cells.tripped = cells.phase;
        return 1;
    }
    return 0;
}

}  // namespace kiv_js::sandbox
