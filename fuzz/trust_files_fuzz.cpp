// The trust file, signed envelopes and the certificate and revocation-list bodies they carry.
#include "kiv-package/json/strict.h"
#include "kiv-package/trust.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto store = kiv_package::TrustStore::read(bytes)) {
        store->add_root(*kiv_package::PublicKey::from_base64("Ih/l9oWaGk/seQV8nTLI0/w1bhRLHaOw+QFu9vKYiNo="));
        (void)store->revocations();
    } else {
        (void)store.error().text();
    }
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
