// Tidings, the feed reader: hands its UI sets and its root to the platform, which runs it until
// it quits.

#include "kiv_macos_app/root/native_root.h"
#include "tidings/entry.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifdef TIDINGS_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef TIDINGS_MIMALLOC
    // The heap keeps the allocator's 4 KiB pages. 2 MiB pages made a large feed's first touch of
    // its heap slower, not faster: each needs a fresh, contiguous and zeroed block from the
    // system, where small pages come from memory the system already holds. Set, the allocator's
    // own variable still asks for large pages. The call keeps the allocator linked in: nothing
    // else names it, and its malloc replaces the C library's only while it is loaded.
    (void)mi_version();
    // Pages freed while a large feed is laid out go back to the system at once rather than after
    // the allocator's delay: the layout's passes free and take memory in waves, and with the delay
    // each wave's freed pages stayed resident beside the next (about 25 MB at 100,000 items).
    // The allocator's own variables still set it otherwise.
    if (!std::getenv("MIMALLOC_PURGE_DELAY") && !std::getenv("MIMALLOC_DECOMMIT_DELAY") &&
        !std::getenv("MIMALLOC_RESET_DELAY")) {
#if MI_MALLOC_VERSION >= 210
        mi_option_set(mi_option_purge_delay, 0);
#else
        mi_option_set(mi_option_decommit_delay, 0);
#endif
    }
#endif
    const std::vector<std::string> arguments(argv, argv + argc);
    return kiv_platform_macos::app::run_native(tidings::prepare_platform(), arguments);
}
