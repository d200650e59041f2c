#include "kiv-js/sandbox/sandbox.h"

#if defined(KIV_JS_MIMALLOC)
#include <dlfcn.h>
#endif
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::sandbox {

namespace {

// The script heap's blocks. A script's objects are many small blocks, made and let go in great
// numbers (a large document's JSON is a few hundred thousand of them); mimalloc keeps them in
// pages of their size, where the C library's allocator tidies its fast bins on each large request
// and grows the engine thread's arena a page at a time. The library is loaded local, so nothing
// else binds to its malloc: the program's malloc stays the C library's (a program that links
// the same library gets its own copy back). Without the library the blocks are the C library's.
// The choice is made once per process, before the first block; any thread may free a block. The
// heap's limit counts a block's usable size, so it counts mimalloc's size classes (a block of
// 1 MiB and a byte holds 1.5 MiB): what the heap takes, not what was asked.
struct ScriptBlocks {
    void* (*make)(size_t);
    void* (*resize)(void*, size_t);
    void (*release)(void*);
    size_t (*size)(const void*);
};

void* c_library_make(size_t size) { return std::malloc(size); }
void* c_library_resize(void* block, size_t size) { return std::realloc(block, size); }
void c_library_release(void* block) { std::free(block); }
size_t c_library_size(const void* block) { return malloc_usable_size(const_cast<void*>(block)); }

ScriptBlocks c_library_blocks() { return {c_library_make, c_library_resize, c_library_release, c_library_size}; }

#if defined(KIV_JS_MIMALLOC)
template <typename F>
bool mimalloc_symbol(void* library, const char* name, F& into) {
    void* found = dlsym(library, name);
    if (!found) return false;
    into = reinterpret_cast<F>(found);
    return true;
}

ScriptBlocks mimalloc_blocks() {
    void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c_library_blocks();
    ScriptBlocks blocks{};
    if (mimalloc_symbol(library, "mi_malloc", blocks.make) && mimalloc_symbol(library, "mi_realloc", blocks.resize) &&
        mimalloc_symbol(library, "mi_free", blocks.release) && mimalloc_symbol(library, "mi_usable_size", blocks.size))
        return blocks;  // the library stays loaded for the process's life: its blocks outlive any host
    // Left loaded here too: its start-up ran and may have registered thread-exit work with the C
    // library, which must not call into unmapped code.
    return c_library_blocks();
}
#endif

const ScriptBlocks& script_blocks() {
#if defined(KIV_JS_MIMALLOC)
    static const ScriptBlocks blocks = mimalloc_blocks();
#else
    static const ScriptBlocks blocks = c_library_blocks();
#endif
    return blocks;
}

size_t block_size(const void* block) { return script_blocks().size(block); }

HeapAllocator& of(JSMallocState* s) { return *static_cast<HeapAllocator*>(s->opaque); }

// The engine reads its own counters for its memory figures; they follow ours, by what the heap's
// count moved (a block's size is asked of the allocator once, by the heap).
void* js_allocate(JSMallocState* s, size_t size) {
    HeapAllocator& heap = of(s);
    const uint64_t before = heap.used();
    void* block = heap.allocate(size);
    if (block) {
        s->malloc_count++;
        s->malloc_size += heap.used() - before;
    }
    return block;
}

void js_free(JSMallocState* s, void* block) {
    if (!block) return;
    HeapAllocator& heap = of(s);
    const uint64_t before = heap.used();
    heap.free(block);
    s->malloc_count--;
    s->malloc_size -= before - heap.used();
}

void* js_reallocate(JSMallocState* s, void* block, size_t size) {
    if (!block) return size == 0 ? nullptr : js_allocate(s, size);
    if (size == 0) {
        js_free(s, block);
        return nullptr;
    }
    HeapAllocator& heap = of(s);
    const uint64_t before = heap.used();
    void* grown = heap.reallocate(block, size);
    if (grown) s->malloc_size = s->malloc_size - before + heap.used();
    return grown;
}

size_t js_usable_size(const void* block) { return block ? block_size(block) : 0; }

const JSMallocFunctions FUNCTIONS = {js_allocate, js_free, js_reallocate, js_usable_size};

uint64_t saturating_add(uint64_t a, uint64_t b) {
    uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

}  // namespace

const JSMallocFunctions& HeapAllocator::functions() { return FUNCTIONS; }

void* record_block(size_t size) { return script_blocks().make(size); }

void release_record_block(void* block) {
    if (block) script_blocks().release(block);
}

bool HeapAllocator::over(uint64_t more) const { return m_limit != 0 && saturating_add(m_used, more) > m_limit; }

void* HeapAllocator::allocate(size_t size) {
    if (over(size)) {
        m_out_of_memory->store(true);
        return nullptr;
    }
    void* block = script_blocks().make(size);
    if (block) m_used += block_size(block);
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
    m_used -= block_size(block);
    script_blocks().release(block);
}

void* HeapAllocator::reallocate(void* block, size_t size) {
    if (!block) return allocate(size);
    const uint64_t old = block_size(block);
    if (size > old && over(size - old)) {
        m_out_of_memory->store(true);
        return nullptr;
    }
    void* moved = script_blocks().resize(block, size);
    if (moved) m_used = m_used - old + block_size(moved);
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
