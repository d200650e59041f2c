// Tidings, the feed reader: hands its UI sets and its root to the platform, which runs it until
// it quits.

#include "kiv-platform-macos/app/native_root.h"
#include "tidings/entry.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifdef TIDINGS_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef TIDINGS_MIMALLOC
    // A large feed builds hundreds of megabytes of small objects in one go: the heap grows in
    // 2 MiB pages, so that touching it for the first time costs one fault per page of those rather
    // than one per 4 KiB, and every thread's heap commits its memory when it reserves it (as large
    // pages would from the start; by default a thread's first segment is committed piecemeal). The
    // allocator's own variables still decide when they are set.
    if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) mi_option_enable(mi_option_large_os_pages);
    if (std::getenv("MIMALLOC_EAGER_COMMIT_DELAY") == nullptr) mi_option_set(mi_option_eager_commit_delay, 0);
#endif
    const std::vector<std::string> arguments(argv, argv + argc);
    return kiv_platform_macos::app::run_native(tidings::prepare_platform(), arguments);
}
