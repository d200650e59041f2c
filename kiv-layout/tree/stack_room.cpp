#include "kiv-layout/tree/stack_room.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define KIV_STACK_ROOM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define KIV_STACK_ROOM_ASAN 1
#endif
#endif

namespace kiv_layout::stack_room_detail {

namespace {

// One mapped segment: a guard page at its low end, the usable stack above it.
struct StackSegment {
    char* base = nullptr;  // the whole mapping
    std::size_t size = 0;

    char* low() const { return base + page(); }
    std::size_t usable() const { return size - page(); }
    static std::size_t page() {
        static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return bytes;
    }
};

StackSegment map_segment() {
    StackSegment s;
    s.size = STACK_SEGMENT_BYTES;
    void* at = mmap(nullptr, s.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    s.base = static_cast<char*>(at);
    // Running past the end faults on the guard page rather than writing over other memory.
    mprotect(s.base, StackSegment::page(), PROT_NONE);
    return s;
}

// The low end of the stack the thread runs on now, learnt once for the thread's own stack and set
// while the thread runs on a segment.
struct ThreadStack {
    char* low = nullptr;
    // One segment kept for the next deep pass; the others are unmapped when their call returns.
    StackSegment spare;

    ThreadStack() {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
                // The kernel grows the main thread's stack on demand up to its limit; the reported
                // range already is that limit. A guard page sits at the low end either way.
                low = static_cast<char*>(addr) + 2 * StackSegment::page();
            }
            pthread_attr_destroy(&attr);
        }
    }
    ~ThreadStack() {
        if (spare.base) munmap(spare.base, spare.size);
    }
};

ThreadStack& thread_stack() {
    thread_local ThreadStack stack;
    return stack;
}

struct Switch {
    void (*call)(void*) = nullptr;
    void* arg = nullptr;
    std::exception_ptr thrown;
    ucontext_t caller{};
#ifdef KIV_STACK_ROOM_ASAN
    const void* caller_bottom = nullptr;
    std::size_t caller_size = 0;
#endif
};

thread_local Switch* running_switch = nullptr;

void segment_entry() {
    Switch* s = running_switch;
#ifdef KIV_STACK_ROOM_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &s->caller_bottom, &s->caller_size);
#endif
    try {
        s->call(s->arg);
    } catch (...) {
        s->thrown = std::current_exception();
    }
#ifdef KIV_STACK_ROOM_ASAN
    // The segment's frames end here: nothing of them is kept.
    __sanitizer_start_switch_fiber(nullptr, s->caller_bottom, s->caller_size);
#endif
    // Returning resumes the caller through the context's link.
}

}  // namespace

bool low(std::size_t need) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const char* floor = thread_stack().low;
    if (floor == nullptr) return false;
    return here < floor || static_cast<std::size_t>(here - floor) < need;
}

void run_on_segment(void (*call)(void*), void* arg) {
    ThreadStack& stack = thread_stack();
    StackSegment segment;
    if (stack.spare.base) {
        segment = stack.spare;
        stack.spare = StackSegment{};
    } else {
        segment = map_segment();
    }

    Switch s;
    s.call = call;
    s.arg = arg;
    ucontext_t callee{};
    getcontext(&callee);
    callee.uc_stack.ss_sp = segment.low();
    callee.uc_stack.ss_size = segment.usable();
    callee.uc_link = &s.caller;
    makecontext(&callee, segment_entry, 0);

    char* const outer_low = stack.low;
    Switch* const outer_switch = running_switch;
    stack.low = segment.low();
    running_switch = &s;
#ifdef KIV_STACK_ROOM_ASAN
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, segment.low(), segment.usable());
#endif
    swapcontext(&s.caller, &callee);
#ifdef KIV_STACK_ROOM_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
    running_switch = outer_switch;
    stack.low = outer_low;

    if (!stack.spare.base) {
        // One segment stays mapped for the next pass that runs low: a tree near the boundary would
        // otherwise map one per child.
        stack.spare = segment;
    } else {
        munmap(segment.base, segment.size);
    }
    if (s.thrown) std::rethrow_exception(s.thrown);
}

}  // namespace kiv_layout::stack_room_detail
