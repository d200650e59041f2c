// The layout of a parsed formula by the rules of The TeXbook's Appendix G: styles and their sizes,
// the spacing between atom classes, scripts (rule 18), fractions (15), radicals (11), big operators
// and their limits (13), accents (12), over- and underlines (9, 10), delimiters sized to what they
// enclose (19) and arrays of cells.
#include "kiv-tex/node.h"

#include <algorithm>
#include <cmath>

namespace kiv_tex {

namespace {

enum class TexStyle : uint8_t { D = 0, T = 1, S = 2, SS = 3 };

struct TexMode {
    TexStyle style = TexStyle::T;
    bool cramped = false;

    double size() const { return style == TexStyle::S ? 0.7 : style == TexStyle::SS ? 0.5 : 1.0; }
    bool tight() const { return style == TexStyle::S || style == TexStyle::SS; }
    TexMode sup() const { return {style <= TexStyle::T ? TexStyle::S : TexStyle::SS, cramped}; }
    TexMode sub() const { return {style <= TexStyle::T ? TexStyle::S : TexStyle::SS, true}; }
    TexMode num() const {
        return {style == TexStyle::D ? TexStyle::T : style == TexStyle::T ? TexStyle::S : TexStyle::SS, cramped};
    }
    TexMode den() const { return {num().style, true}; }
    TexMode cramp() const { return {style, true}; }
};

// A laid-out piece: its box, its italic correction, and whether it is a single character (whose
// scripts are placed by the font's parameters alone).
struct TexPiece {
    Box box;
    double italic = 0;
    bool is_char = false;
};

void place(Box& into, const Box& child, double dx, double dy) {
    for (const Item& item : child.items) {
        Item moved = item;
        moved.x += dx;
        moved.y += dy;
        into.items.push_back(std::move(moved));
    }
}

// Appends a child at the right end of an horizontal box, raised by `raise`.
void append(Box& row, const Box& child, double raise = 0) {
    place(row, child, row.width, -raise);
    row.width += child.width;
    row.height = std::max(row.height, child.height + raise);
    row.depth = std::max(row.depth, child.depth - raise);
}

class TexLayout {
public:
    TexLayout(const Metrics& metrics, const Params& params) : m_metrics(metrics), m_p(params) {}

    Box list(const NodeList& nodes, TexMode mode, Rgba color) {
        // The atoms in order, colour commands opened in place so that spacing runs across them.
        std::vector<std::pair<const Node*, Rgba>> flat;
        flatten(nodes, color, flat);
        std::vector<AtomClass> classes(flat.size());
        // Binary operators where no operand stands before or after them are ordinary.
        int prev = -1;
        for (size_t i = 0; i < flat.size(); ++i) {
            const Node& n = *flat[i].first;
            if (n.kind == NodeKind::Space) continue;
            AtomClass c = n.cls;
            if (c == AtomClass::Bin) {
                if (prev < 0) c = AtomClass::Ord;
                else {
                    const AtomClass pc = classes[size_t(prev)];
                    if (pc == AtomClass::Bin || pc == AtomClass::Op || pc == AtomClass::Rel || pc == AtomClass::Open ||
                        pc == AtomClass::Punct)
                        c = AtomClass::Ord;
                }
            }
            if ((c == AtomClass::Rel || c == AtomClass::Close || c == AtomClass::Punct) && prev >= 0 &&
                classes[size_t(prev)] == AtomClass::Bin)
                classes[size_t(prev)] = AtomClass::Ord;
            classes[i] = c;
            prev = int(i);
        }
        if (prev >= 0 && classes[size_t(prev)] == AtomClass::Bin) classes[size_t(prev)] = AtomClass::Ord;

        Box row;
        int last = -1;
        for (size_t i = 0; i < flat.size(); ++i) {
            const Node& n = *flat[i].first;
            if (n.kind == NodeKind::Space) {
                row.width += space_of(n, mode);
                continue;
            }
            if (last >= 0) row.width += spacing(classes[size_t(last)], classes[i], mode);
            TexPiece piece = atom(n, mode, flat[i].second);
            append(row, piece.box);
            last = int(i);
        }
        return row;
    }

private:
    const Metrics& m_metrics;
    const Params& m_p;

    static void flatten(const NodeList& nodes, Rgba color, std::vector<std::pair<const Node*, Rgba>>& out) {
        for (const Node& n : nodes) {
            if (n.kind == NodeKind::Color && !n.has_sup && !n.has_sub) {
                flatten(n.body, n.color, out);
                continue;
            }
            out.emplace_back(&n, color);
        }
    }

    double mu(TexMode mode) const { return m_p.quad * mode.size() / 18.0; }

    double space_of(const Node& n, TexMode mode) const {
        return n.mu ? n.amount * mu(mode) : n.amount * m_p.quad * mode.size();
    }

    // The TeXbook's table of spaces between atom classes: 0 none, 1 thin, 2 medium, 3 thick; a
    // negative entry applies only in display and text style.
    double spacing(AtomClass left, AtomClass right, TexMode mode) const {
        static constexpr int8_t table[8][8] = {
            // Ord Op  Bin Rel Open Close Punct Inner
            {0, 1, -2, -3, 0, 0, 0, -1},     // Ord
            {1, 1, 0, -3, 0, 0, 0, -1},      // Op
            {-2, -2, 0, 0, -2, 0, 0, -2},    // Bin
            {-3, -3, 0, 0, -3, 0, 0, -3},    // Rel
            {0, 0, 0, 0, 0, 0, 0, 0},        // Open
            {0, 1, -2, -3, 0, 0, 0, -1},     // Close
            {-1, -1, 0, -1, -1, -1, -1, -1}, // Punct
            {-1, 1, -2, -3, -1, 0, -1, -1},  // Inner
        };
        const int8_t e = table[size_t(left)][size_t(right)];
        if (e == 0 || (e < 0 && mode.tight())) return 0;
        static constexpr double amounts[] = {0, 3, 4, 5};
        return amounts[std::abs(e)] * mu(mode);
    }

    // One glyph's box with its item; a font without the glyph falls back to Main-Regular and then
    // AMS-Regular, and a glyph no font has is an empty box that still names the character.
    TexPiece glyph(FontId font, char32_t ch, double scale, Rgba color) const {
        std::optional<GlyphBox> g = m_metrics.glyph(font, alphabet_char(font, ch));
        for (FontId other : {FontId::MainRegular, FontId::AmsRegular}) {
            if (g || font == other || ch < 0x80 || ch >= 0x1D400) break;
            g = m_metrics.glyph(other, ch);
            if (g) font = other;
        }
        TexPiece piece;
        piece.is_char = true;
        if (g) {
            piece.box.width = g->advance * scale;
            piece.box.height = g->height * scale;
            piece.box.depth = g->depth * scale;
            piece.italic = g->italic * scale;
        }
        Item item;
        item.kind = Item::Kind::Glyph;
        item.font = font;
        item.ch = ch;
        item.scale = scale;
        item.color = color;
        piece.box.items.push_back(std::move(item));
        return piece;
    }

    static Item rule_item(double x, double y_center, double width, double thickness, Rgba color) {
        Item item;
        item.kind = Item::Kind::Line;
        item.x = x;
        item.y = y_center;
        item.width = width;
        item.height = thickness;
        item.color = color;
        return item;
    }

    static Item rect_item(double x, double top, double width, double height, Rgba color) {
        Item item;
        item.kind = Item::Kind::Rect;
        item.x = x;
        item.y = top;
        item.width = width;
        item.height = height;
        item.color = color;
        return item;
    }

    TexPiece atom(const Node& n, TexMode mode, Rgba color) {
        TexPiece nucleus;
        bool limits = false;
        switch (n.kind) {
            case NodeKind::Symbol:
                nucleus = glyph(n.font, n.ch, mode.size(), color);
                if (n.negated) {
                    TexPiece slash = glyph(FontId::MainRegular, U'/', mode.size(), color);
                    place(nucleus.box, slash.box, (nucleus.box.width - slash.box.width) / 2, 0);
                    nucleus.box.height = std::max(nucleus.box.height, slash.box.height);
                    nucleus.box.depth = std::max(nucleus.box.depth, slash.box.depth);
                }
                break;
            case NodeKind::Group:
            case NodeKind::Color: nucleus.box = list(n.body, mode, n.kind == NodeKind::Color ? n.color : color); break;
            case NodeKind::Fraction: nucleus.box = fraction(n, mode, color); break;
            case NodeKind::Radical: nucleus.box = radical(n, mode, color); break;
            case NodeKind::Fenced: nucleus.box = fenced(n, mode, color); break;
            case NodeKind::SizedDelim: nucleus.box = sized_delimiter(n, mode, color); break;
            case NodeKind::Accent: nucleus = accent(n, mode, color); break;
            case NodeKind::Text: nucleus.box = text(n, mode, color); break;
            case NodeKind::Array: nucleus.box = array(n, mode, color); break;
            case NodeKind::Operator:
                nucleus = operator_nucleus(n, mode, color);
                limits = n.limits == Limits::Limits ||
                         (n.limits == Limits::Auto && n.display_limits && mode.style == TexStyle::D);
                break;
            case NodeKind::Space: break;
        }
        if (!n.has_sup && !n.has_sub) {
            // The italic correction of a lone character counts towards its width.
            if (nucleus.is_char && n.kind != NodeKind::Operator) nucleus.box.width += nucleus.italic;
            if (n.kind == NodeKind::Operator && n.text.empty()) nucleus.box.width += nucleus.italic;
            return nucleus;
        }
        if (limits) return with_limits(n, std::move(nucleus), mode, color);
        return with_scripts(n, std::move(nucleus), mode, color);
    }

    // Rule 18: superscripts and subscripts beside the nucleus.
    TexPiece with_scripts(const Node& n, TexPiece nucleus, TexMode mode, Rgba color) {
        const double c = mode.size();
        const double sc = mode.sup().size();
        const double xh = m_p.x_height * c;
        const double theta = m_p.rule * c;
        double u = 0, v = 0;
        if (!nucleus.is_char) {
            u = nucleus.box.height - m_p.sup_drop * sc;
            v = nucleus.box.depth + m_p.sub_drop * sc;
        }
        const bool op = n.kind == NodeKind::Operator;
        const double delta = nucleus.italic;
        Box row;
        append(row, nucleus.box);
        // A character's italic correction goes before its superscript; an operator's sits between
        // its subscript and superscript.
        const double base = row.width;
        Box sup, sub;
        if (n.has_sup) sup = list(n.sup, mode.sup(), color);
        if (n.has_sub) sub = list(n.sub, mode.sub(), color);
        if (!n.has_sup) {
            v = std::max({v, m_p.sub1 * c, sub.height - 0.8 * xh});
        } else {
            const double p = mode.style == TexStyle::D ? m_p.sup1 : mode.cramped ? m_p.sup3 : m_p.sup2;
            u = std::max({u, p * c, sup.depth + 0.25 * xh});
            if (n.has_sub) {
                v = std::max(v, m_p.sub2 * c);
                const double gap = (u - sup.depth) - (sub.height - v);
                if (gap < 4 * theta) v = 4 * theta - u + sup.depth + sub.height;
                const double psi = 0.8 * xh - (u - sup.depth);
                if (psi > 0) {
                    u += psi;
                    v -= psi;
                }
            }
        }
        const double script_space = 0.05 * c;
        double end = base;
        if (n.has_sup) {
            const double x = base + (op ? delta : nucleus.is_char ? delta : 0);
            place(row, sup, x, -u);
            row.height = std::max(row.height, u + sup.height);
            row.depth = std::max(row.depth, sup.depth - u);
            end = std::max(end, x + sup.width);
        } else if (nucleus.is_char && !op) {
            end = std::max(end, base + 0);
        }
        if (n.has_sub) {
            const double x = base;
            place(row, sub, x, v);
            row.height = std::max(row.height, sub.height - v);
            row.depth = std::max(row.depth, v + sub.depth);
            end = std::max(end, x + sub.width);
        }
        row.width = end + script_space;
        TexPiece out;
        out.box = std::move(row);
        return out;
    }

    // Rule 13a: limits above and below an operator in display style.
    TexPiece with_limits(const Node& n, TexPiece nucleus, TexMode mode, Rgba color) {
        const double c = mode.size();
        Box sup, sub;
        if (n.has_sup) sup = list(n.sup, mode.sup(), color);
        if (n.has_sub) sub = list(n.sub, mode.sub(), color);
        const double delta = nucleus.italic;
        const double width = std::max({nucleus.box.width, sup.width, sub.width});
        Box out;
        out.width = width;
        const double nx = (width - nucleus.box.width) / 2;
        place(out, nucleus.box, nx, 0);
        out.height = nucleus.box.height;
        out.depth = nucleus.box.depth;
        const auto& k = m_p.big_op;
        if (n.has_sup) {
            const double gap = std::max(k[0] * c, k[2] * c - sup.depth);
            const double shift = nucleus.box.height + gap + sup.depth;
            place(out, sup, (width - sup.width) / 2 + delta / 2, -shift);
            out.height = shift + sup.height + k[4] * c;
        }
        if (n.has_sub) {
            const double gap = std::max(k[1] * c, k[3] * c - sub.height);
            const double shift = nucleus.box.depth + gap + sub.height;
            place(out, sub, (width - sub.width) / 2 - delta / 2, shift);
            out.depth = shift + sub.depth + k[4] * c;
        }
        TexPiece piece;
        piece.box = std::move(out);
        return piece;
    }

    TexPiece operator_nucleus(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        if (!n.text.empty()) {
            Box row;
            for (char ch : n.text) append(row, glyph(FontId::MainRegular, char32_t(static_cast<unsigned char>(ch)), c, color).box);
            TexPiece piece;
            piece.box = std::move(row);
            return piece;
        }
        // Big operators come from the larger size fonts, centred on the axis.
        TexPiece g = glyph(mode.style == TexStyle::D ? FontId::Size2Regular : FontId::Size1Regular, n.ch, c, color);
        const double shift = (g.box.height - g.box.depth) / 2 - m_p.axis * c;
        Box box;
        place(box, g.box, 0, shift);
        box.width = g.box.width;
        box.height = g.box.height - shift;
        box.depth = g.box.depth + shift;
        TexPiece piece;
        piece.box = std::move(box);
        piece.italic = g.italic;
        return piece;
    }

    // Rule 15: a fraction, or with no bar and parentheses a binomial coefficient.
    Box fraction(const Node& n, TexMode mode, Rgba color) {
        TexMode own = mode;
        if (n.size == 1) own = {TexStyle::D, mode.cramped};
        if (n.size == 2) own = {TexStyle::T, mode.cramped};
        const double c = own.size();
        const bool display = own.style == TexStyle::D;
        const Box num = list(n.body, own.num(), color);
        const Box den = list(n.second, own.den(), color);
        const double theta = n.bar ? m_p.rule * c : 0;
        const double axis = m_p.axis * c;
        double u, v;
        if (display) {
            u = m_p.num1 * c;
            v = m_p.denom1 * c;
        } else {
            u = (n.bar ? m_p.num2 : m_p.num3) * c;
            v = m_p.denom2 * c;
        }
        if (n.bar) {
            const double phi = display ? 3 * theta : theta;
            const double above = (u - num.depth) - (axis + theta / 2);
            if (above < phi) u += phi - above;
            const double below = (axis - theta / 2) - (den.height - v);
            if (below < phi) v += phi - below;
        } else {
            const double phi = (display ? 7 : 3) * m_p.rule * c;
            const double psi = (u - num.depth) - (den.height - v);
            if (psi < phi) {
                u += (phi - psi) / 2;
                v += (phi - psi) / 2;
            }
        }
        const double width = std::max(num.width, den.width);
        Box body;
        body.width = width;
        place(body, num, (width - num.width) / 2, -u);
        place(body, den, (width - den.width) / 2, v);
        body.height = u + num.height;
        body.depth = v + den.depth;
        if (n.bar) body.items.push_back(rule_item(0, -axis, width, theta, color));
        Box out;
        if (n.left || n.right) {
            const double size = (display ? m_p.delim1 : m_p.delim2) * c;
            append(out, delimiter(n.left, size, c, color));
            append(out, body);
            append(out, delimiter(n.right, size, c, color));
        } else {
            const double null_space = 0.12 * c;
            out.width = null_space;
            append(out, body);
            out.width += null_space;
        }
        return out;
    }

    // Rule 11: the radical sign, a rule over the radicand, and an optional index.
    Box radical(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        const Box body = list(n.body, mode.cramp(), color);
        const double theta = m_p.rule * c;
        const double phi = mode.style == TexStyle::D ? m_p.x_height * c : theta;
        double psi = theta + phi / 4;
        const double needed = body.height + body.depth + psi + theta;
        Box sign = delimiter(U'\u221A', needed, c, color, false);
        const double total = sign.height + sign.depth;
        if (total > needed) psi += (total - needed) / 2;
        // The sign's top carries the rule.
        const double top = body.height + psi + theta;
        Box rad;
        place(rad, sign, 0, -(top - sign.height));
        rad.width = sign.width;
        rad.height = top;
        rad.depth = std::max(total - top, body.depth);
        rad.items.push_back(rule_item(rad.width, -(top - theta / 2), body.width, theta, color));
        place(rad, body, rad.width, 0);
        rad.width += body.width;
        if (n.second.empty()) return rad;
        // The index, in script-script style, raised to 60% of the radical's extent.
        const Box index = list(n.second, TexMode{TexStyle::SS, false}, color);
        const double m = m_p.quad * c / 18;
        const double raise = 0.6 * (rad.height - rad.depth);
        Box out;
        out.width = 5 * m;
        append(out, index, raise);
        out.width = std::max(0.0, out.width - 10 * m);
        append(out, rad);
        return out;
    }

    // Rule 19: delimiters that cover the enclosed list.
    Box fenced(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        const Box body = list(n.body, mode, color);
        const double axis = m_p.axis * c;
        const double delta = std::max(body.height - axis, body.depth + axis);
        const double size = std::max(2 * delta * 0.901, 2 * delta - 0.5 * c);
        Box out;
        if (n.left) append(out, delimiter(n.left, size, c, color));
        else out.width += 0.12 * c;
        append(out, body);
        if (n.right) append(out, delimiter(n.right, size, c, color));
        else out.width += 0.12 * c;
        return out;
    }

    Box sized_delimiter(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        if (!n.ch) {
            Box empty;
            empty.width = 0.12 * c;
            return empty;
        }
        // \big to \Bigg take their delimiter from the four size fonts; one a size font lacks is
        // made 1.2, 1.8, 2.4 or 3 em tall.
        static constexpr FontId fonts[] = {FontId::Size1Regular, FontId::Size2Regular, FontId::Size3Regular,
                                           FontId::Size4Regular};
        const int step = std::clamp<int>(n.size, 1, 4);
        if (m_metrics.glyph(fonts[step - 1], n.ch)) return centred(glyph(fonts[step - 1], n.ch, c, color).box, c);
        return delimiter(n.ch, (0.6 + 0.6 * step) * c, c, color);
    }

    Box centred(Box g, double c) const {
        const double shift = (g.height - g.depth) / 2 - m_p.axis * c;
        Box box;
        place(box, g, 0, shift);
        box.width = g.width;
        box.height = g.height - shift;
        box.depth = g.depth + shift;
        return box;
    }

    // The smallest of the delimiter's sizes (Main-Regular, then Size1 to Size4) at least `size`
    // tall, centred on the axis unless `centre` is off; past the largest, one drawn to the size.
    Box delimiter(char32_t ch, double size, double c, Rgba color, bool centre = true) {
        if (!ch) {
            Box empty;
            empty.width = 0.12 * c;
            return empty;
        }
        static constexpr FontId fonts[] = {FontId::MainRegular, FontId::Size1Regular, FontId::Size2Regular,
                                           FontId::Size3Regular, FontId::Size4Regular};
        std::optional<GlyphBox> largest;
        for (FontId font : fonts) {
            const std::optional<GlyphBox> g = m_metrics.glyph(font, ch);
            if (!g) continue;
            largest = g;
            if ((g->height + g->depth) * c >= size || font == FontId::Size4Regular) {
                if ((g->height + g->depth) * c < size) break;
                Box box = glyph(font, ch, c, color).box;
                return centre ? centred(std::move(box), c) : box;
            }
        }
        return drawn_delimiter(ch, size, c, color, centre, largest);
    }

    // A delimiter taller than the fonts' largest, drawn as rules and paths.
    Box drawn_delimiter(char32_t ch, double size, double c, Rgba color, bool centre,
                        const std::optional<GlyphBox>& largest) const {
        const double t = std::max(m_p.rule, 0.04) * c * 1.5;
        const double width = largest ? largest->advance * c : 0.6 * c;
        Box box;
        box.width = width;
        const double top = centre ? m_p.axis * c + size / 2 : size - 0.1 * c;
        box.height = top;
        box.depth = size - top;
        const double y0 = -top, y1 = size - top;
        const double mid = width / 2;
        auto path_item = [&](std::vector<PathCommand> commands, bool fill) {
            Item item;
            item.kind = Item::Kind::Path;
            item.fill = fill;
            item.color = color;
            item.path = std::make_shared<const std::vector<PathCommand>>(std::move(commands));
            box.items.push_back(std::move(item));
        };
        using K = PathCommand::Kind;
        auto pt = [](K kind, std::initializer_list<double> xy) {
            PathCommand cmd;
            cmd.kind = kind;
            size_t i = 0;
            for (double v : xy) cmd.points[i++] = v;
            return cmd;
        };
        switch (ch) {
            case '|':
                box.items.push_back(rect_item(mid - t / 2, y0, t, size, color));
                break;
            case U'\u2225':
                box.items.push_back(rect_item(mid - 1.5 * t, y0, t, size, color));
                box.items.push_back(rect_item(mid + 0.5 * t, y0, t, size, color));
                break;
            case '[':
            case ']':
            case U'\u230A':
            case U'\u230B':
            case U'\u2308':
            case U'\u2309': {
                const bool left = ch == '[' || ch == U'\u230A' || ch == U'\u2308';
                const double stem = left ? width * 0.35 : width * 0.65 - t;
                const double arm = width * 0.3 + t;
                box.items.push_back(rect_item(stem, y0, t, size, color));
                const double ax = left ? stem : stem + t - arm;
                if (ch == '[' || ch == ']' || ch == U'\u2308' || ch == U'\u2309')
                    box.items.push_back(rect_item(ax, y0, arm, t, color));
                if (ch == '[' || ch == ']' || ch == U'\u230A' || ch == U'\u230B')
                    box.items.push_back(rect_item(ax, y1 - t, arm, t, color));
                break;
            }
            case '(':
            case ')': {
                // A crescent: the outer curve out and the inner curve back.
                const double s = ch == '(' ? 1 : -1;
                const double xo = ch == '(' ? width * 0.75 : width * 0.25;
                const double bulge = std::min(size * 0.2, width * 0.6);
                path_item({pt(K::MoveTo, {xo, y0}),
                           pt(K::CurveTo, {xo - s * bulge, y0 + size * 0.25, xo - s * bulge, y1 - size * 0.25, xo, y1}),
                           pt(K::CurveTo, {xo - s * (bulge - 2 * t), y1 - size * 0.25, xo - s * (bulge - 2 * t),
                                           y0 + size * 0.25, xo, y0}),
                           pt(K::Close, {})},
                          true);
                break;
            }
            case '{':
            case '}': {
                const double s = ch == '{' ? 1 : -1;
                const double xa = ch == '{' ? width * 0.8 : width * 0.2;
                const double xm = xa - s * width * 0.3;
                const double xt = xa - s * width * 0.6;
                const double ym = (y0 + y1) / 2;
                path_item({pt(K::MoveTo, {xa, y0}), pt(K::QuadTo, {xm, y0, xm, y0 + size * 0.1}),
                           pt(K::LineTo, {xm, ym - size * 0.1}), pt(K::QuadTo, {xm, ym, xt, ym}),
                           pt(K::QuadTo, {xm, ym, xm, ym + size * 0.1}), pt(K::LineTo, {xm, y1 - size * 0.1}),
                           pt(K::QuadTo, {xm, y1, xa, y1})},
                          false);
                break;
            }
            case U'\u27E8':
            case U'\u27E9': {
                const double xa = ch == U'\u27E8' ? width * 0.8 : width * 0.2;
                const double xb = ch == U'\u27E8' ? width * 0.2 : width * 0.8;
                path_item({pt(K::MoveTo, {xa, y0}), pt(K::LineTo, {xb, (y0 + y1) / 2}), pt(K::LineTo, {xa, y1})},
                          false);
                break;
            }
            case U'\u221A': {
                // The radical: a short rise, a long descent and the long stroke up to the top right.
                box.width = std::max(width, 0.9 * c);
                const double w = box.width;
                path_item({pt(K::MoveTo, {w * 0.05, y1 - size * 0.45}), pt(K::LineTo, {w * 0.25, y1 - size * 0.5}),
                           pt(K::LineTo, {w * 0.5, y1}), pt(K::LineTo, {w, y0 + t / 2})},
                          false);
                break;
            }
            default: {
                // Any other delimiter: a bar of its size.
                box.items.push_back(rect_item(mid - t / 2, y0, t, size, color));
                break;
            }
        }
        return box;
    }

    // Rules 9, 10 and 12: over- and underlines and accents over a nucleus.
    TexPiece accent(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        const double theta = m_p.rule * c;
        TexPiece piece;
        if (n.ch == 0 || n.ch == 1) {
            const bool over = n.ch == 0;
            Box body = list(n.body, over ? mode.cramp() : mode, color);
            Box& out = piece.box;
            place(out, body, 0, 0);
            out.width = body.width;
            if (over) {
                out.height = body.height + 3 * theta + theta;
                out.depth = body.depth;
                out.items.push_back(rule_item(0, -(body.height + 3 * theta + theta / 2), body.width, theta, color));
                out.height += theta;
            } else {
                out.height = body.height;
                out.depth = body.depth + 3 * theta + theta;
                out.items.push_back(rule_item(0, body.depth + 3 * theta + theta / 2, body.width, theta, color));
                out.depth += theta;
            }
            return piece;
        }
        // A single character keeps its italic correction for scripts after the accent.
        const bool single = n.body.size() == 1 && n.body[0].kind == NodeKind::Symbol && !n.body[0].has_sup &&
                            !n.body[0].has_sub;
        TexPiece base;
        if (single) base = glyph(n.body[0].font, n.body[0].ch, c, color);
        else base.box = list(n.body, mode.cramp(), color);
        TexPiece acc = glyph(FontId::MainRegular, n.ch, c, color);
        // The accent's ink, not its advance, is centred: combining marks have no advance.
        const std::optional<GlyphBox> g = m_metrics.glyph(FontId::MainRegular, n.ch);
        const double ink_middle = g ? (g->ink_left + g->ink_right) / 2 * c : 0;
        const double delta = std::min(base.box.height, m_p.x_height * c);
        Box& out = piece.box;
        place(out, base.box, 0, 0);
        out.width = base.box.width;
        // Leaning letters take their accent a little to the right.
        const double skew = single && base.italic > 0 ? base.italic / 2 : 0;
        const double ax = base.box.width / 2 - ink_middle + skew;
        const double raise = base.box.height - delta;
        place(out, acc.box, ax, -raise);
        out.height = std::max(base.box.height, raise + acc.box.height);
        out.depth = base.box.depth;
        piece.italic = single ? base.italic : 0;
        piece.is_char = false;
        return piece;
    }

    Box text(const Node& n, TexMode mode, Rgba color) {
        const double c = mode.size();
        Box row;
        size_t i = 0;
        const std::string& s = n.text;
        while (i < s.size()) {
            // UTF-8 decoding of the text.
            const auto b = static_cast<unsigned char>(s[i]);
            char32_t ch = b;
            int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            if (b >= 0x80) ch = b & (0x3F >> extra);
            ++i;
            for (int k = 0; k < extra && i < s.size(); ++k) ch = ch << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
            if (ch == ' ' || ch == '\t' || ch == '\n') {
                row.width += m_p.space * c;
                continue;
            }
            append(row, glyph(n.font, ch, c, color).box);
        }
        return row;
    }

    Box array(const Node& n, TexMode mode, Rgba color) {
        const TexMode cell_mode = n.env == Env::Aligned ? TexMode{TexStyle::D, mode.cramped}
                                  : mode.style == TexStyle::D ? TexMode{TexStyle::T, mode.cramped}
                                                              : mode;
        const double c = mode.size();
        size_t columns = 0;
        for (const auto& row : n.rows) columns = std::max(columns, row.size());
        std::vector<std::vector<Box>> cells;
        std::vector<double> widths(columns, 0.0);
        std::vector<double> heights, depths;
        for (const auto& row : n.rows) {
            std::vector<Box> boxes;
            double h = 0.75 * c, d = 0.35 * c;
            for (size_t j = 0; j < row.size(); ++j) {
                Box b = list(row[j], cell_mode, color);
                widths[j] = std::max(widths[j], b.width);
                h = std::max(h, b.height);
                d = std::max(d, b.depth);
                boxes.push_back(std::move(b));
            }
            cells.push_back(std::move(boxes));
            heights.push_back(h);
            depths.push_back(d);
        }
        const double gap = n.env == Env::Aligned ? 0 : 1.0 * c;
        const double jot = n.env == Env::Aligned ? 0.25 * c : 0.1 * c;
        double total = 0;
        for (size_t i = 0; i < cells.size(); ++i) total += heights[i] + depths[i] + (i ? jot : 0);
        const double axis = m_p.axis * c;
        Box body;
        body.height = axis + total / 2;
        body.depth = total / 2 - axis;
        double y = -body.height;
        for (size_t i = 0; i < cells.size(); ++i) {
            y += (i ? jot : 0) + heights[i];
            double x = 0;
            for (size_t j = 0; j < columns; ++j) {
                if (j) x += n.env == Env::Aligned ? (j % 2 ? 0 : 1.0 * c) : gap;
                if (j < cells[i].size()) {
                    const Box& b = cells[i][j];
                    double dx = (widths[j] - b.width) / 2;
                    if (n.env == Env::Cases) dx = 0;
                    if (n.env == Env::Aligned) dx = j % 2 ? 0 : widths[j] - b.width;
                    Box placed = b;
                    if (n.env == Env::Aligned && j % 2) {
                        // The right-hand column of a pair starts as if after an ordinary atom, so a
                        // relation that begins it keeps its space.
                        const Node* first = row_first(n.rows[i][j]);
                        if (first && first->cls == AtomClass::Rel) dx += spacing(AtomClass::Ord, AtomClass::Rel, cell_mode);
                        else if (first && first->cls == AtomClass::Bin) dx += spacing(AtomClass::Ord, AtomClass::Bin, cell_mode);
                    }
                    place(body, placed, x + dx, y);
                }
                x += widths[j];
            }
            body.width = std::max(body.width, x);
            y += depths[i];
        }
        if (!n.left && !n.right) return body;
        const double delta = std::max(body.height - axis, body.depth + axis);
        const double size = std::max(2 * delta * 0.901, 2 * delta - 0.5 * c);
        Box out;
        if (n.left) append(out, delimiter(n.left, size, c, color));
        if (n.env == Env::Cases) out.width += 0.17 * c;
        append(out, body);
        if (n.right) append(out, delimiter(n.right, size, c, color));
        return out;
    }

    static const Node* row_first(const NodeList& cell) {
        for (const Node& n : cell)
            if (n.kind != NodeKind::Space) return &n;
        return nullptr;
    }
};

}  // namespace

Params measure(const Metrics& metrics) {
    Params p;
    if (const auto x = metrics.glyph(FontId::MathItalic, U'x'); x && x->height > 0) p.x_height = x->height;
    if (const auto minus = metrics.glyph(FontId::MainRegular, U'\u2212'); minus && minus->height + minus->depth > 0) {
        p.axis = (minus->height - minus->depth) / 2;
        p.rule = minus->height + minus->depth;
    }
    if (const auto space = metrics.glyph(FontId::MainRegular, U' '); space && space->advance > 0) p.space = space->advance;
    // The other parameters follow from these three in the proportions of the classic values.
    const double xh = p.x_height, a = p.axis, t = p.rule;
    p.num1 = a + 1.0 * xh;
    p.num2 = a + 0.33 * xh;
    p.num3 = a + 0.45 * xh;
    p.denom1 = 1.6 * xh;
    p.denom2 = 0.8 * xh;
    p.sup1 = 0.96 * xh;
    p.sup2 = 0.84 * xh;
    p.sup3 = 0.67 * xh;
    p.sub1 = 0.35 * xh;
    p.sub2 = 0.575 * xh;
    p.sup_drop = 0.9 * xh;
    p.sub_drop = 1.25 * t;
    p.delim1 = 2.39 * p.quad;
    p.delim2 = 1.01 * p.quad;
    p.big_op = {2.8 * t, 4.2 * t, 5.0 * t, 15.0 * t, 2.5 * t};
    return p;
}

Box layout(const NodeList& nodes, const Options& options, const Metrics& metrics, const Params& params) {
    TexLayout engine(metrics, params);
    return engine.list(nodes, TexMode{options.display ? TexStyle::D : TexStyle::T, false}, options.color);
}

std::string validate(const Box& box) {
    if (box.items.size() > MAX_ITEMS) return "more than 10000 items";
    for (double v : {box.width, box.height, box.depth})
        if (!(std::abs(v) <= MAX_EXTENT)) return "larger than 1000 em";
    return {};
}

DisplayList display_list(Box box) {
    DisplayList out;
    out.width = box.width;
    out.height = box.height;
    out.depth = box.depth;
    out.items = std::move(box.items);
    for (Item& item : out.items) item.y += box.height;
    return out;
}

}  // namespace kiv_tex
