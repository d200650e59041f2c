#include "kiv-base/text_view/math/face.h"

#include "kiv-core/log/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace kiv_base::text_view::math::face {

namespace {

constexpr std::string_view MATH_LOG_TARGET = "kiv_base::text_view::math";
// The unpacked fonts are half a megabyte; a frame that claims more than this is not ours.
constexpr unsigned long long MATH_FONTS_MAX_UNPACKED = 16ull << 20;

}  // namespace

struct Face::Cached {
    std::optional<uint32_t> glyph;
    std::optional<kiv_tex::GlyphBox> box;
};

Face::Face(FT_FaceRec_* face) : m_face(face) {
    if (face->units_per_EM > 0) m_units_per_em = face->units_per_EM;
}

Face::~Face() { FT_Done_Face(m_face); }

std::optional<uint32_t> Face::index_locked(char32_t ch) const {
    for (int i = 0; i < m_face->num_charmaps; ++i) {
        FT_CharMap map = m_face->charmaps[i];
        if (map->encoding != FT_ENCODING_UNICODE) continue;
        if (FT_Set_Charmap(m_face, map) != 0) continue;
        const FT_UInt index = FT_Get_Char_Index(m_face, FT_ULong(ch));
        if (index != 0) return uint32_t(index);
    }
    return std::nullopt;
}

const Face::Cached* Face::load(char32_t ch) const {
    // Called under the lock.
    auto found = m_boxes.find(ch);
    if (found != m_boxes.end()) return found->second.get();
    auto cached = std::make_shared<Cached>();
    cached->glyph = index_locked(ch);
    if (cached->glyph && FT_Load_Glyph(m_face, *cached->glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
        const FT_GlyphSlot slot = m_face->glyph;
        const double em = m_units_per_em;
        kiv_tex::GlyphBox box;
        box.advance = double(slot->advance.x) / em;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox bbox;
            FT_Outline_Get_CBox(&slot->outline, &bbox);
            box.height = double(bbox.yMax) / em;
            box.depth = double(-bbox.yMin) / em;
            box.ink_left = double(bbox.xMin) / em;
            box.ink_right = double(bbox.xMax) / em;
            box.italic = std::max(0.0, box.ink_right - box.advance);
        }
        cached->box = box;
    }
    const Cached* out = cached.get();
    m_boxes.emplace(ch, std::move(cached));
    return out;
}

std::optional<uint32_t> Face::glyph_index(char32_t ch) const {
    std::lock_guard guard(m_lock);
    return load(ch)->glyph;
}

std::optional<kiv_tex::GlyphBox> Face::glyph_box(char32_t ch) const {
    std::lock_guard guard(m_lock);
    return load(ch)->box;
}

std::shared_ptr<const std::vector<Face::Command>> Face::outline_locked(uint32_t glyph) const {
    auto found = m_outlines.find(glyph);
    if (found != m_outlines.end()) return found->second;
    std::shared_ptr<const std::vector<Command>> result;
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
        m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        struct MathOutlineCollect {
            std::vector<Command> commands;
            bool open = false;
        } collect;
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* c = static_cast<MathOutlineCollect*>(user);
            if (c->open) c->commands.push_back({4, {}});
            c->commands.push_back({0, {float(to->x), float(to->y)}});
            c->open = true;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            static_cast<MathOutlineCollect*>(user)->commands.push_back({1, {float(to->x), float(to->y)}});
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            static_cast<MathOutlineCollect*>(user)->commands.push_back(
                {2, {float(control->x), float(control->y), float(to->x), float(to->y)}});
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            static_cast<MathOutlineCollect*>(user)->commands.push_back(
                {3, {float(c1->x), float(c1->y), float(c2->x), float(c2->y), float(to->x), float(to->y)}});
            return 0;
        };
        if (FT_Outline_Decompose(&m_face->glyph->outline, &funcs, &collect) == 0) {
            if (collect.open) collect.commands.push_back({4, {}});
            result = std::make_shared<const std::vector<Command>>(std::move(collect.commands));
        }
    }
    m_outlines.emplace(glyph, result);
    return result;
}

bool Face::outline(uint32_t glyph, OutlineSink& sink) const {
    std::shared_ptr<const std::vector<Command>> commands;
    {
        std::lock_guard guard(m_lock);
        commands = outline_locked(glyph);
    }
    if (!commands) return false;
    for (const Command& c : *commands) {
        switch (c.kind) {
            case 0: sink.move_to(c.p[0], c.p[1]); break;
            case 1: sink.line_to(c.p[0], c.p[1]); break;
            case 2: sink.quad_to(c.p[0], c.p[1], c.p[2], c.p[3]); break;
            case 3: sink.curve_to(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5]); break;
            default: sink.close(); break;
        }
    }
    return true;
}

size_t Face::outline_size(uint32_t glyph) const {
    std::lock_guard guard(m_lock);
    const auto commands = outline_locked(glyph);
    return commands ? commands->size() : 0;
}

Table::Table() = default;

Table::~Table() {
    for (auto& f : m_faces) f.reset();
    if (m_library) FT_Done_FreeType(m_library);
}

size_t Table::size() const {
    return size_t(std::count_if(m_faces.begin(), m_faces.end(), [](const auto& f) { return f != nullptr; }));
}

std::unique_ptr<Table> Table::build(std::span<const unsigned char> blob) {
    auto table = std::make_unique<Table>();
    const unsigned long long size = ZSTD_getFrameContentSize(blob.data(), blob.size());
    bool unpacked = size != ZSTD_CONTENTSIZE_ERROR && size != ZSTD_CONTENTSIZE_UNKNOWN && size <= MATH_FONTS_MAX_UNPACKED;
    if (unpacked) {
        table->m_bytes.resize(size_t(size));
        const size_t got = ZSTD_decompress(table->m_bytes.data(), table->m_bytes.size(), blob.data(), blob.size());
        unpacked = !ZSTD_isError(got) && got == size;
    }
    if (!unpacked) {
        table->m_bytes.clear();
        kiv_core::log::error(MATH_LOG_TARGET, "the KaTeX fonts do not unpack");
        return table;
    }
    if (FT_Init_FreeType(&table->m_library) != 0) {
        table->m_library = nullptr;
        kiv_core::log::error(MATH_LOG_TARGET, "the KaTeX fonts do not unpack");
        return table;
    }
    const std::vector<unsigned char>& bytes = table->m_bytes;
    size_t at = 0;
    for (size_t id = 0; id < kiv_tex::FONT_COUNT; ++id) {
        if (bytes.size() - at < 4) break;
        uint32_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | bytes[at + size_t(i)];
        at += 4;
        if (length > bytes.size() - at) break;
        FT_Face ft = nullptr;
        if (FT_New_Memory_Face(table->m_library, bytes.data() + at, FT_Long(length), 0, &ft) == 0)
            table->m_faces[id] = std::make_unique<Face>(ft);
        at += length;
    }
    return table;
}

const Table& FACES() {
    static const std::unique_ptr<Table> table = Table::build(font_blob());
    return *table;
}

const Face* face(FontId id) {
    if (size_t(id) >= kiv_tex::FONT_COUNT) return nullptr;
    return FACES().get(id);
}

namespace {

class TableMetrics final : public kiv_tex::Metrics {
public:
    std::optional<kiv_tex::GlyphBox> glyph(FontId font, char32_t ch) const override {
        const Face* f = face(font);
        if (!f) return std::nullopt;
        return f->glyph_box(ch);
    }
};

}  // namespace

const kiv_tex::Metrics& metrics() {
    static const TableMetrics table_metrics;
    return table_metrics;
}

const kiv_tex::Params& params() {
    static const kiv_tex::Params measured = kiv_tex::measure(metrics());
    return measured;
}

}  // namespace kiv_base::text_view::math::face
