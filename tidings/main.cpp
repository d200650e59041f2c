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
    // than one per 4 KiB. The allocator's own variable still decides when it is set.
    if (std::getenv("MIMALLOC_LARGE_OS_PAGES") == nullptr) mi_option_enable(mi_option_large_os_pages);
#endif
    const std::vector<std::string> arguments(argv, argv + argc);
    return kiv_platform_macos::app::run_native(tidings::prepare_platform(), arguments);
}
