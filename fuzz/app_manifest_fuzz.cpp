// An application's "app.json" as its author wrote it, applied over the default options.
#include "kiv-platform-macos/app/options.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kiv_platform_macos::app::AppOptions options;
    kiv_platform_macos::app::apply_manifest(options, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
