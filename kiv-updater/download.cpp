#include "kiv-updater/download.h"

#include <fmt/format.h>

namespace kiv_updater {

Download::Download(std::string_view sha256, std::optional<uint64_t> size, uint64_t limit)
    : m_size(size), m_limit(limit) {
    m_digest.reserve(sha256.size());
    for (char c : sha256) m_digest += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

tl::expected<uint64_t, Error> Download::update(std::span<const uint8_t> chunk) {
    m_received += chunk.size();
    if (m_size && m_received > *m_size) {
        return tl::unexpected(
            Error::download(fmt::format("more than the {} bytes the manifest says", *m_size)));
    }
    if (m_received > m_limit)
        return tl::unexpected(Error::download(fmt::format("more than the {} bytes allowed", m_limit)));
    m_hash.update(chunk);
    return m_received;
}

tl::expected<void, Error> Download::finish() && {
    if (m_size && m_received != *m_size) {
        return tl::unexpected(
            Error::download(fmt::format("{} bytes, the manifest says {}", m_received, *m_size)));
    }
    std::string digest = hex(m_hash.finish());
    if (digest != m_digest)
        return tl::unexpected(
            Error::download(fmt::format("SHA-256 {}, the manifest says {}", digest, m_digest)));
    return {};
}

std::string hex(std::span<const uint8_t> bytes) { return kiv_package::keys::hex(bytes); }

}  // namespace kiv_updater
