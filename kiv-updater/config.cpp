#include "kiv-updater/config.h"

#include "kiv-package/json/strict.h"
#include "kiv-package/text.h"
#include "kiv-updater/version.h"

#include <fmt/format.h>
#include <sodium.h>

namespace kiv_updater {

namespace json = kiv_package::json;
using kiv_package::debug_string;

namespace {

std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Field reads of one record; the first failure is kept as the reader's message.
class Fields {
public:
    Fields(const json::Document& document, const json::Record& record)
        : m_document(document), m_record(record) {}

    template <class T, class Read>
    bool required(std::string_view name, T& into, Read read) {
        auto v = m_record.required(name);
        if (!v) return fail(v.error());
        return take(read(m_document, **v), into);
    }
    template <class T, class Read>
    bool optional(std::string_view name, std::optional<T>& into, Read read) {
        const json::Value* v = m_record.optional(name);
        if (v == nullptr) return true;
        T value;
        if (!take(read(m_document, *v), value)) return false;
        into = std::move(value);
        return true;
    }

    std::string error;

private:
    template <class T, class U>
    bool take(tl::expected<U, std::string>&& from, T& into) {
        if (!from) return fail(std::move(from.error()));
        into = std::move(*from);
        return true;
    }
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    const json::Document& m_document;
    const json::Record& m_record;
};

tl::expected<Config::Packages, std::string> read_packages(const json::Document& d, const json::Value& v) {
    auto record = json::Record::open(d, v, "Packages", {"roots"}, false);
    if (!record) return tl::unexpected(record.error());
    Config::Packages out;
    Fields f(d, *record);
    if (!f.required("roots", out.roots, json::texts)) return tl::unexpected(f.error);
    return out;
}

tl::expected<Config, std::string> read_config(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return tl::unexpected(document.error());
    const json::Document& d = *document;
    auto record = json::Record::open(
        d, d.root(), "Config", {"id", "version", "github", "url", "publicKey", "build", "packages"}, false);
    if (!record) return tl::unexpected(record.error());
    Config c;
    Fields f(d, *record);
    if (!f.required("id", c.id, json::text) || !f.required("version", c.version, json::text) ||
        !f.optional("github", c.github, json::text) || !f.optional("url", c.url, json::text) ||
        !f.optional("publicKey", c.public_key, json::text) || !f.optional("build", c.build, json::u64) ||
        !f.optional("packages", c.packages, read_packages)) {
        return tl::unexpected(f.error);
    }
    return c;
}

tl::expected<Asset, std::string> read_asset(const json::Document& d, const json::Value& v) {
    auto record = json::Record::open(d, v, "Asset", {"url", "sha256", "size"}, false);
    if (!record) return tl::unexpected(record.error());
    Asset a;
    Fields f(d, *record);
    if (!f.required("url", a.url, json::text) || !f.optional("sha256", a.sha256, json::text) ||
        !f.optional("size", a.size, json::u64)) {
        return tl::unexpected(f.error);
    }
    return a;
}

tl::expected<std::map<std::string, Asset>, std::string> read_platforms(const json::Document& d,
                                                                       const json::Value& v) {
    if (v.type != json::Value::Type::Object) return tl::unexpected(json::invalid_type(d, v, "a map"));
    std::map<std::string, Asset> out;
    for (const auto& [key, value] : v.members) {
        auto asset = read_asset(d, value);
        if (!asset) return tl::unexpected(asset.error());
        out[key] = std::move(*asset);
    }
    return out;
}

tl::expected<PackageAsset, std::string> read_package(const json::Document& d, const json::Value& v) {
    auto record = json::Record::open(d, v, "PackageAsset",
                                     {"version", "build", "url", "sha256", "size", "minRuntime"}, false);
    if (!record) return tl::unexpected(record.error());
    PackageAsset p;
    Fields f(d, *record);
    if (!f.required("version", p.version, json::text) || !f.required("build", p.build, json::u64) ||
        !f.required("url", p.url, json::text) || !f.required("sha256", p.sha256, json::text) ||
        !f.optional("size", p.size, json::u64) || !f.required("minRuntime", p.min_runtime, json::text)) {
        return tl::unexpected(f.error);
    }
    return p;
}

tl::expected<Manifest, std::string> read_manifest(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return tl::unexpected(document.error());
    const json::Document& d = *document;
    auto record = json::Record::open(d, d.root(), "Manifest",
                                     {"id", "version", "notes", "platforms", "package"}, false);
    if (!record) return tl::unexpected(record.error());
    Manifest m;
    Fields f(d, *record);
    std::optional<std::map<std::string, Asset>> platforms;
    if (!f.required("id", m.id, json::text) || !f.required("version", m.version, json::text) ||
        !f.optional("notes", m.notes, json::text) || !f.optional("platforms", platforms, read_platforms) ||
        !f.optional("package", m.package, read_package)) {
        return tl::unexpected(f.error);
    }
    if (platforms) m.platforms = std::move(*platforms);
    return m;
}

bool github_part(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

tl::expected<void, Error> validate(const Config& c) {
    if (auto v = SemVer::parse(c.version); !v) {
        return tl::unexpected(
            Error::config(fmt::format("version {}: {}", debug_string(c.version), v.error())));
    }
    bool check_key = true;
    if (!c.github) {
        if (!c.url) return tl::unexpected(Error::config("set one of github and url"));
        if (auto ok = check_url(*c.url); !ok) return tl::unexpected(Error::config(ok.error()));
        if (!c.public_key) {
            return tl::unexpected(
                Error::config("url: a custom host needs publicKey (`kiv keygen`'s .pub): whoever controls "
                              "the host would otherwise control what the app runs"));
        }
    } else {
        if (c.url) return tl::unexpected(Error::config("set one of github and url"));
        std::string_view g = *c.github;
        size_t slash = g.find('/');
        bool ok = slash != std::string_view::npos && g.find('/', slash + 1) == std::string_view::npos &&
                  github_part(g.substr(0, slash)) && github_part(g.substr(slash + 1));
        if (!ok)
            return tl::unexpected(
                Error::config(fmt::format("github: expected \"owner/repo\", got {}", debug_string(g))));
        check_key = c.public_key.has_value();
    }
    if (check_key) {
        if (auto key = public_key(*c.public_key); !key) return tl::unexpected(key.error());
    }
    if (c.packages) {
        if (c.packages->roots.empty()) {
            return tl::unexpected(
                Error::config("packages.roots: name at least one root key (`kiv keygen`'s root.pub)"));
        }
        for (const std::string& root : c.packages->roots) {
            if (auto key = decode32(root, "packages.roots"); !key) return tl::unexpected(key.error());
        }
    }
    return {};
}

}  // namespace

tl::expected<Config, Error> Config::parse(std::span<const uint8_t> bytes) {
    auto config = read_config(as_text(bytes));
    if (!config) return tl::unexpected(Error::config(config.error()));
    if (auto ok = validate(*config); !ok) return tl::unexpected(ok.error());
    return std::move(*config);
}

std::vector<std::string> Config::package_roots() const {
    return packages ? packages->roots : std::vector<std::string>{};
}

tl::expected<void, std::string> check_url(std::string_view url) {
    if (url.starts_with("https://")) return {};
    for (std::string_view prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (url.starts_with(prefix) &&
            (url.size() == prefix.size() || url[prefix.size()] == '/' || url[prefix.size()] == ':')) {
            return {};
        }
    }
    return tl::unexpected(fmt::format("{} is not an https:// URL", debug_string(url)));
}

tl::expected<std::array<uint8_t, 32>, Error> decode32(std::string_view text, std::string_view name) {
    auto bytes = kiv_package::keys::base64(kiv_package::keys::trim(text));
    if (!bytes || bytes->size() != 32)
        return tl::unexpected(Error::config(fmt::format("{}: expected 32 bytes of base64", name)));
    std::array<uint8_t, 32> out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

tl::expected<std::array<uint8_t, 32>, Error> public_key(std::string_view text) {
    auto bytes = decode32(text, "publicKey");
    if (!bytes) return bytes;
    if (sodium_init() < 0 || crypto_core_ed25519_is_valid_point(bytes->data()) != 1) {
        return tl::unexpected(Error::config("publicKey: not the encoding of a curve point of prime order"));
    }
    return bytes;
}

std::string Config::manifest_url() const {
    if (github)
        return fmt::format("https://github.com/{}/releases/latest/download/{}", *github, "latest.json");
    return url.value_or("");
}

std::optional<std::string> Config::signature_url() const {
    if (!public_key) return std::nullopt;
    return resolve(manifest_url(), "latest.json.sig");
}

std::string resolve(std::string_view base, std::string_view url) {
    if (url.find("://") != std::string_view::npos) return std::string(url);
    base = base.substr(0, base.find_first_of("?#"));
    size_t slash = base.rfind('/');
    if (slash == std::string_view::npos) return std::string(url);
    return std::string(base.substr(0, slash + 1)) + std::string(url);
}

tl::expected<void, Error> verify(std::string_view public_key_text, std::span<const uint8_t> manifest,
                                 std::span<const uint8_t> signature) {
    auto key = public_key(public_key_text);
    if (!key) return tl::unexpected(key.error());
    auto mismatch = [] {
        return tl::unexpected(Error::manifest("the signature does not match the app's publicKey"));
    };
    std::string_view text = as_text(signature);
    if (!kiv_package::valid_utf8(text)) return mismatch();
    auto bytes = kiv_package::keys::base64(kiv_package::keys::trim(text));
    if (!bytes || bytes->size() != crypto_sign_BYTES) return mismatch();
    std::vector<uint8_t> message(MANIFEST_CONTEXT.begin(), MANIFEST_CONTEXT.end());
    message.push_back(0);
    message.insert(message.end(), manifest.begin(), manifest.end());
    // libsodium's check is the strict one: canonical S, and neither the key nor R of small order.
    if (crypto_sign_verify_detached(bytes->data(), message.data(), message.size(), key->data()) != 0)
        return mismatch();
    return {};
}

tl::expected<Manifest, Error> Config::open(std::span<const uint8_t> manifest,
                                           std::optional<std::span<const uint8_t>> signature) const {
    if (public_key) {
        if (!signature) return tl::unexpected(Error::manifest("the manifest is not signed"));
        if (auto ok = verify(*public_key, manifest, *signature); !ok) return tl::unexpected(ok.error());
    }
    auto m = read_manifest(as_text(manifest));
    if (!m) return tl::unexpected(Error::manifest(m.error()));
    if (m->id != id) {
        return tl::unexpected(Error::manifest(
            fmt::format("it is for {}, this app is {}", debug_string(m->id), debug_string(id))));
    }
    return std::move(*m);
}

tl::expected<std::optional<Available>, Error> Config::check(std::span<const uint8_t> manifest,
                                                            std::optional<std::span<const uint8_t>> signature,
                                                            std::string_view platform_key) const {
    auto m = open(manifest, signature);
    if (!m) return tl::unexpected(m.error());
    auto offered = SemVer::parse(m->version);
    if (!offered) {
        return tl::unexpected(
            Error::manifest(fmt::format("version {}: {}", debug_string(m->version), offered.error())));
    }
    auto running = SemVer::parse(version);
    if (!running) return tl::unexpected(Error::config(running.error()));
    if (!(*offered > *running)) return std::optional<Available>();
    auto asset = m->platforms.find(std::string(platform_key));
    if (asset == m->platforms.end()) return std::optional<Available>();
    std::string resolved = resolve(manifest_url(), asset->second.url);
    if (auto ok = check_url(resolved); !ok) return tl::unexpected(Error::manifest(ok.error()));
    Available out{asset->second.size, m->version, std::move(resolved), m->notes, asset->second.sha256, false};
    out.installable = public_key.has_value() && out.sha256.has_value();
    return std::optional<Available>(std::move(out));
}

tl::expected<std::optional<AvailablePackage>, Error> Config::check_package(
    std::span<const uint8_t> manifest, std::optional<std::span<const uint8_t>> signature,
    uint64_t running_build, std::string_view runtime) const {
    if (!packages || packages->roots.empty()) return std::optional<AvailablePackage>();
    auto m = open(manifest, signature);
    if (!m) return tl::unexpected(m.error());
    if (!m->package) return std::optional<AvailablePackage>();
    const PackageAsset& p = *m->package;
    if (p.build <= running_build) return std::optional<AvailablePackage>();
    if (!version_at_least(runtime, p.min_runtime)) return std::optional<AvailablePackage>();
    if (p.sha256.empty()) return tl::unexpected(Error::manifest("the package has no sha256"));
    std::string resolved = resolve(manifest_url(), p.url);
    if (auto ok = check_url(resolved); !ok) return tl::unexpected(Error::manifest(ok.error()));
    AvailablePackage out{p.size,   p.version, std::move(resolved),   p.sha256,
                         m->notes, p.build,   public_key.has_value()};
    return std::optional<AvailablePackage>(std::move(out));
}

std::string_view platform() {
#if defined(__APPLE__)
    constexpr std::string_view os = "macos";
#else
    constexpr std::string_view os = "linux";
#endif
#if defined(__aarch64__)
    constexpr std::string_view arch = "aarch64";
#elif defined(__x86_64__)
    constexpr std::string_view arch = "x86_64";
#else
    constexpr std::string_view arch = "unknown";
#endif
    static const std::string key = std::string(os) + "-" + std::string(arch);
    return key;
}

}  // namespace kiv_updater
