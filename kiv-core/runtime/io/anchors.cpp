// Trust anchors: the system's store, or certificates read from PEM text into a store of their own
// that has no lookup of any file or directory.

#include "kiv-core/runtime/io/anchors.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fmt/format.h>

#include <climits>
#include <memory>

namespace kiv_core::runtime::io {

namespace {

std::string openssl_error_text(std::string_view fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::string(fallback);
    const char* reason = ERR_reason_error_string(code);
    return reason ? std::string(reason) : std::string(fallback);
}

}  // namespace

TrustAnchors::TrustAnchors(std::unique_ptr<State> state) : m_state(std::move(state)) {}
TrustAnchors::~TrustAnchors() = default;

size_t TrustAnchors::size() const { return m_state->count; }

std::shared_ptr<const TrustAnchors> TrustAnchors::system() {
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(std::make_unique<State>()));
}

tl::expected<std::shared_ptr<const TrustAnchors>, std::string> TrustAnchors::from_pem(std::string_view pem) {
    if (pem.size() > size_t(INT_MAX)) return tl::unexpected(std::string("the certificate text is too large"));
    auto state = std::make_unique<State>();
    ERR_clear_error();
    state->store = X509_STORE_new();
    if (!state->store) return tl::unexpected(openssl_error_text("no certificate store could be made"));
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), int(pem.size())), &BIO_free);
    if (!input) return tl::unexpected(openssl_error_text("the certificate text could not be read"));
    for (;;) {
        X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr);
        if (!certificate) {
            // The end of the text reads as "no start line"; anything else is a broken certificate.
            const unsigned long code = ERR_peek_last_error();
            if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                break;
            }
            return tl::unexpected(fmt::format("certificate {} cannot be read: {}", state->count + 1,
                                              openssl_error_text("a malformed certificate")));
        }
        const int added = X509_STORE_add_cert(state->store, certificate);
        X509_free(certificate);
        if (added != 1)
            return tl::unexpected(fmt::format("certificate {} cannot be kept: {}", state->count + 1,
                                              openssl_error_text("the store refused it")));
        ++state->count;
    }
    if (state->count == 0) return tl::unexpected(std::string("the text holds no certificate"));
    return std::shared_ptr<const TrustAnchors>(new TrustAnchors(std::move(state)));
}

}  // namespace kiv_core::runtime::io
