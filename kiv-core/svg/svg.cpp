#include "kiv-core/svg/svg.h"

#include "kiv-core/svg/text_scan.h"

#include "kiv-core/image/data_uri.h"

#include "kiv-core/text/unicode.h"

#include <fmt/format.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_core::svg {

std::string Error::message() const {
    switch (kind) {
    case Kind::Invalid: return fmt::format("invalid SVG: {}", detail);
    case Kind::TooLarge: return fmt::format("the SVG document is larger than {} MiB (a .svgz once inflated)", MAX_DOCUMENT >> 20);
    case Kind::TooMuchText: return fmt::format("the SVG holds more than {} characters of text", MAX_TEXT);
    case Kind::NoArea: return "the SVG has no area: a zero width or height, or nothing to size it by";
    case Kind::EmptyRaster: return "an SVG raster of no pixels was asked for";
    case Kind::TooManyLayerPixels:
        return fmt::format("drawing the SVG would hold about {} pixels of layers at once, over the {} allowed", pixels,
                           MAX_LAYER_PIXELS);
    case Kind::TooComplex:
        return fmt::format("walking or drawing the SVG would visit more than {} nodes, or nest more than {} elements deep",
                           MAX_NODES, MAX_DEPTH);
    case Kind::TooManyElements:
        return fmt::format("holding the SVG's elements would take about {} MiB, over the {} MiB a drawing may take",
                           (bytes + (1 << 20) - 1) >> 20, MAX_DRAW_BYTES >> 20);
    case Kind::OverDrawBudget:
        return fmt::format(
            "drawing the SVG would take about {} MiB even at one pixel, over the {} MiB a drawing may take",
            (bytes + (1 << 20) - 1) >> 20, MAX_DRAW_BYTES >> 20);
    case Kind::Panicked: return "the SVG renderer panicked on this document";
    case Kind::TimedOut: return fmt::format("drawing the SVG took longer than {} ms", DRAW_TIMEOUT_MS);
    }
    return "invalid SVG";
}

namespace {

bool is_gzip(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B; }

// Inflates a gzip stream, keeping at most `keep` bytes; none on a broken stream unless `lenient`.
std::optional<std::string> inflate_gzip(std::span<const uint8_t> bytes, size_t keep, bool lenient) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max()));
    std::string out;
    std::vector<char> buffer(32 * 1024);
    bool ok = true;
    while (out.size() < keep) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = uInt(buffer.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = buffer.size() - z.avail_out;
        out.append(buffer.data(), std::min(got, keep - out.size()));
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK || (got == 0 && z.avail_in == 0)) {
            ok = false;
            break;
        }
    }
    inflateEnd(&z);
    if (!ok && !lenient) return std::nullopt;
    return out;
}

bool space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool sniff_text(std::string_view s) {
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    while (true) {
        while (!s.empty() && space(s.front())) s.remove_prefix(1);
        if (s.substr(0, 2) == "<?") {
            const size_t end = s.find("?>", 2);
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 2);
        } else if (s.substr(0, 4) == "<!--") {
            const size_t end = s.find("-->", 4);
            if (end == std::string_view::npos) return false;
            s.remove_prefix(end + 3);
        } else if (s.substr(0, 2) == "<!") {
            size_t close = s.find('>');
            if (close == std::string_view::npos) return false;
            const size_t open = s.find('[');
            if (open != std::string_view::npos && open < close) {
                const size_t bracket = s.find(']', open);
                if (bracket == std::string_view::npos) return false;
                close = s.find('>', bracket);
                if (close == std::string_view::npos) return false;
            }
            s.remove_prefix(close + 1);
        } else {
            if (s.size() < 5 || s.substr(0, 4) != "<svg") return false;
            const char c = s[4];
            return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
        }
    }
}

// Nothing outside the document is ever read: every external entity or DTD, by any reader in the
// process, comes back as nothing.
xmlParserInputPtr no_outside(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void quiet(void*, const char*, ...) {}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The reader's own nesting limit, set above ours so that ours is met first; every reader in the
// process (the renderer's too) takes documents as deep as ours.
constexpr unsigned READER_DEPTH = 2 * MAX_DEPTH;

// Whether a reading went past MAX_DEPTH, or made more elements than a drawing could hold: the
// reader's private pointer while it reads.
struct ReadDepth {
    uint64_t text_bytes = 0;
    uint64_t elements = 0, attributes = 0;
    bool too_deep = false;
    bool too_many = false;
};

// Each element as the reader's tree builder makes it, then the nesting check and the tree's price so
// far: past MAX_DEPTH, or once the elements read would not fit in a drawing, the reading stops.
void start_element_checked(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri,
                           int namespaces, const xmlChar** declared, int attributes, int defaulted,
                           const xmlChar** values) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    xmlSAX2StartElementNs(context, name, prefix, uri, namespaces, declared, attributes, defaulted, values);
    auto* read = static_cast<ReadDepth*>(ctxt->_private);
    read->elements += 1;
    read->attributes += uint64_t(std::max(attributes, 0));
    if (ctxt->nodeNr > int(MAX_DEPTH)) {
        read->too_deep = true;
        xmlStopParser(ctxt);
    } else if (tree_bytes(read->elements, read->attributes, 0, read->text_bytes) > MAX_DRAW_BYTES) {
        read->too_many = true;
        xmlStopParser(ctxt);
    }
}

}  // namespace

void init_reader() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(no_outside);
        if (xmlParserMaxDepth < READER_DEPTH) xmlParserMaxDepth = READER_DEPTH;
    });
    // The reader's messages on this thread are not printed: errors are taken from the reading.
    xmlSetGenericErrorFunc(nullptr, quiet);
}

namespace {

tl::expected<Doc, Error> read_xml(const std::string& text) {
    // The reader takes a NUL for the end of the data and reads no further: what follows would reach
    // a renderer unread. XML allows no U+0000 anywhere, so the document is refused as the reader
    // refuses any other character outside XML's range.
    if (text.find('\0') != std::string::npos) return tl::unexpected(Error::invalid("Char 0x0 out of allowed range"));
    init_reader();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return tl::unexpected(Error::invalid("out of memory"));
    ReadDepth depth;
    depth.text_bytes = text.size();
    ctxt->_private = &depth;
    if (ctxt->sax) ctxt->sax->startElementNs = start_element_checked;
    // Internal entities are expanded here, under the reader's own amplification limits (which its
    // huge-document mode would turn off); no network and no external DTD. Nesting is bounded by
    // the check above rather than by the reader's default of 256 levels.
    const int options =
        XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
    Doc doc(xmlCtxtReadMemory(ctxt, text.data(), int(text.size()), nullptr, "UTF-8", options));
    if (depth.too_deep) {
        xmlFreeParserCtxt(ctxt);
        return tl::unexpected(Error::of(Error::Kind::TooComplex));
    }
    if (depth.too_many) {
        xmlFreeParserCtxt(ctxt);
        // The reading stopped part of the way: the whole document's price is read off its text.
        Error e = Error::of(Error::Kind::TooManyElements);
        e.bytes = std::max(tree_bytes(depth.elements, depth.attributes, 0, depth.text_bytes), rough_tree_bytes(text));
        return tl::unexpected(e);
    }
    std::string why;
    if (!doc || !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        why = e && e->message ? e->message : "not well-formed XML";
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    }
    xmlFreeParserCtxt(ctxt);
    if (!why.empty()) return tl::unexpected(Error::invalid(why));
    if (!xmlDocGetRootElement(doc.get())) return tl::unexpected(Error::invalid("no root element"));
    return doc;
}

std::string_view name_of(const xmlNode* n) { return n->name ? reinterpret_cast<const char*>(n->name) : ""; }

std::optional<std::string> attribute(xmlNode* n, const char* name) {
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

bool lower_prefix(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(s[i]))) != prefix[i]) return false;
    return true;
}

// An embedded image librsvg may be given: a data: URL of a PNG, JPEG, GIF or WebP picture.
bool allowed_image(std::string_view href) {
    while (!href.empty() && space(href.front())) href.remove_prefix(1);
    for (std::string_view type : {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif", "data:image/webp"})
        if (lower_prefix(href, type) && href.size() > type.size() && (href[type.size()] == ';' || href[type.size()] == ','))
            return true;
    return false;
}

// Removes every reference to anything outside the document (embedded pictures other than data:
// URLs of the allowed kinds, links to other files); the refusal of a style sheet that imports others.
// Walks the whole tree without recursion; what drawing would cost is the text scan's to judge.
// `changed` is set when anything was removed.
std::optional<Error> clean(xmlNode* root, bool& changed) {
    std::vector<xmlNode*> stack{root};
    while (!stack.empty()) {
        xmlNode* n = stack.back();
        stack.pop_back();
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string_view name = name_of(n);
        for (xmlAttr* a = n->properties; a;) {
            xmlAttr* next = a->next;
            const std::string_view attr = a->name ? reinterpret_cast<const char*>(a->name) : "";
            if (attr == "href" || attr == "base") {
                xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                const std::string value = v ? reinterpret_cast<const char*>(v) : "";
                xmlFree(v);
                const bool keep = attr == "href" && (name == "image" ? allowed_image(value) : value.starts_with("#"));
                if (!keep) {
                    xmlRemoveProp(a);
                    changed = true;
                }
            }
            a = next;
        }
        // A style sheet may import others: nothing outside the document is read.
        if (name == "style")
            for (xmlNode* c = n->children; c; c = c->next)
                if (c->content && std::strstr(reinterpret_cast<const char*>(c->content), "@import"))
                    return Error::invalid("style sheets may not import others");
        for (xmlNode* c = n->last; c; c = c->prev) stack.push_back(c);
    }
    return std::nullopt;
}

// A length of the root's width or height: a number and an optional absolute unit, in pixels.
std::optional<float> length(std::string_view v) {
    while (!v.empty() && space(v.front())) v.remove_prefix(1);
    while (!v.empty() && space(v.back())) v.remove_suffix(1);
    if (v.empty() || v.size() > 32 || v.back() == '%') return std::nullopt;
    const std::string text(v);
    char* end = nullptr;
    const float number = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    const std::string_view unit(end);
    float factor = 0;
    if (unit.empty() || unit == "px") factor = 1;
    else if (unit == "in") factor = 96;
    else if (unit == "cm") factor = 37.795277f;
    else if (unit == "mm") factor = 3.7795277f;
    else if (unit == "pt") factor = 1.3333334f;
    else if (unit == "pc") factor = 16;
    else return std::nullopt;
    const float px = number * factor;
    if (!std::isfinite(px)) return std::nullopt;
    return px;
}

// A root with a view box and only one of width and height gets the other from the view box's
// proportions, as a renderer would otherwise fall back to its own default. Whether it gave one.
bool complete_size(xmlNode* root) {
    auto view_box = attribute(root, "viewBox");
    if (!view_box) return false;
    std::vector<float> numbers;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        char* end = nullptr;
        const float f = std::strtof(piece.c_str(), &end);
        if (end == piece.c_str() + piece.size()) numbers.push_back(f);
        piece.clear();
    };
    for (char c : *view_box) {
        if (space(c) || c == ',')
            flush();
        else
            piece += c;
    }
    flush();
    if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return false;
    auto width = attribute(root, "width"), height = attribute(root, "height");
    if (width.has_value() == height.has_value()) return false;
    auto present = length(width ? *width : *height);
    if (!present) return false;
    const float missing = width ? numbers[3] * *present / numbers[2] : numbers[2] * *present / numbers[3];
    if (!std::isfinite(missing)) return false;
    const std::string value = fmt::format("{}", missing);
    xmlSetProp(root, reinterpret_cast<const xmlChar*>(width ? "height" : "width"),
               reinterpret_cast<const xmlChar*>(value.c_str()));
    return true;
}

// Whether a renderer reading the text itself reads it as UTF-8, as it was read here: no XML
// declaration, or one that names no encoding or UTF-8.
bool declared_utf8(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!text.starts_with("<?xml")) return true;
    const std::string_view declaration = text.substr(0, text.find("?>"));
    const size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    std::string_view rest = declaration.substr(at + 8);
    while (!rest.empty() && (space(rest.front()) || rest.front() == '=')) rest.remove_prefix(1);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
    const char quote = rest.front();
    rest.remove_prefix(1);
    const std::string_view name = rest.substr(0, rest.find(quote));
    return name.size() == 5 && lower_prefix(name, "utf-8");
}

}  // namespace

namespace {
LayerFacts layer_facts(xmlNode* root);

uint64_t tree_of(const LayerFacts& facts) {
    return tree_bytes(facts.elements, facts.attributes, facts.nodes - std::min(facts.nodes, facts.elements), facts.bytes);
}
}  // namespace

bool sniff(std::span<const uint8_t> bytes) {
    if (!is_gzip(bytes)) return sniff_text({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    auto head = inflate_gzip(bytes, 4096, true);
    return head && sniff_text(*head);
}

tl::expected<Document, Error> prepare(std::span<const uint8_t> bytes) {
    std::string text;
    if (is_gzip(bytes)) {
        auto inflated = inflate_gzip(bytes, MAX_DOCUMENT + 1, false);
        if (!inflated) return tl::unexpected(Error::invalid("malformed gzip data"));
        text = std::move(*inflated);
    } else {
        if (bytes.size() > MAX_DOCUMENT) return tl::unexpected(Error::of(Error::Kind::TooLarge));
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    if (text.size() > MAX_DOCUMENT) return tl::unexpected(Error::of(Error::Kind::TooLarge));
    if (!kiv_core::text::is_valid_utf8(text)) return tl::unexpected(Error::invalid("not UTF-8"));
    auto doc = read_xml(text);
    if (!doc) return tl::unexpected(doc.error());
    xmlNode* root = xmlDocGetRootElement(doc->get());
    bool changed = false;
    if (auto refused = clean(root, changed)) return tl::unexpected(*refused);
    auto has_text = check_text(doc->get());
    if (!has_text) return tl::unexpected(has_text.error());
    if (complete_size(root)) changed = true;
    LayerFacts layers = layer_facts(root);
    layers.bytes = text.size();
    if (const uint64_t tree = tree_of(layers); tree > MAX_DRAW_BYTES) {
        Error e = Error::of(Error::Kind::TooManyElements);
        e.bytes = tree;
        return tl::unexpected(e);
    }
    // The renderer is given the expanded document alone: no document type, so no entities of its own.
    if (xmlDtd* dtd = xmlGetIntSubset(doc->get())) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(dtd));
        xmlFreeDtd(dtd);
        changed = true;
    }
    // A document that needed nothing taken out or filled in, with no entities of its own, reads the
    // same from its own text: that goes to the renderer, not written out again.
    if (!changed && declared_utf8(text)) return Document{std::move(text), *has_text, std::move(layers)};
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc->get(), &out, &size, "UTF-8");
    if (!out) return tl::unexpected(Error::invalid("cannot write the document"));
    Document document{std::string(reinterpret_cast<const char*>(out), size_t(std::max(size, 0))), *has_text,
                      std::move(layers)};
    xmlFree(out);
    // Expanded entities count against the same limit as the document (beside the XML declaration the
    // writer puts first).
    if (document.text.size() > MAX_DOCUMENT + 64) return tl::unexpected(Error::of(Error::Kind::TooLarge));
    return document;
}

namespace {

uint32_t svg_be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint32_t svg_le16(std::span<const uint8_t> b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t svg_le24(std::span<const uint8_t> b, size_t at) { return svg_le16(b, at) | uint32_t(b[at + 2]) << 16; }

// The pixels an embedded picture would hold once decoded, read from its header alone: width × height
// of a PNG, JPEG or WebP, 9/4 of the first frame of a GIF; 0 when the header does not say.
double embedded_image_pixels(std::span<const uint8_t> b) {
    if (b.size() >= 24 && std::memcmp(b.data(), "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(b.data() + 12, "IHDR", 4) == 0)
        return double(svg_be32(b, 16)) * svg_be32(b, 20);
    if (b.size() >= 10 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
        return double(svg_le16(b, 6)) * svg_le16(b, 8) * 9 / 4;
    if (b.size() >= 30 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
        if (std::memcmp(b.data() + 12, "VP8X", 4) == 0) return double(svg_le24(b, 24) + 1) * (svg_le24(b, 27) + 1);
        if (std::memcmp(b.data() + 12, "VP8L", 4) == 0 && b.size() >= 25) {
            const uint32_t bits = uint32_t(b[21]) | uint32_t(b[22]) << 8 | uint32_t(b[23]) << 16 | uint32_t(b[24]) << 24;
            return double((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
        }
        if (std::memcmp(b.data() + 12, "VP8 ", 4) == 0) return double(svg_le16(b, 26) & 0x3FFF) * (svg_le16(b, 28) & 0x3FFF);
        return 0;
    }
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        size_t at = 2;
        while (at + 9 < b.size()) {
            if (b[at] != 0xFF) return 0;
            const uint8_t marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) return double(uint32_t(b[at + 5]) << 8 | b[at + 6]) * (uint32_t(b[at + 7]) << 8 | b[at + 8]);
            if (length < 2) return 0;
            at += 2 + length;
        }
    }
    return 0;
}

}  // namespace

namespace {

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace

tl::expected<std::pair<uint32_t, uint32_t>, Error> raster_size(float width, float height, float size, uint32_t largest) {
    if (!(size > 0)) return tl::unexpected(Error::of(Error::Kind::EmptyRaster));
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return tl::unexpected(Error::of(Error::Kind::NoArea));
    const double w = width, h = height;
    const double wanted = std::clamp<double>(size, 1.0, double(largest));
    double scale = wanted / std::max(w, h);
    const auto side = [&](double v, bool down) {
        const double r = down ? std::floor(v) : round_half_away(v);
        return uint32_t(std::clamp(r, 1.0, double(largest)));
    };
    uint32_t pw = side(scale * w, false), ph = side(scale * h, false);
    if (uint64_t(pw) * ph > MAX_RASTER_PIXELS) {
        scale *= std::min(1.0, std::sqrt(double(MAX_RASTER_PIXELS) / (scale * w * h * scale)));
        pw = side(scale * w, true);
        ph = side(scale * h, true);
    }
    return std::pair{pw, ph};
}

std::pair<uint32_t, uint32_t> reported_size(float width, float height) {
    const auto one = [](float v) -> uint32_t {
        if (std::isnan(v)) return 0;
        double r = round_half_away(v);
        r = std::clamp(r, 1.0, 2147483647.0);
        return uint32_t(r);
    };
    return {one(width), one(height)};
}

namespace {

// What a filter costs where it is used: its primitives, for the layer estimate; for the price, the
// raster-sized surfaces it holds at once (its input and output, each named result kept until the
// filter is done, and the working surfaces of its costliest primitive: a blur's passes take three
// more beside its input and output) and the layers its run opens (its own and one per primitive).
struct FilterCost {
    uint64_t primitives = 0;
    uint64_t surfaces = 2;
};

// Measured on the renderer: a filter's surfaces are each at most the raster's size whatever its
// region or a blur's deviation, since the renderer clips them to the raster.
constexpr uint64_t BLUR_WORKING = 5, PRIMITIVE_WORKING = 2;

constexpr uint64_t MASK_SURFACES = 4;
constexpr uint64_t WORK_OPACITY = 4, WORK_CLIP = 1, WORK_MASK = 128;

// Whether a style names the opacity property itself (not fill-, stroke-, stop- or flood-opacity).
bool names_opacity(std::string_view style) {
    for (size_t at = style.find("opacity"); at != std::string_view::npos; at = style.find("opacity", at + 1)) {
        const char before = at > 0 ? style[at - 1] : ';';
        if (before == '-' || std::isalnum(static_cast<unsigned char>(before))) continue;
        size_t after = at + 7;
        while (after < style.size() && space(style[after])) ++after;
        if (after < style.size() && style[after] == ':') return true;
    }
    return false;
}

FilterCost filter_cost_of(xmlNode* filter) {
    FilterCost cost;
    std::vector<std::string> named;
    uint64_t working = 0;
    for (xmlNode* c = filter->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || !name_of(c).starts_with("fe")) continue;
        ++cost.primitives;
        working = std::max(working, name_of(c) == "feGaussianBlur" ? BLUR_WORKING : PRIMITIVE_WORKING);
        auto result = attribute(c, "result");
        if (result && std::find(named.begin(), named.end(), *result) == named.end()) named.push_back(std::move(*result));
    }
    cost.surfaces = 2 + working + named.size();
    return cost;
}

// The layer estimate's walk over the checked document: every group that needs a layer of its own
// (opacity, a mask, a clip path, a filter) holds one of the raster's size while its content is
// drawn; a filter also holds one per primitive; an embedded picture holds its decoded pixels. The
// same walk counts what the price needs: elements, attributes, the surfaces held at once as the
// filters' own costs have them, and every layer opened.
LayerFacts layer_facts(xmlNode* root) {
    LayerFacts facts;
    // Filters by id, the first of each id counting.
    std::unordered_map<std::string, FilterCost> filters;
    for (xmlNode* n = root; n;) {
        if (n->type == XML_ELEMENT_NODE && name_of(n) == "filter") {
            if (auto id = attribute(n, "id")) filters.emplace(std::move(*id), filter_cost_of(n));
        }
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && !n->next) n = n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
        if (n) n = n->next;
    }
    // A reference to no filter of the document still opens the element's layer.
    const auto filter_cost = [&](std::string_view ref) -> FilterCost {
        // "url(#id)"
        const size_t hash = ref.find('#'), close = ref.find(')');
        if (hash == std::string_view::npos || close == std::string_view::npos || close < hash) return {0, 1};
        const auto found = filters.find(std::string(ref.substr(hash + 1, close - hash - 1)));
        return found == filters.end() ? FilterCost{0, 1} : found->second;
    };
    struct Step {
        xmlNode* node;
        uint32_t depth;
        uint64_t held;
        uint64_t surfaces;
    };
    std::vector<Step> stack{{root, 1, 1, 1}};
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        xmlNode* n = step.node;
        ++facts.nodes;
        // The text inside the deepest element allowed is no level of its own.
        if (n->type == XML_ELEMENT_NODE) facts.depth = std::max(facts.depth, step.depth);
        // Past the limits the estimate fails whatever else is found.
        if (facts.nodes > MAX_NODES || facts.depth > MAX_DEPTH) break;
        if (n->type != XML_ELEMENT_NODE) continue;
        ++facts.elements;
        for (xmlAttr* a = n->properties; a; a = a->next) ++facts.attributes;
        uint64_t held = step.held;
        uint64_t surfaces = step.surfaces;
        // What this element opens: layers for the estimate, surfaces for the price, and the work of
        // drawing through them (in quarters of a raster's pixels composited once).
        const auto opens = [&](uint64_t layers, uint64_t more_surfaces, uint64_t work) {
            held += layers;
            surfaces += more_surfaces;
            facts.layer_work += work;
        };
        // The first of each name, in one pass over the element's attributes; a document type's
        // defaults are looked up by name as well.
        std::optional<std::string> opacity, mask, clip_path, filter, style;
        if (n->doc && n->doc->intSubset) {
            opacity = attribute(n, "opacity");
            mask = attribute(n, "mask");
            clip_path = attribute(n, "clip-path");
            filter = attribute(n, "filter");
            style = attribute(n, "style");
        } else {
            for (xmlAttr* a = n->properties; a; a = a->next) {
                const std::string_view name = a->name ? reinterpret_cast<const char*>(a->name) : "";
                std::optional<std::string>* slot = name == "opacity"     ? &opacity
                                                   : name == "mask"      ? &mask
                                                   : name == "clip-path" ? &clip_path
                                                   : name == "filter"    ? &filter
                                                   : name == "style"     ? &style
                                                                         : nullptr;
                if (!slot || slot->has_value()) continue;
                xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
                *slot = v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
                xmlFree(v);
            }
        }
        // Measured on the renderer: an opacity layer costs a raster composited once; a clip path a
        // quarter of that; a mask (its content drawn, turned to luminance and applied) over thirty
        // times as much, with four surfaces at once; a filter its layer and one raster per primitive.
        if (opacity && std::strtod(opacity->c_str(), nullptr) < 1) opens(1, 1, WORK_OPACITY);
        if (mask) opens(2, MASK_SURFACES, WORK_MASK);
        if (clip_path) opens(1, 1, WORK_CLIP);
        if (filter) {
            const FilterCost cost = filter_cost(*filter);
            opens(1 + cost.primitives, cost.surfaces, WORK_OPACITY * (1 + cost.primitives));
        }
        if (style) {
            // A filter named in a style is not looked up: it is counted as a blur's.
            if (style->find("filter") != std::string::npos) opens(2, 2 + BLUR_WORKING, 2 * WORK_OPACITY);
            if (style->find("mask") != std::string::npos) opens(2, MASK_SURFACES, WORK_MASK);
            if (names_opacity(*style)) opens(1, 1, WORK_OPACITY);
        }
        facts.most_held = std::max(facts.most_held, held);
        facts.most_surfaces = std::max(facts.most_surfaces, surfaces);
        if (name_of(n) == "image") {
            auto href = attribute(n, "href");
            if (!href) {
                xmlChar* v = xmlGetNsProp(n, reinterpret_cast<const xmlChar*>("href"),
                                          reinterpret_cast<const xmlChar*>("http://www.w3.org/1999/xlink"));
                if (v) {
                    href = std::string(reinterpret_cast<const char*>(v));
                    xmlFree(v);
                }
            }
            if (href)
                if (auto data = kiv_core::image::decode_data_uri(*href))
                    facts.images.emplace_back(held, embedded_image_pixels(data->bytes));
        }
        for (xmlNode* c = n->last; c; c = c->prev) stack.push_back({c, step.depth + 1, held, surfaces});
    }
    return facts;
}

}  // namespace

tl::expected<uint64_t, Error> layer_pixels(const Document& document, uint32_t width, uint32_t height) {
    const LayerFacts& facts = document.layers;
    if (facts.nodes > MAX_NODES || facts.depth > MAX_DEPTH) return tl::unexpected(Error::of(Error::Kind::TooComplex));
    const uint64_t raster = uint64_t(width) * height;
    const auto layers = [&](uint64_t held) {
        return held > std::numeric_limits<uint64_t>::max() / std::max<uint64_t>(raster, 1)
                   ? std::numeric_limits<uint64_t>::max()
                   : held * raster;
    };
    uint64_t peak = std::max(raster, layers(facts.most_held));
    for (const auto& [held, image] : facts.images) {
        const double total = double(layers(held)) + image;
        peak = std::max(peak, total >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : uint64_t(total));
    }
    if (peak > MAX_LAYER_PIXELS) {
        Error e = Error::of(Error::Kind::TooManyLayerPixels);
        e.pixels = peak;
        return tl::unexpected(e);
    }
    return peak;
}

namespace {

// What the renderer's tree and the checking reader's take, measured on the renderer: about 1.4 KiB
// an element and 190 bytes an attribute in the renderer's, 150 bytes another node, three bytes of
// its own for each byte of text it reads (path data, style sheets); the reader's a few hundred bytes
// more, and the helper holds the text itself a few times over while it reads.
constexpr uint64_t ELEMENT_BYTES = 1792, ATTRIBUTE_BYTES = 320, NODE_BYTES = 256, TEXT_BYTES = 7;

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
    return b != 0 && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

}  // namespace

uint64_t tree_bytes(uint64_t elements, uint64_t attributes, uint64_t other_nodes, uint64_t text_bytes) {
    const uint64_t tree = saturating_add(saturating_mul(elements, ELEMENT_BYTES), saturating_mul(attributes, ATTRIBUTE_BYTES));
    const uint64_t rest = saturating_add(saturating_mul(other_nodes, NODE_BYTES), saturating_mul(text_bytes, TEXT_BYTES));
    return saturating_add(tree, rest);
}

uint64_t rough_tree_bytes(std::string_view text) {
    uint64_t elements = 0, attributes = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '=') ++attributes;
        if (text[at] == '<' && at + 1 < text.size() && text[at + 1] != '/' && text[at + 1] != '!' && text[at + 1] != '?')
            ++elements;
    }
    return tree_bytes(elements, attributes, 0, text.size());
}

std::string DrawPlan::message() const {
    const std::string drawn =
        fmt::format("the SVG is drawn at {}×{} pixels instead of {}×{}: ", width, height, asked_width, asked_height);
    switch (shrunk) {
    case Shrunk::No: return "";
    case Shrunk::Memory:
        return drawn + fmt::format("at that size it would take about {} MiB, over the {} MiB a drawing may take",
                                   (asked_cost + (1 << 20) - 1) >> 20, MAX_DRAW_BYTES >> 20);
    case Shrunk::Time:
        return drawn + fmt::format("at that size its layers would clear and composite about {} pixels, over the {} a "
                                   "drawing may",
                                   asked_cost, MAX_LAYER_WORK);
    case Shrunk::Layers:
        return drawn + fmt::format("at that size it would hold about {} pixels of layers at once, over the {} allowed",
                                   asked_cost, MAX_LAYER_PIXELS);
    }
    return "";
}

tl::expected<DrawPlan, Error> plan_draw(const Document& document, uint32_t width, uint32_t height) {
    const LayerFacts& facts = document.layers;
    auto asked_layers = layer_pixels(document, width, height);
    // What scaling cannot change: past the node or nesting limits, or an embedded picture over the
    // layer limit at any raster.
    if (!asked_layers && (asked_layers.error().kind == Error::Kind::TooComplex || !layer_pixels(document, 1, 1)))
        return tl::unexpected(asked_layers.error());
    double pictures = 0, largest_picture = 0;
    for (const auto& [held, pixels] : facts.images) {
        pictures += pixels;
        largest_picture = std::max(largest_picture, pixels);
    }
    const double fixed = double(tree_of(facts)) + 4 * pictures;
    const double area = double(width) * height;
    const double bytes_per_pixel = 4.0 * double(facts.most_surfaces);
    // Each layer clears and composites a raster's pixels, and so does the drawing itself.
    const double work_per_pixel = 1.0 + double(facts.layer_work) / 4;
    const double held_per_pixel = double(facts.most_held);
    DrawPlan plan;
    plan.width = plan.asked_width = width;
    plan.height = plan.asked_height = height;
    // The share of the asked area that fits each limit; the smallest one decides.
    double share = 1;
    const auto limit = [&](double cost_per_pixel, double room, DrawPlan::Shrunk why) {
        const double asked = cost_per_pixel * area;
        if (asked <= room) return;
        const double fits = std::max(room, 0.0) / asked;
        if (fits < share) {
            share = fits;
            plan.shrunk = why;
            const double cost = asked + (why == DrawPlan::Shrunk::Memory ? fixed : 0);
            plan.asked_cost = cost >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : uint64_t(cost);
        }
    };
    limit(bytes_per_pixel, double(MAX_DRAW_BYTES) - fixed, DrawPlan::Shrunk::Memory);
    limit(work_per_pixel, double(MAX_LAYER_WORK), DrawPlan::Shrunk::Time);
    limit(held_per_pixel, double(MAX_LAYER_PIXELS) - largest_picture, DrawPlan::Shrunk::Layers);
    if (plan.shrunk != DrawPlan::Shrunk::No) {
        const double scale = std::sqrt(share);
        plan.width = uint32_t(std::clamp(std::floor(double(width) * scale), 1.0, double(width)));
        plan.height = uint32_t(std::clamp(std::floor(double(height) * scale), 1.0, double(height)));
        if (plan.width == width && plan.height == height) plan.shrunk = DrawPlan::Shrunk::No;
    }
    const double drawn = fixed + bytes_per_pixel * double(plan.width) * plan.height;
    if (drawn > double(MAX_DRAW_BYTES)) {
        Error e = Error::of(Error::Kind::OverDrawBudget);
        e.bytes = drawn >= 1.8e19 ? std::numeric_limits<uint64_t>::max() : uint64_t(drawn);
        return tl::unexpected(e);
    }
    if (auto layers = layer_pixels(document, plan.width, plan.height); !layers) return tl::unexpected(layers.error());
    return plan;
}

}  // namespace kiv_core::svg
