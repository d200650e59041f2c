#include "kiv-base/term/row.h"

#include "kiv-base/term/record.h"
#include "kiv-base/term/segments.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <array>
#include <list>
#include <unordered_map>

namespace kiv_base::term::row {

namespace {

namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using builder::ElNode;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;

constexpr std::array<uint32_t, 16> TERM_PALETTE = {
    0x000000, 0xcd3131, 0x0dbc79, 0xe5e510, 0x2472c8, 0xbc3fbc, 0x11a8cd, 0xe5e5e5,
    0x666666, 0xf14c4c, 0x23d18b, 0xf5f543, 0x3b8eea, 0xd670d6, 0x29b8db, 0xffffff,
};

kiv_core::color::Hsla term_rgb(uint32_t r, uint32_t g, uint32_t b) {
    return kiv_core::color::Hsla::from(kiv_core::color::Rgba{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f});
}

uint32_t cube_level(uint32_t c) { return c == 0 ? 0 : 55 + 40 * c; }

// The per-thread width cache: least recently used at the back of the list.
struct TermAdvances {
    struct Key {
        std::string font;
        std::string text;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<std::string>()(k.font) * 31 + std::hash<std::string>()(k.text);
        }
    };
    std::list<std::pair<Key, float>> order;
    std::unordered_map<Key, std::list<std::pair<Key, float>>::iterator, KeyHash> index;
};

TermAdvances& term_advances() {
    thread_local TermAdvances cache;
    return cache;
}

Length term_points(float v) { return Length(Points(v)); }

// A run's background: the cells it starts at and covers, in its colour.
struct BackgroundBox {
    size_t column = 0;
    size_t cells = 0;
    AdaptiveColor color;
    bool operator==(const BackgroundBox&) const = default;
};

void term_fill(builder::View& v) {
    setters::keyword(v.node().style, StyleKey::Position, "absolute");
    for (const StyleKey edge : {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left})
        setters::length(v.node().style, edge, reactive::Reactive<Length>(term_points(0)));
    setters::pointer_events(v.node().style, reactive::Reactive<kiv_core::props::PointerEvents>(
                                                kiv_core::props::PointerEvents::None));
}

}  // namespace

kiv_core::color::Hsla color(TerminalColor c) {
    switch (c.tag()) {
        case TerminalColor::Tag::Rgb: return term_rgb(c.r(), c.g(), c.b());
        case TerminalColor::Tag::Indexed: {
            const uint32_t i = c.index();
            if (i < 16) {
                const uint32_t v = TERM_PALETTE[i];
                return term_rgb(v >> 16, (v >> 8) & 0xFF, v & 0xFF);
            }
            if (i < 232) {
                const uint32_t k = i - 16;
                return term_rgb(cube_level(k / 36), cube_level((k / 6) % 6), cube_level(k % 6));
            }
            const uint32_t grey = 8 + 10 * (i - 232);
            return term_rgb(grey, grey, grey);
        }
        case TerminalColor::Tag::Default: break;
    }
    return {};
}

std::pair<std::optional<AdaptiveColor>, std::optional<AdaptiveColor>> colors(const TerminalStyle& style,
                                                                             const theme::Theme& theme) {
    std::optional<AdaptiveColor> f;
    std::optional<AdaptiveColor> b;
    if (!style.fg.is_default()) f = AdaptiveColor::same(color(style.fg));
    if (!style.bg.is_default()) b = AdaptiveColor::same(color(style.bg));
    if (!style.inverse) return {f, b};
    return {b.value_or(theme.background), f.value_or(theme.foreground)};
}

std::string font_family(const std::optional<std::string>& family, const theme::Theme& theme) {
    if (family) return *family;
    if (theme.font_mono) return theme.font_mono->str();
    return "monospace";
}

std::string font_css(std::string_view family, float size) {
    if (family == "monospace" || family == "ui-monospace") return fmt::format("{}px {}", size, family);
    std::string bare;
    for (const char c : family)
        if (c != '"') bare.push_back(c);
    return fmt::format("{}px \"{}\"", size, bare);
}

float advance(std::string_view font, std::string_view text) {
    TermAdvances& cache = term_advances();
    TermAdvances::Key key{std::string(font), std::string(text)};
    if (const auto found = cache.index.find(key); found != cache.index.end()) {
        cache.order.splice(cache.order.begin(), cache.order, found->second);
        return found->second->second;
    }
    const float width = kiv_core::element::ambient::measure_text(font, text);
    cache.order.emplace_front(key, width);
    cache.index.emplace(std::move(key), cache.order.begin());
    if (cache.order.size() > MAX_ADVANCES) {
        cache.index.erase(cache.order.back().first);
        cache.order.pop_back();
    }
    return width;
}

size_t advances_cached() { return term_advances().order.size(); }

ElNode run_view(const TerminalRun& run) {
    builder::Text span{SharedString(run.text)};
    auto& style = span.node().style;
    const auto theme = theme::current();
    // Dim text is drawn at 0.6 of its colour, hidden text not at all (hidden wins). The fade goes
    // through the text colour's alpha: the runs of a text element are drawn with their text style
    // only, so an opacity on the span would leave both at full strength.
    auto fg = colors(run.style, *theme).first;
    if (run.style.hidden || run.style.dim)
        fg = fg.value_or(theme->foreground).opacity(run.style.hidden ? 0.0f : 0.6f);
    if (fg) setters::color(style, StyleKey::Color, reactive::Reactive<AdaptiveColor>(*fg));
    if (run.style.bold) setters::number(style, StyleKey::FontWeight, reactive::Reactive<float>(700.0f));
    if (run.style.italic) setters::keyword(style, StyleKey::FontStyle, "italic");
    if (run.style.underline) style.push(kiv_core::element::style::decl::DecorationLine{1});
    if (run.style.strikethrough) style.push(kiv_core::element::style::decl::DecorationLine{2});
    return std::move(span).into_element();
}

ElNode row(const Term& term, const builder::Position& position) {
    const Term t = term;
    const auto line = reactive::computed([t, position] {
        (void)t.touch.get();
        const size_t i = position.index();
        return t.with_emulator([i](const emulator::TerminalEmulator& e) { return e.line(i); });
    });
    const auto cursor = reactive::computed([t, position]() -> std::optional<uint16_t> {
        (void)t.touch.get();
        const size_t i = position.index();
        const size_t visible = t.shared->size ? t.shared->size->second : 24;
        return t.with_emulator([&](const emulator::TerminalEmulator& e) -> std::optional<uint16_t> {
            const auto c = e.cursor();
            if (!c) return std::nullopt;
            const size_t count = e.line_count();
            if (count < visible || i + visible != count + c->row) return std::nullopt;
            return c->col;
        });
    });

    // The background boxes: a memo of their cells and colours, so that a line that changes without
    // changing them (most lines have none) leaves its layer as it is; a line without any has no
    // layer.
    const auto boxes = reactive::computed([line] {
        const auto theme = theme::current();
        std::vector<BackgroundBox> out;
        size_t column = 0;
        line.with([&](const emulator::TerminalLine& l) {
            for (const auto& run : l.runs) {
                const size_t n = segments::cell_count(run);
                if (const auto bg = colors(run.style, *theme).second) out.push_back(BackgroundBox{column, n, *bg});
                column += n;
            }
        });
        return out;
    });
    ElNode background = flow::dynamic(flow::render_fn([boxes, t]() -> flow::Elements {
        flow::Elements out;
        if (boxes.with([](const std::vector<BackgroundBox>& all) { return all.empty(); })) return out;
        const float adv = t.advance.get();
        builder::View layer;
        term_fill(layer);
        boxes.with([&](const std::vector<BackgroundBox>& all) {
            for (const BackgroundBox& b : all) {
                builder::View box;
                auto& s = box.node().style;
                setters::keyword(s, StyleKey::Position, "absolute");
                setters::length(s, StyleKey::Top, reactive::Reactive<Length>(term_points(0)));
                setters::length(s, StyleKey::Bottom, reactive::Reactive<Length>(term_points(0)));
                setters::length(s, StyleKey::Left, reactive::Reactive<Length>(term_points(adv * float(b.column))));
                setters::length(s, StyleKey::Width, reactive::Reactive<Length>(term_points(adv * float(b.cells))));
                setters::color(s, StyleKey::BackgroundColor, reactive::Reactive<AdaptiveColor>(b.color));
                layer = std::move(layer).child(std::move(box).into_element());
            }
        });
        out.push_back(std::move(layer).into_element());
        return out;
    }));

    ElNode text = flow::dynamic(flow::render_fn([line, t]() -> flow::Elements {
        const float adv = t.advance.get();
        const std::string font = t.font.get();
        const auto parts = line.with([&](const emulator::TerminalLine& l) {
            return segments::segments(l.runs, adv, font, &advance);
        });
        flow::Elements out;
        if (parts.empty()) {
            out.push_back(builder::Text(SharedString()).select_text().into_element());
            return out;
        }
        builder::View layer;
        term_fill(layer);
        setters::pointer_events(layer.node().style,
                                reactive::Reactive<kiv_core::props::PointerEvents>(kiv_core::props::PointerEvents::Auto));
        setters::keyword(layer.node().style, StyleKey::JustifyContent, "center");
        for (const auto& segment : parts) {
            builder::Text piece;
            auto& s = piece.node().style;
            setters::keyword(s, StyleKey::Position, "absolute");
            setters::length(s, StyleKey::Left, reactive::Reactive<Length>(term_points(segment.x)));
            if (segment.spacing != 0)
                setters::length(s, StyleKey::LetterSpacing, reactive::Reactive<Length>(term_points(segment.spacing)));
            if (segment.font_size > 0)
                setters::length(s, StyleKey::FontSize, reactive::Reactive<Length>(term_points(segment.font_size)));
            for (const auto& run : segment.runs) piece = std::move(piece).child(run_view(run));
            layer = std::move(layer).child(std::move(piece).select_text().into_element());
        }
        out.push_back(std::move(layer).into_element());
        return out;
    }));

    ElNode cursor_box = flow::when([cursor] { return cursor.get().has_value(); }, [t, cursor] {
                            builder::View box;
                            auto& s = box.node().style;
                            setters::keyword(s, StyleKey::Position, "absolute");
                            setters::length(s, StyleKey::Top, reactive::Reactive<Length>(term_points(0)));
                            setters::length(s, StyleKey::Bottom, reactive::Reactive<Length>(term_points(0)));
                            setters::length(s, StyleKey::Left, reactive::reactive_of<Length>([t, cursor] {
                                                return term_points(t.advance.get() * float(cursor.get().value_or(0)));
                                            }));
                            setters::length(s, StyleKey::Width, reactive::reactive_of<Length>([t] {
                                                return term_points(t.advance.get());
                                            }));
                            setters::pointer_events(s, reactive::Reactive<kiv_core::props::PointerEvents>(
                                                           kiv_core::props::PointerEvents::None));
                            return std::move(box)
                                .app_class(t.cursor_class)
                                .inline_style(t.cursor_style)
                                .into_element();
                        }).into_element();

    builder::View view;
    const auto lh = t.line_height;
    setters::length(view.node().style, StyleKey::Height,
                    reactive::reactive_of<Length>([lh] { return Length(lh.get()); }));
    setters::keyword(view.node().style, StyleKey::JustifyContent, "center");
    return std::move(view).child(std::move(background)).child(std::move(text)).child(std::move(cursor_box)).into_element();
}

}  // namespace kiv_base::term::row
