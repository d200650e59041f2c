// The updater's configuration and the update manifest, read as a configuration and as an unsigned
// manifest through both update checks.
#include "kiv-updater/config.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto config = kiv_updater::Config::parse(bytes)) {
        (void)config->manifest_url();
        (void)config->signature_url();
    }
    static const std::string text =
        R"({"id":"org.example.app","version":"1.0.0","github":"o/r","packages":{"roots":["Ih/l9oWaGk/seQV8nTLI0/w1bhRLHaOw+QFu9vKYiNo="]}})";
    static const kiv_updater::Config config = *kiv_updater::Config::parse(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    (void)config.check(bytes, std::nullopt, kiv_updater::platform());
    (void)config.check_package(bytes, std::nullopt, 1, "0.5.1");
    (void)kiv_updater::verify("Ih/l9oWaGk/seQV8nTLI0/w1bhRLHaOw+QFu9vKYiNo=", {}, bytes);
    return 0;
}
