#include "kiv-package/keys.h"

#include "kiv-package/json/strict.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>

namespace kiv_package {

namespace keys {

namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string shown(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) return std::string(1, c);
    return fmt::format("\\x{:02x}", b);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// The code point that starts at `i` and its length; a byte that starts no valid sequence counts as
// one byte that is not white space.
std::pair<char32_t, size_t> code_point_at(std::string_view s, size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > s.size()) return {0xfffd, 1};
    char32_t c = length == 1 ? b : b & (0xff >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
        auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xc0) != 0x80) return {0xfffd, 1};
        c = (c << 6) | (n & 0x3f);
    }
    return {c, length};
}

}  // namespace

tl::expected<std::vector<uint8_t>, std::string> base64(std::string_view text) {
    const size_t n = text.size();
    size_t padding = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '=') {
            if (padding == 0 && (n % 4 != 0 || i + 2 < n))
                return tl::unexpected(fmt::format("invalid padding at offset {}", i));
            ++padding;
            continue;
        }
        if (padding > 0) return tl::unexpected(fmt::format("invalid padding at offset {}", i - 1));
        if (symbol_value(c) < 0)
            return tl::unexpected(fmt::format("invalid symbol `{}` at offset {}", shown(c), i));
    }
    if (n % 4 != 0) return tl::unexpected(fmt::format("invalid length {}", n));
    std::vector<uint8_t> out;
    out.reserve(n / 4 * 3);
    for (size_t i = 0; i < n; i += 4) {
        bool last = i + 4 == n;
        size_t pads = last ? padding : 0;
        uint32_t quantum = 0;
        for (size_t k = 0; k < 4; ++k) {
            int v = k < 4 - pads ? symbol_value(text[i + k]) : 0;
            quantum = (quantum << 6) | static_cast<uint32_t>(v);
        }
        out.push_back(static_cast<uint8_t>(quantum >> 16));
        if (pads < 2) out.push_back(static_cast<uint8_t>(quantum >> 8));
        if (pads < 1) out.push_back(static_cast<uint8_t>(quantum));
        // The bits of the last symbol beyond the bytes it carries must be zero, so each byte string
        // has exactly one text.
        if ((pads == 2 && (quantum & 0xffff) != 0) || (pads == 1 && (quantum & 0xff) != 0)) {
            size_t at = i + 3 - pads;
            return tl::unexpected(fmt::format("invalid last symbol `{}` at offset {}", shown(text[at]), at));
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = code_point_at(text, begin);
        if (!is_space(c)) break;
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80 && end - start < 4)
            --start;
        auto [c, length] = code_point_at(text, start);
        if (start + length != end || !is_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

tl::expected<Digest, Error> decode32(std::string_view text, std::string_view what) {
    auto bytes = base64(trim(text));
    if (!bytes) return tl::unexpected(Error::key(fmt::format("{} is not base64: {}", what, bytes.error())));
    if (bytes->size() != 32) return tl::unexpected(Error::key(fmt::format("{} must be 32 bytes", what)));
    Digest out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0xf];
    }
    return out;
}

// OpenSSL's SHA-256 uses the processor's SHA instructions where there are some: packages are
// hashed three times over, so this is most of the time a check takes.
Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

void Sha256::update(std::span<const uint8_t> bytes) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), bytes.data(), bytes.size());
}

Digest Sha256::snapshot() const {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, static_cast<const EVP_MD_CTX*>(m_context));
    Digest out;
    unsigned length = 0;
    EVP_DigestFinal_ex(copy, out.data(), &length);
    EVP_MD_CTX_free(copy);
    return out;
}

Digest Sha256::finish() {
    Digest out;
    unsigned length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), out.data(), &length);
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr);
    return out;
}

Digest sha256(std::span<const uint8_t> bytes) {
    Digest out;
    SHA256(bytes.data(), bytes.size(), out.data());
    return out;
}

std::vector<uint8_t> framed_digest(std::string_view context, const Digest& message_digest) {
    std::vector<uint8_t> out(context.begin(), context.end());
    out.push_back(0);
    out.insert(out.end(), message_digest.begin(), message_digest.end());
    return out;
}

std::vector<uint8_t> framed(std::string_view context, std::span<const uint8_t> message) {
    return framed_digest(context, sha256(message));
}

}  // namespace keys

tl::expected<PublicKey, Error> PublicKey::from_base64(std::string_view text) {
    auto bytes = keys::decode32(text, "a public key");
    if (!bytes) return tl::unexpected(bytes.error());
    return from_bytes(*bytes);
}

tl::expected<PublicKey, Error> PublicKey::from_bytes(const keys::Digest& bytes) {
    if (sodium_init() < 0)
        return tl::unexpected(Error::key("not an Ed25519 public key: the signature library did not start"));
    if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1) {
        return tl::unexpected(
            Error::key("not an Ed25519 public key: not the encoding of a curve point of prime order"));
    }
    PublicKey key;
    key.m_bytes = bytes;
    keys::Digest digest = keys::sha256(bytes);
    key.m_id = keys::hex(std::span<const uint8_t>(digest.data(), 8));
    return key;
}

bool PublicKey::verify(std::string_view context, std::span<const uint8_t> message,
                       std::span<const uint8_t> signature) const {
    if (signature.size() != crypto_sign_BYTES) return false;
    return verify_digest(context, keys::sha256(message), signature);
}

bool PublicKey::verify_digest(std::string_view context, const keys::Digest& message_digest,
                              std::span<const uint8_t> signature) const {
    if (signature.size() != crypto_sign_BYTES) return false;
    std::vector<uint8_t> frame = keys::framed_digest(context, message_digest);
    return crypto_sign_verify_detached(signature.data(), frame.data(), frame.size(), m_bytes.data()) == 0;
}

tl::expected<Signed, std::string> Signed::read(const json::Document& document, const json::Value& value) {
    auto record = json::Record::open(document, value, "Signed", {"body", "signer", "signature"}, true);
    if (!record) return tl::unexpected(record.error());
    Signed out;
    for (auto [name, field] :
         {std::pair{"body", &out.body}, {"signer", &out.signer}, {"signature", &out.signature}}) {
        auto v = record->required(name);
        if (!v) return tl::unexpected(v.error());
        auto t = json::text(document, **v);
        if (!t) return tl::unexpected(t.error());
        *field = std::move(*t);
    }
    return out;
}

tl::expected<std::pair<std::vector<uint8_t>, PublicKey>, Error> Signed::verified_body(
    std::string_view context, const std::vector<PublicKey>& keys) const {
    const PublicKey* key = nullptr;
    for (const PublicKey& k : keys) {
        if (k.id() == signer) {
            key = &k;
            break;
        }
    }
    if (key == nullptr) return tl::unexpected(Error{Error::Kind::Untrusted, signer});
    auto bytes = keys::base64(body);
    if (!bytes) return tl::unexpected(Error::invalid("signed body: " + bytes.error()));
    auto sig = keys::base64(signature);
    if (!sig) return tl::unexpected(Error::invalid("signature: " + sig.error()));
    if (!key->verify(context, *bytes, *sig)) return tl::unexpected(Error{Error::Kind::BadSignature, {}});
    return std::pair<std::vector<uint8_t>, PublicKey>{std::move(*bytes), *key};
}

}  // namespace kiv_package
