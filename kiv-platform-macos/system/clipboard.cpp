#include "kiv-platform-macos/system/clipboard.h"

#include "kiv-core/image/data_uri.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/app/shell.h"
#include "kiv-platform-macos/system/clipboard_images.h"

#include <algorithm>
#include <cctype>

namespace kiv_platform_macos::system {

using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadField;
using kiv_core::ops::PayloadValue;
using kiv_host::system::Clipboard;

namespace {

constexpr std::string_view CLIPBOARD_LOG = "kiv_platform_macos::system";

bool starts(std::span<const uint8_t> b, std::string_view prefix, size_t at = 0) {
    if (b.size() < at + prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), b.begin() + at, [](char c, uint8_t u) { return uint8_t(c) == u; });
}
uint32_t be16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
uint32_t le16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at + 1]) << 8 | b[at]; }
uint32_t be32(std::span<const uint8_t> b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
uint32_t le24(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16; }
uint32_t le32(std::span<const uint8_t> b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::vector<std::string> uri_lines(const std::vector<uint8_t>& list) {
    std::vector<std::string> out;
    std::string line;
    auto flush = [&] {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Lines starting with "#" are comments in a URI list.
        if (!line.empty() && line[0] != '#') out.push_back(line);
        line.clear();
    };
    for (uint8_t c : list) {
        if (c == '\n')
            flush();
        else
            line += char(c);
    }
    flush();
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first offered image type, in the order of preference.
std::optional<std::string> offered_image_type(Clipboard& clipboard) {
    auto types = clipboard.types();
    for (auto type : IMAGE_TYPES)
        if (std::find(types.begin(), types.end(), type) != types.end()) return std::string(type);
    return std::nullopt;
}

PayloadField field(const char* name, PayloadValue value) { return {kiv_core::element::SharedString::from_static(name), std::move(value)}; }

}  // namespace

std::optional<std::string> local_file_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), uri.begin(),
                                                   [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); }))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string path;
    std::string_view encoded = rest.substr(slash);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            int hi = hex_digit(encoded[i + 1]), lo = hex_digit(encoded[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            char c = char(hi * 16 + lo);
            // A NUL would cut the path short wherever it is used.
            if (c == '\0') return std::nullopt;
            path += c;
            i += 2;
        } else if (encoded[i] == '%' || encoded[i] == '\0') {
            // A NUL written out cuts the path short as an escaped one would.
            return std::nullopt;
        } else if (encoded[i] == '?' || encoded[i] == '#') {
            break;
        } else {
            path += encoded[i];
        }
    }
    return path;
}

std::string_view sniff_image(std::span<const uint8_t> b) {
    if (starts(b, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return "image/jpeg";
    if (starts(b, "GIF87a") || starts(b, "GIF89a")) return "image/gif";
    if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return "image/webp";
    if (starts(b, "BM")) return "image/bmp";
    if (starts(b, std::string_view("II*\0", 4)) || starts(b, std::string_view("MM\0*", 4))) return "image/tiff";
    return {};
}

std::optional<std::pair<uint32_t, uint32_t>> image_size(std::span<const uint8_t> b) {
    auto type = sniff_image(b);
    if (type == "image/png" && b.size() >= 24 && starts(b, "IHDR", 12)) return std::pair{be32(b, 16), be32(b, 20)};
    if (type == "image/gif" && b.size() >= 10) return std::pair{le16(b, 6), le16(b, 8)};
    if (type == "image/bmp" && b.size() >= 26) {
        int32_t h = int32_t(le32(b, 22));
        return std::pair{le32(b, 18), uint32_t(h < 0 ? -int64_t(h) : h)};
    }
    if (type == "image/webp") {
        if (starts(b, "VP8 ", 12) && b.size() >= 30) return std::pair{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
        if (starts(b, "VP8L", 12) && b.size() >= 25) {
            uint32_t bits = le32(b, 21);
            return std::pair{1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)};
        }
        if (starts(b, "VP8X", 12) && b.size() >= 30) return std::pair{1 + le24(b, 24), 1 + le24(b, 27)};
        return std::nullopt;
    }
    if (type == "image/jpeg") {
        size_t i = 2;
        while (i + 9 < b.size()) {
            if (b[i] != 0xff) return std::nullopt;
            uint8_t marker = b[i + 1];
            if (marker == 0xff) {
                ++i;
                continue;
            }
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame) return std::pair{be16(b, i + 7), be16(b, i + 5)};
            i += 2 + be16(b, i + 2);
        }
    }
    return std::nullopt;
}

std::string base64(std::span<const uint8_t> bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

EventPayload image_answer(uint32_t id, bool has, const std::optional<std::vector<uint8_t>>& image) {
    kiv_core::ops::PayloadFields fields = {field("id", PayloadValue::number(id)), field("has", PayloadValue::boolean(has))};
    if (image) {
        if (image->size() > MAX_IMAGE_ANSWER) {
            fields.push_back(field("tooLarge", PayloadValue::number(double(image->size()))));
        } else {
            auto type = sniff_image(*image);
            std::string mime(type.empty() ? "application/octet-stream" : type);
            fields.push_back(field("uri", PayloadValue::text("data:" + mime + ";base64," + base64(*image))));
            if (auto size = image_size(*image)) {
                fields.push_back(field("width", PayloadValue::number(size->first)));
                fields.push_back(field("height", PayloadValue::number(size->second)));
            }
        }
    }
    return EventPayload::fields(std::move(fields));
}

EventPayload files_answer(uint32_t id, const std::vector<std::string>& paths) {
    std::string joined;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) joined += '\n';
        joined += paths[i];
    }
    return EventPayload::fields({field("id", PayloadValue::number(id)), field("has", PayloadValue::boolean(!paths.empty())),
                                 field("files", PayloadValue::text(joined))});
}

bool has_pasted_files(const std::vector<std::string>& types) {
    auto offered = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    for (auto type : IMAGE_TYPES)
        if (offered(type)) return true;
    return offered(kiv_host::system::URI_LIST_TYPE);
}

kiv_core::ops::PasteEvent pasted(Clipboard& clipboard) {
    kiv_core::ops::PasteEvent paste;
    paste.text = clipboard.text().value_or("");
    if (auto html = clipboard.read(kiv_host::system::HTML_TYPE)) paste.html.assign(html->begin(), html->end());
    if (auto list = clipboard.read(kiv_host::system::URI_LIST_TYPE)) {
        for (const auto& uri : uri_lines(*list))
            if (auto path = local_file_path(uri)) paste.uris.push_back(*path);
    }
    // Images travel as one representation of the content; a file list names files, not pixels.
    if (paste.uris.empty()) {
        if (auto type = offered_image_type(clipboard))
            if (auto bytes = clipboard.read(*type)) {
                // BMP and TIFF arrive as PNG; when they cannot be read, as they were.
                if (*type == "image/bmp" || *type == "image/tiff")
                    if (auto png = to_png(*bytes)) bytes = std::move(*png);
                paste.files.push_back(kiv_core::ops::PastedFile::image(std::move(*bytes)));
            }
    }
    return paste;
}

void set_clipboard(Clipboard& clipboard, const std::string& text) { clipboard.set_text(text); }

EventPayload read_clipboard(Clipboard& clipboard, uint32_t id, bool has_only) {
    auto types = clipboard.types();
    const bool has = std::find(types.begin(), types.end(), kiv_host::system::TEXT_TYPE) != types.end() ||
                     std::find(types.begin(), types.end(), "text/plain") != types.end();
    kiv_core::ops::PayloadFields fields = {field("id", PayloadValue::number(id)), field("has", PayloadValue::boolean(has))};
    if (has && !has_only)
        if (auto text = clipboard.text()) fields.push_back(field("text", PayloadValue::text(*text)));
    return EventPayload::fields(std::move(fields));
}

void set_clipboard_image(Clipboard& clipboard, std::string_view data_uri) {
    auto decoded = kiv_core::image::decode_data_uri(data_uri);
    if (!decoded) {
        kiv_core::log::write(kiv_core::log::Level::Warn, CLIPBOARD_LOG, "Clipboard.writeImage: not a base64 data: URI");
        return;
    }
    auto semicolon = decoded->media_type.find(';');
    std::string type = decoded->media_type.substr(0, semicolon);
    if (std::find(IMAGE_TYPES.begin(), IMAGE_TYPES.end(), type) == IMAGE_TYPES.end()) {
        kiv_core::log::write(kiv_core::log::Level::Warn, CLIPBOARD_LOG,
                             fmt::format("Clipboard.writeImage: unsupported image type {}", type));
        return;
    }
    kiv_host::system::ClipboardContent content;
    // Offered as TIFF too, for programs that read no other picture type.
    std::optional<std::vector<uint8_t>> tiff;
    if (type != "image/tiff") tiff = to_tiff(decoded->bytes);
    content.emplace_back(type, std::move(decoded->bytes));
    if (tiff) content.emplace_back("image/tiff", std::move(*tiff));
    clipboard.write(std::move(content));
}

EventPayload read_clipboard_files(Clipboard& clipboard, uint32_t id) {
    std::vector<std::string> paths;
    if (auto list = clipboard.read(kiv_host::system::URI_LIST_TYPE))
        for (const auto& uri : uri_lines(*list))
            if (auto path = local_file_path(uri)) paths.push_back(*path);
    return files_answer(id, paths);
}

void read_clipboard_image(app::Shell& shell, uint32_t id, bool has_only) {
    auto& clipboard = shell.services().clipboard;
    auto answer = [&](EventPayload payload) { shell.link().event(1, kiv_core::ops::EventKind::Clipboard, std::move(payload)); };
    auto type = offered_image_type(clipboard);
    if (!type) return answer(image_answer(id, false, std::nullopt));
    if (has_only) return answer(image_answer(id, true, std::nullopt));
    auto bytes = clipboard.read(*type);
    if (!bytes) return answer(image_answer(id, true, std::nullopt));
    std::weak_ptr<app::Shell> weak = shell.weak_from_this();
    auto& loop = shell.run_loop();
    // Encoding a large image takes a while; the main thread only sends the finished answer.
    shell.services().host.background().spawn([weak, &loop, id, bytes = std::move(*bytes)]() mutable {
        // A picture of no known type, or a TIFF, is answered as PNG when it can be read.
        const auto sniffed = sniff_image(bytes);
        if (sniffed.empty() || sniffed == "image/tiff")
            if (auto png = to_png(bytes)) bytes = std::move(*png);
        auto payload = std::make_shared<EventPayload>(image_answer(id, true, std::move(bytes)));
        loop.post([weak, payload] {
            if (auto shell = weak.lock()) shell->link().event(1, kiv_core::ops::EventKind::Clipboard, std::move(*payload));
        });
    });
}

}  // namespace kiv_platform_macos::system
