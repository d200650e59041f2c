#include "kiv-host/text/font_system.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kiv_host::text {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::shared_ptr<hb_blob_t> share_blob(hb_blob_t* blob) {
    hb_blob_make_immutable(blob);
    return std::shared_ptr<hb_blob_t>(blob, [](hb_blob_t* b) { hb_blob_destroy(b); });
}

// How far a face's weight and slant are from a request; the smallest wins. Slant counts more than any
// weight difference, as it does when fontconfig matches.
int style_distance(uint16_t want_weight, bool want_italic, uint16_t weight, bool italic) {
    int d = std::abs(int(want_weight) - int(weight));
    // Heavier requests prefer heavier faces and lighter ones lighter faces when equally far.
    if ((want_weight > 500 && weight < want_weight) || (want_weight < 400 && weight > want_weight)) d += 1;
    if (want_italic != italic) d += 10000;
    return d;
}

}  // namespace

Face::Face(std::shared_ptr<hb_blob_t> blob, unsigned index, std::string family, uint16_t weight, bool italic,
           std::string path)
    : m_blob(std::move(blob)),
      m_index(index),
      m_family(std::move(family)),
      m_weight(weight),
      m_italic(italic),
      m_path(std::move(path)) {
    static std::atomic<uint64_t> serials{0};
    m_serial = ++serials;
    hb_face_t* face = hb_face_create(m_blob.get(), index);
    m_font = hb_font_create(face);
    hb_face_destroy(face);
    m_upem = std::max(1u, hb_face_get_upem(hb_font_get_face(m_font)));
    hb_font_make_immutable(m_font);

    hb_font_extents_t ext{};
    hb_font_get_h_extents(m_font, &ext);
    m_unit_metrics.ascent = ext.ascender / m_upem;
    m_unit_metrics.descent = -ext.descender / m_upem;
    m_unit_metrics.leading = std::max(0, ext.line_gap) / m_upem;
    hb_position_t v = 0;
    // Fonts with an old OS/2 table do not state their x-height and cap height; the tops of "x" and "H"
    // give them, and failing those, the usual proportions of the ascent.
    auto glyph_top = [this](char32_t c) -> std::optional<double> {
        hb_codepoint_t glyph = 0;
        hb_glyph_extents_t extents{};
        if (!hb_font_get_nominal_glyph(m_font, c, &glyph) ||
            !hb_font_get_glyph_extents(m_font, glyph, &extents) || extents.y_bearing <= 0)
            return std::nullopt;
        return extents.y_bearing / m_upem;
    };
    if (hb_ot_metrics_get_position(m_font, HB_OT_METRICS_TAG_X_HEIGHT, &v) && v > 0)
        m_unit_metrics.x_height = v / m_upem;
    else
        m_unit_metrics.x_height = glyph_top(U'x').value_or(m_unit_metrics.ascent * 0.5);
    if (hb_ot_metrics_get_position(m_font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v) && v > 0)
        m_unit_metrics.cap_height = v / m_upem;
    else
        m_unit_metrics.cap_height = glyph_top(U'H').value_or(m_unit_metrics.ascent * 0.7);
    m_unit_metrics.underline_position =
        hb_ot_metrics_get_position(m_font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &v) ? -v / m_upem : 0.1;
    m_unit_metrics.underline_thickness =
        hb_ot_metrics_get_position(m_font, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &v) ? v / m_upem : 0.05;
    for (char32_t c = 0; c < 128; ++c) {
        hb_codepoint_t glyph = 0;
        if (hb_font_get_nominal_glyph(m_font, c, &glyph)) m_ascii[c >> 6] |= uint64_t(1) << (c & 63);
    }
}

Face::~Face() {
    // The shaper's plans belong to the face: they go first.
    for (Splits& splits : m_splits) splits = Splits{};
    hb_font_destroy(m_font);
}

std::span<const uint8_t> Face::data() const {
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(m_blob.get(), &length);
    return {reinterpret_cast<const uint8_t*>(bytes), length};
}

FontMetrics Face::metrics(double size) const {
    FontMetrics m = m_unit_metrics;
    m.ascent *= size;
    m.descent *= size;
    m.leading *= size;
    m.x_height *= size;
    m.cap_height *= size;
    m.underline_position *= size;
    m.underline_thickness *= size;
    return m;
}

bool Face::has_glyph_beyond_ascii(char32_t c) const {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(m_font, c, &glyph) != 0;
}

double Face::advance_of(char32_t c, double size) const {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(m_font, c, &glyph)) return 0;
    return hb_font_get_glyph_h_advance(m_font, glyph) * size / m_upem;
}

struct FontSystem::Impl {
    std::mutex mutex;
    FcConfig* config = nullptr;
    FT_Library freetype = nullptr;
    uint64_t generation = 0;
    std::map<std::string, std::weak_ptr<hb_blob_t>> blobs;
    std::map<std::pair<std::string, int>, FaceRef> faces;
    std::vector<FaceRef> registered;
    // Fallback candidates per (family, weight, italic): fontconfig's sorted list, searched per character.
    struct Candidate {
        FcPattern* font;
        FcCharSet* charset;
    };
    using Candidates = std::vector<Candidate>;
    // Looked up by a view of the family name: asking costs no copy of it.
    std::map<std::tuple<std::string, uint16_t, bool>, Candidates, std::less<>> fallback_lists;
    // The face found per (candidate list, character), most recently used first. Text decides which
    // characters are asked for, so the table is bounded: past its capacity the least recently used
    // entry goes.
    struct HitKey {
        const Candidates* list;
        char32_t c;
        bool operator==(const HitKey&) const = default;
    };
    struct HitKeyHash {
        size_t operator()(const HitKey& k) const {
            uint64_t h = (reinterpret_cast<uintptr_t>(k.list) >> 4) * 0x9E3779B97F4A7C15ull ^ k.c;
            return size_t(h ^ (h >> 29));
        }
    };
    using Hits = std::list<std::pair<HitKey, FaceRef>>;
    Hits fallback_order;
    std::unordered_map<HitKey, Hits::iterator, HitKeyHash> fallback_hits;
    std::vector<FcFontSet*> sets;
    bool emoji_sought = false;
    FaceRef emoji;
    // The answers of `match_family` per (family, weight, italic) and of `generic` per (class,
    // weight, italic):
    // a match costs fontconfig a walk over every installed font, and text asks the same few
    // questions again for every run it draws. Script-chosen family names decide what is asked, so
    // the table is bounded (emptied when full). The configuration is loaded once and never
    // changes; a registered font can change what a family name finds, so registering empties it.
    static constexpr size_t MATCH_CACHE_CAPACITY = 1024;
    std::map<std::tuple<std::string, uint16_t, bool>, FaceRef, std::less<>> matches;
    // At most four classes by a thousand weights by two slants.
    std::map<std::tuple<Generic, uint16_t, bool>, FaceRef> generics;

    const FaceRef* remembered(std::string_view family, uint16_t weight, bool italic) const {
        auto it = matches.find(std::tuple<std::string_view, uint16_t, bool>(family, weight, italic));
        return it == matches.end() ? nullptr : &it->second;
    }
    FaceRef remember(std::string_view family, uint16_t weight, bool italic, FaceRef face) {
        if (matches.size() >= MATCH_CACHE_CAPACITY) matches.clear();
        matches.emplace(std::make_tuple(std::string(family), weight, italic), face);
        return face;
    }

    ~Impl() {
        for (FcFontSet* set : sets) FcFontSetDestroy(set);
        if (config) FcConfigDestroy(config);
        if (freetype) FT_Done_FreeType(freetype);
    }

    FcConfig* fc() {
        if (!config) config = FcInitLoadConfigAndFonts();
        return config;
    }

    std::shared_ptr<hb_blob_t> blob_for(const std::string& path) {
        if (auto existing = blobs[path].lock()) return existing;
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
        if (!blob) return nullptr;
        auto shared = share_blob(blob);
        blobs[path] = shared;
        return shared;
    }

    FaceRef face_from_pattern(FcPattern* font) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        std::string path(reinterpret_cast<const char*>(file));
        auto key = std::make_pair(path, index);
        if (auto it = faces.find(key); it != faces.end()) return it->second;
        auto blob = blob_for(path);
        if (!blob) return nullptr;
        FcChar8* family = nullptr;
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        double fc_weight = FC_WEIGHT_REGULAR;
        FcPatternGetDouble(font, FC_WEIGHT, 0, &fc_weight);
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        auto face = std::make_shared<const Face>(
            std::move(blob), unsigned(index), family ? reinterpret_cast<const char*>(family) : "",
            uint16_t(std::clamp(FcWeightToOpenTypeDouble(fc_weight), 1.0, 1000.0)), slant != FC_SLANT_ROMAN,
            path);
        faces.emplace(key, face);
        return face;
    }

    FcPattern* request(std::string_view family, uint16_t weight, bool italic) {
        FcPattern* pattern = FcPatternCreate();
        std::string name(family);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
        FcConfigSubstitute(fc(), pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    // The best installed match, and whether one of its family names is `family`.
    FcPattern* match(std::string_view family, uint16_t weight, bool italic, bool* named) {
        FcPattern* pattern = request(family, weight, italic);
        FcResult result = FcResultNoMatch;
        FcPattern* font = FcFontMatch(fc(), pattern, &result);
        FcPatternDestroy(pattern);
        if (!font) return nullptr;
        if (named) {
            *named = false;
            FcChar8* value = nullptr;
            for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
                if (ascii_iequal(reinterpret_cast<const char*>(value), family)) *named = true;
            }
        }
        return font;
    }

    FaceRef registered_match(std::string_view family, uint16_t weight, bool italic, bool exact_slant) {
        FaceRef best;
        int best_distance = 0;
        for (const FaceRef& face : registered) {
            if (!ascii_iequal(face->family(), family)) continue;
            if (exact_slant && face->italic() != italic) continue;
            int d = style_distance(weight, italic, face->weight(), face->italic());
            if (!best || d < best_distance) {
                best = face;
                best_distance = d;
            }
        }
        return best;
    }
};

FontSystem& FontSystem::shared() {
    // Never destroyed: threads still measuring while the process exits (the warm-up thread, say)
    // must not find it torn down under them.
    static FontSystem* system = new FontSystem();
    return *system;
}

FontSystem::FontSystem() : m_impl(std::make_unique<Impl>()) {}
FontSystem::~FontSystem() = default;

FaceRef FontSystem::match_family(std::string_view family, uint16_t weight, bool italic) {
    std::lock_guard lock(m_impl->mutex);
    if (FaceRef face = m_impl->registered_match(family, weight, italic, false)) return face;
    if (const FaceRef* known = m_impl->remembered(family, weight, italic)) return *known;
    bool named = false;
    FcPattern* font = m_impl->match(family, weight, italic, &named);
    if (!font) return m_impl->remember(family, weight, italic, nullptr);
    FaceRef face = named ? m_impl->face_from_pattern(font) : nullptr;
    FcPatternDestroy(font);
    return m_impl->remember(family, weight, italic, std::move(face));
}

FaceRef FontSystem::generic(Generic kind, uint16_t weight, bool italic) {
    std::lock_guard lock(m_impl->mutex);
    const char* family = kind == Generic::Serif       ? "serif"
                         : kind == Generic::Monospace ? "monospace"
                                                      : "sans-serif";
    const auto key = std::make_tuple(kind, weight, italic);
    if (auto known = m_impl->generics.find(key); known != m_impl->generics.end()) return known->second;
    FcPattern* font = m_impl->match(family, weight, italic, nullptr);
    if (!font) return nullptr;
    FaceRef face = m_impl->face_from_pattern(font);
    FcPatternDestroy(font);
    m_impl->generics.emplace(key, face);
    return face;
}

FaceRef FontSystem::italic_of(const FaceRef& face) {
    if (!face || face->italic()) return face;
    std::lock_guard lock(m_impl->mutex);
    if (face->path().empty()) return m_impl->registered_match(face->family(), face->weight(), true, true);
    bool named = false;
    FcPattern* font = m_impl->match(face->family(), face->weight(), true, &named);
    if (!font) return nullptr;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    FaceRef italic = named && slant != FC_SLANT_ROMAN ? m_impl->face_from_pattern(font) : nullptr;
    FcPatternDestroy(font);
    return italic;
}

FaceRef FontSystem::fallback_for(char32_t c, const Face& like) {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->fallback_lists.find(
        std::tuple<std::string_view, uint16_t, bool>(like.family(), like.weight(), like.italic()));
    if (it == m_impl->fallback_lists.end()) {
        FcPattern* pattern = m_impl->request(like.family(), like.weight(), like.italic());
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(m_impl->fc(), pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        std::vector<Impl::Candidate> candidates;
        if (set) {
            m_impl->sets.push_back(set);
            for (int i = 0; i < set->nfont; ++i) {
                FcCharSet* charset = nullptr;
                if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch)
                    candidates.push_back({set->fonts[i], charset});
            }
        }
        it = m_impl->fallback_lists
                 .emplace(std::make_tuple(like.family(), like.weight(), like.italic()), std::move(candidates))
                 .first;
    }
    Impl::HitKey hit_key{&it->second, c};
    if (auto hit = m_impl->fallback_hits.find(hit_key); hit != m_impl->fallback_hits.end()) {
        m_impl->fallback_order.splice(m_impl->fallback_order.begin(), m_impl->fallback_order, hit->second);
        return hit->second->second;
    }
    FaceRef found;
    for (const Impl::Candidate& candidate : it->second) {
        if (!FcCharSetHasChar(candidate.charset, c)) continue;
        found = m_impl->face_from_pattern(candidate.font);
        if (found) break;
    }
    if (m_impl->fallback_hits.size() >= FALLBACK_CACHE_CAPACITY) {
        m_impl->fallback_hits.erase(m_impl->fallback_order.back().first);
        m_impl->fallback_order.pop_back();
    }
    m_impl->fallback_order.emplace_front(hit_key, found);
    m_impl->fallback_hits.emplace(hit_key, m_impl->fallback_order.begin());
    return found;
}

FaceRef FontSystem::emoji() {
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->emoji_sought) return m_impl->emoji;
    m_impl->emoji_sought = true;
    FcPattern* pattern = m_impl->request("emoji", 400, false);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(m_impl->fc(), pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set) return nullptr;
    for (int i = 0; i < set->nfont && !m_impl->emoji; ++i) {
        FcBool color = FcFalse;
        FcCharSet* charset = nullptr;
        if (FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &color) != FcResultMatch || !color) continue;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, 0x1F600))
            continue;
        m_impl->emoji = m_impl->face_from_pattern(set->fonts[i]);
    }
    FcFontSetDestroy(set);
    return m_impl->emoji;
}

size_t FontSystem::fallback_cache_size() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->fallback_hits.size();
}

tl::expected<void, std::string> FontSystem::register_data(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_impl->mutex);
    for (const FaceRef& face : m_impl->registered) {
        auto data = face->data();
        if (data.size() == bytes.size() && std::equal(data.begin(), data.end(), bytes.begin())) return {};
    }
    if (!m_impl->freetype && FT_Init_FreeType(&m_impl->freetype) != 0)
        return tl::unexpected(std::string("font rejected"));
    FT_Face ft = nullptr;
    FT_Error error = FT_New_Memory_Face(m_impl->freetype, bytes.data(), FT_Long(bytes.size()), 0, &ft);
    if (error != 0 || !ft) {
        const char* text = FT_Error_String(error);
        return tl::unexpected(text ? std::string(text) : std::string("font rejected"));
    }
    uint16_t weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        os2 && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
        weight = os2->usWeightClass;
    bool italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    std::string family = ft->family_name ? ft->family_name : "";
    bool scalable = FT_IS_SCALABLE(ft);
    FT_Done_Face(ft);
    if (!scalable) return tl::unexpected(std::string("font rejected"));

    auto blob = share_blob(hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                          HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
    // The typographic family (name 16) groups styles the way applications name them; name 1 otherwise.
    {
        hb_face_t* face = hb_face_create(blob.get(), 0);
        for (hb_ot_name_id_t id : {hb_ot_name_id_t(HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY),
                                   hb_ot_name_id_t(HB_OT_NAME_ID_FONT_FAMILY)}) {
            unsigned length =
                hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), nullptr, nullptr);
            if (length == 0) length = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, nullptr, nullptr);
            if (length == 0) continue;
            std::string name(length + 1, '\0');
            unsigned size = length + 1;
            if (hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &size, name.data()) == 0) {
                size = length + 1;
                hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, name.data());
            }
            name.resize(size);
            if (!name.empty()) {
                family = name;
                break;
            }
        }
        hb_face_destroy(face);
    }
    if (family.empty()) return tl::unexpected(std::string("font rejected"));
    m_impl->registered.push_back(
        std::make_shared<const Face>(std::move(blob), 0, family, weight, italic, ""));
    m_impl->matches.clear();
    ++m_impl->generation;
    return {};
}

uint64_t FontSystem::generation() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->generation;
}

}  // namespace kiv_host::text
