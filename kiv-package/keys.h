#pragma once
// Ed25519 public keys written as base64 text, their short ids, the framed message every signature of
// this system covers (a purpose string, a zero byte, the SHA-256 of the message), and `Signed`, the
// JSON envelope that carries a signed document with the id of its signer.

#include "kiv-package/error.h"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_package::json {
class Document;
struct Value;
}  // namespace kiv_package::json

namespace kiv_package {

namespace keys {

using Digest = std::array<uint8_t, 32>;

// Standard base64 with "=" padding required and canonical (no stray bits in the last symbol); the
// error describes the fault, such as "invalid symbol `?` at offset 3".
tl::expected<std::vector<uint8_t>, std::string> base64(std::string_view text);
// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);
// The 32 bytes of the trimmed base64 `text`; `what` names the thing read in the message.
tl::expected<Digest, Error> decode32(std::string_view text, std::string_view what);
// Two lowercase hexadecimal digits per byte.
std::string hex(std::span<const uint8_t> bytes);
Digest sha256(std::span<const uint8_t> bytes);

// SHA-256 fed piece by piece; `snapshot` gives the digest so far and keeps going, so one pass over
// a package yields both the digest of its signed part and of the whole file.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::span<const uint8_t> bytes);
    Digest snapshot() const;
    Digest finish();

private:
    void* m_context;
};
// context ‖ 0x00 ‖ SHA-256(message).
std::vector<uint8_t> framed(std::string_view context, std::span<const uint8_t> message);
std::vector<uint8_t> framed_digest(std::string_view context, const Digest& message_digest);

}  // namespace keys

inline constexpr std::string_view PACKAGE_CONTEXT = "kiv-package-v1";
inline constexpr std::string_view CERTIFICATE_CONTEXT = "kiv-certificate-v1";
inline constexpr std::string_view REVOCATIONS_CONTEXT = "kiv-revocations-v1";

class PublicKey {
public:
    // The key of a key text. Keys of small order are refused with the rest of the invalid points: no
    // honest key is one, and a signature by one proves nothing.
    static tl::expected<PublicKey, Error> from_base64(std::string_view text);
    static tl::expected<PublicKey, Error> from_bytes(const keys::Digest& bytes);

    const keys::Digest& bytes() const { return m_bytes; }
    // The first 8 bytes of the SHA-256 of the key, in lowercase hex.
    const std::string& id() const { return m_id; }
    // Whether `signature` is this key's Ed25519 signature over framed(context, message). The strict
    // check (canonical S, no small-order R) is used: honest signers never produce what it adds.
    bool verify(std::string_view context, std::span<const uint8_t> message,
                std::span<const uint8_t> signature) const;
    // The same for a message known by its SHA-256.
    bool verify_digest(std::string_view context, const keys::Digest& message_digest,
                       std::span<const uint8_t> signature) const;

    bool operator==(const PublicKey& other) const { return m_bytes == other.m_bytes; }

private:
    keys::Digest m_bytes{};
    std::string m_id;
};

// A signed JSON document: the body's bytes in base64, the signer's key id and the signature.
struct Signed {
    std::string body;
    std::string signer;
    std::string signature;

    // Reads an envelope, which allows no other member; the error is the reader's message.
    static tl::expected<Signed, std::string> read(const json::Document& document, const json::Value& value);

    // Checks the signature with the first offered key that has the signer's id and returns the body's
    // bytes with that key. The body is not read before its signature holds.
    tl::expected<std::pair<std::vector<uint8_t>, PublicKey>, Error> verified_body(
        std::string_view context, const std::vector<PublicKey>& keys) const;

    // The body read as the record `T` (whose `T::read(bytes)` returns it or the reader's message),
    // once its signature holds.
    template <class T>
    tl::expected<std::pair<T, PublicKey>, Error> open(std::string_view context,
                                                      const std::vector<PublicKey>& keys) const {
        auto verified = verified_body(context, keys);
        if (!verified) return tl::unexpected(verified.error());
        auto body = T::read(verified->first);
        if (!body) return tl::unexpected(Error::invalid("signed body: " + body.error()));
        return std::pair<T, PublicKey>{std::move(*body), std::move(verified->second)};
    }
};

}  // namespace kiv_package
