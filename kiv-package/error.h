#pragma once
// Why a package, key, envelope, certificate or trust file was refused. Each kind prints one fixed
// text around its payload, so callers can show `text()` as it is.

#include <cstdint>
#include <string>

namespace kiv_package {

struct Error {
    enum class Kind : uint8_t {
        Invalid,
        Key,
        Untrusted,
        BadSignature,
        NotCovered,
        Revoked,
        OlderBuild,
        NeedsRuntime,
        HashMismatch,
        TrustState,
    };

    Kind kind = Kind::Invalid;
    // The payload: the message, signer, app id, needed version or file path, as the kind has it.
    std::string detail;
    // OlderBuild: the package's build and the build accepted before. NeedsRuntime: `have` is this
    // runtime's version.
    uint64_t build = 0;
    uint64_t accepted = 0;
    std::string have;

    static Error invalid(std::string message) { return {Kind::Invalid, std::move(message)}; }
    static Error key(std::string message) { return {Kind::Key, std::move(message)}; }

    // The display text, such as "not a valid kiv package: bad magic".
    std::string text() const;
    bool operator==(const Error&) const = default;
};

}  // namespace kiv_package
