#pragma once
// What keeps a script from freezing the engine thread or taking all memory: the runtime's
// heap-limited allocator and the time budget whose interrupt handler the engine polls while script
// code runs. The host arms the budget around each entry (`Budget::arm`) and turns an overrun or an
// exhausted heap into the application's messages (`Host::classify`).

#include "kiv-core/time/time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

extern "C" {
typedef struct JSRuntime JSRuntime;
typedef struct JSMallocFunctions JSMallocFunctions;
}

namespace kiv_js::sandbox {

// Counts the bytes of the blocks the runtime holds (their real sizes, as the heap's allocator
// reports them) and refuses an allocation, or a growth, that would take the count past the limit.
// A refusal sets the out-of-memory flag, which is never cleared. A limit of 0 means none.
class HeapAllocator {
public:
    explicit HeapAllocator(uint64_t limit)
        : m_out_of_memory(std::make_shared<std::atomic<bool>>(false)), m_limit(limit) {}

    // The functions to create the runtime with; their opaque value is this allocator.
    static const JSMallocFunctions& functions();

    void* allocate(size_t size);
    void* allocate_zeroed(size_t count, size_t size);
    void* reallocate(void* block, size_t size);
    void free(void* block);

    // Sets the limit; the host does once its context is built, since the engine does not survive
    // a refused allocation while it builds a context.
    void set_limit(uint64_t limit) { m_limit = limit; }
    uint64_t used() const { return m_used; }
    uint64_t limit() const { return m_limit; }
    const std::shared_ptr<std::atomic<bool>>& out_of_memory() const { return m_out_of_memory; }

private:
    bool over(uint64_t more) const;

    std::shared_ptr<std::atomic<bool>> m_out_of_memory;
    uint64_t m_used = 0;
    uint64_t m_limit;
};

// Blocks for the native records that script objects own and that come and go with them in great
// numbers (node records, native closures): from the script heap's allocator but outside the heap's
// count. Kept off the C library's heap, where tens of thousands of small frees leave bins that its
// next large request stops to sort. A null block for a refused request; any thread may free one.
void* record_block(size_t size);
void release_record_block(void* block);

// What the script was doing when a budget ran out.
enum class Phase : uint8_t { Load, Call };
std::string_view label(Phase phase);

// The numeric options a host runs with.
struct Limits {
    uint64_t heap_limit = 0;
    uint64_t max_stack_size = 0;
    uint64_t change_limit = 0;
    uint64_t canvas_limit = 0;
    kiv_core::time::Duration load_budget;
    kiv_core::time::Duration call_budget;

    kiv_core::time::Duration budget(Phase phase) const { return phase == Phase::Load ? load_budget : call_budget; }
};

// A budget's whole milliseconds, rounded down.
uint64_t whole_millis(kiv_core::time::Duration d);

// The time budget of the running entry. The cells are shared with the interrupt handler, so
// arming is only writing them.
class Budget {
public:
    struct Cells {
        std::optional<kiv_core::time::Instant> deadline;
        std::optional<Phase> tripped;
        Phase phase = Phase::Call;
    };

    explicit Budget(const Limits& limits) : m_cells(std::make_shared<Cells>()), m_limits(limits) {}

    // Arms the budget for an outermost entry; false when an armed entry is already running (the
    // nested one shares its deadline and phase).
    bool arm(Phase phase);
    void disarm();
    bool armed() const { return m_armed; }

    // Whether a phase overran its budget since the last take.
    bool tripped() const { return m_cells->tripped.has_value(); }
    // Takes the phase that overran its budget, if one did.
    std::optional<Phase> take_tripped() { return std::exchange(m_cells->tripped, std::nullopt); }
    const Limits& limits() const { return m_limits; }

    // Installs the interrupt handler on `runtime`: the stop flag (when given) first, then the
    // deadline. Replaces the handler installed before.
    void install(JSRuntime* runtime, std::shared_ptr<std::atomic<bool>> stop_flag);

private:
    struct Interrupt {
        std::shared_ptr<Cells> cells;
        std::shared_ptr<std::atomic<bool>> stop_flag;
    };
    static int interrupt(JSRuntime* runtime, void* opaque);

    std::shared_ptr<Cells> m_cells;
    Limits m_limits;
    bool m_armed = false;
    std::unique_ptr<Interrupt> m_handler;
};

}  // namespace kiv_js::sandbox
