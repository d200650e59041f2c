#include "kiv-package/trust.h"

#include "kiv-package/file.h"
#include "kiv-package/json/strict.h"
#include "kiv-package/package.h"
#include "kiv-package/text.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace kiv_package {

namespace {

std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads the required member `name` of `record` with `read` into `into`; false with the reason in
// `error` when the member is missing or `read` refuses it.
template <class T>
bool take(const json::Record& record, const json::Document& d, std::string_view name,
          tl::expected<T, std::string> (*read)(const json::Document&, const json::Value&), T& into,
          std::string& error) {
    auto v = record.required(name);
    if (!v) {
        error = std::move(v.error());
        return false;
    }
    auto value = read(d, **v);
    if (!value) {
        error = std::move(value.error());
        return false;
    }
    into = std::move(*value);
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
    const json::Record& r = *record;
    if (!take(r, d, "format", json::u32, out.format, error) || !take(r, d, "key", json::text, out.key, error) ||
        !take(r, d, "notBefore", json::u64, out.not_before, error) ||
        !take(r, d, "notAfter", json::u64, out.not_after, error) ||
        !take(r, d, "apps", json::texts, out.apps, error))
        return tl::unexpected(error);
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
    std::vector<std::string> keys;
    std::vector<std::string> packages;
    const json::Record& r = *record;
    if (!take(r, d, "format", json::u32, out.format, error) ||
        !take(r, d, "sequence", json::u64, out.sequence, error) ||
        !take(r, d, "issuedAt", json::u64, out.issued_at, error) || !take(r, d, "keys", json::texts, keys, error) ||
        !take(r, d, "packages", json::texts, packages, error))
        return tl::unexpected(error);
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

namespace {

Error too_large() {
    return Error{Error::Kind::TrustState, fmt::format("more than the {} bytes a trust file may hold", TRUST_FILE_LIMIT)};
}

// The trust file's bytes; none when there is no file.
tl::expected<std::optional<std::vector<uint8_t>>, Error> trust_bytes(const std::filesystem::path& dir) {
    auto bytes = read_file(dir / TRUST_FILE, TRUST_FILE_LIMIT);
    if (bytes) return std::optional<std::vector<uint8_t>>(std::move(*bytes));
    const ReadFailure& failure = bytes.error();
    if (failure.kind == ReadFailure::Kind::System && failure.error == std::errc::no_such_file_or_directory)
        return std::nullopt;
    if (failure.kind == ReadFailure::Kind::TooLarge) return tl::unexpected(too_large());
    return tl::unexpected(Error{Error::Kind::TrustState, failure.text()});
}

Error too_many_builds() {
    return Error{Error::Kind::TrustState,
                 fmt::format("more than the {} app builds a trust file may hold", TRUST_BUILDS_LIMIT)};
}

std::string os_text(int error) { return std::system_category().message(error); }

// Writes `text` to dir/"kiv-trust.json" through a temporary file that is flushed and renamed over it.
tl::expected<void, Error> replace_trust_file(const std::filesystem::path& dir, std::string_view text) {
    const std::filesystem::path target = dir / TRUST_FILE;
    // Named for this process and this write, so that two writes never share a temporary file.
    static std::atomic<uint64_t> writes{0};
    const std::filesystem::path temporary =
        dir / fmt::format("{}.{}-{}.tmp", TRUST_FILE, ::getpid(), writes.fetch_add(1));
    auto failed = [&](std::string why) {
        ::unlink(temporary.c_str());
        return tl::unexpected(Error{Error::Kind::TrustState, fmt::format("{}: {}", target.string(), why)});
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failed(os_text(errno));
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return failed(os_text(error));
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        return failed(os_text(error));
    }
    if (::close(fd) != 0) return failed(os_text(errno));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return failed(os_text(errno));
    // The rename itself reaches the disk with the directory.
    int directory = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

}  // namespace

tl::expected<TrustStore, Error> TrustStore::open(const std::filesystem::path& dir) {
    auto bytes = trust_bytes(dir);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    if (!*bytes) {
        TrustStore empty;
        empty.m_dir = dir;
        return empty;
    }
    auto store = read(**bytes);
    if (store) store->m_dir = dir;
    return store;
}

tl::expected<void, Error> TrustStore::record(const std::filesystem::path& dir, std::string_view app_id,
                                             uint64_t build) {
    auto bytes = trust_bytes(dir);
    if (!bytes) return tl::unexpected(std::move(bytes.error()));
    nlohmann::json state = {{"builds", nlohmann::json::object()}};
    if (*bytes) {
        // Read as the check reads it first, so a damaged file is refused, never written over.
        auto store = read(**bytes);
        if (!store) return tl::unexpected(std::move(store.error()));
        auto accepted = store->m_builds.find(std::string(app_id));
        if (accepted != store->m_builds.end() && accepted->second >= build) return {};
        if (accepted == store->m_builds.end() && store->m_builds.size() >= TRUST_BUILDS_LIMIT)
            return tl::unexpected(too_many_builds());
        state = nlohmann::json::parse(**bytes, nullptr, false);
        if (!state.is_object()) return tl::unexpected(Error{Error::Kind::TrustState, "the file cannot be read again"});
    } else {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error) return tl::unexpected(Error{Error::Kind::TrustState, fmt::format("{}: {}", dir.string(), error.message())});
    }
    state["builds"][std::string(app_id)] = build;
    std::string text;
    try {
        text = state.dump() + "\n";
    } catch (const nlohmann::json::exception& e) {
        return tl::unexpected(Error{Error::Kind::TrustState, e.what()});
    }
    // A file the next check would refuse is never written.
    if (text.size() > TRUST_FILE_LIMIT) return tl::unexpected(too_large());
    return replace_trust_file(dir, text);
}

tl::expected<TrustStore, Error> TrustStore::read(std::span<const uint8_t> bytes) {
    TrustStore store;
    if (bytes.size() > TRUST_FILE_LIMIT) return tl::unexpected(too_large());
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
    if ((*builds)->members.size() > TRUST_BUILDS_LIMIT) return tl::unexpected(too_many_builds());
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
