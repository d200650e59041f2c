#include "kiv-core/picker/picker.h"

#include "kiv-core/file_dialog/file_dialog.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/clipboard/clipboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kiv_core::picker {

namespace {

constexpr std::string_view OCTET_STREAM = "application/octet-stream";
constexpr std::string_view TARGET = "kiv_core::picker";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The text after the last "/" or "\".
std::string_view base_name(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The lower-case text after the last "."; none without a dot or with nothing after it.
std::optional<std::string> extension_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    return lower(name.substr(dot + 1));
}

struct Entry {
    std::string_view key;
    std::string_view mime;
};

constexpr Entry IMAGE_EXTENSIONS[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"}, {"png", "image/png"},
    {"gif", "image/gif"},  {"webp", "image/webp"}, {"heic", "image/heic"}, {"heif", "image/heif"},
    {"avif", "image/avif"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"bmp", "image/bmp"},
};

constexpr Entry DOCUMENT_EXTENSIONS[] = {
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
    {"7z", "application/x-7z-compressed"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
};

constexpr Entry IMAGE_TYPES[] = {
    {"image/jpeg", "jpg"}, {"image/png", "png"},   {"image/gif", "gif"},   {"image/bmp", "bmp"},  {"image/webp", "webp"},
    {"image/heic", "heic"}, {"image/heif", "heif"}, {"image/avif", "avif"}, {"image/tiff", "tiff"},
};

template <size_t N>
std::optional<std::string_view> lookup(const Entry (&table)[N], std::string_view key) {
    for (const Entry& e : table)
        if (e.key == key) return e.mime;
    return std::nullopt;
}

// An ISO base-media file whose brand is one of the HEIF image brands: AVIF or HEIC by its coding.
std::optional<std::string_view> heif_type(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return std::nullopt;
    const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + 8), 4);
    if (brand == "avif" || brand == "avis") return "image/avif";
    for (std::string_view heif : {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
        if (brand == heif) return "image/heic";
    return std::nullopt;
}

int32_t side(uint32_t pixels) { return int32_t(std::min<uint32_t>(pixels, INT32_MAX)); }

size_t cut(uint32_t limit) { return std::max<uint32_t>(limit, 1); }

}  // namespace

float PickRequest::jpeg_quality() const { return std::clamp(quality.value_or(0.9f), 0.0f, 1.0f); }

ImageEncoding PickRequest::needs_encoding(std::string_view mime, int32_t width, int32_t height) const {
    const std::string type = lower(mime);
    const bool resize = max_dimension && std::max(width, height) > std::max(max_dimension->value, 1);
    if (type == "image/png" && resize) return ImageEncoding::Png;
    if (resize) return ImageEncoding::Jpeg;
    const bool readable = type == "image/png" || type == "image/gif" || type == "image/jpeg" || type == "image/webp";
    if (format == PickFormat::Compatible && !readable) return ImageEncoding::Jpeg;
    if (quality && type == "image/jpeg") return ImageEncoding::Jpeg;
    return ImageEncoding::Keep;
}

file_dialog::OpenDialog FilePickRequest::dialog() const {
    file_dialog::OpenDialog out;
    out.kind = file_dialog::OpenDialogKind::Files;
    out.multiple = limit > 1;
    for (const FileFilter& f : filters) out = std::move(out).filter(f);
    return out;
}

bool PickedFile::operator==(const PickedFile& o) const {
    const auto a = data.bytes();
    const auto b = o.data.bytes();
    return name == o.name && mime == o.mime && modified == o.modified && size == o.size && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin());
}

PickedFile PickedFile::make(std::string name, std::string mime, image::ImageData data) {
    PickedFile file;
    file.name = std::move(name);
    file.mime = std::move(mime);
    file.data = std::move(data);
    file.fill_in();
    return file;
}

void PickedFile::fill_in() {
    if (mime.empty()) mime = std::string(sniff(data.bytes()).value_or(mime_for_name(name).value_or(OCTET_STREAM)));
    if (size.width.value < 1 || size.height.value < 1) {
        auto probed = platform::clipboard::image_size(data.bytes());
        size = probed ? geometry::Size<geometry::DevicePixels>{geometry::DevicePixels(side(probed->first)),
                                                                  geometry::DevicePixels(side(probed->second))}
                      : geometry::Size<geometry::DevicePixels>{};
    }
    name = file_name(name, mime);
}

std::vector<PickedFile> Pick::finish(std::vector<PickedFile> files) const {
    if (const auto* documents = std::get_if<FilePickRequest>(&request)) return finish_files(*documents, std::move(files));
    return picker::finish(std::get<PickRequest>(request), std::move(files));
}

std::vector<PickedFile> read_picked_files(std::span<const std::string> paths, const FilePickRequest& request) {
    std::vector<PickedFile> out;
    uint64_t total = 0;
    const size_t looked_at = std::min(paths.size(), cut(request.limit));
    for (const std::string& path : paths.first(looked_at)) {
        std::error_code error;
        const std::filesystem::path file(path);
        const auto status = std::filesystem::status(file, error);
        const uint64_t length = error ? 0 : std::filesystem::file_size(file, error);
        if (error || !std::filesystem::is_regular_file(status)) {
            if (!error) error = std::make_error_code(std::errc::is_a_directory);
            log::warn(TARGET, "cannot read the picked {}: {}", path, error.message());
            continue;
        }
        if (length > MAX_PICKED_FILE_BYTES) {
            log::warn(TARGET, "the picked {} is left out: larger than {} bytes", path, MAX_PICKED_FILE_BYTES);
            continue;
        }
        if (total + length > MAX_PICK_BYTES) {
            log::warn(TARGET, "the picked {} is left out: the pick would pass {} bytes in all", path, MAX_PICK_BYTES);
            continue;
        }
        std::string name = std::string(base_name(path));
        if (name.empty()) continue;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes(length);
        if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(length)) ||
            in.peek() != std::ifstream::traits_type::eof()) {
            log::warn(TARGET, "cannot read the picked {}: {}", path, "the file changed while it was read");
            continue;
        }
        total += length;
        PickedFile picked;
        picked.name = std::move(name);
        const auto written = std::filesystem::last_write_time(file, error);
        if (!error)
            picked.modified = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                std::chrono::file_clock::to_sys(written));
        picked.data = image::ImageData::from(std::move(bytes));
        out.push_back(std::move(picked));
    }
    return finish_files(request, std::move(out));
}

std::vector<PickedFile> finish_files(const FilePickRequest& request, std::vector<PickedFile> files) {
    if (files.size() > cut(request.limit)) files.resize(cut(request.limit));
    for (PickedFile& file : files) {
        std::string base(base_name(file.name));
        file.name = base.empty() ? "file" : std::move(base);
        if (file.mime.empty()) file.mime = std::string(mime_for_file(file.name, file.data.bytes()));
    }
    return files;
}

std::vector<PickedFile> finish(const PickRequest& request, std::vector<PickedFile> files) {
    if (files.size() > cut(request.limit)) files.resize(cut(request.limit));
    for (PickedFile& file : files) file.fill_in();
    return files;
}

std::optional<std::string_view> sniff(std::span<const uint8_t> bytes) {
    if (auto type = platform::clipboard::image_mime(bytes)) return type;
    return heif_type(bytes);
}

std::optional<std::string_view> mime_for_name(std::string_view name) {
    auto ext = extension_of(name);
    if (!ext) return std::nullopt;
    return lookup(IMAGE_EXTENSIONS, *ext);
}

std::string_view mime_for_file(std::string_view name, std::span<const uint8_t> bytes) {
    if (auto type = sniff(bytes)) return *type;
    if (auto type = mime_for_name(name)) return *type;
    if (auto ext = extension_of(name))
        if (auto type = lookup(DOCUMENT_EXTENSIONS, *ext)) return *type;
    return OCTET_STREAM;
}

std::optional<std::string_view> extension(std::string_view mime) { return lookup(IMAGE_TYPES, lower(mime)); }

std::string file_name(std::string_view name, std::string_view mime) {
    const std::string_view base = base_name(name);
    auto ext = extension(mime);
    if (!ext) return base.empty() ? std::string("file") : std::string(base);
    if (auto named = mime_for_name(base); named && *named == mime) return std::string(base);
    std::string_view stem = base;
    if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) {
        const std::string_view suffix = base.substr(dot + 1);
        if (suffix.size() <= 4 || lookup(IMAGE_EXTENSIONS, lower(suffix))) stem = base.substr(0, dot);
    }
    return fmt::format("{}.{}", stem.empty() ? std::string_view("image") : stem, *ext);
}

}  // namespace kiv_core::picker
