#include "kiv-package/package.h"

#include "kiv-package/json/strict.h"
#include "kiv-package/text.h"
#include "kiv-package/trust.h"

#include <fmt/format.h>
#include <sodium.h>

#include <sys/mman.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kiv_package {

namespace {

uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

FileKind kind_of(std::string_view name) {
    if (name == "source") return FileKind::Source;
    if (name == "bytecode") return FileKind::Bytecode;
    if (name == "sourceMap") return FileKind::SourceMap;
    if (name == "asset") return FileKind::Asset;
    return FileKind::Unknown;
}

// Reads one field of a record through `read`, or records the reader's message.
class FieldReader {
public:
    FieldReader(const json::Document& document, const json::Record& record)
        : m_document(document), m_record(record) {}

    template <class T, class Read>
    bool required(std::string_view name, T& into, Read read) {
        auto v = m_record.required(name);
        if (!v) return fail(v.error());
        auto value = read(m_document, **v);
        if (!value) return fail(value.error());
        into = std::move(*value);
        return true;
    }

    std::string error;

private:
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    const json::Document& m_document;
    const json::Record& m_record;
};

tl::expected<App, std::string> read_app(const json::Document& d, const json::Value& value) {
    auto record = json::Record::open(d, value, "App", {"id", "name", "version", "build"}, false);
    if (!record) return tl::unexpected(record.error());
    App app;
    FieldReader f(d, *record);
    if (!f.required("id", app.id, json::text) || !f.required("name", app.name, json::text) ||
        !f.required("version", app.version, json::text) || !f.required("build", app.build, json::u64)) {
        return tl::unexpected(f.error);
    }
    return app;
}

tl::expected<FileEntry, std::string> read_entry(const json::Document& d, const json::Value& value) {
    auto record =
        json::Record::open(d, value, "FileEntry", {"path", "kind", "offset", "size", "sha256"}, false);
    if (!record) return tl::unexpected(record.error());
    FileEntry entry;
    FieldReader f(d, *record);
    if (!f.required("path", entry.path, json::text) || !f.required("kind", entry.kind_name, json::text) ||
        !f.required("offset", entry.offset, json::u64) || !f.required("size", entry.size, json::u64) ||
        !f.required("sha256", entry.sha256, json::text)) {
        return tl::unexpected(f.error);
    }
    entry.kind = kind_of(entry.kind_name);
    for (const auto* member : record->unknown()) entry.unknown[member->first] = json::to_json(member->second);
    return entry;
}

tl::expected<Header, std::string> read_header(std::string_view text) {
    auto document = json::parse(text);
    if (!document) return tl::unexpected(document.error());
    const json::Document& d = *document;
    auto record = json::Record::open(d, d.root(), "Header",
                                     {"app", "capabilities", "bytecodeVersion", "minRuntime", "createdAt",
                                      "certificate", "files", "critical"},
                                     false);
    if (!record) return tl::unexpected(record.error());
    Header header;
    FieldReader f(d, *record);
    auto entries = [](const json::Document& doc,
                      const json::Value& v) -> tl::expected<std::vector<FileEntry>, std::string> {
        if (v.type != json::Value::Type::Array)
            return tl::unexpected(json::invalid_type(doc, v, "a sequence"));
        std::vector<FileEntry> out;
        out.reserve(v.items.size());
        for (const json::Value& item : v.items) {
            auto entry = read_entry(doc, item);
            if (!entry) return tl::unexpected(entry.error());
            out.push_back(std::move(*entry));
        }
        return out;
    };
    if (!f.required("app", header.app, read_app) ||
        !f.required("bytecodeVersion", header.bytecode_version, json::text) ||
        !f.required("minRuntime", header.min_runtime, json::text) ||
        !f.required("createdAt", header.created_at, json::u64) ||
        !f.required("certificate", header.certificate, Signed::read) ||
        !f.required("files", header.files, entries)) {
        return tl::unexpected(f.error);
    }
    if (const json::Value* capabilities = record->optional("capabilities"))
        header.capabilities = json::to_json(*capabilities);
    if (const json::Value* critical = record->optional("critical")) {
        auto names = json::texts(d, *critical);
        if (!names) return tl::unexpected(names.error());
        header.critical = std::move(*names);
    }
    for (const auto* member : record->unknown())
        header.unknown[member->first] = json::to_json(member->second);
    return header;
}

// One piece of a dotted version: digits only and within 64 bits, else 0.
uint64_t version_piece(std::string_view piece) {
    if (piece.empty()) return 0;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
    return value;
}

std::array<uint64_t, 3> version_triple(std::string_view text) {
    text = text.substr(0, text.find_first_of("-+"));
    std::array<uint64_t, 3> out{0, 0, 0};
    for (size_t i = 0; i < 3; ++i) {
        size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        // from_chars takes a leading "-" for signed types only, and never a "+": digits alone pass.
        out[i] = version_piece(piece);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace

bool version_at_least(std::string_view have, std::string_view need) {
    return version_triple(have) >= version_triple(need);
}

namespace {
constexpr size_t HUGE_PAGE = 2u * 1024 * 1024;
}  // namespace

std::shared_ptr<Contents> Contents::allocate(size_t size) {
    std::shared_ptr<Contents> contents(new Contents());
    contents->m_size = size;
    if (size >= HUGE_PAGE) {
        size_t mapped = size + HUGE_PAGE;
        void* mapping = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping != MAP_FAILED) {
            auto aligned = (reinterpret_cast<uintptr_t>(mapping) + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
            ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
            contents->m_mapping = mapping;
            contents->m_mapped = mapped;
            contents->m_data = reinterpret_cast<uint8_t*>(aligned);
            return contents;
        }
    }
    contents->m_data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
    if (contents->m_data == nullptr) throw std::bad_alloc();
    return contents;
}

Contents::~Contents() {
    if (m_mapping != nullptr) {
        ::munmap(m_mapping, m_mapped);
    } else {
        std::free(m_data);
    }
}

namespace package {

tl::expected<Parsed, Error> header(std::span<const uint8_t> bytes) {
    const size_t length = bytes.size();
    if (length < PREFIX_SIZE + SIGNATURE_SIZE || bytes[0] != 'K' || bytes[1] != 'I' || bytes[2] != 'V' ||
        bytes[3] != 'P') {
        return tl::unexpected(Error::invalid("bad magic"));
    }
    unsigned format = unsigned(bytes[4]) | unsigned(bytes[5]) << 8;
    if (format != 1)
        return tl::unexpected(Error::invalid(fmt::format("format {}, this runtime reads {}", format, 1)));
    uint64_t n = read_u32(bytes, 8);
    if (n > HEADER_LIMIT || PREFIX_SIZE + n > length - SIGNATURE_SIZE) {
        return tl::unexpected(Error::invalid("header length out of range"));
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()) + PREFIX_SIZE, static_cast<size_t>(n));
    auto header = read_header(text);
    if (!header) return tl::unexpected(Error::invalid("header: " + header.error()));
    return Parsed{std::move(*header), Region{PREFIX_SIZE + static_cast<size_t>(n), length - SIGNATURE_SIZE}};
}

tl::expected<void, Error> check_app_id(std::string_view id) {
    if (id.empty() || id == "." || id == ".." ||
        id.find_first_of(std::string_view("/:\\\0", 4)) != std::string_view::npos) {
        return tl::unexpected(Error::invalid(fmt::format("invalid app id `{}`", escape_debug(id))));
    }
    return {};
}

tl::expected<void, Error> check_path(std::string_view path) {
    auto refuse = [&] { return tl::unexpected(Error::invalid(fmt::format("invalid file path `{}`", path))); };
    if (path.empty() || path.front() == '/') return refuse();
    if (path.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return refuse();
    std::string_view rest = path;
    for (;;) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return refuse();
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return {};
}

tl::expected<void, Error> check_tiling(const std::vector<FileEntry>& files, Region data) {
    uint64_t sum = 0;
    for (const FileEntry& entry : files) {
        if (__builtin_add_overflow(sum, entry.size, &sum))
            return tl::unexpected(Error::invalid("the file table does not match the data"));
    }
    if (sum != data.size()) return tl::unexpected(Error::invalid("the file table does not match the data"));
    return {};
}

tl::expected<std::span<const uint8_t>, Error> file_data(std::span<const uint8_t> bytes, Region data,
                                                        const FileEntry& entry) {
    auto out_of_range = [&] {
        return tl::unexpected(Error::invalid(fmt::format("file `{}` out of range", entry.path)));
    };
    uint64_t start;
    if (__builtin_add_overflow(uint64_t(data.begin), entry.offset, &start) || start > data.end)
        return out_of_range();
    uint64_t end;
    if (__builtin_add_overflow(start, entry.size, &end) || end > data.end) return out_of_range();
    std::span<const uint8_t> view =
        bytes.subspan(static_cast<size_t>(start), static_cast<size_t>(end - start));
    keys::Digest digest = keys::sha256(view);
    if (keys::hex(digest) != entry.sha256)
        return tl::unexpected(Error{Error::Kind::HashMismatch, entry.path});
    return view;
}

tl::expected<VerifiedPackage, Error> open(std::span<const uint8_t> bytes, const std::vector<PublicKey>& roots,
                                          const std::set<std::string>& revoked_keys,
                                          std::string_view bytecode_tag) {
    auto parsed = header(bytes);
    if (!parsed) return tl::unexpected(parsed.error());
    const Header& head = parsed->header;
    auto certified = Certificate::open(head.certificate, roots);
    if (!certified) return tl::unexpected(certified.error());
    if (revoked_keys.contains(certified->key.id())) {
        return tl::unexpected(
            Error{Error::Kind::Revoked, fmt::format("release key {}", certified->key.id())});
    }
    const size_t signed_length = bytes.size() - SIGNATURE_SIZE;
    keys::Sha256 hashing;
    hashing.update(bytes.first(signed_length));
    const keys::Digest signed_digest = hashing.snapshot();
    hashing.update(bytes.subspan(signed_length));
    const keys::Digest file_digest = hashing.finish();
    if (!certified->key.verify_digest(PACKAGE_CONTEXT, signed_digest, bytes.subspan(signed_length))) {
        return tl::unexpected(Error{Error::Kind::BadSignature, {}});
    }
    for (const std::string& name : head.critical) {
        if (head.unknown.contains(name)) {
            return tl::unexpected(Error::invalid(fmt::format(
                "it needs `{}`, which this runtime does not support (a newer runtime does)", name)));
        }
    }
    if (auto ok = check_app_id(head.app.id); !ok) return tl::unexpected(ok.error());
    if (auto ok = certified->covers(head.app.id, head.created_at); !ok) return tl::unexpected(ok.error());
    if (!version_at_least(RUNTIME_VERSION, head.min_runtime)) {
        Error error{Error::Kind::NeedsRuntime, head.min_runtime};
        error.have = std::string(RUNTIME_VERSION);
        return tl::unexpected(std::move(error));
    }
    if (auto ok = check_tiling(head.files, parsed->data); !ok) return tl::unexpected(ok.error());

    VerifiedPackage out;
    out.app = head.app;
    out.hash = keys::hex(file_digest);
    out.signer = certified->key.id();
    out.capabilities = head.capabilities;
    out.created_at = head.created_at;
    for (const auto& [name, value] : head.unknown)
        out.ignored.push_back(fmt::format("header field `{}`", name));

    // First every entry is checked and what is kept is noted as views into the file; then the kept
    // bytes are copied into one block and the views moved onto it.
    std::optional<std::span<const uint8_t>> source;
    std::vector<std::pair<std::string, std::span<const uint8_t>>> assets;
    std::optional<std::span<const uint8_t>> bytecode;
    std::optional<std::span<const uint8_t>> source_map;
    for (const FileEntry& entry : head.files) {
        auto data = file_data(bytes, parsed->data, entry);
        if (!data) return tl::unexpected(data.error());
        std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
        if (entry.kind == FileKind::Unknown || !entry.unknown.empty()) {
            out.ignored.push_back(fmt::format("file `{}`", entry.path));
            continue;
        }
        switch (entry.kind) {
        case FileKind::Source:
            if (!valid_utf8(text)) return tl::unexpected(Error::invalid("source is not UTF-8"));
            source = *data;
            break;
        case FileKind::Bytecode:
            if (head.bytecode_version == bytecode_tag) bytecode = *data;
            break;
        case FileKind::SourceMap:
            if (valid_utf8(text)) {
                source_map = *data;
            } else {
                source_map.reset();
            }
            break;
        case FileKind::Asset:
            if (auto ok = check_path(entry.path); !ok) return tl::unexpected(ok.error());
            assets.emplace_back(entry.path, *data);
            break;
        case FileKind::Unknown: break;
        }
    }
    if (!source) return tl::unexpected(Error::invalid("no bundle source"));

    size_t total = source->size() + (bytecode ? bytecode->size() : 0) + (source_map ? source_map->size() : 0);
    for (const auto& asset : assets) total += asset.second.size();
    std::shared_ptr<Contents> contents = Contents::allocate(total);
    size_t at = 0;
    auto keep = [&](std::span<const uint8_t> view) {
        uint8_t* to = contents->data() + at;
        if (!view.empty()) std::memcpy(to, view.data(), view.size());
        at += view.size();
        return std::span<const uint8_t>(to, view.size());
    };
    auto as_text = [](std::span<const uint8_t> view) {
        return std::string_view(reinterpret_cast<const char*>(view.data()), view.size());
    };
    out.source = as_text(keep(*source));
    if (bytecode) out.bytecode = keep(*bytecode);
    if (source_map) out.source_map = as_text(keep(*source_map));
    out.assets.reserve(assets.size());
    for (auto& [path, view] : assets) out.assets.emplace_back(std::move(path), keep(view));
    out.contents = std::move(contents);
    return out;
}

}  // namespace package

}  // namespace kiv_package
