#pragma once
// The package file: "KIVP", a format number, a JSON header with the app's identity, its certificate
// and a file table, the files' bytes, and the release key's Ed25519 signature over everything before
// it. `open` is the one way in: it checks a file in a fixed order and hands out only what passed.

#include "kiv-package/error.h"
#include "kiv-package/keys.h"

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_package {

struct App {
    std::string id;
    std::string name;
    std::string version;
    uint64_t build = 0;
    bool operator==(const App&) const = default;
};

enum class FileKind : uint8_t { Source, Bytecode, SourceMap, Asset, Unknown };

struct FileEntry {
    std::string path;
    std::string kind_name;
    FileKind kind = FileKind::Unknown;
    uint64_t offset = 0;
    uint64_t size = 0;
    std::string sha256;
    // Members beyond the five; an entry with any is unknown to this runtime.
    std::map<std::string, nlohmann::json> unknown;
};

struct Header {
    App app;
    std::optional<nlohmann::json> capabilities;
    std::string bytecode_version;
    std::string min_runtime;
    uint64_t created_at = 0;
    Signed certificate;
    std::vector<FileEntry> files;
    std::vector<std::string> critical;
    std::map<std::string, nlohmann::json> unknown;
};

// The runtime version packages name in `minRuntime`.
inline constexpr std::string_view RUNTIME_VERSION = "0.5.1";
inline constexpr uint32_t HEADER_LIMIT = 16u * 1024 * 1024;
// Magic, format, reserved and header length before the header; the signature after the data.
inline constexpr size_t PREFIX_SIZE = 12;
inline constexpr size_t SIGNATURE_SIZE = 64;

// The bytes a verified package keeps (its source, bytecode, source map and assets), copied out of
// the file into one block. Large blocks ask for huge pages: touching tens of megabytes of fresh
// 4 KiB pages costs more than checking them.
class Contents {
public:
    static std::shared_ptr<Contents> allocate(size_t size);
    ~Contents();
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;
    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    Contents() = default;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    void* m_mapping = nullptr;
    size_t m_mapped = 0;
};

// What a runner needs of an accepted package. The views point into `contents`, which copies of the
// record share.
struct VerifiedPackage {
    App app;
    std::string_view source;
    std::vector<std::pair<std::string, std::span<const uint8_t>>> assets;
    std::string hash;
    std::string signer;
    std::vector<std::string> ignored;
    std::optional<std::span<const uint8_t>> bytecode;
    std::optional<std::string_view> source_map;
    std::optional<nlohmann::json> capabilities;
    uint64_t created_at = 0;
    std::shared_ptr<const Contents> contents;
};

namespace package {

// Byte offsets [begin, end) of the data region within the file.
struct Region {
    size_t begin = 0;
    size_t end = 0;
    size_t size() const { return end - begin; }
};

struct Parsed {
    Header header;
    Region data;
};

tl::expected<Parsed, Error> header(std::span<const uint8_t> bytes);
tl::expected<void, Error> check_app_id(std::string_view id);
tl::expected<void, Error> check_path(std::string_view path);
tl::expected<void, Error> check_tiling(const std::vector<FileEntry>& files, Region data);
// The entry's bytes within `bytes`, once their SHA-256 matches.
tl::expected<std::span<const uint8_t>, Error> file_data(std::span<const uint8_t> bytes, Region data,
                                                        const FileEntry& entry);

// The full check of a package file against `roots`, the revoked release key ids and this runtime's
// bytecode tag.
tl::expected<VerifiedPackage, Error> open(std::span<const uint8_t> bytes, const std::vector<PublicKey>& roots,
                                          const std::set<std::string>& revoked_keys,
                                          std::string_view bytecode_tag);

}  // namespace package

// Whether dotted version `have` is at least `need`, by major, minor and patch (suffixes after "-" or
// "+" ignored; a piece that is not a number counts as 0).
bool version_at_least(std::string_view have, std::string_view need);

}  // namespace kiv_package
