#include "kiv-platform-macos/image/picture.h"

#include <unistd.h>

#include <limits>

namespace kiv_platform_macos::image {

uint64_t page_size() {
    static const uint64_t page = [] {
        long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? uint64_t(p) : uint64_t(16384);
    }();
    return page;
}

namespace {

constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();

uint64_t saturating_mul(uint64_t a, uint64_t b) { return a != 0 && b > MAX / a ? MAX : a * b; }
uint64_t saturating_add(uint64_t a, uint64_t b) { return b > MAX - a ? MAX : a + b; }

}  // namespace

uint64_t Picture::cost(const Picture& picture) {
    if (!picture.frames) return 0;
    const uint64_t page = page_size();
    uint64_t total = 0;
    for (const auto& frame : *picture.frames) {
        if (!frame) continue;
        uint64_t bytes = saturating_mul(uint64_t(frame->stride()), uint64_t(frame->height()));
        uint64_t pages = bytes / page + (bytes % page != 0);
        total = saturating_add(total, saturating_mul(saturating_mul(pages, page), 2));
    }
    return total;
}

}  // namespace kiv_platform_macos::image
