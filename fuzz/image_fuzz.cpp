// Picture files as servers and applications hand them in: the size their headers declare, each
// format's header reader, and the whole decode (every frame of an animation at the natural size, a
// 64-pixel thumbnail, and the first frame at a small size), with the image memory budget on: a decoded
// picture never costs more than the budget, and no decode holds more memory than the budget while it
// runs. Under the sanitizers every allocation is counted (the allocator's hooks: bytes live at the
// decode's peak above where they stood); in the replay build the process's peak resident memory is
// read instead (the kernel's high-water mark, reset before each decode).
#include "kiv-core/image/memory.h"
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/formats.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_IMAGE_FUZZ_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_IMAGE_FUZZ_HOOKS 1
#endif

#ifdef KIV_IMAGE_FUZZ_HOOKS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships no header for the allocator's hooks, though its address sanitizer runtime has them.
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif
#endif

namespace image = kiv_platform_macos::image;
namespace formats = kiv_platform_macos::image::formats;

namespace {

#ifdef KIV_IMAGE_FUZZ_HOOKS
std::atomic<int64_t> image_fuzz_live{0}, image_fuzz_peak{0};

void image_fuzz_malloc(const volatile void*, size_t size) {
    const int64_t now = image_fuzz_live.fetch_add(int64_t(size)) + int64_t(size);
    int64_t peak = image_fuzz_peak.load();
    while (now > peak && !image_fuzz_peak.compare_exchange_weak(peak, now)) {}
}

void image_fuzz_free(const volatile void* p) {
    image_fuzz_live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
}

const bool image_fuzz_hooked = [] {
    __sanitizer_install_malloc_and_free_hooks(image_fuzz_malloc, image_fuzz_free);
    return true;
}();

// Starts counting: the peak is set back to what is live now, which is returned.
int64_t image_fuzz_start() {
    const int64_t now = image_fuzz_live.load();
    image_fuzz_peak.store(now);
    return now;
}
int64_t image_fuzz_rise(int64_t start) { return image_fuzz_peak.load() - start; }
#else
int64_t image_fuzz_status(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stoll(line.substr(n + 1)) * 1024;
    return 0;
}
int64_t image_fuzz_start() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return image_fuzz_status("VmRSS:");
}
int64_t image_fuzz_rise(int64_t start) { return image_fuzz_status("VmHWM:") - start; }
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    (void)image::source_size(bytes);
    for (const auto format : {formats::Format::Png, formats::Format::Jpeg, formats::Format::Gif, formats::Format::WebP})
        (void)formats::probe(format, bytes);
    (void)formats::jpeg_orientation(bytes);
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    const uint64_t limit = kiv_core::image::memory::budget()->limit();
    const auto input = image::ImageData::from(copy);
    for (const image::Target target : {image::Target{0, false}, image::Target{64, false}, image::Target{32, true}}) {
        const int64_t start = image_fuzz_start();
        {
            auto decoded = image::decode(input, target);
            if (decoded && decoded->cost > limit) {
                std::fprintf(stderr, "a picture costs %llu bytes, over the budget of %llu\n",
                             (unsigned long long)decoded->cost, (unsigned long long)limit);
                std::abort();
            }
        }
        const int64_t rise = image_fuzz_rise(start);
        if (rise > int64_t(limit)) {
            std::fprintf(stderr, "a decode (longest %u) held %lld bytes, over the budget of %llu\n", target.longest,
                         (long long)rise, (unsigned long long)limit);
            std::abort();
        }
    }
    return 0;
}
