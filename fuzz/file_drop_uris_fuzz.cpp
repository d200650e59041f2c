// The URIs a drag brings, one a line: only local file URLs (no host, or "localhost", and an absolute
// path) are kept, as given and in drag order, and each is then read as a file path the way a file
// opened with the application is. Every URI kept was among those dragged and names a file URL.
#include "kiv-core/file_type/file_type.h"
#include "kiv-platform-macos/file_drop/file_drop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    kiv_host::window::DragInfo info;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        info.file_uris.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    const auto kept = kiv_platform_macos::file_drop::read_uris(info);
    size_t from = 0;
    for (const std::string& uri : kept) {
        // Kept in drag order, each one of the dragged.
        auto at = std::find(info.file_uris.begin() + std::ptrdiff_t(from), info.file_uris.end(), uri);
        if (at == info.file_uris.end()) std::abort();
        from = size_t(at - info.file_uris.begin()) + 1;
        if (uri.size() < 6 || (uri[0] | 0x20) != 'f' || (uri[1] | 0x20) != 'i' || (uri[2] | 0x20) != 'l' ||
            (uri[3] | 0x20) != 'e' || uri[4] != ':')
            std::abort();
        (void)kiv_core::file_type::is_file_url(uri);
        if (auto path = kiv_core::file_type::file_path(uri))
            if (path->find('\0') != std::string::npos) std::abort();
    }
    return 0;
}
