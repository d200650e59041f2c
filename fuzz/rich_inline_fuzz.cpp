// A textblock's inline pieces from anywhere: the input's first bytes choose decorations (inline
// ranges and widgets) and a marked text, the rest is the block's content: text where "|" is a hard
// break and "#" an inline image, each stretch of text between them carrying marks of its own (the
// first byte's high bits and the stretch's place pick them). The runs follow each other in the
// rendered string and in the document, cover the block's content exactly, a text piece covers as
// many positions as it renders units, and without a cut inside a surrogate pair the text pieces
// give back the block's text without its breaks and images.
#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rich = kiv_base::rich_editor;
namespace render = kiv_base::rich_editor::view::render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 14) return 0;
    static const rich::model::Schema schema = rich::extensions::starter::schema();
    const size_t picks = data[0] % 8;
    if (size < 1 + picks * 3) return 0;
    const std::string text = kiv_core::text::to_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(data + 1 + picks * 3), size - 1 - picks * 3));
    static const char* const mark_names[] = {"bold", "italic", "strike", "underline", "highlight", "code"};
    std::vector<rich::model::Node> children;
    std::string plain;
    size_t stretch = 0;
    const auto flush = [&](std::string& piece) {
        if (piece.empty()) return;
        std::vector<rich::model::Mark> marks;
        const unsigned pick = (unsigned(data[0]) >> 3) + unsigned(stretch++) * 7;
        for (size_t m = 0; m < 6; ++m)
            if (pick & (1u << m))
                if (auto mark = schema.mark(mark_names[m], {})) marks.push_back(mark.value());
        auto set = rich::model::Mark::set_from(marks);
        children.push_back(schema.text(piece, set));
        plain += piece;
        piece.clear();
    };
    std::string piece;
    for (const char c : text) {
        if (c != '|' && c != '#') {
            piece += c;
            continue;
        }
        flush(piece);
        rich::model::Attrs attrs;
        if (c == '#') attrs.set("src", rich::model::Json("a.png"));
        auto leaf = schema.node(c == '|' ? "hardBreak" : "image", attrs, rich::model::Fragment(), {});
        if (!leaf) return 0;
        children.push_back(leaf.value());
    }
    flush(piece);
    auto para = schema.node("paragraph", std::nullopt, rich::model::Fragment::from(children), {});
    if (!para) return 0;
    const rich::model::Node& block = para.value();
    const size_t content = block.content_size();
    std::vector<rich::state::Decoration> decorations;
    std::optional<render::CompositionAt> composition;
    for (size_t i = 0; i < picks; ++i) {
        const uint8_t kind = data[1 + i * 3], a = data[2 + i * 3], b = data[3 + i * 3];
        const size_t from = 1 + a % (content + 2), to = 1 + b % (content + 2);
        if (kind % 3 == 0) decorations.push_back(rich::state::Decoration::inline_(std::min(from, to), std::max(from, to), {}));
        else if (kind % 3 == 1) decorations.push_back(rich::state::Decoration::widget(from, "w", int32_t(kind % 5) - 2));
        else composition = render::CompositionAt{from, std::string(kind % 2 ? "m" : "\xe4\xbd\xa0")};
    }
    const render::Inline in = render::inline_of(block, 1, decorations, composition, nullptr);
    if (in.runs.size() != in.pieces.size() || in.size != content) std::abort();
    uint32_t o = 0;
    size_t pos = 0;
    std::string joined;
    for (size_t i = 0; i < in.runs.size(); ++i) {
        const auto& r = in.runs[i];
        if (r.text_start != o || r.doc_start != pos) std::abort();
        if (in.pieces[i].kind == render::Piece::Kind::Text) {
            if (r.doc_len != r.text_len) std::abort();
            joined += in.pieces[i].text;
        }
        o += r.text_len;
        pos += r.doc_len;
    }
    if (pos != content || in.text_len != std::max<uint32_t>(o, 1)) std::abort();
    if (joined.find("\xef\xbf\xbd") == std::string::npos && plain.find("\xef\xbf\xbd") == std::string::npos && joined != plain)
        std::abort();
    return 0;
}
