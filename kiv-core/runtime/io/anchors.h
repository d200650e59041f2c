#pragma once
// What a `TrustAnchors` holds, for the TLS client that configures itself from it.

#include <openssl/x509.h>

#include "kiv-core/runtime/io/io.h"

namespace kiv_core::runtime::io {

struct TrustAnchors::State {
    // Null for the system's trust store.
    X509_STORE* store = nullptr;
    size_t count = 0;

    State() = default;
    ~State() {
        if (store) X509_STORE_free(store);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

}  // namespace kiv_core::runtime::io
