#include "kiv-package/trust.h"

#include "kiv-package/file.h"
#include "kiv-package/json/strict.h"
#include "kiv-package/package.h"
#include "kiv-package/text.h"

#include <fmt/format.h>

namespace kiv_package {

namespace {

// The trust file holds a revocation list and a map of builds: a few kilobytes; anything near this
// is not ours.
constexpr uint64_t TRUST_FILE_LIMIT = 16u * 1024 * 1024;

std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

template <class T>
bool take(tl::expected<T, std::string>&& from, T& into, std::string& error) {
    if (!from) {
        error = std::move(from.error());
        return false;
    }
    into = std::move(*from);
    return true;
}

}  // namespace

tl::expected<CertificateBody, std::string> CertificateBody::read(std::span<const uint8_t> bytes) {
    auto document = json::parse(as_text(bytes));
    if (!document) return tl::unexpected(document.error());
    const json::Document& d = *document;
    auto record = json::Record::open(d, d.root(), "CertificateBody",
                                     {"format", "key", "notBefore", "notAfter", "apps"}, true);
    if (!record) return tl::unexpected(record.error());
    CertificateBody out;
    std::string error;
    auto field = [&](std::string_view name) -> const json::Value* {
        auto v = record->required(name);
        if (!v) {
            error = v.error();
            return nullptr;
        }
        return *v;
    };
    const json::Value* v;
    if (!(v = field("format")) || !take(json::u32(d, *v), out.format, error)) return tl::unexpected(error);
    if (!(v = field("key")) || !take(json::text(d, *v), out.key, error)) return tl::unexpected(error);
    if (!(v = field("notBefore")) || !take(json::u64(d, *v), out.not_before, error))
        return tl::unexpected(error);
    if (!(v = field("notAfter")) || !take(json::u64(d, *v), out.not_after, error))
        return tl::unexpected(error);
    if (!(v = field("apps")) || !take(json::texts(d, *v), out.apps, error)) return tl::unexpected(error);
    return out;
}

tl::expected<RevocationsBody, std::string> RevocationsBody::read(std::span<const uint8_t> bytes) {
    auto document = json::parse(as_text(bytes));
    if (!document) return tl::unexpected(document.error());
    const json::Document& d = *document;
    auto record = json::Record::open(d, d.root(), "RevocationsBody",
                                     {"format", "sequence", "issuedAt", "keys", "packages"}, true);
    if (!record) return tl::unexpected(record.error());
    RevocationsBody out;
    std::string error;
    auto field = [&](std::string_view name) -> const json::Value* {
        auto v = record->required(name);
        if (!v) {
            error = v.error();
            return nullptr;
        }
        return *v;
    };
    const json::Value* v;
    std::vector<std::string> keys;
    std::vector<std::string> packages;
    if (!(v = field("format")) || !take(json::u32(d, *v), out.format, error)) return tl::unexpected(error);
    if (!(v = field("sequence")) || !take(json::u64(d, *v), out.sequence, error))
        return tl::unexpected(error);
    if (!(v = field("issuedAt")) || !take(json::u64(d, *v), out.issued_at, error))
        return tl::unexpected(error);
    if (!(v = field("keys")) || !take(json::texts(d, *v), keys, error)) return tl::unexpected(error);
    if (!(v = field("packages")) || !take(json::texts(d, *v), packages, error)) return tl::unexpected(error);
    out.keys.insert(keys.begin(), keys.end());
    out.packages.insert(packages.begin(), packages.end());
    return out;
}

tl::expected<void, Error> Certified::covers(std::string_view app_id, uint64_t signed_at) const {
    bool covered = false;
    for (const std::string& pattern : apps) {
        if (pattern == "*") {
            covered = true;
        } else if (pattern.size() >= 2 && pattern.ends_with(".*")) {
            std::string_view prefix(pattern.data(), pattern.size() - 1);
            covered = app_id.size() > prefix.size() && app_id.starts_with(prefix);
        } else {
            covered = app_id == pattern;
        }
        if (covered) break;
    }
    if (!covered) {
        return tl::unexpected(
            Error{Error::Kind::NotCovered,
                  fmt::format("it does not cover app `{}` (only {})", app_id, fmt::join(apps, ", "))});
    }
    if (signed_at < not_before || signed_at > not_after) {
        return tl::unexpected(Error{
            Error::Kind::NotCovered,
            fmt::format("the package was signed at {}, outside {}..{}", signed_at, not_before, not_after)});
    }
    return {};
}

tl::expected<Certified, Error> Certificate::open(const Signed& envelope,
                                                 const std::vector<PublicKey>& roots) {
    auto opened = envelope.open<CertificateBody>(CERTIFICATE_CONTEXT, roots);
    if (!opened) return tl::unexpected(opened.error());
    CertificateBody& body = opened->first;
    if (body.format != 1)
        return tl::unexpected(Error::invalid(fmt::format("certificate format {}", body.format)));
    auto key = PublicKey::from_base64(body.key);
    if (!key) return tl::unexpected(key.error());
    return Certified{std::move(*key), std::move(body.apps), body.not_before, body.not_after};
}

tl::expected<TrustStore, Error> TrustStore::open(const std::filesystem::path& dir) {
    auto bytes = read_file(dir / TRUST_FILE, TRUST_FILE_LIMIT);
    if (!bytes) {
        if (bytes.error().error == std::errc::no_such_file_or_directory) {
            TrustStore empty;
            empty.m_dir = dir;
            return empty;
        }
        return tl::unexpected(Error{Error::Kind::TrustState, bytes.error().text()});
    }
    auto store = read(*bytes);
    if (store) store->m_dir = dir;
    return store;
}

tl::expected<TrustStore, Error> TrustStore::read(std::span<const uint8_t> bytes) {
    TrustStore store;
    std::string_view text = as_text(bytes);
    if (!valid_utf8(text))
        return tl::unexpected(Error{Error::Kind::TrustState, "stream did not contain valid UTF-8"});
    auto document = json::parse(text);
    if (!document) return tl::unexpected(Error{Error::Kind::TrustState, document.error()});
    const json::Document& d = *document;
    auto record = json::Record::open(d, d.root(), "State", {"revocations", "builds"}, false);
    if (!record) return tl::unexpected(Error{Error::Kind::TrustState, record.error()});
    if (const json::Value* revocations = record->optional("revocations")) {
        auto envelope = Signed::read(d, *revocations);
        if (!envelope) return tl::unexpected(Error{Error::Kind::TrustState, envelope.error()});
        store.m_revocations = std::move(*envelope);
    }
    auto builds = record->required("builds");
    if (!builds) return tl::unexpected(Error{Error::Kind::TrustState, builds.error()});
    if ((*builds)->type != json::Value::Type::Object) {
        return tl::unexpected(Error{Error::Kind::TrustState, json::invalid_type(d, **builds, "a map")});
    }
    for (const auto& [id, value] : (*builds)->members) {
        auto build = json::u64(d, value);
        if (!build) return tl::unexpected(Error{Error::Kind::TrustState, build.error()});
        store.m_builds[id] = *build;
    }
    return store;
}

void TrustStore::add_root(const PublicKey& key) {
    for (const PublicKey& root : m_roots) {
        if (root == key) return;
    }
    m_roots.push_back(key);
}

std::optional<RevocationsBody> TrustStore::revocations() const {
    if (!m_revocations) return std::nullopt;
    auto opened = m_revocations->open<RevocationsBody>(REVOCATIONS_CONTEXT, m_roots);
    if (!opened) return std::nullopt;
    return std::move(opened->first);
}

tl::expected<VerifiedPackage, Error> TrustStore::verify(std::span<const uint8_t> bytes,
                                                        std::string_view bytecode_tag) const {
    std::optional<RevocationsBody> list = revocations();
    static const std::set<std::string> none;
    auto package = package::open(bytes, m_roots, list ? list->keys : none, bytecode_tag);
    if (!package) return tl::unexpected(package.error());
    if (list && list->packages.contains(package->hash)) {
        return tl::unexpected(Error{Error::Kind::Revoked, fmt::format("package {}", package->hash)});
    }
    auto accepted = m_builds.find(package->app.id);
    if (accepted != m_builds.end() && package->app.build < accepted->second) {
        Error error{Error::Kind::OlderBuild, package->app.id};
        error.build = package->app.build;
        error.accepted = accepted->second;
        return tl::unexpected(std::move(error));
    }
    return package;
}

}  // namespace kiv_package
