// The trust file, signed envelopes and the certificate and revocation-list bodies they carry; and the
// trust file as the updater rewrites it when it records an accepted build: whatever the file held,
// a build recorded into it reads back, at least as high, and a file the reader refuses is never
// written over.
#include "kiv-package/json/strict.h"
#include "kiv-package/trust.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace {

const std::filesystem::path& trust_fuzz_dir() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-trust-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(trust_fuzz_dir(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

std::string trust_fuzz_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void record_into(std::span<const uint8_t> bytes) {
    const std::filesystem::path& dir = trust_fuzz_dir();
    const std::filesystem::path file = dir / kiv_package::TRUST_FILE;
    const std::string original(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    const bool readable = bool(kiv_package::TrustStore::open(dir));
    auto recorded = kiv_package::TrustStore::record(dir, "org.example.app", 5);
    if (!recorded) {
        (void)recorded.error().text();
        if (trust_fuzz_file_text(file) != original) std::abort();
        return;
    }
    if (!readable) std::abort();
    auto again = kiv_package::TrustStore::open(dir);
    if (!again) std::abort();
    auto build = again->builds().find("org.example.app");
    if (build == again->builds().end() || build->second < 5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto store = kiv_package::TrustStore::read(bytes)) {
        store->add_root(*kiv_package::PublicKey::from_base64("Ih/l9oWaGk/seQV8nTLI0/w1bhRLHaOw+QFu9vKYiNo="));
        (void)store->revocations();
    } else {
        (void)store.error().text();
    }
    record_into(bytes);
    (void)kiv_package::CertificateBody::read(bytes);
    (void)kiv_package::RevocationsBody::read(bytes);
    if (auto document =
            kiv_package::json::parse(std::string_view(reinterpret_cast<const char*>(data), size))) {
        if (auto envelope = kiv_package::Signed::read(*document, document->root())) {
            (void)kiv_package::Certificate::open(*envelope, {});
        }
    }
    (void)kiv_package::PublicKey::from_base64(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
