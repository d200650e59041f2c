#include "kiv-core/runtime/fs/module.h"

#include "kiv-core/element/later.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv_core::runtime::fs {

namespace {

using element::js::JsHost;
using element::js::JsKind;
using element::js::JsOwned;
using element::js::JsRaw;
using element::module::Starter;
using element::class_::Thrown;

JsError bad(std::string_view function, std::string_view argument, std::string_view detail) {
    return JsError::type_error(fmt::format("{}: `{}`: {}", function, argument, detail));
}

std::string expected_text(std::string_view what, JsIn value) {
    return fmt::format("expected {}, got {}", what, value.host.describe(value.raw));
}

bool plain_object(JsIn value) { return value.kind() == JsKind::Object; }
// An object or another kind of host value that may be a byte view.
bool object_like(JsIn value) { return value.kind() == JsKind::Object || value.kind() == JsKind::Other; }

// The first own key of `value` other than `allowed`.
tl::expected<std::optional<std::string>, std::string> other_key(JsIn value, std::string_view allowed) {
    auto keys = value.keys();
    if (!keys) return tl::unexpected(std::move(keys.error()));
    for (std::string& key : *keys)
        if (key != allowed) return std::optional<std::string>(std::move(key));
    return std::optional<std::string>();
}

}  // namespace

tl::expected<std::string, JsError> decode_path(std::string_view function, std::string_view argument, JsIn value) {
    if (value.kind() == JsKind::String)
        if (auto text = value.as_string()) return std::move(*text);
    return tl::unexpected(bad(function, argument, expected_text("a string", value)));
}

tl::expected<bool, JsError> decode_encoding(JsIn value) {
    if (value.is_nullish()) return false;
    const auto refuse = [&] {
        return tl::unexpected(
            bad("readFile", "encoding", expected_text("\"utf8\" (only UTF-8 text decoding is supported)", value)));
    };
    std::optional<std::string> name;
    if (value.kind() == JsKind::String) {
        name = value.as_string();
    } else if (plain_object(value)) {
        auto other = other_key(value, "encoding");
        if (!other) return tl::unexpected(bad("readFile", "encoding", other.error()));
        if (*other) return tl::unexpected(bad("readFile", "encoding", fmt::format("unknown field `{}`", **other)));
        auto field = value.field("encoding");
        if (!field) return tl::unexpected(bad("readFile", "encoding", field.error()));
        if (field->in().kind() == JsKind::String) name = field->in().as_string();
    }
    if (!name) return refuse();
    std::string lower = *name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower != "utf8" && lower != "utf-8") return refuse();
    return true;
}

tl::expected<FileData, JsError> decode_data(JsIn value) {
    if (value.kind() == JsKind::String)
        if (auto text = value.as_string()) return FileData{FileData::Text{std::move(*text)}};
    if (object_like(value)) {
        auto length = value.field("byteLength");
        if (!length) return tl::unexpected(bad("writeFile", "data", length.error()));
        if (auto n = length->in().as_number(); n && !std::isnan(*n) && *n > double(WRITE_FILE_LIMIT))
            return FileData{FileData::TooLarge{static_cast<uint64_t>(*n)}};
        if (auto bytes = value.host.bytes(value.raw)) return FileData{FileData::Bytes{std::move(*bytes)}};
    }
    return tl::unexpected(bad("writeFile", "data", expected_text("a string or Uint8Array", value)));
}

tl::expected<std::optional<bool>, JsError> decode_option(std::string_view function, std::string_view key, JsIn value) {
    if (value.is_nullish()) return std::optional<bool>();
    if (!plain_object(value)) return tl::unexpected(bad(function, "options", expected_text("an object", value)));
    auto other = other_key(value, key);
    if (!other) return tl::unexpected(bad(function, "options", other.error()));
    if (*other) return tl::unexpected(bad(function, "options", fmt::format("unknown field `{}`", **other)));
    auto field = value.field(key);
    if (!field) return tl::unexpected(bad(function, "options", field.error()));
    const JsIn option = field->in();
    if (option.is_nullish()) return std::optional<bool>();
    if (auto flag = option.as_bool(); flag && option.kind() == JsKind::Bool) return std::optional<bool>(*flag);
    return tl::unexpected(bad(function, "options", fmt::format("`{}`: {}", key, expected_text("a boolean", option))));
}

namespace {

template <class T>
tl::expected<Starter, Thrown> answered(Answer<T> answer) {
    return element::system::start_result(std::move(answer));
}

tl::expected<Starter, Thrown> refused(JsError error) { return tl::unexpected(Thrown(std::move(error))); }

JsIn arg(const JsHost& host, size_t position) { return JsIn{host, host.arg(position)}; }

template <auto Front>
tl::expected<Starter, Thrown> one_path(const JsHost& host, std::string_view name) {
    auto path = decode_path(name, "path", arg(host, 0));
    if (!path) return refused(std::move(path.error()));
    return answered(Front(host.system(), std::move(*path)));
}

tl::expected<Starter, Thrown> read_file(const JsHost& host) {
    auto path = decode_path("readFile", "path", arg(host, 0));
    if (!path) return refused(std::move(path.error()));
    auto text = decode_encoding(arg(host, 1));
    if (!text) return refused(std::move(text.error()));
    return answered(Fs::read_file(host.system(), std::move(*path), *text));
}

tl::expected<Starter, Thrown> write_file(const JsHost& host) {
    auto path = decode_path("writeFile", "path", arg(host, 0));
    if (!path) return refused(std::move(path.error()));
    auto data = decode_data(arg(host, 1));
    if (!data) return refused(std::move(data.error()));
    return answered(Fs::write_file(host.system(), std::move(*path), std::move(*data)));
}

tl::expected<Starter, Thrown> readdir(const JsHost& host) {
    auto path = decode_path("readdir", "path", arg(host, 0));
    if (!path) return refused(std::move(path.error()));
    auto types = decode_option("readdir", "withFileTypes", arg(host, 1));
    if (!types) return refused(std::move(types.error()));
    return answered(Fs::readdir(host.system(), std::move(*path), ReaddirOptions{*types}));
}

tl::expected<Starter, Thrown> mkdir(const JsHost& host) {
    auto path = decode_path("mkdir", "path", arg(host, 0));
    if (!path) return refused(std::move(path.error()));
    auto recursive = decode_option("mkdir", "recursive", arg(host, 1));
    if (!recursive) return refused(std::move(recursive.error()));
    return answered(Fs::mkdir(host.system(), std::move(*path), MakeDirectoryOptions{*recursive}));
}

tl::expected<Starter, Thrown> rename(const JsHost& host) {
    auto from = decode_path("rename", "from", arg(host, 0));
    if (!from) return refused(std::move(from.error()));
    auto to = decode_path("rename", "to", arg(host, 1));
    if (!to) return refused(std::move(to.error()));
    return answered(Fs::rename(host.system(), std::move(*from), std::move(*to)));
}

void stats_class(std::vector<const element::class_::ClassDef*>& out) { out.push_back(&StatsObject::DEF); }
void dirent_class(std::vector<const element::class_::ClassDef*>& out) { out.push_back(&DirentObject::DEF); }

constexpr element::module::ArgDecl PATH[] = {{"path", element::module::no_type, false}};
constexpr element::module::ArgDecl PATH_ENCODING[] = {{"path", element::module::no_type, false}, {"encoding", element::module::no_type, true}};
constexpr element::module::ArgDecl PATH_DATA[] = {{"path", element::module::no_type, false}, {"data", element::module::no_type, false}};
constexpr element::module::ArgDecl PATH_OPTIONS[] = {{"path", element::module::no_type, false}, {"options", element::module::no_type, true}};
constexpr element::module::ArgDecl FROM_TO[] = {{"from", element::module::no_type, false}, {"to", element::module::no_type, false}};
constexpr element::module::ArgDecl PATH_REQUIRED_OPTIONS[] = {{"path", element::module::no_type, false}, {"options", element::module::no_type, false}};
const element::module::Overload READ_FILE_SHAPES[] = {{std::span(PATH), nullptr}, {std::span(PATH_ENCODING), nullptr}};
const element::module::Overload READDIR_SHAPES[] = {{std::span(PATH_REQUIRED_OPTIONS), nullptr},
                                                    {std::span(PATH_OPTIONS), nullptr}};

// The members of the classes.
tl::expected<JsRaw, Thrown> date_of(const JsHost& host, std::string_view label, double Stats::*field) {
    auto cell = element::class_::this_of<StatsObject>(host, label);
    if (!cell) return tl::unexpected(std::move(cell.error()));
    auto ms = (*cell)->read([&](StatsObject& s) { return s.record.*field; });
    if (!ms) return tl::unexpected(std::move(ms.error()));
    auto made = host.new_date(date_ms(*ms));
    if (!made) return tl::unexpected(Thrown(std::string_view(made.error())));
    return *made;
}

template <double Stats::*Field>
tl::expected<JsRaw, Thrown> number_member(const JsHost& host, std::string_view label) {
    return element::class_::call_member<StatsObject>(host, label, {},
                                                     [](const StatsObject& s) { return s.record.*Field; });
}

template <bool Stats::*Field>
tl::expected<JsRaw, Thrown> flag_member(const JsHost& host, std::string_view label) {
    return element::class_::call_member<StatsObject>(host, label, {},
                                                     [](const StatsObject& s) { return s.record.*Field; });
}

using element::class_::MemberKind;
using element::module::Sync;

const element::class_::Member STATS_MEMBERS[] = {
    {Sync{[](const JsHost& h) { return number_member<&Stats::size>(h, "Stats.size"); }}, "size", "", {}, nullptr, {},
     nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) {
         return element::class_::call_member<StatsObject>(h, "Stats.mode", {},
                                                          [](const StatsObject& s) { return s.record.mode; });
     }},
     "mode", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return number_member<&Stats::mtime_ms>(h, "Stats.mtimeMs"); }}, "mtimeMs", "", {},
     nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return number_member<&Stats::atime_ms>(h, "Stats.atimeMs"); }}, "atimeMs", "", {},
     nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return number_member<&Stats::birthtime_ms>(h, "Stats.birthtimeMs"); }},
     "birthtimeMs", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return date_of(h, "Stats.mtime", &Stats::mtime_ms); }}, "mtime", "", {},
     nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return date_of(h, "Stats.atime", &Stats::atime_ms); }}, "atime", "", {},
     nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return date_of(h, "Stats.birthtime", &Stats::birthtime_ms); }}, "birthtime",
     "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) { return flag_member<&Stats::is_file>(h, "Stats.isFile"); }}, "isFile", "", {}, nullptr,
     {}, nullptr, MemberKind::Method},
    {Sync{[](const JsHost& h) { return flag_member<&Stats::is_directory>(h, "Stats.isDirectory"); }}, "isDirectory",
     "", {}, nullptr, {}, nullptr, MemberKind::Method},
    {Sync{[](const JsHost& h) { return flag_member<&Stats::is_symbolic_link>(h, "Stats.isSymbolicLink"); }},
     "isSymbolicLink", "", {}, nullptr, {}, nullptr, MemberKind::Method},
};

const element::class_::Member DIRENT_MEMBERS[] = {
    {Sync{[](const JsHost& h) {
         return element::class_::call_member<DirentObject>(h, "Dirent.name", {},
                                                           [](const DirentObject& d) { return d.record.name; });
     }},
     "name", "", {}, nullptr, {}, nullptr, MemberKind::Getter},
    {Sync{[](const JsHost& h) {
         return element::class_::call_member<DirentObject>(h, "Dirent.isDirectory", {},
                                                           [](const DirentObject& d) { return d.record.is_directory; });
     }},
     "isDirectory", "", {}, nullptr, {}, nullptr, MemberKind::Method},
};

}  // namespace

const element::class_::ClassDef StatsObject::DEF{"Stats", "The metadata of a file, as it was when it was read.",
                                                 [] { return std::type_index(typeid(StatsObject)); },
                                                 [] { return std::string_view("kiv_core::runtime::fs::Stats"); },
                                                 STATS_MEMBERS, true};
const element::class_::ClassDef DirentObject::DEF{"Dirent", "One entry of a directory listing.",
                                                  [] { return std::type_index(typeid(DirentObject)); },
                                                  [] { return std::string_view("kiv_core::runtime::fs::Dirent"); },
                                                  DIRENT_MEMBERS, true};

const element::module::Function FsModule::FUNCTIONS[11] = {
    {element::module::Start{read_file}, "readFile", "Reads a whole file: text with an encoding, else bytes.",
     PATH_ENCODING, nullptr, READ_FILE_SHAPES, element::module::no_type, false},
    {element::module::Start{write_file}, "writeFile", "Replaces a file's content (at most 8 MiB).", PATH_DATA, nullptr,
     {}, element::module::no_type, false},
    {element::module::Start{readdir}, "readdir", "Lists a directory, sorted by name.", PATH_OPTIONS, dirent_class,
     READDIR_SHAPES, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::exists>(h, "exists"); }}, "exists",
     "Whether an entry exists.", PATH, nullptr, {}, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::unlink>(h, "unlink"); }}, "unlink",
     "Removes a file or link.", PATH, nullptr, {}, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::rmdir>(h, "rmdir"); }}, "rmdir",
     "Removes an empty directory.", PATH, nullptr, {}, element::module::no_type, false},
    {element::module::Start{mkdir}, "mkdir", "Makes a directory.", PATH_OPTIONS, nullptr, {}, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::stat>(h, "stat"); }}, "stat",
     "The metadata of an entry, links followed.", PATH, stats_class, {}, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::lstat>(h, "lstat"); }}, "lstat",
     "The metadata of an entry itself.", PATH, stats_class, {}, element::module::no_type, false},
    {element::module::Start{rename}, "rename", "Renames an entry.", FROM_TO, nullptr, {}, element::module::no_type, false},
    {element::module::Start{[](const JsHost& h) { return one_path<&Fs::readlink>(h, "readlink"); }}, "readlink",
     "The target of a symbolic link.", PATH, nullptr, {}, element::module::no_type, false},
};

}  // namespace kiv_core::runtime::fs

namespace kiv_core::element::value {

Result<JsOwned> JsValue<runtime::fs::Holding<runtime::fs::FileData>>::to_js(
    const runtime::fs::Holding<runtime::fs::FileData>& value, const JsHost& host) {
    using runtime::fs::FileData;
    if (const auto* text = std::get_if<FileData::Text>(&value.value.form))
        return host.new_string(text->text).map([&](JsRaw r) { return host.own(r); });
    if (const auto* bytes = std::get_if<FileData::Bytes>(&value.value.form))
        return host.new_bytes(bytes->bytes).map([&](JsRaw r) { return host.own(r); });
    return tl::unexpected(std::string("file data past the write limit"));
}

Result<JsOwned> JsValue<runtime::fs::Holding<runtime::fs::Entries>>::to_js(
    const runtime::fs::Holding<runtime::fs::Entries>& value, const JsHost& host) {
    std::vector<JsOwned> made;
    if (const auto* names = std::get_if<std::vector<std::string>>(&value.value.form)) {
        for (const std::string& name : *names) {
            auto raw = host.new_string(name);
            if (!raw) return tl::unexpected(std::move(raw.error()));
            made.push_back(host.own(*raw));
        }
    } else {
        for (const runtime::fs::Dirent& entry : std::get<std::vector<runtime::fs::Dirent>>(value.value.form)) {
            auto wrapped = class_::class_into_js(runtime::fs::DirentObject{entry}, host);
            if (!wrapped) return tl::unexpected(std::move(wrapped.error()));
            made.push_back(std::move(*wrapped));
        }
    }
    std::vector<JsRaw> raws;
    raws.reserve(made.size());
    for (JsOwned& m : made) raws.push_back(std::move(m).into_raw());
    return host.new_array(std::move(raws)).map([&](JsRaw r) { return host.own(r); });
}

Result<JsOwned> JsValue<runtime::fs::Stats>::to_js(const runtime::fs::Stats& value, const JsHost& host) {
    return class_::class_into_js(runtime::fs::StatsObject{value}, host);
}

}  // namespace kiv_core::element::value
