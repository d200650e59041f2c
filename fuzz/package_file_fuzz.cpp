// Package files: the layout and header reader, then the whole acceptance check under a fixed root.
#include "kiv-package/package.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<kiv_package::PublicKey> roots = {
        *kiv_package::PublicKey::from_base64("Ih/l9oWaGk/seQV8nTLI0/w1bhRLHaOw+QFu9vKYiNo=")};
    std::span<const uint8_t> bytes(data, size);
    if (auto parsed = kiv_package::package::header(bytes)) {
        for (const auto& entry : parsed->header.files) {
            (void)kiv_package::package::check_path(entry.path);
            (void)kiv_package::package::file_data(bytes, parsed->data, entry);
        }
        (void)kiv_package::package::check_app_id(parsed->header.app.id);
        (void)kiv_package::package::check_tiling(parsed->header.files, parsed->data);
    }
    auto opened = kiv_package::package::open(bytes, roots, {}, "tag");
    if (!opened) (void)opened.error().text();
    return 0;
}
