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
    // A deep pass touches its segment densely from the top down: large pages take one fault where
    // small ones take one per 4 KiB, and a first touch can cost tens of microseconds. Advice only:
    // where large pages are off the segment works as it is.
    madvise(s.base, s.size, MADV_HUGEPAGE);
    return s;
}

// The low end of the stack the thread runs on now, learnt once for the thread's own stack and set
// while the thread runs on a segment.
struct ThreadStack {
    char* low = nullptr;
    // The segments this thread has run on, by how deeply they nest: a pass that runs low for the
    // n-th time in one descent continues on segments[n]. They stay mapped until the thread ends,
    // as the thread's own stack keeps the pages it grew into: a deep tree is passed over several
    // times per commit (reconciling, styling, layout, frames) and again on every later commit,
    // and fresh pages cost a fault each time they are first touched.
    std::vector<StackSegment> segments;
    std::size_t in_use = 0;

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
        for (const StackSegment& s : segments) munmap(s.base, s.size);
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
    if (stack.in_use == stack.segments.size()) stack.segments.push_back(map_segment());
    const StackSegment segment = stack.segments[stack.in_use];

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
    ++stack.in_use;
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
    --stack.in_use;
    if (s.thrown) std::rethrow_exception(s.thrown);
}

}  // namespace kiv_layout::stack_room_detail
