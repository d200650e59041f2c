#pragma once
// Keys made at test time and the packages, certificates and revocation lists they sign, laid out byte
// for byte as a packaging tool would.

#include "kiv-package/keys.h"

#include <sodium.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_package::testing {

inline std::string base64_of(std::span<const uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

inline std::string base64_of(std::string_view text) {
    return base64_of(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct KeyPair {
    std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

    static KeyPair make() {
        if (sodium_init() < 0) abort();
        KeyPair pair;
        crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
        return pair;
    }
    std::string text() const { return base64_of(public_key); }
    PublicKey key() const { return *PublicKey::from_base64(text()); }
    std::string id() const { return key().id(); }
    std::vector<uint8_t> sign(std::string_view context, std::span<const uint8_t> message) const {
        std::vector<uint8_t> frame = keys::framed(context, message);
        std::vector<uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, frame.data(), frame.size(), secret_key.data());
        return signature;
    }
};

// The envelope JSON of `body` signed by `signer` for `context`.
inline nlohmann::json envelope(const KeyPair& signer, std::string_view context, const std::string& body) {
    return {{"body", base64_of(body)},
            {"signer", signer.id()},
            {"signature", base64_of(signer.sign(context, bytes_of(body)))}};
}

inline nlohmann::json certificate_body(const KeyPair& release, std::vector<std::string> apps = {"*"},
                                       uint64_t not_before = 0, uint64_t not_after = 4000000000) {
    return {{"format", 1},
            {"key", release.text()},
            {"notBefore", not_before},
            {"notAfter", not_after},
            {"apps", apps}};
}

struct PackageFile {
    std::string path;
    std::string kind;
    std::string bytes;
};

// A root, a release key it certified for every app, and packages they sign.
struct Maker {
    KeyPair root = KeyPair::make();
    KeyPair release = KeyPair::make();

    nlohmann::json certificate() const {
        return envelope(root, CERTIFICATE_CONTEXT, certificate_body(release).dump());
    }

    nlohmann::json header(std::string_view id = "org.example.app", uint64_t build = 7) const {
        return {{"app", {{"id", id}, {"name", "Example"}, {"version", "1.0.0"}, {"build", build}}},
                {"bytecodeVersion", "tag-1"},
                {"minRuntime", "0.5.0"},
                {"createdAt", 1000},
                {"certificate", certificate()}};
    }

    static std::vector<PackageFile> files() {
        return {{"bundle.js", "source", "console.log(1)"}, {"img/a.png", "asset", "PNG"}};
    }

    // The package of `head` with `files` appended to its file table, laid out in order and signed.
    std::vector<uint8_t> build(nlohmann::json head, const std::vector<PackageFile>& files) const {
        std::string data;
        nlohmann::json table = nlohmann::json::array();
        for (const PackageFile& f : files) {
            table.push_back({{"path", f.path},
                             {"kind", f.kind},
                             {"offset", data.size()},
                             {"size", f.bytes.size()},
                             {"sha256", keys::hex(keys::sha256(bytes_of(f.bytes)))}});
            data += f.bytes;
        }
        if (!head.contains("files")) head["files"] = table;
        return layout(head.dump(), data);
    }

    std::vector<uint8_t> build() const { return build(header(), files()); }

    // Magic, format, header length, the header text and data, signed by the release key.
    std::vector<uint8_t> layout(const std::string& header_text, const std::string& data,
                                uint16_t format = 1) const {
        std::vector<uint8_t> out = {'K', 'I', 'V', 'P', uint8_t(format), uint8_t(format >> 8), 0, 0};
        auto n = static_cast<uint32_t>(header_text.size());
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
        out.insert(out.end(), header_text.begin(), header_text.end());
        out.insert(out.end(), data.begin(), data.end());
        std::vector<uint8_t> signature = release.sign(PACKAGE_CONTEXT, out);
        out.insert(out.end(), signature.begin(), signature.end());
        return out;
    }
};

}  // namespace kiv_package::testing
