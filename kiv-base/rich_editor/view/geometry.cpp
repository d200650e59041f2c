#include "kiv-base/rich_editor/view/geometry.h"

#include "kiv-base/rich_editor/view/movement.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::rich_editor::view::geometry {

namespace {

std::u16string geo_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0, n = s.size(); i < n;) {
        uint32_t c = p[i];
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (len > 1) c &= (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < n; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

// UTF-16 units back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string geo_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        kiv_core::text::append_utf8(out, c);
    }
    return out;
}

bool geo_holds(const TextGeo& t, size_t pos) { return t.pos <= pos && pos <= t.pos + t.size; }

float geo_height_or_one(float h) { return std::isnan(h) ? 1.0f : std::max(h, 1.0f); }

}  // namespace

std::vector<Line> lines_from_texts(std::vector<Line> lines) {
    uint32_t at = 0;
    for (Line& line : lines) {
        line.start = at;
        at += uint32_t(geo_utf16(line.text).size());
        line.end = at;
    }
    return lines;
}

std::pair<std::vector<Run>, uint32_t> plain_runs(const model::Node& textblock) {
    std::vector<Run> runs;
    size_t doc = 0;
    uint32_t text = 0;
    textblock.content().for_each([&](const model::Node& child, size_t, size_t) {
        const size_t size = child.node_size();
        // Text counts UTF-16 units as positions do; an inline node one U+FFFC per position.
        if (!runs.empty() && runs.back().doc_start + runs.back().doc_len == doc && runs.back().text_len == runs.back().doc_len) {
            runs.back().doc_len += size;
            runs.back().text_len += uint32_t(size);
        } else {
            runs.push_back(Run{doc, size, text, uint32_t(size), 0});
        }
        doc += size;
        text += uint32_t(size);
    });
    if (runs.empty()) return {{Run{0, 0, 0, 1, -1}}, 1};
    return {std::move(runs), text};
}

uint32_t text_offset(const TextGeo& t, size_t m) {
    uint32_t offset = 0;
    for (const Run& r : t.runs) {
        if (r.doc_len > 0) {
            if (m < r.doc_start + r.doc_len) {
                if (m >= r.doc_start) return r.text_start + uint32_t(std::min<size_t>(m - r.doc_start, r.text_len));
                return offset;
            }
            offset = r.text_start + r.text_len;
        } else {
            if (m < r.doc_start) return offset;
            if (m == r.doc_start && r.side >= 0) return offset;
            offset = r.text_start + r.text_len;
        }
    }
    return offset;
}

size_t offset_position(const TextGeo& t, uint32_t offset) {
    for (const Run& r : t.runs) {
        if (offset >= r.text_start + r.text_len) continue;
        if (offset < r.text_start || r.doc_len == 0) return r.doc_start;
        const size_t d = offset - r.text_start;
        if (r.text_len == r.doc_len) return r.doc_start + std::min(d, r.doc_len);
        return 2 * d < r.text_len ? r.doc_start : r.doc_start + r.doc_len;
    }
    return t.size;
}

size_t line_of(const std::vector<Line>& lines, uint32_t l, bool forward) {
    // Lines are in order: the first line ending at or after the offset, found by halving (a long
    // paragraph has many thousands of lines), then at most the lines that end exactly there.
    auto first = std::lower_bound(lines.begin(), lines.end(), l, [](const Line& line, uint32_t at) { return line.end < at; });
    for (size_t i = size_t(first - lines.begin()); i < lines.size(); ++i) {
        if (!forward || l < lines[i].end) return i;
        if (l == lines[i].end && !(i + 1 < lines.size() && lines[i + 1].start == l)) return i;
    }
    return lines.size() - 1;
}

float Geometry::measure(std::string_view text) const {
    if (measurer) return measurer(font, text);
    return kiv_core::element::ambient::measure_text(font, text);
}

std::optional<Point> Geometry::origin(uint64_t key) const {
    Point sum;
    if (key == 0) return sum;
    for (int steps = 0;; ++steps) {
        auto found = frames.find(key);
        if (found == frames.end()) return std::nullopt;
        sum.x += found->second.frame.x;
        sum.y += found->second.frame.y;
        if (!found->second.parent) return sum;
        const uint64_t parent = *found->second.parent;
        if (auto offset = content_offsets.find(parent); offset != content_offsets.end()) {
            sum.x += offset->second.x;
            sum.y += offset->second.y;
        }
        if (steps >= 256) return std::nullopt;
        if (parent == 0) return sum;
        key = parent;
    }
}

std::optional<std::pair<Point, const TextGeo*>> Geometry::text_box(uint64_t key) const {
    auto found = texts.find(key);
    if (found == texts.end()) return std::nullopt;
    std::optional<Point> o = origin(found->second.frame_key.value_or(key));
    if (!o) return std::nullopt;
    return std::pair{Point{o->x + found->second.bounds.x, o->y + found->second.bounds.y}, &found->second};
}

const std::pair<const uint64_t, TextGeo>* Geometry::text_at(size_t pos) const {
    // Text blocks never overlap: the last one starting at or before the position is the only one
    // that may hold it. The index by start is rebuilt when it no longer answers (rows changed).
    const auto lookup = [&]() -> const std::pair<const uint64_t, TextGeo>* {
        auto it = std::upper_bound(m_text_index.begin(), m_text_index.end(), pos,
                                   [](size_t p, const std::pair<size_t, uint64_t>& e) { return p < e.first; });
        if (it == m_text_index.begin()) return nullptr;
        --it;
        auto found = texts.find(it->second);
        if (found == texts.end() || found->second.pos != it->first || !geo_holds(found->second, pos)) return nullptr;
        return &*found;
    };
    if (auto hit = lookup()) return hit;
    m_text_index.clear();
    m_text_index.reserve(texts.size());
    for (const auto& [key, t] : texts) m_text_index.emplace_back(t.pos, key);
    std::sort(m_text_index.begin(), m_text_index.end());
    return lookup();
}

void Geometry::order_texts(const std::vector<std::pair<uint64_t, uint64_t>>& rows) {
    m_text_index.clear();
    // Kept with room to spare: an Enter lists one row more than the last time.
    if (m_text_index.capacity() < rows.size()) m_text_index.reserve(rows.size() + rows.size() / 32 + 16);
    for (const auto& [key, start] : rows) m_text_index.emplace_back(size_t(start), key);
    // Only an order by start can be searched: any other is left for the lookup to rebuild.
    if (!std::is_sorted(m_text_index.begin(), m_text_index.end())) m_text_index.clear();
}

std::optional<Rect> Geometry::caret_rect(size_t pos, bool forward) const {
    const auto* entry = text_at(pos);
    if (!entry) return std::nullopt;
    auto box = text_box(entry->first);
    if (!box) return std::nullopt;
    const TextGeo& t = *box->second;
    const uint32_t l = text_offset(t, pos - t.pos);
    if (t.lines.empty()) return Rect{box->first.x, box->first.y, 0, geo_height_or_one(t.bounds.height)};
    const Line& line = t.lines[line_of(t.lines, l, forward)];
    return Rect{box->first.x + line.x + x_in_line(t, line, l), box->first.y + line.y, 0, line.height};
}

float Geometry::x_in_line(const TextGeo& t, const Line& line, uint32_t l) const {
    if (l <= line.start || line.text.empty()) return 0;
    if (l >= line.end) return line.width;
    return x_at(line, line_attachments(t, line), l - line.start);
}

float Geometry::x_at(const Line& line, const std::vector<std::pair<uint32_t, float>>& attachments, uint32_t k) const {
    const std::u16string units = geo_utf16(line.text);
    k = std::min<uint32_t>(k, uint32_t(units.size()));
    if (attachments.empty()) {
        return line.width * measure(geo_utf8(std::u16string_view(units).substr(0, k))) / std::max(measure(line.text), 1.0f);
    }
    auto without = [&](uint32_t upto) {
        std::u16string kept;
        for (uint32_t i = 0; i < upto; ++i) {
            bool attached = false;
            for (const auto& a : attachments) attached = attached || a.first == i;
            if (!attached) kept.push_back(units[i]);
        }
        return geo_utf8(kept);
    };
    float total = 0, before = 0;
    for (const auto& [offset, width] : attachments) {
        total += width;
        if (offset < k) before += width;
    }
    const float d = measure(without(uint32_t(units.size())));
    const float g = d > 0 ? std::max(line.width - total, 0.0f) / d : 0.0f;
    return before + measure(without(k)) * g;
}

std::vector<std::pair<uint32_t, float>> Geometry::line_attachments(const TextGeo& t, const Line& line) const {
    std::vector<std::pair<uint32_t, float>> out;
    if (t.attachments.empty()) return out;
    const std::u16string units = geo_utf16(line.text);
    for (uint32_t s = 0; s < units.size(); ++s) {
        if (units[s] != 0xFFFC) continue;
        auto found = t.attachments.find(offset_position(t, line.start + s));
        if (found != t.attachments.end()) out.emplace_back(s, found->second);
    }
    return out;
}

std::vector<Rect> Geometry::text_range_rects(uint64_t key, size_t a, size_t b) const {
    std::vector<Rect> out;
    auto found = texts.find(key);
    if (found == texts.end()) return out;
    const TextGeo& t = found->second;
    const size_t m = t.pos, o = t.pos + t.size;
    if (o < a || b < m) return out;
    const uint32_t from = text_offset(t, a > m ? a - m : 0);
    const uint32_t to = text_offset(t, std::min(b, o) - m);
    for (const Line& line : t.lines) {
        if (line.end < from || to < line.start) continue;
        const float left = line.start < from ? x_in_line(t, line, from) : 0;
        bool continues = o < b || line.end < to;
        if (to == line.end && o >= b) continues = m + offset_position(t, to) < b;
        const bool past_end = to > line.end || (to == line.end && continues);
        const float right = past_end ? line.width + 4 : x_in_line(t, line, to);
        if (right <= left && !(continues && line.end >= from)) continue;
        out.push_back(Rect{left + line.x, line.y, std::max(right - left, 4.0f), line.height});
    }
    if (t.lines.empty() && o < b && m >= a) out.push_back(Rect{0, 0, 4, t.bounds.height});
    return out;
}

std::vector<Rect> Geometry::range_rects(size_t a, size_t b) const {
    std::vector<std::pair<size_t, uint64_t>> order;
    order.reserve(texts.size());
    for (const auto& [key, t] : texts) order.emplace_back(t.pos, key);
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<Rect> out;
    for (const auto& [pos, key] : order) {
        // Only blocks the range reaches are measured.
        const TextGeo& t = texts.at(key);
        if (t.pos + t.size < a || b < t.pos) continue;
        auto box = text_box(key);
        if (!box) continue;
        for (Rect r : text_range_rects(key, a, b)) {
            r.x += box->first.x;
            r.y += box->first.y;
            out.push_back(r);
        }
    }
    return out;
}

std::optional<Hit> Geometry::hit_in(Point p, std::optional<std::pair<size_t, size_t>> range) const {
    auto in_range = [&](size_t pos) { return !range || (range->first <= pos && pos < range->second); };
    for (const auto& [key, pos] : atoms) {
        if (!in_range(pos)) continue;
        auto o = origin(key);
        auto frame = frames.find(key);
        if (!o || frame == frames.end()) continue;
        const Rect& f = frame->second.frame;
        if (o->x <= p.x && p.x < o->x + f.width && o->y <= p.y && p.y < o->y + f.height) return Hit{Hit::Kind::Node, pos, true};
    }
    std::optional<uint64_t> best;
    float best_dy = 0, best_dx = 0;
    for (const auto& [key, t] : texts) {
        if (!in_range(t.pos)) continue;
        auto box = text_box(key);
        if (!box) continue;
        const Point b = box->first;
        float top, bottom;
        if (!t.lines.empty()) {
            top = b.y + t.lines.front().y;
            bottom = b.y + t.lines.back().y + t.lines.back().height;
        } else {
            top = b.y;
            bottom = top + geo_height_or_one(t.bounds.height);
        }
        const float dy = p.y < top ? top - p.y : p.y >= bottom ? p.y - bottom + 0.001f : 0.0f;
        const float dx = p.x < b.x ? b.x - p.x : p.x > b.x + t.bounds.width ? p.x - (b.x + t.bounds.width) : 0.0f;
        if (!best || dy < best_dy || (dy == best_dy && dx < best_dx)) {
            best = key;
            best_dy = dy;
            best_dx = dx;
        }
    }
    if (!best) return std::nullopt;
    auto box = text_box(*best);
    const TextGeo& t = *box->second;
    if (t.lines.empty()) return Hit{Hit::Kind::Text, t.pos, true};
    size_t index = t.lines.size() - 1;
    for (size_t i = 0; i < t.lines.size(); ++i)
        if (p.y - box->first.y < t.lines[i].y + t.lines[i].height) {
            index = i;
            break;
        }
    const Line& line = t.lines[index];
    const float dxl = p.x - box->first.x - line.x;
    uint32_t g;
    if (dxl <= 0 || line.text.empty()) {
        g = line.start;
    } else if (dxl >= line.width) {
        g = line.end;
    } else {
        const std::vector<size_t> stops = controller::boundaries(geo_utf16(line.text));
        const auto attachments = line_attachments(t, line);
        size_t chosen = 0;
        float distance = -1;
        for (size_t s : stops) {
            const float d = std::fabs(x_at(line, attachments, uint32_t(s)) - dxl);
            if (distance < 0 || d < distance) {
                distance = d;
                chosen = s;
            }
        }
        g = std::min<uint32_t>(line.start + uint32_t(chosen), line.end);
    }
    const bool forward = g != line.end || index + 1 == t.lines.size();
    return Hit{Hit::Kind::Text, t.pos + offset_position(t, g), forward};
}

std::optional<size_t> Geometry::line_edge(size_t pos, bool forward, bool end) const {
    const auto* entry = text_at(pos);
    if (!entry) return std::nullopt;
    const TextGeo& t = entry->second;
    if (t.lines.empty()) return std::nullopt;
    const Line& line = t.lines[line_of(t.lines, text_offset(t, pos - t.pos), forward)];
    uint32_t n = line.start;
    if (end) {
        const std::u16string units = geo_utf16(line.text);
        const uint32_t whole = line.start + uint32_t(units.size());
        size_t kept = units.size();
        while (kept > 0 && (units[kept - 1] == u' ' || units[kept - 1] == u'\n')) --kept;
        if (line.end >= t.text_len || kept == units.size()) {
            n = std::min(whole, line.end);
        } else {
            n = line.start + uint32_t(kept);
        }
    }
    return t.pos + offset_position(t, n);
}

}  // namespace kiv_base::rich_editor::view::geometry
