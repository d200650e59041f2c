// multipart/form-data: the writer that turns a form-data list into a request body and the reader
// that turns a response body back into entries.

#include "kiv-js/web/blob.h"

#include "kiv-core/encoding/codec.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_js::web::blob {

namespace {

using js::Result;
using js::V;

constexpr std::string_view BOUNDARY_PREFIX = "----kivFormBoundary";

void multipart_append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Every CR LF pair and every lone CR or LF written as CR LF.
std::string multipart_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string multipart_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else if (c == '"')
            out += "%22";
        else
            out.push_back(c);
    }
    return out;
}

bool multipart_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view multipart_trim(std::string_view text) {
    while (!text.empty() && multipart_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && multipart_space(text.back())) text.remove_suffix(1);
    return text;
}

bool multipart_same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string multipart_text(std::span<const uint8_t> bytes) {
    kiv_core::encoding::Decoder decoder(kiv_core::encoding::Encoding::Utf8, false, true);
    auto text = decoder.decode(bytes, false);
    return text ? std::move(*text) : std::string();
}

std::string_view multipart_view(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One file entry's parts, read while the file is borrowed.
struct MultipartFile {
    std::string name;
    std::string type;
    Blob blob;
};

Result<MultipartFile> multipart_file(JSContext* ctx, JSValueConst value) {
    auto file = data<FileData>(ctx, value, "File");
    if (!file) return js::thrown();
    return MultipartFile{(*file)->name, (*file)->blob_record.type, (*file)->blob_record};
}

}  // namespace

Result<Multipart> encode_multipart(JSContext* ctx, JSValueConst form_data) {
    std::vector<std::pair<std::string, FormValue>> snapshot;
    {
        auto form = data<FormData>(ctx, form_data, "FormData");
        if (!form) return js::thrown();
        snapshot.reserve((*form)->entries.size());
        for (const auto& [name, value] : (*form)->entries) {
            if (const auto* text = std::get_if<std::string>(&value.value))
                snapshot.emplace_back(name, FormValue{*text});
            else
                snapshot.emplace_back(name, FormValue{std::get<V>(value.value).copy()});
        }
    }
    const std::string boundary = std::string(BOUNDARY_PREFIX) + random_hex().substr(0, 24);
    Multipart out;
    for (const auto& [name, value] : snapshot) {
        multipart_append(out.body, fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"", boundary,
                                               multipart_escape(multipart_crlf(name))));
        if (const auto* text = std::get_if<std::string>(&value.value)) {
            multipart_append(out.body, "\r\n\r\n");
            multipart_append(out.body, multipart_crlf(*text));
        } else {
            Result<MultipartFile> file = multipart_file(ctx, std::get<V>(value.value).get());
            if (!file) return js::thrown();
            multipart_append(out.body, fmt::format("; filename=\"{}\"\r\nContent-Type: {}\r\n\r\n",
                                                   multipart_escape(file->name),
                                                   file->type.empty() ? "application/octet-stream" : file->type));
            const std::span<const uint8_t> bytes = file->blob.bytes();
            out.body.insert(out.body.end(), bytes.begin(), bytes.end());
        }
        multipart_append(out.body, "\r\n");
    }
    multipart_append(out.body, fmt::format("--{}--\r\n", boundary));
    out.content_type = "multipart/form-data; boundary=" + boundary;
    return out;
}

std::optional<std::string> header_param(std::string_view value, std::string_view key) {
    size_t at = value.find(';');
    while (at != std::string_view::npos) {
        const size_t next = value.find(';', at + 1);
        const std::string_view piece = value.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        if (multipart_same_name(multipart_trim(piece.substr(0, equals)), key)) {
            std::string_view found = multipart_trim(piece.substr(equals + 1));
            if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
            return std::string(found);
        }
        at = next;
    }
    return std::nullopt;
}

tl::expected<std::vector<ReadEntry>, MultipartRefusal> read_multipart(std::span<const uint8_t> body_bytes,
                                                                      std::string_view boundary) {
    const std::string_view body = multipart_view(body_bytes);
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = "\r\n" + delimiter;
    const auto malformed = tl::unexpected(MultipartRefusal::Malformed);
    size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return malformed;
    at += delimiter.size();
    std::vector<ReadEntry> entries;
    for (;;) {
        if (body.size() - at < 2) return malformed;
        const std::string_view mark = body.substr(at, 2);
        if (mark == "--") return entries;
        if (mark != "\r\n") return malformed;
        at += 2;
        const size_t head_end = body.find("\r\n\r\n", at);
        if (head_end == std::string_view::npos) return malformed;
        const size_t content = head_end + 4;
        const size_t content_end = body.find(closing, content);
        if (content_end == std::string_view::npos) return malformed;
        // Counted before the entry is made: a body of tiny parts must not grow a list without end.
        if (entries.size() >= MAX_MULTIPART_PARTS) return tl::unexpected(MultipartRefusal::TooManyParts);

        const std::string head = multipart_text(body_bytes.subspan(at, head_end - at));
        std::optional<std::string> name;
        std::optional<std::string> filename;
        std::string type;
        for (size_t line_start = 0; line_start <= head.size();) {
            size_t line_end = head.find("\r\n", line_start);
            if (line_end == std::string::npos) line_end = head.size();
            const std::string_view line = std::string_view(head).substr(line_start, line_end - line_start);
            line_start = line_end + 2;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view header = multipart_trim(line.substr(0, colon));
            const std::string_view value = line.substr(colon + 1);
            if (multipart_same_name(header, "content-disposition")) {
                const size_t semicolon = value.find(';');
                const std::string_view params = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon);
                name = header_param(params, "name");
                filename = header_param(params, "filename");
            } else if (multipart_same_name(header, "content-type")) {
                type = std::string(multipart_trim(value));
            }
        }
        if (!name) return malformed;
        const std::span<const uint8_t> part = body_bytes.subspan(content, content_end - content);
        if (filename)
            entries.push_back(ReadEntry{std::move(*name),
                                        ReadFile{std::move(*filename), normalize_type(type), {part.begin(), part.end()}}});
        else
            entries.push_back(ReadEntry{std::move(*name), multipart_text(part)});
        at = content_end + closing.size();
    }
}

Result<std::optional<std::vector<std::pair<std::string, FormValue>>>> parse_multipart(JSContext* ctx,
                                                                                    std::span<const uint8_t> body,
                                                                                    std::string_view boundary) {
    using Entries = std::vector<std::pair<std::string, FormValue>>;
    auto read = read_multipart(body, boundary);
    if (!read) {
        if (read.error() == MultipartRefusal::Malformed) return std::optional<Entries>();
        return tl::unexpected(
            js::range_error(ctx, fmt::format("the multipart body has more than {} parts", MAX_MULTIPART_PARTS)));
    }
    Entries entries;
    entries.reserve(read->size());
    for (ReadEntry& entry : *read) {
        if (auto* text = std::get_if<std::string>(&entry.value)) {
            entries.emplace_back(std::move(entry.name), FormValue{std::move(*text)});
            continue;
        }
        ReadFile& file = std::get<ReadFile>(entry.value);
        Result<V> made = new_file(ctx, Blob::make(std::move(file.bytes), std::move(file.type)), std::move(file.name),
                                  whole_ms_now());
        if (!made) return js::thrown();
        entries.emplace_back(std::move(entry.name), FormValue{std::move(*made)});
    }
    return std::optional<Entries>(std::move(entries));
}

}  // namespace kiv_js::web::blob
