#include "kiv-core/svg/svg.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv_core::svg {
namespace {
using Kind = Error::Kind;

std::vector<uint8_t> svg_bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> gzipped(std::string_view s) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(s.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = uInt(s.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What `prepare` makes of a document: its error message, or the cleaned text.
std::string prepared_text(const std::vector<uint8_t>& bytes) {
    auto d = svg::prepare(bytes);
    return d ? d->text : "error: " + d.error().message();
}

// A document of exactly `size` bytes: comments of a kilobyte fill it, as one long run of text or white
// space would meet the XML reader's own limit on a single token first.
std::string filled_to(size_t size) {
    std::string s = "<svg>";
    const std::string comment = "<!--" + std::string(1000, 'c') + "-->";
    while (s.size() + 2 * comment.size() + 6 <= size) s += comment;
    s += "<!--" + std::string(size - s.size() - 6 - 7, 'c') + "-->";
    return s + "</svg>";
}

std::string nested_groups(int depth) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < depth; ++i) s += "<g>";
    for (int i = 0; i < depth; ++i) s += "</g>";
    return s + "</svg>";
}

TEST(Svg, SniffingLooksPastDeclarationsForTheRootTag) {
    const std::pair<std::string, bool> cases[] = {
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", true},
        {"  <?xml version='1.0'?>\n<!-- c --><!DOCTYPE svg [ <!ENTITY a '>'> ]>\n<svg>", true},
        {"\xEF\xBB\xBF<svg ", true},
        {"<svg/", true},
        {"<svg", false},
        {"<svg\f>", false},
        {"<SVG>", false},
        {"<svg:svg>", false},
        {"<svgx>", false},
        {"<?xml", false},
        {"<!-- never closed <svg>", false},
        {"<html><svg>", false},
        {"", false},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(svg::sniff(svg_bytes(text)), want) << text;
    EXPECT_TRUE(svg::sniff(gzipped("<svg>")));
    // Only the first 4,096 inflated bytes count; a broken stream is judged on what came out.
    EXPECT_FALSE(svg::sniff(gzipped("<!--" + std::string(5000, ' ') + "--><svg>")));
    auto cut = gzipped("<svg>" + std::string(100, ' '));
    cut.resize(cut.size() - 8);
    EXPECT_TRUE(svg::sniff(cut));
}

TEST(Svg, DocumentsAreCheckedBeforeAnyRendererSeesThem) {
    const std::string big_text = "<svg><text>" + std::string(65537, 'a') + "</text></svg>";
    const std::string laughs =
        "<!DOCTYPE svg [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
        "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
        "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'><!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
        "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'><!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
        "<svg><desc>&h;</desc></svg>";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string want;  // a prefix of the outcome
    };
    const Case cases[] = {
        // Nothing to take out or fill in: the renderer reads the document as it came.
        {"exactly the largest document", svg_bytes(filled_to(svg::MAX_DOCUMENT)), "<svg><!--"},
        {"one byte more", svg_bytes(filled_to(svg::MAX_DOCUMENT + 1)),
         "error: the SVG document is larger than 16 MiB (a .svgz once inflated)"},
        {"a small svgz inflating past the limit", gzipped("<svg/>" + std::string(17 << 20, ' ')),
         "error: the SVG document is larger than 16 MiB"},
        {"a broken gzip stream", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF}, "error: invalid SVG: malformed gzip data"},
        {"not UTF-8", svg_bytes("<svg>\xFF</svg>"), "error: invalid SVG: not UTF-8"},
        // The reader would stop at the NUL and never see what follows it, which the renderer would.
        {"a NUL after the root", svg_bytes(std::string_view("<svg/>\0<!DOCTYPE svg [<!ENTITY w '5'>]>", 39)),
         "error: invalid SVG: Char 0x0 out of allowed range"},
        {"a NUL inside", svg_bytes(std::string_view("<svg><text>a\0b</text></svg>", 27)),
         "error: invalid SVG: Char 0x0 out of allowed range"},
        {"not XML", svg_bytes("<svg><g></svg>"), "error: invalid SVG: "},
        {"entities past the reader's limits", svg_bytes(laughs), "error: invalid SVG: "},
        {"too much text", svg_bytes(big_text), "error: the SVG holds more than 65536 characters of text"},
        {"nesting ten thousand deep", svg_bytes(nested_groups(10000)), "error: walking or drawing the SVG would visit more"},
        {"nesting 1,025 deep", svg_bytes(nested_groups(1024)), "error: walking or drawing the SVG would visit more"},
        {"a style sheet importing another", svg_bytes("<svg><style>@import url(x.css);</style></svg>"), "error: invalid SVG: "},
    };
    for (const Case& c : cases) {
        const std::string got = prepared_text(c.bytes);
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got.substr(0, 200);
    }
    // An external entity is never read: it stands for nothing.
    auto external = svg::prepare(svg_bytes("<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg><text>&x;</text></svg>"));
    EXPECT_TRUE(!external || external->text.find("root:") == std::string::npos);
    // Internal entities are expanded and the document type dropped.
    auto entity = svg::prepare(svg_bytes("<!DOCTYPE svg [<!ENTITY w '50'>]><svg width='&w;' height='9'><text>hi</text></svg>"));
    ASSERT_TRUE(entity) << entity.error().message();
    EXPECT_NE(entity->text.find("width=\"50\""), std::string::npos) << entity->text;
    EXPECT_EQ(entity->text.find("DOCTYPE"), std::string::npos);
    EXPECT_TRUE(entity->has_text);
    EXPECT_FALSE(svg::prepare(svg_bytes("<svg><rect/></svg>"))->has_text);
}

// The renderer reads a document's own text when reading it here took nothing out and filled nothing
// in; anything else is written out again from what was read.
TEST(Svg, OnlyADocumentThatReadingChangedIsWrittenOutAgain) {
    struct Case {
        const char* name;
        std::string text;
        bool as_read;
    };
    const Case cases[] = {
        {"nothing to change", "<svg width='4' height='4'><rect width='2' height='2'/></svg>", true},
        {"declared UTF-8", "<?xml version='1.0' encoding='utf-8'?><svg width='4' height='4'/>", true},
        {"no encoding declared", "<?xml version=\"1.0\"?><svg width='4' height='4'/>", true},
        {"another encoding declared", "<?xml version='1.0' encoding='ISO-8859-1'?><svg width='4' height='4'/>", false},
        {"a document type", "<!DOCTYPE svg><svg width='4' height='4'/>", false},
        {"a link taken out", "<svg width='4' height='4'><use href='other.svg#a'/></svg>", false},
        {"a height filled in", "<svg viewBox='0 0 8 4' width='8'/>", false},
    };
    for (const Case& c : cases) {
        auto d = svg::prepare(svg_bytes(c.text));
        ASSERT_TRUE(d) << c.name << ": " << d.error().message();
        EXPECT_EQ(d->text == c.text, c.as_read) << c.name << ": " << d->text;
    }
}

TEST(Svg, OnlyEmbeddedPicturesAndInnerReferencesReachTheRenderer) {
    auto d = svg::prepare(svg_bytes("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
                             "<image href='data:image/png;base64,AAAA'/>"
                             "<image xlink:href='DATA:image/webp,xx'/>"
                             "<image href='file:///etc/passwd'/>"
                             "<image href='data:image/svg+xml,%3Csvg/%3E'/>"
                             "<image href='https://example.com/a.png'/>"
                             "<use href='#a'/><use xlink:href='other.svg#a'/>"
                             "</svg>"));
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_NE(d->text.find("data:image/png;base64,AAAA"), std::string::npos);
    EXPECT_NE(d->text.find("DATA:image/webp,xx"), std::string::npos);
    EXPECT_NE(d->text.find("href=\"#a\""), std::string::npos);
    for (const char* gone : {"passwd", "svg+xml", "example.com", "other.svg"})
        EXPECT_EQ(d->text.find(gone), std::string::npos) << gone;
}

TEST(Svg, AOneSidedSizeIsCompletedFromTheViewBox) {
    const std::pair<const char*, const char*> cases[] = {
        {"<svg viewBox='0 0 200 100' width='50'/>", "height=\"25\""},
        {"<svg viewBox='0,0,200,100' height='2in'/>", "width=\"384\""},
        {"<svg viewBox='0 0 x 200 100' width='50'/>", "height=\"25\""},
        {"<svg viewBox='0 0 300 100' width='100'/>", "height=\"33.333332\""},
    };
    for (const auto& [text, want] : cases) {
        const std::string got = prepared_text(svg_bytes(text));
        EXPECT_NE(got.find(want), std::string::npos) << text << " -> " << got;
    }
    for (const char* unchanged : {"<svg viewBox='0 0 200 100' width='50%'/>", "<svg viewBox='0 0 200 100'/>",
                                  "<svg viewBox='0 0 200 0' width='50'/>", "<svg width='50'/>"}) {
        const std::string got = prepared_text(svg_bytes(unchanged));
        EXPECT_EQ(got.find("height="), std::string::npos) << unchanged << " -> " << got;
    }
}

TEST(Svg, RasterSizesKeepToTheSideAndPixelLimits) {
    using Size = std::pair<uint32_t, uint32_t>;
    struct Case {
        float w, h, size;
        tl::expected<Size, svg::Error> want;
    };
    const Case cases[] = {
        {100, 50, 200, Size{200, 100}},
        {2, 1, 8192, Size{5792, 2896}},
        {100, 50, 0.5f, Size{1, 1}},
        {100, 50, 10000, Size{5792, 2896}},
        {16, 16, 48, Size{48, 48}},
        {100, 50, 0, tl::unexpected(svg::Error::of(Kind::EmptyRaster))},
        {0, 50, 10, tl::unexpected(svg::Error::of(Kind::NoArea))},
    };
    for (const Case& c : cases) {
        auto got = svg::raster_size(c.w, c.h, c.size);
        if (c.want && got) {
            EXPECT_LE(uint64_t(got->first) * got->second, svg::MAX_RASTER_PIXELS);
            EXPECT_LE(std::max(got->first, got->second), svg::MAX_SIDE);
            EXPECT_EQ(*got, *c.want) << c.w << "x" << c.h << "@" << c.size;
        } else {
            EXPECT_EQ(got.has_value(), c.want.has_value()) << c.w << "x" << c.h << "@" << c.size;
            if (!got && !c.want) {
                EXPECT_EQ(got.error(), c.want.error());
            }
        }
    }
    EXPECT_EQ(svg::reported_size(0.2f, 10.5f), (std::pair<uint32_t, uint32_t>{1, 11}));
    EXPECT_EQ(svg::reported_size(-3, 1e12f), (std::pair<uint32_t, uint32_t>{1, 2147483647}));
    EXPECT_EQ(svg::reported_size(std::nanf(""), 2), (std::pair<uint32_t, uint32_t>{0, 2}));
}

TEST(Svg, ErrorsSayTheirLimits) {
    auto layers = svg::Error::of(Kind::TooManyLayerPixels);
    layers.pixels = 99999999;
    EXPECT_EQ(layers.message(), "drawing the SVG would hold about 99999999 pixels of layers at once, over the 67108864 allowed");
    EXPECT_EQ(svg::Error::of(Kind::TooComplex).message(),
              "walking or drawing the SVG would visit more than 1000000 nodes, or nest more than 1024 elements deep");
    EXPECT_EQ(svg::Error::of(Kind::Panicked).message(), "the SVG renderer panicked on this document");
    EXPECT_EQ(svg::Error::of(Kind::TimedOut).message(), "drawing the SVG took longer than 2000 ms");
    EXPECT_EQ(svg::Error::invalid("x").message(), "invalid SVG: x");
}

TEST(Svg, DocumentsNestDeeperThanTheReadersDefaultUpToTheLimit) {
    // The reader alone refuses more than 256 levels; the checks here allow 1,024 (the root counting
    // as one), text inside the deepest level included, and the layer estimate takes them too.
    for (int groups : {255, 600, 1022, 1023}) {
        std::string document = nested_groups(groups);
        document.insert(document.find("</g>"), groups < 1023 ? "<rect width='1' height='1'/>text" : "text");
        auto d = svg::prepare(svg_bytes(document));
        ASSERT_TRUE(d) << groups << ": " << d.error().message();
        EXPECT_EQ(svg::layer_pixels(*d, 10, 10), uint64_t(100)) << groups;
    }
    // Past the limit the reading stops with the scan's own error, whatever the reader would allow.
    for (int groups : {1024, 2047, 5000}) {
        auto d = svg::prepare(svg_bytes(nested_groups(groups)));
        ASSERT_FALSE(d) << groups;
        EXPECT_EQ(d.error().kind, Kind::TooComplex) << groups;
    }
}

TEST(Svg, LayersAreCountedAsWholeRastersBeforeDrawing) {
    const std::string blurred = "<svg><filter id='b'><feGaussianBlur stdDeviation='50'/><feOffset/></filter>"
                                "<g opacity='0.5'><g filter='url(#b)' mask='url(#m)'><rect/></g></g></svg>";
    auto d = svg::prepare(svg_bytes(blurred));
    ASSERT_TRUE(d);
    // Raster, group opacity, filter with two primitives, mask: seven rasters at the deepest point.
    EXPECT_EQ(svg::layer_pixels(*d, 100, 100), uint64_t(7 * 100 * 100));
    auto refused = svg::layer_pixels(*d, 4096, 4096);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::TooManyLayerPixels);
    EXPECT_EQ(refused.error().pixels, uint64_t(7) * 4096 * 4096);
}

// Embedded pictures count with the pixels their headers claim, read without decoding them.
TEST(Svg, AnEmbeddedPictureCountsWithTheSizeItsHeaderClaims) {
    // PNG: signature, IHDR of 60000 x 60000 (CRC left zero: only the header's size is read), IEND.
    std::string png = "\x89PNG\r\n\x1A\n";
    png += std::string("\0\0\0\x0DIHDR", 8) + std::string("\0\0\xEA\x60\0\0\xEA\x60\x08\x06\0\0\0", 13) + std::string(4, '\0');
    png += std::string("\0\0\0\0IEND", 8) + std::string(4, '\0');
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < png.size(); i += 3) {
        const size_t n = std::min<size_t>(3, png.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(png[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) b64 += k <= n ? table[(v >> (18 - 6 * k)) & 63] : '=';
    }
    struct Case {
        const char* name;
        std::string href;
        std::optional<uint64_t> pixels;  // none: refused
    };
    const Case cases[] = {
        {"a PNG claiming 60000 x 60000", "data:image/png;base64," + b64, std::nullopt},
        {"a GIF of 100 x 40 (a first frame and a quarter more)", "data:image/gif;base64,R0lGODlhZAAoAAAAACw=", 100 * 100 + 9000},
        {"a picture that is not one", "data:image/png;base64,AAAA", 100 * 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = svg::prepare(svg_bytes("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
                                        "<image width='10' height='10' xlink:href='" + c.href + "'/></svg>"));
        ASSERT_TRUE(d) << d.error().message();
        auto layers = svg::layer_pixels(*d, 100, 100);
        if (c.pixels) {
            EXPECT_EQ(layers, *c.pixels);
        } else {
            ASSERT_FALSE(layers);
            EXPECT_EQ(layers.error().message(),
                      "drawing the SVG would hold about 3600010000 pixels of layers at once, over the 67108864 allowed");
        }
    }
}

}  // namespace
}  // namespace kiv_core::svg

namespace kiv_core::svg {
namespace {

// What the checks make of a document: its error, or whether it holds text to draw.
std::string judged(const std::string& document) {
    auto d = svg::prepare(svg_bytes(document));
    if (!d) return d.error().message();
    return d->has_text ? "text" : "no text";
}

std::string doc(const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>" + body + "</svg>";
}

std::string repeated(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

std::string text_of(size_t n, std::string_view id = {}) {
    return fmt::format("<text{}>{}</text>", id.empty() ? "" : fmt::format(" id='{}'", id), std::string(n, 't'));
}

TEST(Svg, DrawingIsEstimatedWithEveryReferenceExpanded) {
    const std::string too_much = "the SVG holds more than 65536 characters of text";
    const std::string too_complex = Error::of(Kind::TooComplex).message();
    std::string two_byte;
    for (int i = 0; i < 65536; ++i) two_byte += "\xC3\xA9";
    // A chain of groups, each drawing the next through a `use`.
    const auto chain = [](int links) {
        std::string s = "<defs>";
        for (int i = 0; i < links; ++i) s += fmt::format("<g id='c{}'><use href='#c{}'/></g>", i, i + 1);
        return s + "</defs><use href='#c0'/>";
    };
    struct Row {
        std::string name;
        std::string document;
        std::string outcome;
    };
    const std::vector<Row> table = {
        {"the most text", doc(text_of(65536)), "text"},
        {"the most text in two-byte characters", doc("<text>" + two_byte + "</text>"), "text"},
        {"one character more", doc(text_of(65537)), too_much},
        {"uses of uses of ten characters",
         doc("<defs>" + text_of(10, "t") + "<g id='inner'>" + repeated("<use href='#t'/>", 100) + "</g></defs><g>" +
             repeated("<use xlink:href='#inner'/>", 100) + "</g>"),
         too_much},
        {"a ring of uses is expanded once around",
         doc([] {
             std::string s;
             for (int i = 0; i < 10; ++i) s += fmt::format("<g id='r{}'><use href='#r{}'/>x</g>", i, (i + 1) % 10);
             return s;
         }()),
         "no text"},
        {"a mid marker multiplies by the vertices",
         doc("<defs><marker id='m'>" + text_of(100) + "</marker></defs><path marker-mid='url(#m)' d='" +
             std::string(700, '0') + "'/>"),
         too_much},
        {"an end marker by the shapes",
         doc("<defs><marker id='m'>" + text_of(100) + "</marker></defs><path style='marker-start: url(#m)' d='" +
             std::string(700, '0') + "'/>"),
         "text"},
        {"the marker shorthand is all three",
         doc("<defs><marker id='m'>" + text_of(100) + "</marker></defs><path style='marker:url(\"#m\")' d='" +
             std::string(700, '0') + "'/>"),
         too_much},
        {"a pattern is charged once however often it fills",
         doc("<defs><pattern id='p'>" + text_of(60000) + "</pattern></defs>" + repeated("<rect fill='url(#p)'/>", 1000)),
         "text"},
        {"a mask in object units at every use",
         doc("<defs><mask id='k'>" + text_of(40000) + "</mask></defs>" + repeated("<rect mask='url(#k)'/>", 2)),
         too_much},
        {"a mask in user space once",
         doc("<defs><mask id='k' maskUnits='userSpaceOnUse'>" + text_of(40000) + "</mask></defs>" +
             repeated("<rect mask='url(#k)'/>", 2)),
         "text"},
        {"every filter a value names",
         doc("<defs><filter id='f'>" + text_of(40000) + "</filter><filter id='g'>" + text_of(40000) +
             "</filter></defs><rect filter='url(#f) blur(2px) url(#g)'/>"),
         too_much},
        {"a clip path a style sheet names is charged once",
         doc("<style>.a { clip-path: url(#c) }</style><defs><clipPath id='c'>" + text_of(40000) +
             "</clipPath></defs><rect class='a'/><rect class='a'/>"),
         "text"},
        {"a mask a style sheet names at every node",
         doc("<style>.a { mask: url(#k) }</style><defs><mask id='k'>" + text_of(40000) + "</mask></defs><rect class='a'/>"),
         too_much},
        {"an inherited mask is charged again",
         doc("<defs><mask id='k'>" + text_of(40000) + "</mask></defs><g style='mask:url(#k)'><rect mask='inherit'/></g>"),
         too_much},
        {"through two generations",
         doc("<defs><mask id='k'>" + text_of(30000) +
             "</mask></defs><g mask='url(#k)'><g mask='inherit'><rect style='mask: inherit'/></g></g>"),
         too_much},
        {"a mask not inherited once",
         doc("<defs><mask id='k'>" + text_of(40000) + "</mask></defs><g style='mask:url(#k)'><rect/></g>"), "text"},
        {"a tref copies the text it names",
         doc("<defs>" + text_of(30000, "src") + "</defs><text><tref href='#src'/></text><text><tref href='#src'/></text>"
                                                 "<text><tref href='#src'/></text>"),
         too_much},
        {"a tref naming nothing", doc("<tref href='#none'/>"), "no text"},
        {"a symbol where it stands is not drawn", doc("<symbol id='s'>" + text_of(40000) + "</symbol>"), "no text"},
        {"through uses it is",
         doc("<symbol id='s'>" + text_of(40000) + "</symbol><use href='#s'/><use href='#s'/>"), too_much},
        {"an feImage draws what it names",
         doc("<defs><g id='pic'>" + text_of(40000) + "</g><filter id='f' filterUnits='userSpaceOnUse'><feImage href='#pic'/>"
             "</filter></defs><use href='#pic'/><rect filter='url(#f)'/>"),
         too_much},
        {"a short chain of uses", doc(chain(100)), "no text"},
        {"a chain of uses too deep", doc(chain(400)), too_complex},
        {"a group of a thousand drawn a thousand times",
         doc("<defs><g id='many'>" + repeated("<rect/>", 1000) + "</g></defs>" + repeated("<use href='#many'/>", 1000)),
         too_complex},
    };
    for (const Row& row : table) EXPECT_EQ(judged(row.document), row.outcome) << row.name;
}

}  // namespace
}  // namespace kiv_core::svg

namespace kiv_core::svg {
namespace {

std::string budget_doc(const std::string& body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + body + "</svg>";
}

std::string rectangles(int n, std::string_view open = "", std::string_view close = "") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += fmt::format("{}<rect x='{}' y='{}' width='1' height='1' fill='#08f'/>{}", open, i % 100, i / 100, close);
    return out;
}

// A PNG whose header alone claims width × height, as a data: URL.
std::string png_claiming(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1A\n";
    png += std::string("\0\0\0\x0DIHDR", 8);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) png += char((v >> shift) & 0xFF);
    png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0') + std::string("\0\0\0\0IEND", 8) + std::string(4, '\0');
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < png.size(); i += 3) {
        const size_t n = std::min<size_t>(3, png.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(png[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) b64 += k <= n ? table[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return "data:image/png;base64," + b64;
}

// A filter of `count` offsets, each result named or none, over a rectangle of the whole document.
std::string offsets_filter(int count, bool named) {
    std::string filter = "<filter id='f'>";
    for (int i = 0; i < count; ++i) filter += named ? fmt::format("<feOffset dx='1' result='r{}'/>", i) : "<feOffset dx='1'/>";
    return filter + "</filter><rect width='100' height='100' filter='url(#f)'/>";
}

// Before anything is drawn a document is priced: its elements, the raster with its layers and filter
// surfaces, its embedded pictures and the work of its layers. What does not fit is drawn at a smaller
// raster, and what cannot fit at any raster is refused.
TEST(Svg, ADrawingIsPricedAndDrawnSmallerOrRefusedWhenItDoesNotFit) {
    using Shrunk = DrawPlan::Shrunk;
    struct Case {
        const char* name;
        std::string document;
        uint32_t width, height;  // the raster asked for
        std::string error;       // empty: it is drawn
        Shrunk shrunk;
        uint32_t drawn_width, drawn_height;
        std::string message;
    };
    const std::string blur = "<filter id='b'><feGaussianBlur stdDeviation='8192'/></filter>"
                             "<rect width='100' height='100' filter='url(#b)'/>";
    const Case cases[] = {
        {"a plain document at the size asked", budget_doc("<rect width='10' height='10'/>"), 4096, 4096, "", Shrunk::No, 4096,
         4096, ""},
        // The raster, the filter's input and output and the blur's working surfaces: eight rasters.
        {"a blur at a large raster", budget_doc(blur), 4096, 4096, "", Shrunk::Memory, 2709, 2709,
         "the SVG is drawn at 2709×2709 pixels instead of 4096×4096: at that size it would take about 513 MiB, over the "
         "224 MiB a drawing may take"},
        {"a blur at a raster it fits in", budget_doc(blur), 2048, 2048, "", Shrunk::No, 2048, 2048, ""},
        // Every result a filter names is kept until it is done.
        {"a filter keeping sixteen results", budget_doc(offsets_filter(16, true)),
         2048, 2048, "", Shrunk::Memory, 1672, 1672,
         "the SVG is drawn at 1672×1672 pixels instead of 2048×2048: at that size it would take about 337 MiB, over the "
         "224 MiB a drawing may take"},
        // The layer estimate counts a layer for each of a filter's primitives, named or not.
        {"a filter of twenty primitives", budget_doc(offsets_filter(20, false)), 4096, 4096, "", Shrunk::Layers, 1746, 1746,
         "the SVG is drawn at 1746×1746 pixels instead of 4096×4096: at that size it would hold about 369098752 pixels of "
         "layers at once, over the 67108864 allowed"},
        // Each group layer clears and composites a whole raster.
        {"5,000 opacity groups", budget_doc(rectangles(5000, "<g opacity='0.5'>", "</g>")), 1000, 1000, "", Shrunk::Time, 655,
         655,
         "the SVG is drawn at 655×655 pixels instead of 1000×1000: at that size its layers would clear and composite "
         "about 5001000000 pixels, over the 2147483648 a drawing may"},
        {"5,000 rectangles", budget_doc(rectangles(5000)), 1000, 1000, "", Shrunk::No, 1000, 1000, ""},
        // A mask costs as much as thirty-odd layers; a clip path and a fill's own opacity next to nothing.
        {"1,000 masked rectangles", budget_doc("<mask id='m'><rect width='50' height='50' fill='white'/></mask>" +
                                               rectangles(1000, "<g mask='url(#m)'>", "</g>")),
         1000, 1000, "", Shrunk::Time, 259, 259,
         "the SVG is drawn at 259×259 pixels instead of 1000×1000: at that size its layers would clear and composite "
         "about 32001000000 pixels, over the 2147483648 a drawing may"},
        {"5,000 clipped rectangles of half-clear fills",
         budget_doc("<clipPath id='c'><rect width='50' height='50'/></clipPath>" +
                    rectangles(5000, "<g clip-path='url(#c)' style='fill-opacity: 0.5'>", "</g>")),
         1000, 1000, "", Shrunk::No, 1000, 1000, ""},
        {"100,000 rectangles", budget_doc(rectangles(100000)), 100, 100,
         "holding the SVG's elements would take about 361 MiB, over the 224 MiB a drawing may take", Shrunk::No, 0, 0, ""},
        {"an embedded picture claiming 7700 x 7700",
         budget_doc("<image width='10' height='10' href='" + png_claiming(7700, 7700) + "'/>"), 100, 100,
         "drawing the SVG would take about 227 MiB even at one pixel, over the 224 MiB a drawing may take", Shrunk::No, 0, 0,
         ""},
        {"an embedded picture claiming 60000 x 60000",
         budget_doc("<image width='10' height='10' href='" + png_claiming(60000, 60000) + "'/>"), 100, 100,
         "drawing the SVG would hold about 3600010000 pixels of layers at once, over the 67108864 allowed", Shrunk::No, 0, 0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = svg::prepare(svg_bytes(c.document));
        auto plan = d ? svg::plan_draw(*d, c.width, c.height) : tl::unexpected(d.error());
        if (!c.error.empty()) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().message();
        EXPECT_EQ(plan->shrunk, c.shrunk);
        EXPECT_EQ(plan->width, c.drawn_width);
        EXPECT_EQ(plan->height, c.drawn_height);
        EXPECT_EQ(plan->asked_width, c.width);
        EXPECT_EQ(plan->message(), c.message);
        // What is drawn stays within the layer estimate's limit too.
        EXPECT_TRUE(svg::layer_pixels(*d, plan->width, plan->height));
    }
}

}  // namespace
}  // namespace kiv_core::svg
