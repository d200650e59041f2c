#pragma once
// The canvas op-list decoder over any record list: the JSON lists of the tests and tools, the
// script recorder's own records. `decode.h` has the JSON entry point; the script side includes this
// one to decode its records without converting them.

#include "kiv-core/js/canvas/decode.h"

#include "kiv-core/canvas/svg_path.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::js::canvas {

namespace decoding {

namespace cv = kiv_core::canvas;
using ops::OpsError;

// A recorded value that is also a list of recorded values.
template <class In>
concept Records = host::HostInput<In> && host::HostList<In, In>;

// A recorded number as a 32-bit float; beyond the float range it rounds to an infinity.
inline float narrow(double d) {
    constexpr double LIMIT = 3.4028235677973366e38;  // the largest float plus half a step
    if (std::abs(d) >= LIMIT) return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The records of one list from an index to an end. Every argument read takes exactly one record,
// whatever it holds, so a dropped operation never shifts the ones after it.
template <class L>
class OpReader {
public:
    using Item = typename decltype(std::declval<const L&>().item(0))::value_type;

    OpReader(const L& list, size_t end) : m_list(list), m_end(std::min(end, size_t(list.size()))) {}

    bool done() const { return m_next >= m_end; }
    std::optional<Item> take() {
        if (m_next >= m_end) return std::nullopt;
        return m_list.item(m_next++);
    }
    // The next op code; a missing record leaves the reader where it is.
    tl::expected<int32_t, OpsError> code() {
        auto rec = take();
        if (!rec) return tl::make_unexpected(OpsError::truncated());
        auto n = rec->as_number();
        if (!n) return tl::make_unexpected(OpsError::expected_operation());
        return ops::op_code_of(*n);
    }

private:
    const L& m_list;
    size_t m_end;
    size_t m_next = 0;
};

// The decoding of one operation: its arguments are all read, then the first error wins over a
// drop, which wins over the op.
template <Records In, class R = OpReader<In>>
struct Args {
    R& reader;
    cv::Drawing& drawing;
    std::optional<OpsError> error;
    bool dropped = false;

    std::optional<In> take() {
        auto rec = reader.take();
        if (!rec && !error) error = OpsError::truncated();
        return rec;
    }
    // A slot for an animated value; a drawing that reads as many as its slots can name makes the
    // argument unusable.
    uint16_t slot(uint32_t id) {
        auto index = drawing.slot(id);
        if (!index) dropped = true;
        return index.value_or(0);
    }
    cv::Num num() {
        auto rec = take();
        if (!rec) return cv::Num::of(0);
        if (auto n = rec->as_number()) return cv::Num::of(narrow(*n));
        if (auto id = rec->animated_node()) return cv::Num::slot(slot(*id));
        return cv::Num::of(0);
    }
    template <size_t N>
    std::array<cv::Num, N> nums() {
        std::array<cv::Num, N> out;
        for (auto& n : out) n = num();
        return out;
    }
    // A plain number; anything else drops the operation.
    float plain() {
        auto rec = take();
        auto n = rec ? rec->as_number() : std::nullopt;
        if (!n) {
            dropped = true;
            return 0;
        }
        return narrow(*n);
    }
    bool flag() {
        auto rec = take();
        return rec && rec->as_bool().value_or(false);
    }
    std::optional<std::string_view> text() {
        auto rec = take();
        return rec ? rec->as_string() : std::nullopt;
    }
    // A keyword of a table, exact; anything else drops the operation.
    template <class T, size_t N>
    T keyword(const std::string_view (&words)[N]) {
        auto word = text();
        for (size_t i = 0; word && i < N; ++i)
            if (words[i] == *word) return static_cast<T>(i);
        dropped = true;
        return T{};
    }
    template <class T>
    T usable(std::optional<T> value) {
        if (!value) dropped = true;
        return value.value_or(T{});
    }
    std::optional<cv::SharedPath> path();
    cv::Paint paint();
    cv::SharedDash dash();
};

constexpr std::string_view FILL_RULES[] = {"nonzero", "evenodd"};
constexpr std::string_view LINE_CAPS[] = {"butt", "round", "square"};
constexpr std::string_view LINE_JOINS[] = {"miter", "round", "bevel"};
constexpr std::string_view TEXT_ALIGNS[] = {"start", "end", "left", "right", "center"};
constexpr std::string_view TEXT_BASELINES[] = {"alphabetic", "top", "hanging", "middle", "ideographic", "bottom"};

constexpr int32_t SVG_PATH = 50;

// A path operation (codes 8 to 17); none for any other code.
template <class A>
std::optional<cv::PathOp> path_op(int32_t code, A& a) {
    namespace p = cv::path;
    switch (code) {
    case 8: {
        auto [x, y] = a.template nums<2>();
        return p::MoveTo{x, y};
    }
    case 9: {
        auto [x, y] = a.template nums<2>();
        return p::LineTo{x, y};
    }
    case 10: {
        auto [cpx, cpy, x, y] = a.template nums<4>();
        return p::QuadraticCurveTo{cpx, cpy, x, y};
    }
    case 11: {
        auto [c1x, c1y, c2x, c2y, x, y] = a.template nums<6>();
        return p::BezierCurveTo{c1x, c1y, c2x, c2y, x, y};
    }
    case 12: {
        auto [x, y, r, s, e] = a.template nums<5>();
        return p::Arc{x, y, r, s, e, a.flag()};
    }
    case 13: {
        auto [x1, y1, x2, y2, r] = a.template nums<5>();
        return p::ArcTo{x1, y1, x2, y2, r};
    }
    case 14: {
        auto [x, y, rx, ry, rot, s, e] = a.template nums<7>();
        return p::Ellipse{x, y, rx, ry, rot, s, e, a.flag()};
    }
    case 15: {
        auto [x, y, w, h] = a.template nums<4>();
        return p::Rect{x, y, w, h};
    }
    case 16: {
        auto [x, y, w, h] = a.template nums<4>();
        return p::RoundRect{x, y, w, h, a.template nums<4>()};
    }
    case 17: return p::ClosePath{};
    default: return std::nullopt;
    }
}

template <Records In, class R>
std::optional<cv::SharedPath> Args<In, R>::path() {
    auto rec = take();
    if (!rec || !rec->is_list()) return std::nullopt;
    OpReader<In> inner(*rec, rec->size());
    Args<In> sub{inner, drawing, std::nullopt, false};
    auto list = std::make_shared<std::vector<cv::PathOp>>();
    while (!inner.done() && !error) {
        auto code = inner.code();
        if (!code) {
            error = code.error();
            break;
        }
        if (*code == SVG_PATH) {
            auto data = inner.take();
            if (!data) {
                error = OpsError::truncated();
                break;
            }
            if (auto svg = data->as_string()) {
                auto parsed = cv::parse_svg_path(*svg);
                list->insert(list->end(), parsed.begin(), parsed.end());
            }
            continue;
        }
        auto op = path_op(*code, sub);
        if (!op) {
            error = OpsError::misplaced(*code);
            break;
        }
        if (sub.error) {
            error = sub.error;
            break;
        }
        list->push_back(std::move(*op));
    }
    if (sub.dropped) dropped = true;
    return cv::SharedPath{std::move(list)};
}

// The total order of floats: negative NaN first, then -inf .. -0, +0 .. +inf, positive NaN last.
inline int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<int32_t>(f);
    return bits ^ int32_t(uint32_t(bits >> 31) >> 1);
}

template <Records In>
std::optional<cv::CanvasGradient> gradient(const In& list) {
    auto number = [&](size_t i) {
        auto item = list.item(i);
        auto n = item ? item->as_number() : std::nullopt;
        return n ? narrow(*n) : 0.0f;
    };
    auto kind = list.item(0);
    auto k = kind ? kind->as_number() : std::nullopt;
    if (!k || !(*k == 0 || *k == 1 || *k == 2)) return std::nullopt;
    cv::CanvasGradient g;
    size_t stops_at;
    if (*k == 0) {
        g.shape = cv::CanvasGradient::Linear{number(1), number(2), number(3), number(4)};
        stops_at = 5;
    } else if (*k == 1) {
        g.shape = cv::CanvasGradient::Radial{number(1), number(2), number(3), number(4), number(5), number(6)};
        stops_at = 7;
    } else {
        g.shape = cv::CanvasGradient::Conic{number(1), number(2), number(3)};
        stops_at = 4;
    }
    if (auto stops = list.item(stops_at); stops && stops->is_list()) {
        for (size_t i = 0; i + 1 < stops->size(); i += 2) {
            auto off = stops->item(i);
            auto n = off ? off->as_number() : std::nullopt;
            float offset = n ? narrow(*n) : 0.0f;
            auto colour_rec = stops->item(i + 1);
            auto text = colour_rec ? colour_rec->as_string() : std::nullopt;
            auto colour = text ? style::Color::parse(*text) : std::nullopt;
            if (!colour) continue;
            if (!std::isnan(offset)) offset = std::clamp(offset, 0.0f, 1.0f);
            g.stops.emplace_back(offset, *colour);
        }
    }
    std::stable_sort(g.stops.begin(), g.stops.end(),
                     [](const auto& a, const auto& b) { return total_order_key(a.first) < total_order_key(b.first); });
    return g;
}

template <Records In, class R>
cv::Paint Args<In, R>::paint() {
    auto rec = take();
    if (!rec) return {};
    if (auto text = rec->as_string()) {
        if (auto c = style::Color::parse(*text)) return cv::Paint::color(*c);
    } else if (auto id = rec->animated_node()) {
        return cv::Paint::animated(slot(*id));
    } else if (rec->is_list()) {
        if (auto g = gradient(*rec)) return cv::Paint{cv::Paint::Gradient{std::make_shared<const cv::CanvasGradient>(std::move(*g))}};
    }
    dropped = true;
    return {};
}

template <Records In, class R>
cv::SharedDash Args<In, R>::dash() {
    auto rec = take();
    auto values = std::make_shared<std::vector<float>>();
    if (rec && rec->is_list()) {
        for (const In& item : rec->items())
            if (auto n = item.as_number()) values->push_back(narrow(*n));
    }
    for (float v : *values)
        if (v < 0 || !std::isfinite(v)) dropped = true;
    if (values->size() % 2 == 1) values->insert(values->end(), values->begin(), values->end());
    return cv::SharedDash{std::move(values)};
}

template <class A>
std::optional<float> max_width(A& a) {
    auto rec = a.take();
    auto n = rec ? rec->as_number() : std::nullopt;
    if (!n) return std::nullopt;
    return narrow(*n);
}

// One operation after its code: the op, none for an unrecognised code, or the reader's verdict in
// `a` (error or drop).
template <class A>
std::optional<cv::CanvasOp> canvas_op(int32_t code, A& a) {
    namespace o = cv::op;
    if (code >= 8 && code <= 17) {
        auto p = path_op(code, a);
        return o::Path{std::move(*p)};
    }
    switch (code) {
    case 0: return o::Save{};
    case 1: return o::Restore{};
    case 2: {
        auto [x, y] = a.template nums<2>();
        return o::Translate{x, y};
    }
    case 3: {
        auto [x, y] = a.template nums<2>();
        return o::Scale{x, y};
    }
    case 4: return o::Rotate{a.num()};
    case 5: return o::Transform{a.template nums<6>()};
    case 6: return o::SetTransform{a.template nums<6>()};
    case 7: return o::BeginPath{};
    case 18: {
        auto path = a.path();
        return o::Fill{std::move(path), a.template keyword<cv::FillRule>(FILL_RULES)};
    }
    case 19: return o::Stroke{a.path()};
    case 20: {
        auto path = a.path();
        return o::Clip{std::move(path), a.template keyword<cv::FillRule>(FILL_RULES)};
    }
    case 21: {
        auto [x, y, w, h] = a.template nums<4>();
        return o::FillRect{x, y, w, h};
    }
    case 22: {
        auto [x, y, w, h] = a.template nums<4>();
        return o::StrokeRect{x, y, w, h};
    }
    case 23: {
        auto [x, y, w, h] = a.template nums<4>();
        return o::ClearRect{x, y, w, h};
    }
    case 24: return o::FillStyle{a.paint()};
    case 25: return o::StrokeStyle{a.paint()};
    case 26: return o::LineWidth{a.num()};
    case 27: return o::SetLineCap{a.template keyword<cv::LineCap>(LINE_CAPS)};
    case 28: return o::SetLineJoin{a.template keyword<cv::LineJoin>(LINE_JOINS)};
    case 29: {
        const float limit = a.plain();
        return o::MiterLimit{std::isnan(limit) ? 1.0f : std::max(limit, 1.0f)};
    }
    case 30: return o::LineDash{a.dash()};
    case 31: return o::LineDashOffset{a.num()};
    case 32: return o::GlobalAlpha{a.num()};
    case 33: {
        auto word = a.text();
        return o::GlobalCompositeOperation{a.usable(word ? cv::parse_composite(*word) : std::nullopt)};
    }
    case 34: {
        auto text = a.text();
        return o::ShadowColor{a.usable(text ? style::Color::parse(*text) : std::nullopt)};
    }
    case 35: {
        const float blur = a.plain();
        return o::ShadowBlur{std::isnan(blur) ? 0.0f : std::max(blur, 0.0f)};
    }
    case 36: {
        const float x = a.plain();
        const float y = a.plain();
        return o::ShadowOffset{x, y};
    }
    case 37: {
        auto text = a.text();
        return o::Font{a.usable(text ? cv::CanvasFont::parse(*text) : std::nullopt)};
    }
    case 38: return o::TextAlign{a.template keyword<cv::CanvasTextAlign>(TEXT_ALIGNS)};
    case 39: return o::TextBaseline{a.template keyword<cv::CanvasTextBaseline>(TEXT_BASELINES)};
    case 40:
    case 41: {
        auto text = a.text();
        element::SharedString s(text.value_or(std::string_view{}));
        auto [x, y] = a.template nums<2>();
        auto width = max_width(a);
        if (code == 40) return o::FillText{std::move(s), x, y, width};
        return o::StrokeText{std::move(s), x, y, width};
    }
    case 42: {
        auto src = a.text();
        std::optional<std::array<float, 4>> source;
        if (auto box = a.take(); box && box->is_list()) {
            std::array<float, 4> b{};
            for (size_t i = 0; i < 4; ++i) {
                auto item = box->item(i);
                auto n = item ? item->as_number() : std::nullopt;
                b[i] = n ? narrow(*n) : 0.0f;
            }
            source = b;
        }
        auto [x, y, w, h] = a.template nums<4>();
        if (!src || src->empty()) a.dropped = true;
        return o::DrawImage{element::SharedString(src.value_or(std::string_view{})), source, x, y, w, h};
    }
    case 43: {
        auto text = a.text();
        auto flags = text ? style::parse_font_variant(*text) : std::nullopt;
        if (flags && (*flags & style::font_variant::SMALL_CAPS)) flags.reset();
        return o::FontVariantNumeric{a.usable(flags)};
    }
    default: return std::nullopt;
    }
}

template <class L>
tl::expected<cv::Drawing, OpsError> decode_list(const L& records, size_t recorded_length) {
    using In = typename OpReader<L>::Item;
    static_assert(Records<In>, "the items of a record list are records");
    cv::Drawing drawing;
    if (recorded_length == 0) return drawing;
    OpReader<L> reader(records, recorded_length);
    do {
        auto code = reader.code();
        if (!code) return tl::make_unexpected(code.error());
        Args<In, OpReader<L>> args{reader, drawing, std::nullopt, false};
        auto op = canvas_op(*code, args);
        if (args.error) return tl::make_unexpected(*args.error);
        if (!op) return tl::make_unexpected(OpsError::unknown(*code));
        if (!args.dropped) drawing.ops.push_back(std::move(*op));
    } while (!reader.done());
    return drawing;
}

}  // namespace decoding

// The drawing the first `recorded_length` records of `records` describe; `records` is a
// `host::HostList` whose items are recorded values that are lists of recorded values in turn.
template <class L>
tl::expected<kiv_core::canvas::Drawing, ops::OpsError> decode(const L& records, size_t recorded_length) {
    return decoding::decode_list(records, recorded_length);
}

}  // namespace kiv_core::js::canvas
