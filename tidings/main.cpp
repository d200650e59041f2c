// Tidings, the feed reader: hands its UI sets and its root to the platform, which runs it until
// it quits.

#include "kiv-platform-macos/app/native_root.h"
#include "tidings/entry.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    return kiv_platform_macos::app::run_native(tidings::prepare_platform(), arguments);
}
