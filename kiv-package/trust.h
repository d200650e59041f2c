#pragma once
// Who may sign packages: root keys certify release keys for some app ids and a window of signing
// times; roots also sign revocation lists that withdraw release keys and single packages. The trust
// store joins the application's roots with the trust file kept beside its downloads.

#include "kiv-package/error.h"
#include "kiv-package/keys.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_package {

struct VerifiedPackage;

struct CertificateBody {
    uint32_t format = 1;
    std::string key;
    uint64_t not_before = 0;
    uint64_t not_after = 0;
    std::vector<std::string> apps;

    static tl::expected<CertificateBody, std::string> read(std::span<const uint8_t> bytes);
};

// A release key that a root certified.
struct Certified {
    PublicKey key;
    std::vector<std::string> apps;
    uint64_t not_before = 0;
    uint64_t not_after = 0;

    // Whether the certificate lets its key sign `app_id` at `signed_at`.
    tl::expected<void, Error> covers(std::string_view app_id, uint64_t signed_at) const;
};

namespace Certificate {
// The release key of a certificate envelope signed by one of `roots`.
tl::expected<Certified, Error> open(const Signed& envelope, const std::vector<PublicKey>& roots);
}  // namespace Certificate

struct RevocationsBody {
    uint32_t format = 0;
    uint64_t sequence = 0;
    uint64_t issued_at = 0;
    std::set<std::string> keys;
    std::set<std::string> packages;

    static tl::expected<RevocationsBody, std::string> read(std::span<const uint8_t> bytes);
};

inline constexpr std::string_view TRUST_FILE = "kiv-trust.json";
// A trust file holds one revocation list and the builds of the few applications that share a data
// directory: a few kilobytes. Larger files, or more applications, are refused as damaged.
inline constexpr uint64_t TRUST_FILE_LIMIT = 1024 * 1024;
inline constexpr size_t TRUST_BUILDS_LIMIT = 10000;

class TrustStore {
public:
    // A store with no roots and the state of dir/"kiv-trust.json"; a missing file is an empty state,
    // a damaged one an error (never an empty state).
    static tl::expected<TrustStore, Error> open(const std::filesystem::path& dir);
    // The same from the trust file's bytes.
    static tl::expected<TrustStore, Error> read(std::span<const uint8_t> bytes);

    void add_root(const PublicKey& key);
    const std::vector<PublicKey>& roots() const { return m_roots; }
    // The stored revocation list when one of the current roots signed it.
    std::optional<RevocationsBody> revocations() const;
    const std::map<std::string, uint64_t>& builds() const { return m_builds; }

    // The package check under this store: its roots, its revocations and the builds accepted before.
    tl::expected<VerifiedPackage, Error> verify(std::span<const uint8_t> bytes,
                                                std::string_view bytecode_tag) const;

    // Writes `build` as the build accepted for `app_id` into dir/"kiv-trust.json" (a lower build
    // already there is raised, a higher one kept), so that no older package of the application is
    // taken after it. Everything else in the file stays as it was; a missing file (and `dir`) is
    // made. The file is replaced whole: written to a temporary file beside it, flushed to stable
    // storage and renamed over it. A damaged trust file is refused as `open` refuses it and left
    // alone: it never counts as an empty one.
    static tl::expected<void, Error> record(const std::filesystem::path& dir, std::string_view app_id,
                                            uint64_t build);

private:
    std::vector<PublicKey> m_roots;
    std::optional<Signed> m_revocations;
    std::map<std::string, uint64_t> m_builds;
    std::filesystem::path m_dir;
};

}  // namespace kiv_package
