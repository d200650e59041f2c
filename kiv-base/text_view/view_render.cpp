#include "kiv-base/text_view/view_render.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/link_hint/link_hint.h"
#include "kiv-base/text_view/highlight.h"
#include "kiv-base/text_view/math/formula.h"
#include "kiv-base/text_view/tex_text.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/animated/animated.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/services.h"
#include "kiv-core/open_url/open_url.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv_base::text_view::view {

namespace {

namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::ops::AccessibilityRole;
using kiv_core::style::StyleKey;
using P = TextViewPart;

constexpr float BLOCK_GAP = 11.25f;

void num(ElNode& n, StyleKey key, float v) { setters::number(n.style, key, v); }
void len(ElNode& n, StyleKey key, float points) { setters::length(n.style, key, Length(Points(points))); }
void pct(ElNode& n, StyleKey key, float fraction) {
    setters::length(n.style, key, Length(DefiniteLength::fraction(fraction)));
}
void word(ElNode& n, StyleKey key, std::string_view w) { setters::keyword(n.style, key, w); }
void colour(ElNode& n, StyleKey key, std::function<AdaptiveColor()> c) {
    setters::color(n.style, key, kiv_core::element::builder::reactive_of<AdaptiveColor>(std::move(c)));
}
void line(ElNode& n, float points) {
    setters::line_height(n.style, kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points, points});
}
void column(ElNode& n) { word(n, StyleKey::FlexDirection, "column"); }
void row(ElNode& n) { word(n, StyleKey::FlexDirection, "row"); }
void grow(ElNode& n) {
    num(n, StyleKey::FlexGrow, 1);
    num(n, StyleKey::FlexShrink, 1);
    len(n, StyleKey::FlexBasis, 0);
}
void fixed(ElNode& n) {
    num(n, StyleKey::FlexGrow, 0);
    num(n, StyleKey::FlexShrink, 0);
}

ElNode view_node() { return builder::View().into_element(); }
ElNode text_node(std::string text) { return builder::Text(SharedString(text)).into_element(); }
ElNode empty_text() { return builder::Text().into_element(); }
void add(ElNode& parent, ElNode child) { builder::detail::append_child(parent, std::move(child)); }
// The view's texts are selected through the outer view's selectable area, which takes the texts
// whose own user-select is left as it is ("auto"); a text marked "text" would select on its own
// and keep the area's selection (and its event) from spanning blocks.
void selectable_text(ElNode&, bool) {}
// Markers (bullets, numbers, ticks) are drawn, not text of the document: a selection passes them by.
void unselectable(ElNode& n) { word(n, StyleKey::UserSelect, "none"); }

std::shared_ptr<const theme::Theme> tokens() { return theme::current(); }
AdaptiveColor foreground() { return tokens()->foreground; }
AdaptiveColor muted_foreground() { return tokens()->muted_foreground; }

SharedString mono() {
    const auto t = tokens();
    return t->font_mono ? *t->font_mono : SharedString("monospace");
}

AdaptiveColor cell_blue() {
    return AdaptiveColor::same(kiv_core::color::Hsla{217.0f / 360.0f, 0.91f, 0.6f, 1.0f});
}

AdaptiveColor alert_color(document::Alert alert) {
    switch (alert) {
        case document::Alert::Note: return AdaptiveColor::rgb(0x0969DA, 0x4493F8);
        case document::Alert::Tip: return AdaptiveColor::rgb(0x1A7F37, 0x3FB950);
        case document::Alert::Important: return AdaptiveColor::rgb(0x8250DF, 0xAB7DF8);
        case document::Alert::Warning: return AdaptiveColor::rgb(0x9A6700, 0xD29922);
        case document::Alert::Caution: return tokens()->destructive;
    }
    return tokens()->foreground;
}

P alert_part(document::Alert alert) {
    switch (alert) {
        case document::Alert::Note: return P::AlertNote;
        case document::Alert::Tip: return P::AlertTip;
        case document::Alert::Important: return P::AlertImportant;
        case document::Alert::Warning: return P::AlertWarning;
        case document::Alert::Caution: return P::AlertCaution;
    }
    return P::AlertNote;
}

std::string_view alert_icon(document::Alert alert) {
    switch (alert) {
        case document::Alert::Tip: return "✓";
        case document::Alert::Warning:
        case document::Alert::Caution: return "!";
        default: return "i";
    }
}

// The cells a text takes in a character-cell host: one a character, two a wide one.
float cell_count(std::string_view l) {
    float n = 0;
    for (size_t i = 0; i < l.size();) {
        size_t k = i + 1;
        while (k < l.size() && (static_cast<unsigned char>(l[k]) & 0xC0) == 0x80) ++k;
        n += text_width(l.substr(i, k - i)) >= 1.0f ? 2.0f : 1.0f;
        i = k;
    }
    return n;
}

// The host's cell width, else the width of "0" in the default font.
float cell_width() {
    if (auto size = ambient::cell_size()) return size->width.value;
    return ambient::measure_text("", "0");
}

float text_line() {
    if (auto size = ambient::cell_size()) return size->height.value;
    const auto m = ambient::text_metrics("", "0");
    return m.ascent + m.descent;
}

ElNode spacer_line() {
    ElNode n = view_node();
    len(n, StyleKey::Height, text_line());
    return n;
}

// A text in a band one cell wider than it on each side.
ElNode terminal_band(ElNode text) {
    ElNode n = view_node();
    fixed(n);
    pct(n, StyleKey::MaxWidth, 1);
    len(n, StyleKey::PaddingHorizontal, cell_width());
    add(n, std::move(text));
    return n;
}

ElNode code_span(ElNode n) {
    setters::font_family(n.style, kiv_core::element::builder::reactive_of<SharedString>([] { return mono(); }));
    len(n, StyleKey::FontSize, 13);
    colour(n, StyleKey::BackgroundColor, [] { return foreground().opacity(0.06f); });
    len(n, StyleKey::BorderRadius, 4);
    return n;
}

bool image_walk(const Inline& node, const std::optional<EnclosingLink>& link, std::vector<OnlyImage>& out) {
    if (const auto* image = node.get_if<document::Image>()) {
        out.push_back(OnlyImage{*image, link});
        return true;
    }
    if (const auto* l = node.get_if<Inline::Link>()) {
        EnclosingLink inner{SharedString(l->url), l->title ? std::optional<SharedString>(SharedString(*l->title))
                                                           : std::nullopt};
        for (const Inline& child : l->content)
            if (!image_walk(child, inner, out)) return false;
        return true;
    }
    return false;
}

std::string block_key(const std::string& parent, size_t index) { return fmt::format("{}.{}", parent, index); }

// An image's natural size in pixels: empty until the host answers, and for good when it cannot.
struct ImageNaturalSize {
    std::optional<reactive::Signal<std::optional<std::pair<float, float>>>> signal;

    // Tracked.
    std::optional<std::pair<float, float>> get() const { return signal ? signal->get() : std::nullopt; }
    // Width over height, once both are known and above 0.
    std::optional<float> ratio() const {
        const auto size = get();
        if (!size || !(size->first > 0) || !(size->second > 0)) return std::nullopt;
        return size->first / size->second;
    }
};

// Asks the host for the picture's size on a task of the current owner, which writes the answer
// into the returned size; the task ends with the owner.
ImageNaturalSize image_natural_size(const std::string& src) {
    using Size = std::optional<std::pair<float, float>>;
    const auto signal = reactive::Signal<Size>::new_(std::nullopt);
    using Measured = tl::expected<kiv_core::element::task::ImageSize, std::string>;
    ambient::spawn<kiv_core::element::task::Unit>(kiv_core::element::task::poll_fn<kiv_core::element::task::Unit>(
        [signal, src, answer = std::optional<kiv_core::element::task::Answer<Measured>>()](
            kiv_core::element::task::Context& cx) mutable -> std::optional<kiv_core::element::task::Unit> {
            if (!answer) {
                auto request = kiv_core::element::services::image_size(src);
                answer = std::move(request.handle);
                ambient::act(std::move(request.action));
            }
            auto ready = answer->poll(cx);
            if (!ready) return std::nullopt;
            if (*ready) signal.try_set(Size(std::pair{float((*ready)->width), float((*ready)->height)}));
            return kiv_core::element::task::Unit{};
        }));
    return ImageNaturalSize{signal};
}

// The highlight's text colour for a parsed colour, by its relative luminance.
kiv_core::color::Rgba highlight_text(const kiv_core::color::Hsla& c) {
    const auto rgb = kiv_core::color::Rgba::from(c);
    auto lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const float l = 0.2126f * lin(rgb.r) + 0.7152f * lin(rgb.g) + 0.0722f * lin(rgb.b);
    return l > 0.18f ? kiv_core::color::Rgba{31 / 255.0f, 30 / 255.0f, 28 / 255.0f, 1}
                     : kiv_core::color::Rgba{244 / 255.0f, 243 / 255.0f, 240 / 255.0f, 1};
}

}  // namespace

ElNode Cx::image(const document::Image& img, const std::optional<EnclosingLink>& around, bool in_line,
                 const std::string& key) {
    const uint32_t emitter = id;
    const bool open = links == TextViewLinks::Open;
    auto press = [emitter, open, around, img](const kiv_core::ops::PressEvent& e) {
        if (around) {
            TextViewLinkPressEvent event{around->url, e.modifiers.control, e.modifiers.alt, e.modifiers.shift,
                                         e.modifiers.platform};
            reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::link_press(event)));
            const std::string_view target = around->url.view();
            if (open && !target.starts_with('#') && kiv_core::open_url::check_url(target))
                (void)ambient::open_url(std::string(target));
            return;
        }
        reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::image_press(img)));
    };
    const AccessibilityRole role = around ? AccessibilityRole::Link : AccessibilityRole::Imagebutton;
    if (image_renderer) {
        ElNode wrap = builder::View().on_press(press).role(role).into_element();
        builder::detail::label(wrap, std::optional<SharedString>(SharedString(img.alt)));
        if (!in_line) pct(wrap, StyleKey::Width, 1);
        add(wrap, image_renderer->render(document::RenderValue<document::Image>(img), document::render_key::image(key)));
        return wrap;
    }
    if (cells && !in_line) {
        std::string_view alt = img.alt;
        while (!alt.empty() && (alt.front() == ' ' || (alt.front() >= '\t' && alt.front() <= '\r'))) alt.remove_prefix(1);
        while (!alt.empty() && (alt.back() == ' ' || (alt.back() >= '\t' && alt.back() <= '\r'))) alt.remove_suffix(1);
        if (alt.empty()) return view_node();
        ElNode text = builder::View(text_node(fmt::format("[{}]", alt))).on_press(press).role(role).into_element();
        colour(text, StyleKey::Color, [] { return muted_foreground(); });
        builder::detail::label(text, std::optional<SharedString>(SharedString(img.alt)));
        return part(std::move(text), P::Image);
    }
    using Unit = document::ImageLength::Unit;
    auto points = [](const std::optional<document::ImageLength>& l, float of) -> std::optional<float> {
        if (!l) return std::nullopt;
        return l->unit == Unit::Points ? l->value : l->value * of;
    };
    const bool both_points = img.width && img.height && img.width->unit == Unit::Points && img.height->unit == Unit::Points;
    // The picture's pixel size, asked of the host only when a size depends on it.
    const bool measured = in_line ? !(img.width && img.height) : !both_points;
    const ImageNaturalSize natural = measured ? image_natural_size(img.src) : ImageNaturalSize{};
    // The picture fills a view that takes the sizes, the press and what accessibility reads.
    ElNode picture = builder::Image(kiv_core::element::asset::ImageSrc::from_uri(SharedString(img.src))).into_element();
    word(picture, StyleKey::ObjectFit, "contain");
    pct(picture, StyleKey::Width, 1);
    pct(picture, StyleKey::Height, 1);
    if (!in_line) len(picture, StyleKey::BorderRadius, 8);
    ElNode el = builder::View(std::move(picture)).on_press(press).role(role).into_element();
    builder::detail::label(el, std::optional<SharedString>(SharedString(img.alt)));
    if (img.title) builder::detail::hint(el, SharedString(*img.title));
    if (around && !cells) {
        const SharedString url = around->url;
        const std::optional<SharedString> title = around->title;
        el = builder::hint_tooltip(std::move(el),
                                   link_hint::link_hint([url] { return std::optional<SharedString>(url); },
                                                        [title] { return title; }, false));
    }
    if (in_line) {
        // Sized by the line: a missing side follows the natural ratio once it is known.
        const float l = line_height;
        const auto w = points(img.width, l);
        const auto h = points(img.height, l);
        auto sized = [w, h, l, natural](bool height) {
            const std::optional<float> r = natural.ratio();
            float v;
            if (w && h) v = height ? *h : *w;
            else if (w) v = height ? (r ? *w / *r : l) : *w;
            else if (h) v = height ? *h : (r ? *h * *r : *h);
            else v = height ? 0.75f * l : (r ? 0.75f * l * *r : 0.75f * l);
            return std::isnan(v) ? 1.0f : std::max(v, 1.0f);
        };
        setters::length(el.style, StyleKey::Width,
                        kiv_core::element::builder::reactive_of<Length>([sized] { return Length(Points(sized(false))); }));
        setters::length(el.style, StyleKey::Height,
                        kiv_core::element::builder::reactive_of<Length>([sized] { return Length(Points(sized(true))); }));
        setters::translate(el.style, true, kiv_core::element::builder::reactive_of<DefiniteLength>([sized, l] {
                               return DefiniteLength::points(sized(true) / 2 - 0.35f * (l / 1.7f));
                           }));
        return part(std::move(el), P::Image);
    }
    len(el, StyleKey::BorderRadius, 8);
    pct(el, StyleKey::Width, 1);
    const std::optional<float> given_ratio = both_points && img.height->value > 0
                                                 ? std::optional<float>(img.width->value / img.height->value)
                                                 : std::nullopt;
    setters::number(el.style, StyleKey::AspectRatio, kiv_core::element::builder::reactive_of<float>([given_ratio, natural] {
                        if (given_ratio) return *given_ratio;
                        return natural.ratio().value_or(1.0f);
                    }));
    el = part(std::move(el), P::Image);
    ElNode wrap = view_node();
    pct(wrap, StyleKey::MaxWidth, 1);
    if (img.width) {
        if (img.width->unit == Unit::Points) len(wrap, StyleKey::Width, img.width->value);
        else pct(wrap, StyleKey::Width, img.width->value);
    } else {
        const std::optional<float> pixel_height =
            img.height && img.height->unit == Unit::Points ? std::optional<float>(img.height->value) : std::nullopt;
        setters::length(wrap.style, StyleKey::Width, kiv_core::element::builder::reactive_of<Length>([pixel_height, natural] {
                            if (pixel_height) {
                                const auto r = natural.ratio();
                                return Length(Points(r ? *pixel_height * *r : *pixel_height));
                            }
                            const auto known = natural.get();
                            return Length(Points(known ? known->first : 0.0f));
                        }));
    }
    add(wrap, std::move(el));
    return wrap;
}

size_t node_count(const Block& block) {
    size_t n = 1;
    std::function<size_t(const std::vector<Inline>&)> inl = [&](const std::vector<Inline>& list) {
        size_t c = 0;
        for (const Inline& i : list) {
            ++c;
            i.visit(
                [&](const auto& k) {
                    if constexpr (requires { k.content; }) c += inl(k.content);
                    if constexpr (std::is_same_v<std::decay_t<decltype(k)>, CustomNode>)
                        for (const Block& b : k.children) c += node_count(b);
                });
        }
        return c;
    };
    block.visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Block::List>) {
                for (const auto& item : k.items) {
                    ++n;
                    for (const Block& b : item.children) n += node_count(b);
                }
            } else if constexpr (std::is_same_v<K, document::Table>) {
                for (const auto& cell : k.head) n += 1 + inl(cell.content);
                for (const auto& r : k.rows)
                    for (const auto& cell : r) n += 1 + inl(cell.content);
            } else {
                if constexpr (requires { k.content; }) n += inl(k.content);
                if constexpr (requires { k.summary; }) n += inl(k.summary);
                if constexpr (requires { k.children; })
                    for (const Block& b : k.children) n += node_count(b);
            }
        });
    return n;
}

bool only_images(const std::vector<Inline>& inlines, std::vector<OnlyImage>& collected) {
    for (const Inline& node : inlines)
        if (!image_walk(node, std::nullopt, collected)) return false;
    return !collected.empty();
}

bool blank_in_terminal(const Block& block) {
    if (block.get_if<Block::Rule>()) return true;
    const auto* p = block.get_if<Block::Paragraph>();
    if (!p) return false;
    std::vector<OnlyImage> images;
    if (!only_images(p->content, images)) return false;
    for (const auto& i : images)
        if (!std::all_of(i.image.alt.begin(), i.image.alt.end(),
                         [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }))
            return false;
    return true;
}

Before before_of(const std::vector<Block>& blocks, size_t index, bool cells) {
    size_t i = std::min(index, blocks.size());
    while (i > 0) {
        const Block& b = blocks[i - 1];
        if (cells && blank_in_terminal(b)) {
            --i;
            continue;
        }
        if (b.get_if<Block::Heading>()) return Before::Heading;
        if (const auto* q = b.get_if<Block::Blockquote>(); q && q->alert) return Before::Alert;
        return Before::Other;
    }
    return Before::Nothing;
}

std::optional<ElNode> Cx::plugin_render(const CustomNode& node) const {
    if (!plugins) return std::nullopt;
    for (const auto& plugin : *plugins)
        if (plugin)
            if (auto shown = plugin->render(node)) return shown;
    return std::nullopt;
}

Cx Cx::read(const TextViewProps& props, uint32_t id, std::shared_ptr<const extension::MarkdownPlugins> plugins) {
    Cx cx;
    cx.plugins = std::move(plugins);
    cx.looks.classes = props.classes.get();
    cx.looks.styles = props.styles.get();
    if (auto provided = reactive::use_context<parts::TextViewParts>()) cx.looks.functions = provided->entries;
    cx.selectable = props.selectable.get();
    cx.links = props.links.get();
    cx.code_scrollbar = props.code_block_scrollbar.get();
    cx.table_scrollbar = props.table_scrollbar.get();
    cx.caret = props.streaming_caret.get();
    cx.custom_renderer = props.render_custom.get();
    cx.code_renderer = props.render_code_block.get();
    cx.action_renderer = props.render_code_block_action.get();
    cx.code_actions = props.code_block_actions.get();
    cx.table_renderer = props.render_table_actions.get();
    cx.math_renderer = props.render_math.get();
    cx.image_renderer = props.render_image.get();
    cx.id = id;
    cx.cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    cx.highlighter = reactive::use_context<CodeHighlighter>();
    return cx;
}

ElNode Cx::part(ElNode element, TextViewPart p) const {
    looks.part(element, p);
    return element;
}

ElNode Cx::parts(ElNode element, std::initializer_list<TextViewPart> list) const {
    looks.parts(element, list);
    return element;
}

ElNode Cx::caret_after(ElNode text, bool last) {
    if (!last || !caret || *caret_placed) return text;
    *caret_placed = true;
    add(text, builder::SlotElement(*caret).into_element());
    return text;
}

ElNode Cx::block(const Block& b, const std::string& key, bool last, Before before) {
    if (cells && blank_in_terminal(b)) return view_node();
    ElNode content = block_content(b, key, last, before);
    if (cells && before != Before::Nothing && list_depth == 0) {
        ElNode wrap = view_node();
        column(wrap);
        add(wrap, spacer_line());
        add(wrap, std::move(content));
        content = std::move(wrap);
    }
    if (last && caret && !*caret_placed) {
        ElNode wrap = view_node();
        column(wrap);
        add(wrap, std::move(content));
        ElNode holder = empty_text();
        add(holder, builder::SlotElement(*caret).into_element());
        add(wrap, std::move(holder));
        *caret_placed = true;
        return wrap;
    }
    return content;
}

ElNode Cx::blocks(ElNode view, const std::vector<Block>& list, const std::string& key, bool last) {
    std::vector<size_t> shown;
    for (size_t i = 0; i < list.size(); ++i)
        if (!cells || !blank_in_terminal(list[i])) shown.push_back(i);
    for (size_t k = 0; k < shown.size(); ++k) {
        const size_t i = shown[k];
        const Before before = before_of(list, i, cells);
        add(view, block(list[i], block_key(key, i), last && k + 1 == shown.size(), before));
    }
    return view;
}

ElNode Cx::with_line(const std::vector<Block>& list, const std::string& key, float value) {
    ElNode view = view_node();
    column(view);
    grow(view);
    len(view, StyleKey::Gap, 4);
    const float previous = line_height;
    line_height = value;
    view = blocks(std::move(view), list, key, false);
    line_height = previous;
    return view;
}

ElNode Cx::paragraph(const std::vector<Inline>& content, const std::string& key, bool last) {
    ElNode text = empty_text();
    selectable_text(text, selectable);
    for (ElNode& child : inlines(content, key)) add(text, std::move(child));
    return caret_after(std::move(text), last);
}

ElNode Cx::span(const std::vector<Inline>& content, const std::string& key) {
    ElNode text = empty_text();
    for (ElNode& child : inlines(content, key)) add(text, std::move(child));
    return text;
}

std::vector<ElNode> Cx::inlines(const std::vector<Inline>& content, const std::string& key) {
    std::vector<ElNode> out;
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) out.push_back(inline_(content[i], block_key(key, i)));
    return out;
}

ElNode Cx::inline_(const Inline& node, const std::string& key) {
    auto marked = [&](const std::vector<Inline>& content, P p, auto style) {
        ElNode n = span(content, key);
        style(n);
        return part(std::move(n), p);
    };
    return node.visit(
        [&](const auto& k) -> ElNode {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Inline::Text>) {
                return text_node(k.text);
            } else if constexpr (std::is_same_v<K, Inline::Strong>) {
                return marked(k.content, P::Strong, [](ElNode& n) { num(n, StyleKey::FontWeight, 600); });
            } else if constexpr (std::is_same_v<K, Inline::Emphasis>) {
                return marked(k.content, P::Emphasis, [](ElNode& n) { word(n, StyleKey::FontStyle, "italic"); });
            } else if constexpr (std::is_same_v<K, Inline::Strikethrough>) {
                return marked(k.content, P::Strikethrough,
                              [](ElNode& n) { word(n, StyleKey::TextDecorationLine, "line-through"); });
            } else if constexpr (std::is_same_v<K, Inline::Underline>) {
                return marked(k.content, P::Underline,
                              [](ElNode& n) { word(n, StyleKey::TextDecorationLine, "underline"); });
            } else if constexpr (std::is_same_v<K, Inline::Highlight>) {
                std::optional<kiv_core::color::Hsla> parsed;
                if (k.color)
                    if (auto h = kiv_core::color::Hsla::from_str(*k.color)) parsed = *h;
                return marked(k.content, P::Highlight, [parsed](ElNode& n) {
                    len(n, StyleKey::BorderRadius, 3);
                    if (parsed) {
                        const AdaptiveColor c = AdaptiveColor::same(*parsed);
                        colour(n, StyleKey::BackgroundColor, [c] { return c; });
                        const AdaptiveColor text = AdaptiveColor::from(highlight_text(*parsed));
                        colour(n, StyleKey::Color, [text] { return text; });
                    } else {
                        const AdaptiveColor c = AdaptiveColor{kiv_core::color::Hsla{0.14010991f, 0.97849464f, 0.63529414f, 1},
                                                              kiv_core::color::Hsla{0.11279462f, 0.96116507f, 0.40392157f, 1}}
                                                    .opacity(0.4f);
                        colour(n, StyleKey::BackgroundColor, [c] { return c; });
                    }
                });
            } else if constexpr (std::is_same_v<K, Inline::Superscript>) {
                return marked(k.content, P::Superscript, [](ElNode& n) { len(n, StyleKey::FontSize, 12); });
            } else if constexpr (std::is_same_v<K, Inline::Small>) {
                return marked(k.content, P::Small, [](ElNode& n) { len(n, StyleKey::FontSize, 13); });
            } else if constexpr (std::is_same_v<K, Inline::Subscript>) {
                return marked(k.content, P::Subscript, [](ElNode& n) { len(n, StyleKey::FontSize, 12); });
            } else if constexpr (std::is_same_v<K, Inline::Code>) {
                return part(code_span(text_node(k.code)), P::Code);
            } else if constexpr (std::is_same_v<K, Inline::Keyboard>) {
                return part(code_span(text_node(k.text)), P::Keyboard);
            } else if constexpr (std::is_same_v<K, Inline::Link>) {
                const SharedString url(k.url);
                std::optional<SharedString> title;
                if (k.title) title = SharedString(*k.title);
                std::optional<EnclosingLink> previous = std::exchange(*link, EnclosingLink{url, title});
                ElNode n = span(k.content, key);
                *link = std::move(previous);
                colour(n, StyleKey::Color, [] { return tokens()->primary; });
                word(n, StyleKey::TextDecorationLine, "underline");
                colour(n, StyleKey::TextDecorationColor, [] { return tokens()->primary.opacity(0.4f); });
                len(n, StyleKey::TextDecorationThickness, 1);
                builder::detail::role(n, AccessibilityRole::Link);
                if (title) builder::detail::hint(n, *title);
                if (!cells)
                    add(n, link_hint::link_hint([url] { return std::optional<SharedString>(url); },
                                                [title] { return title; }, true));
                const uint32_t emitter = id;
                const bool open = links == TextViewLinks::Open;
                n = builder::View(std::move(n))
                        .on_press([url, emitter, open](const kiv_core::ops::PressEvent& press) {
                            TextViewLinkPressEvent e{url, press.modifiers.control, press.modifiers.alt,
                                                     press.modifiers.shift, press.modifiers.platform};
                            reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::link_press(e)));
                            // In-page targets stay in the view; anything else goes to the system only
                            // when it passes the URL check (the engine checks again).
                            const std::string_view target = url.view();
                            if (open && !target.starts_with('#') && kiv_core::open_url::check_url(target))
                                (void)ambient::open_url(std::string(target));
                        })
                        .into_element();
                return part(std::move(n), P::Link);
            } else if constexpr (std::is_same_v<K, document::Image>) {
                const std::optional<EnclosingLink> around = *link;
                return image(k, around, true, key);
            } else if constexpr (std::is_same_v<K, Inline::Math>) {
                if (math_renderer)
                    return math_renderer->render(document::RenderValue<TextViewMath>(TextViewMath{SharedString(k.tex), false}),
                                                 document::render_key::math(key));
                if (cells) return part(text_node(tex_text::tex_text(k.tex)), P::Math);
                if (auto f = math::formula(k.tex, false, 15)) {
                    ElNode v = view_node();
                    row(v);
                    word(v, StyleKey::VerticalAlign, "middle");
                    builder::detail::label(v, std::optional<SharedString>(SharedString(k.tex)));
                    add(v, std::move(*f));
                    return part(std::move(v), P::Math);
                }
                return part(code_span(text_node(k.tex)), P::Math);
            } else if constexpr (std::is_same_v<K, Inline::Break>) {
                return text_node("\n");
            } else if constexpr (std::is_same_v<K, Inline::FootnoteReference>) {
                // A span with its text as a child: a bare text run would merge into its parent's string.
                ElNode n = empty_text();
                add(n, text_node(cells ? fmt::format("[{}]", k.index) : fmt::format("{}", k.index)));
                len(n, StyleKey::FontSize, 12);
                colour(n, StyleKey::Color, [] { return tokens()->primary; });
                builder::detail::role(n, AccessibilityRole::Link);
                const SharedString target(fmt::format("#footnote-{}", k.label));
                const uint32_t emitter = id;
                n = builder::View(std::move(n))
                        .on_press([target, emitter](const kiv_core::ops::PressEvent& press) {
                            TextViewLinkPressEvent e{target, press.modifiers.control, press.modifiers.alt,
                                                     press.modifiers.shift, press.modifiers.platform};
                            reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::link_press(e)));
                        })
                        .into_element();
                return part(std::move(n), P::FootnoteReference);
            } else {
                if (auto shown = plugin_render(k)) return std::move(*shown);
                if (custom_renderer) return custom_renderer->render(document::RenderValue<std::decay_t<decltype(k)>>(k), document::render_key::custom(key));
                if (!k.content.empty()) return part(span(k.content, key), P::Custom);
                return part(text_node(k.text), P::Custom);
            }
        });
}

ElNode Cx::block_content(const Block& b, const std::string& key, bool last, Before before) {
    return b.visit(
        [&](const auto& k) -> ElNode {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Block::Paragraph>) {
                std::vector<OnlyImage> images;
                if (only_images(k.content, images)) {
                    ElNode col = view_node();
                    column(col);
                    word(col, StyleKey::AlignItems, "flex-start");
                    for (size_t i = 0; i < images.size(); ++i)
                        add(col, image(images[i].image, images[i].link, false, block_key(key, i)));
                    return part(std::move(col), P::Paragraph);
                }
                return part(paragraph(k.content, key, last), P::Paragraph);
            } else if constexpr (std::is_same_v<K, Block::Heading>) {
                const P level_part = k.level >= 1 && k.level <= 5 ? P(size_t(P::Heading1) + k.level - 1) : P::Heading6;
                if (cells) {
                    std::string plain;
                    document::inline_text(k.content, plain);
                    ElNode text = text_node(plain);
                    num(text, StyleKey::FontWeight, 700);
                    builder::detail::role(text, AccessibilityRole::Header);
                    selectable_text(text, selectable);
                    const uint8_t level = k.level;
                    colour(text, StyleKey::Color, [level] {
                        if (level == 1 || level == 2) return cell_blue();
                        return level == 3 ? foreground() : muted_foreground();
                    });
                    text = caret_after(std::move(text), last);
                    ElNode col = view_node();
                    column(col);
                    add(col, std::move(text));
                    if (k.level == 1)
                        add(col, terminal::line_colored(&terminal::rule, kiv_core::element::builder::reactive_of<AdaptiveColor>([] { return tokens()->border; })));
                    return parts(std::move(col), {P::Heading, level_part});
                }
                struct Metrics {
                    float size, height, spacing, top;
                };
                const Metrics m = k.level == 1   ? Metrics{27, 33.75f, -0.54f, 1.1f}
                                  : k.level == 2 ? Metrics{20, 27, -0.24f, 1.6f}
                                  : k.level == 3 ? Metrics{17, 22.95f, -0.204f, 1.4f}
                                                 : Metrics{15, 20.25f, -0.18f, 1.4f};
                const float previous = line_height;
                line_height = m.height;
                ElNode text = paragraph(k.content, key, last);
                line_height = previous;
                num(text, StyleKey::FontWeight, 600);
                len(text, StyleKey::FontSize, m.size);
                line(text, m.height);
                len(text, StyleKey::LetterSpacing, m.spacing);
                const float top = before == Before::Nothing ? 0
                                  : before == Before::Heading ? std::max(m.size * 0.6f - BLOCK_GAP, 0.0f)
                                                              : std::max(m.size * m.top - BLOCK_GAP, 0.0f);
                len(text, StyleKey::MarginTop, top);
                builder::detail::role(text, AccessibilityRole::Header);
                return parts(std::move(text), {P::Heading, level_part});
            } else if constexpr (std::is_same_v<K, Block::Blockquote>) {
                if (!k.alert) {
                    ElNode q = view_node();
                    column(q);
                    len(q, StyleKey::Gap, BLOCK_GAP);
                    if (cells) {
                        colour(q, StyleKey::Color, [] { return muted_foreground(); });
                        q = blocks(std::move(q), k.children, key, last);
                        return part(terminal::quoted(std::move(q)), P::Blockquote);
                    }
                    colour(q, StyleKey::Color, [] { return foreground().opacity(0.8f); });
                    len(q, StyleKey::BorderLeftWidth, 2);
                    colour(q, StyleKey::BorderLeftColor, [] { return foreground().opacity(0.15f); });
                    len(q, StyleKey::PaddingStart, 13.5f);
                    return part(blocks(std::move(q), k.children, key, last), P::Blockquote);
                }
                const document::Alert alert = *k.alert;
                ElNode content = view_node();
                column(content);
                grow(content);
                if (cells) {
                    len(content, StyleKey::MinWidth, 0);
                    content = blocks(std::move(content), k.children, key, last);
                    ElNode band = view_node();
                    row(band);
                    grow(band);
                    len(band, StyleKey::MinWidth, 0);
                    len(band, StyleKey::PaddingHorizontal, cell_width());
                    colour(band, StyleKey::BackgroundColor, [alert] { return alert_color(alert).opacity(0.12f); });
                    len(band, StyleKey::BorderLeftWidth, 1);
                    colour(band, StyleKey::BorderLeftColor, [alert] { return alert_color(alert); });
                    ElNode icon = text_node(std::string(alert_icon(alert)));
                    fixed(icon);
                    num(icon, StyleKey::FontWeight, 700);
                    colour(icon, StyleKey::Color, [alert] { return alert_color(alert); });
                    add(band, part(std::move(icon), P::AlertIcon));
                    add(band, std::move(content));
                    ElNode outer = view_node();
                    row(outer);
                    add(outer, parts(std::move(band), {P::Blockquote, P::Alert, alert_part(alert)}));
                    return outer;
                }
                len(content, StyleKey::Gap, BLOCK_GAP);
                content = blocks(std::move(content), k.children, key, last);
                ElNode box = view_node();
                row(box);
                len(box, StyleKey::Gap, 10);
                len(box, StyleKey::PaddingVertical, 12);
                len(box, StyleKey::PaddingHorizontal, 16);
                len(box, StyleKey::BorderRadius, 8);
                len(box, StyleKey::BorderWidth, 1);
                colour(box, StyleKey::BorderColor, [alert] { return alert_color(alert).opacity(0.3f); });
                colour(box, StyleKey::BackgroundColor, [alert] { return alert_color(alert).opacity(0.08f); });
                ElNode icon = view_node();
                fixed(icon);
                len(icon, StyleKey::Width, 16);
                len(icon, StyleKey::Height, 16);
                len(icon, StyleKey::MarginTop, 4.75f);
                len(icon, StyleKey::BorderRadius, 9999);
                len(icon, StyleKey::BorderWidth, 1.5f);
                colour(icon, StyleKey::BorderColor, [alert] { return alert_color(alert); });
                word(icon, StyleKey::AlignItems, "center");
                word(icon, StyleKey::JustifyContent, "center");
                ElNode glyph = text_node(std::string(alert_icon(alert)));
                len(glyph, StyleKey::FontSize, 10);
                line(glyph, 12);
                num(glyph, StyleKey::FontWeight, 700);
                colour(glyph, StyleKey::Color, [alert] { return alert_color(alert); });
                add(icon, std::move(glyph));
                add(box, part(std::move(icon), P::AlertIcon));
                add(box, std::move(content));
                return parts(std::move(box), {P::Blockquote, P::Alert, alert_part(alert)});
            } else if constexpr (std::is_same_v<K, Block::List>) {
                return list(k, key, last);
            } else if constexpr (std::is_same_v<K, CodeBlock>) {
                if (code_renderer) return code_renderer->render(document::RenderValue<std::decay_t<decltype(k)>>(k), document::render_key::code(key));
                return cells ? terminal_code_block(k, key, last) : code_block(k, key, last);
            } else if constexpr (std::is_same_v<K, Block::Math>) {
                if (math_renderer)
                    return math_renderer->render(document::RenderValue<TextViewMath>(TextViewMath{SharedString(k.tex), true}),
                                                 document::render_key::math(key));
                if (cells) {
                    ElNode text = text_node(tex_text::tex_text(k.tex));
                    setters::font_family(text.style,
                                         kiv_core::element::builder::reactive_of<SharedString>([] { return mono(); }));
                    selectable_text(text, selectable);
                    ElNode band = terminal_band(std::move(text));
                    colour(band, StyleKey::BackgroundColor, [] { return tokens()->muted; });
                    ElNode col = view_node();
                    column(col);
                    word(col, StyleKey::AlignItems, "flex-start");
                    add(col, std::move(band));
                    return part(std::move(col), P::MathBlock);
                }
                if (auto f = math::formula(k.tex, true, 16.5f)) {
                    ElNode inner = view_node();
                    row(inner);
                    word(inner, StyleKey::JustifyContent, "center");
                    pct(inner, StyleKey::MinWidth, 1);
                    len(inner, StyleKey::PaddingVertical, 3.75f);
                    builder::detail::label(inner, std::optional<SharedString>(SharedString(k.tex)));
                    add(inner, std::move(*f));
                    ElNode scroll = kiv_core::element::host::Scroll().horizontal().scrollbar(false).into_element();
                    add(scroll, std::move(inner));
                    return part(std::move(scroll), P::MathBlock);
                }
                ElNode box = view_node();
                len(box, StyleKey::PaddingVertical, 14);
                len(box, StyleKey::PaddingHorizontal, 16);
                len(box, StyleKey::BorderRadius, 8);
                len(box, StyleKey::BorderWidth, 1);
                colour(box, StyleKey::BorderColor, [] { return tokens()->border; });
                colour(box, StyleKey::BackgroundColor, [] { return tokens()->muted; });
                ElNode text = code_span(text_node(k.tex));
                line(text, 20.8f);
                selectable_text(text, selectable);
                add(box, std::move(text));
                return part(std::move(box), P::MathBlock);
            } else if constexpr (std::is_same_v<K, document::Table>) {
                return cells ? table_cells(k, key, last) : table_grid(k, key, last);
            } else if constexpr (std::is_same_v<K, Block::Rule>) {
                ElNode rule = view_node();
                len(rule, StyleKey::BorderTopWidth, 1);
                colour(rule, StyleKey::BorderTopColor, [] { return foreground().opacity(0.15f); });
                len(rule, StyleKey::MarginVertical, 12.75f);
                return part(std::move(rule), P::Rule);
            } else if constexpr (std::is_same_v<K, Block::Details>) {
                auto open = reactive::Signal<bool>::new_(k.open);
                ElNode marker = builder::Text([open] { return SharedString(open.get() ? "▾ " : "▸ "); }).into_element();
                colour(marker, StyleKey::Color, [] { return muted_foreground(); });
                ElNode summary_text = paragraph(k.summary, key + ".s", false);
                grow(summary_text);
                ElNode summary = builder::View()
                                     .role(AccessibilityRole::Button)
                                     .accessibility_state([open] {
                                         kiv_core::ops::AccessibilityState s;
                                         s.expanded = open.get();
                                         return s;
                                     })
                                     .on_press([open] { open.set(!open.get_untracked()); })
                                     .into_element();
                row(summary);
                add(summary, part(std::move(marker), P::SummaryMarker));
                add(summary, std::move(summary_text));
                ElNode container = view_node();
                column(container);
                len(container, StyleKey::Gap, 7.5f);
                add(container, part(std::move(summary), P::Summary));
                // The body renders later with a copy of this context.
                auto copy = std::make_shared<Cx>(*this);
                auto children = std::make_shared<const std::vector<Block>>(k.children);
                add(container, kiv_core::element::flow::when(open, [copy, children, key, last] {
                                   ElNode body = view_node();
                                   column(body);
                                   len(body, StyleKey::Gap, BLOCK_GAP);
                                   return copy->blocks(std::move(body), *children, key, last);
                               }).into_element());
                return part(std::move(container), P::Details);
            } else {
                if (auto shown = plugin_render(k)) return std::move(*shown);
                if (custom_renderer) return custom_renderer->render(document::RenderValue<std::decay_t<decltype(k)>>(k), document::render_key::custom(key));
                ElNode outer = view_node();
                column(outer);
                if (!k.children.empty()) {
                    ElNode inner = view_node();
                    column(inner);
                    len(inner, StyleKey::Gap, BLOCK_GAP);
                    add(outer, blocks(std::move(inner), k.children, key, last));
                } else if (!k.content.empty()) {
                    add(outer, paragraph(k.content, key, last));
                } else {
                    ElNode text = text_node(k.text);
                    selectable_text(text, selectable);
                    add(outer, caret_after(std::move(text), last));
                }
                return part(std::move(outer), P::Custom);
            }
        });
}

ElNode Cx::list(const Block::List& l, const std::string& key, bool last) {
    const uint64_t widest = uint64_t(l.start) + (l.items.empty() ? 0 : l.items.size() - 1);
    const size_t digits = fmt::format("{}", widest).size();
    const uint8_t depth = list_depth;
    list_depth = depth == 255 ? 255 : uint8_t(depth + 1);
    // The hanging number's box: wide enough for the widest number of the list (about ten points a
    // digit and half of one for the dot, at the view's 15 points) and its end padding.
    const float marker_width = l.ordered ? std::max(45.0f, 8.0f + (float(digits) + 0.5f) * 10.0f) : 45.0f;
    // A list outside any list hangs its numbers into its own row's start, so that the view's edge
    // (a window's or a pane's) never cuts a digit; nested lists hang into the item around them.
    const float hang = l.ordered && depth == 0 ? marker_width : 21.0f;
    ElNode container = view_node();
    column(container);
    len(container, StyleKey::Gap, 3.75f);
    for (size_t i = 0; i < l.items.size(); ++i) {
        const auto& item = l.items[i];
        const std::string item_key = block_key(key, i);
        ElNode content = view_node();
        column(content);
        grow(content);
        len(content, StyleKey::Gap, l.loose ? BLOCK_GAP : 3.75f);
        if (item.checked && *item.checked) {
            colour(content, StyleKey::Color, [] { return muted_foreground(); });
            word(content, StyleKey::TextDecorationLine, "line-through");
            colour(content, StyleKey::TextDecorationColor, [] { return muted_foreground().opacity(0.6f); });
        }
        content = blocks(std::move(content), item.children, item_key, last && i + 1 == l.items.size());
        ElNode marker;
        if (item.checked) {
            const bool checked = *item.checked;
            if (cells) {
                marker = text_node(checked ? "☑ " : "☐ ");
                unselectable(marker);
                fixed(marker);
                if (const float cw = cell_width(); cw > 0) len(marker, StyleKey::Width, cw * 2);
                colour(marker, StyleKey::Color, [checked] { return checked ? cell_blue() : muted_foreground(); });
            } else {
                marker = view_node();
                fixed(marker);
                len(marker, StyleKey::Width, 15);
                len(marker, StyleKey::Height, 15);
                len(marker, StyleKey::MarginTop, 5.25f);
                len(marker, StyleKey::BorderRadius, 4);
                len(marker, StyleKey::BorderWidth, 1.5f);
                word(marker, StyleKey::AlignItems, "center");
                word(marker, StyleKey::JustifyContent, "center");
                if (checked) {
                    colour(marker, StyleKey::BackgroundColor, [] { return tokens()->primary; });
                    colour(marker, StyleKey::BorderColor, [] { return tokens()->primary; });
                    ElNode tick = text_node("✓");
                    unselectable(tick);
                    len(tick, StyleKey::FontSize, 11);
                    line(tick, 13);
                    num(tick, StyleKey::FontWeight, 700);
                    colour(tick, StyleKey::Color, [] { return tokens()->primary_foreground; });
                    add(marker, std::move(tick));
                } else {
                    colour(marker, StyleKey::BorderColor, [] { return muted_foreground(); });
                }
            }
            builder::detail::role(marker, AccessibilityRole(kiv_core::ops::AccessibilityRole::Checkbox));
            kiv_core::ops::AccessibilityState state;
            state.checked = uint8_t(checked ? 1 : 0);
            builder::detail::accessibility_state(marker, state);
            if (checked) marker = parts(std::move(marker), {P::ListMarker, P::TaskMarker, P::TaskMarkerChecked});
            else marker = parts(std::move(marker), {P::ListMarker, P::TaskMarker});
        } else {
            const std::string_view bullet = depth == 0 ? "•" : depth == 1 ? "◦" : "▪";
            const uint64_t number = uint64_t(l.start) + i;
            std::string text;
            if (cells) text = l.ordered ? fmt::format("{:>{}}. ", number, digits) : fmt::format("{} ", bullet);
            else text = l.ordered ? fmt::format("{}.", number) : std::string(bullet);
            marker = text_node(text);
            unselectable(marker);
            colour(marker, StyleKey::Color, [] { return muted_foreground(); });
            if (cells) {
                fixed(marker);
                // Its cells, the trailing space's too (a measure would let that space hang).
                if (const float cw = cell_width(); cw > 0) len(marker, StyleKey::Width, cw * cell_count(text));
            } else {
                word(marker, StyleKey::Position, "absolute");
                len(marker, StyleKey::Top, 0);
                pct(marker, StyleKey::Right, 1);
                len(marker, StyleKey::Width, marker_width);
                len(marker, StyleKey::PaddingEnd, 6);
                word(marker, StyleKey::TextAlign, "right");
            }
            marker = part(std::move(marker), P::ListMarker);
        }
        ElNode item_row = view_node();
        row(item_row);
        if (!cells) {
            if (item.checked) {
                len(item_row, StyleKey::Gap, 8);
                len(item_row, StyleKey::PaddingStart, 1.5f);
            } else {
                len(item_row, StyleKey::PaddingStart, hang);
            }
        }
        content = part(std::move(content), P::ListItemContent);
        if (!cells && !item.checked) {
            add(content, std::move(marker));
        } else {
            add(item_row, std::move(marker));
        }
        add(item_row, std::move(content));
        add(container, part(std::move(item_row), P::ListItem));
    }
    list_depth = depth;
    return parts(std::move(container), {P::List, l.ordered ? P::OrderedList : P::UnorderedList});
}

float text_width(std::string_view text) {
    float w = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (i + n > text.size()) n = 1;
        char32_t c = n == 1 ? b : char32_t(b & (0x7F >> n));
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (text[i + k] & 0x3F);
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                          (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                          (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
        w += c == ' ' ? 0.3f : wide ? 1.0f : 0.6f;
        i += n;
    }
    return w;
}

float column_floor(float e) { return std::min(e + 2, std::max(std::min(e * 0.5f, 30.0f), 10.0f)); }

namespace {

// The widest line of a text by a measure.
template <class F>
float widest_line(std::string_view text, F measure) {
    float best = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        std::string_view l = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        best = std::max(best, measure(l));
        if (nl == std::string_view::npos) break;
        at = nl + 1;
    }
    return best;
}

// One placed cell of a table row: its starting column and span within the table's columns.
struct TablePlaced {
    const document::TableCell* cell;  // none: a filler
    size_t column;
    size_t span;
};

std::vector<TablePlaced> place_row(const std::vector<document::TableCell>& cells, size_t columns) {
    std::vector<TablePlaced> out;
    size_t c = 0;
    for (const auto& cell : cells) {
        if (c >= columns) break;
        const size_t span = std::min<size_t>(cell.span(), columns - c);
        out.push_back(TablePlaced{&cell, c, span});
        c += span;
    }
    for (; c < columns; ++c) out.push_back(TablePlaced{nullptr, c, 1});
    return out;
}

std::string cell_text(const document::TableCell* cell) {
    std::string text;
    if (cell) document::inline_text(cell->content, text);
    return text;
}

}  // namespace

ElNode Cx::table_grid(const document::Table& t, const std::string& key, bool last) {
    const size_t columns = std::max<size_t>(t.columns(), 1);
    std::vector<std::string> tracks;
    float floor_sum = 0;
    for (size_t c = 0; c < columns; ++c) {
        float e = 0;
        auto pick = [&](const std::vector<document::TableCell>& cells) {
            size_t at = 0;
            for (const auto& cell : cells) {
                if (at == c && cell.span() == 1)
                    e = std::max(e, widest_line(cell_text(&cell), [](std::string_view l) { return text_width(l); }));
                at += cell.span();
                if (at > c) break;
            }
        };
        pick(t.head);
        for (const auto& r : t.rows) pick(r);
        const float f = column_floor(e);
        floor_sum += f;
        tracks.push_back(fmt::format("minmax({:.2f}rem, auto)", f));
    }
    std::string template_columns;
    for (size_t i = 0; i < tracks.size(); ++i) template_columns += (i ? " " : "") + tracks[i];
    const float previous = line_height;
    line_height = 21.7f;
    ElNode grid = view_node();
    word(grid, StyleKey::Display, "grid");
    setters::css(grid.style, StyleKey::GridTemplateColumns,
                 kiv_core::element::builder::reactive_of<SharedString>(SharedString(template_columns)));
    pct(grid, StyleKey::Width, 1);
    setters::length(grid.style, StyleKey::MinWidth, Length(DefiniteLength::rems(floor_sum)));
    len(grid, StyleKey::BorderTopWidth, 1);
    len(grid, StyleKey::BorderLeftWidth, 1);
    colour(grid, StyleKey::BorderTopColor, [] { return tokens()->border; });
    colour(grid, StyleKey::BorderLeftColor, [] { return tokens()->border; });
    const size_t row_count = 1 + t.rows.size();
    for (size_t r = 0; r < row_count; ++r) {
        const bool head = r == 0;
        const auto& cells = head ? t.head : t.rows[r - 1];
        const int16_t grid_row = int16_t(std::min<size_t>(r + 1, 32767));
        ElNode band = view_node();
        setters::grid_line(band.style, StyleKey::GridRowStart, grid_row);
        setters::grid_line(band.style, StyleKey::GridColumnStart, 1);
        setters::grid_line(band.style, StyleKey::GridColumnEnd, -1);
        if (head) colour(band, StyleKey::BackgroundColor, [] { return tokens()->muted; });
        add(grid, head ? parts(std::move(band), {P::TableRow, P::TableHead}) : part(std::move(band), P::TableRow));
        for (const TablePlaced& placed : place_row(cells, columns)) {
            const std::string cell_key = fmt::format("{}.{}.{}", key, r, placed.column);
            const bool cell_last = last && r + 1 == row_count && placed.column + placed.span == columns;
            const auto align = placed.column < t.align.size() ? t.align[placed.column] : document::ColumnAlign::None;
            static const std::vector<Inline> no_inlines;
            const auto& content = placed.cell ? placed.cell->content : no_inlines;
            ElNode text = paragraph(content, cell_key, cell_last);
            if (align == document::ColumnAlign::Left) word(text, StyleKey::TextAlign, "left");
            if (align == document::ColumnAlign::Center) word(text, StyleKey::TextAlign, "center");
            if (align == document::ColumnAlign::Right) word(text, StyleKey::TextAlign, "right");
            ElNode wrap = view_node();
            setters::grid_line(wrap.style, StyleKey::GridRowStart, grid_row);
            setters::grid_line(wrap.style, StyleKey::GridColumnStart, int16_t(std::min<size_t>(placed.column + 1, 32767)));
            setters::grid_line(wrap.style, StyleKey::GridColumnEnd,
                               int16_t(std::min<size_t>(placed.column + 1 + placed.span, 32767)));
            len(wrap, StyleKey::PaddingVertical, 8);
            len(wrap, StyleKey::PaddingHorizontal, 12);
            len(wrap, StyleKey::BorderRightWidth, 1);
            len(wrap, StyleKey::BorderBottomWidth, 1);
            colour(wrap, StyleKey::BorderRightColor, [] { return tokens()->border; });
            colour(wrap, StyleKey::BorderBottomColor, [] { return tokens()->border; });
            if (head) {
                len(wrap, StyleKey::FontSize, 13);
                colour(wrap, StyleKey::Color, [] { return muted_foreground(); });
            }
            add(wrap, std::move(text));
            add(grid, head ? parts(std::move(wrap), {P::TableCell, P::TableHeaderCell}) : part(std::move(wrap), P::TableCell));
        }
    }
    line_height = previous;
    ElNode scroll = kiv_core::element::host::Scroll().horizontal().scrollbar(table_scrollbar).into_element();
    add(scroll, std::move(grid));
    ElNode outer = view_node();
    column(outer);
    len(outer, StyleKey::FontSize, 14);
    line(outer, 21.7f);
    if (table_renderer) add(outer, table_renderer->render(document::RenderValue<document::Table>(t), document::render_key::table(key)));
    add(outer, part(std::move(scroll), P::TableScroll));
    return part(std::move(outer), P::Table);
}

std::vector<uint32_t> fit_columns(const std::vector<uint32_t>& natural, uint32_t available) {
    std::vector<uint32_t> out = natural;
    if (available == 0 || out.empty()) return out;
    const uint64_t frame = 3 * uint64_t(out.size()) + 1;
    const uint64_t budget = available > frame ? available - frame : 0;
    auto sum_at = [&](uint64_t level) {
        uint64_t s = 0;
        for (uint32_t w : natural) s += w > level ? level : w;
        return s;
    };
    uint64_t total = 0;
    uint32_t widest = 0;
    for (uint32_t w : natural) {
        total += w;
        widest = std::max(widest, w);
    }
    if (total <= budget || widest <= 6) return out;
    // The highest level whose capped sum fits; below 6 nothing is narrowed further.
    uint64_t lo = 6, hi = widest;
    if (sum_at(6) > budget) {
        for (uint32_t& w : out) w = std::min<uint32_t>(w, 6);
        return out;
    }
    while (lo < hi) {
        const uint64_t mid = (lo + hi + 1) / 2;
        if (sum_at(mid) <= budget) lo = mid;
        else hi = mid - 1;
    }
    // Every column above the level sits at level + 1; the leftmost of them go down to the level
    // until the sum fits.
    const uint64_t level = lo;
    uint64_t over = sum_at(level + 1) > budget ? sum_at(level + 1) - budget : 0;
    for (uint32_t& w : out) {
        if (w <= level) continue;
        if (over > 0) {
            w = uint32_t(level);
            --over;
        } else {
            w = uint32_t(level + 1);
        }
    }
    return out;
}

std::string table_rule(const std::vector<uint32_t>& widths, std::string_view left, std::string_view joint,
                       std::string_view right, std::string_view fill) {
    std::string out(left);
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) out += joint;
        for (uint32_t k = 0; k < widths[i] + 2; ++k) out += fill;
    }
    out += right;
    return out;
}

ElNode Cx::table_cells(const document::Table& t, const std::string& key, bool last) {
    // A column's natural width stops at this many cells; longer text wraps.
    constexpr uint32_t NATURAL_CAP = 256;
    const size_t columns = std::max<size_t>(t.columns(), 1);
    const float cw = cell_width();
    const bool host_cells = ambient::cell_size().has_value();
    auto width_of = [cw, host_cells](std::string_view l) -> float {
        // A character-cell host gives every character a cell (a wide one two), whatever the font.
        if (host_cells) return cell_count(l);
        if (cw > 0) return std::max(std::ceil(ambient::measure_text("", l) / cw - 0.01f), 0.0f);
        size_t n = 0;
        for (char c : l) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return float(n);
    };
    auto natural = std::make_shared<std::vector<uint32_t>>(columns, 1);
    struct Wide {
        size_t column, span;
        uint32_t width;
    };
    std::vector<Wide> wide;
    // Each cell's natural width, row by row: how many lines it takes once its columns are fitted.
    auto cell_widths = std::make_shared<std::vector<std::vector<Wide>>>();
    const size_t row_count = 1 + t.rows.size();
    for (size_t r = 0; r < row_count; ++r) {
        cell_widths->emplace_back();
        for (const TablePlaced& p : place_row(r == 0 ? t.head : t.rows[r - 1], columns)) {
            const uint32_t w = std::min<uint32_t>(uint32_t(widest_line(cell_text(p.cell), width_of)), NATURAL_CAP);
            cell_widths->back().push_back(Wide{p.column, p.span, w});
            if (p.span == 1) (*natural)[p.column] = std::max((*natural)[p.column], w);
            else wide.push_back(Wide{p.column, p.span, w});
        }
    }
    for (const Wide& w : wide) {
        uint64_t sum = 0;
        for (size_t c = w.column; c < w.column + w.span; ++c) sum += (*natural)[c];
        if (sum + 3 * w.span - 3 < w.width) (*natural)[w.column + w.span - 1] += uint32_t(w.width - (sum + 3 * w.span - 3));
    }
    auto available = reactive::Signal<uint32_t>::new_(0);
    auto fitted = reactive::computed([natural, available] { return fit_columns(*natural, available.get()); });
    auto rule = [fitted](std::string_view l, std::string_view j, std::string_view r) {
        ElNode n = builder::Text([fitted, l, j, r] { return SharedString(table_rule(fitted.get(), l, j, r, "─")); })
                       .into_element();
        num(n, StyleKey::NumberOfLines, 1);
        colour(n, StyleKey::Color, [] { return tokens()->border; });
        return n;
    };
    // A bar takes its cells, its spaces too (a measure would let a trailing space hang).
    auto bar = [cw, width_of](std::string_view s) {
        ElNode n = text_node(std::string(s));
        fixed(n);
        if (cw > 0) len(n, StyleKey::Width, cw * width_of(s));
        colour(n, StyleKey::Color, [] { return tokens()->border; });
        return n;
    };
    ElNode lines = view_node();
    column(lines);
    word(lines, StyleKey::AlignItems, "flex-start");
    add(lines, rule("┌", "┬", "┐"));
    for (size_t r = 0; r < row_count; ++r) {
        const bool head = r == 0;
        ElNode line_row = view_node();
        row(line_row);
        add(line_row, bar("│ "));
        bool first = true;
        for (const TablePlaced& p : place_row(head ? t.head : t.rows[r - 1], columns)) {
            if (!first) add(line_row, bar(" │ "));
            first = false;
            const std::string cell_key = fmt::format("{}.{}.{}", key, r, p.column);
            ElNode text = empty_text();
            if (p.cell)
                for (ElNode& child : inlines(p.cell->content, cell_key)) add(text, std::move(child));
            selectable_text(text, selectable);
            const auto align = p.column < t.align.size() ? t.align[p.column] : document::ColumnAlign::None;
            if (align == document::ColumnAlign::Left) word(text, StyleKey::TextAlign, "left");
            if (align == document::ColumnAlign::Center) word(text, StyleKey::TextAlign, "center");
            if (align == document::ColumnAlign::Right) word(text, StyleKey::TextAlign, "right");
            if (head) num(text, StyleKey::FontWeight, 700);
            text = caret_after(std::move(text), last && r + 1 == row_count && p.column + p.span == columns);
            ElNode cell = view_node();
            fixed(cell);
            const size_t from = p.column, span = p.span;
            setters::length(cell.style, StyleKey::Width,
                            kiv_core::element::builder::reactive_of<Length>([fitted, from, span, cw] {
                                const auto widths = fitted.get();
                                uint64_t sum = 0;
                                for (size_t c = from; c < from + span && c < widths.size(); ++c) sum += widths[c];
                                return Length(Points(cw * float(sum + 3 * span - 3)));
                            }));
            add(cell, std::move(text));
            add(line_row, head ? parts(std::move(cell), {P::TableCell, P::TableHeaderCell}) : part(std::move(cell), P::TableCell));
        }
        add(line_row, bar(" │"));
        add(lines, head ? parts(std::move(line_row), {P::TableRow, P::TableHead}) : part(std::move(line_row), P::TableRow));
        if (head) add(lines, rule("├", "┼", "┤"));
    }
    add(lines, rule("└", "┴", "┘"));
    ElNode scroll = kiv_core::element::host::Scroll().horizontal().scrollbar(table_scrollbar).into_element();
    // A scroller that lays out in whole cells takes no height from its lines: it is given theirs,
    // the rules' one line each and each row's tallest cell, as the fitted widths wrap it.
    const float line_height = text_line();
    setters::length(scroll.style, StyleKey::MinHeight,
                    kiv_core::element::builder::reactive_of<Length>([fitted, cell_widths, line_height] {
                        const auto widths = fitted.get();
                        uint64_t lines_count = 3;
                        for (const auto& cells_of_row : *cell_widths) {
                            uint64_t tallest = 1;
                            for (const Wide& c : cells_of_row) {
                                uint64_t room = 3 * c.span - 3;
                                for (size_t k = c.column; k < c.column + c.span && k < widths.size(); ++k) room += widths[k];
                                if (room > 0) tallest = std::max<uint64_t>(tallest, (c.width + room - 1) / room);
                            }
                            lines_count += tallest;
                        }
                        return Length(Points(line_height * float(lines_count)));
                    }));
    add(scroll, std::move(lines));
    ElNode outer = builder::View()
                       .on_layout([available, cw](const kiv_core::element::events::Rect& bounds) {
                           const uint32_t n =
                               cw > 0 ? uint32_t(std::max(std::floor(bounds.size.width.value / cw + 0.01f), 0.0f)) : 0;
                           if (available.get_untracked() != n) available.set(n);
                       })
                       .into_element();
    column(outer);
    if (table_renderer) add(outer, table_renderer->render(document::RenderValue<document::Table>(t), document::render_key::table(key)));
    add(outer, part(std::move(scroll), P::TableScroll));
    return part(std::move(outer), P::Table);
}

namespace {

// The code text of a block: the provided highlighter's runs, else the built-in highlighter's, or
// the whole code plain.
ElNode code_text(const CodeBlock& block, bool selectable, const std::optional<CodeHighlighter>& highlighter) {
    ElNode code = empty_text();
    if (highlighter && highlighter->spans) {
        for (ElNode& run : highlighter->runs(block)) add(code, std::move(run));
    } else if (auto runs = highlight::built_in(block)) {
        for (ElNode& run : *runs) add(code, std::move(run));
    } else {
        add(code, text_node(block.code));
    }
    setters::font_family(code.style, kiv_core::element::builder::reactive_of<SharedString>([] { return mono(); }));
    selectable_text(code, selectable);
    return code;
}

// A polyline of the copy button's glyphs, drawn on a 20-unit grid at 0.7 points a unit.
kiv_core::element::host::Painter copy_glyph_polyline(kiv_core::element::host::Painter p,
                                                     std::initializer_list<std::pair<float, float>> points) {
    using kiv_core::canvas::Num;
    p = std::move(p).begin_path();
    bool first = true;
    for (const auto& [x, y] : points) {
        const Num px = Num::of(x * 0.7f), py = Num::of(y * 0.7f);
        p = std::move(p).path(first ? kiv_core::canvas::PathOp(kiv_core::canvas::path::MoveTo{px, py})
                                    : kiv_core::canvas::PathOp(kiv_core::canvas::path::LineTo{px, py}));
        first = false;
    }
    return std::move(p).stroke();
}

// One 14-point layer of the copy icon: the glyph in `tint` (read when the button is built; its
// variant follows the appearance), faded and scaled by the progress.
ElNode copy_icon_layer(AdaptiveColor tint, bool check,
                       const kiv_core::element::animated::AnimatedValue& progress) {
    namespace host = kiv_core::element::host;
    ElNode glyph = host::CanvasView([tint, check] {
                       const bool dark = ambient::dark();
                       host::Painter p = host::Painter()
                                             .stroke_style(host::CanvasPaint(tint.packed(dark)))
                                             .op(kiv_core::canvas::op::LineWidth{kiv_core::canvas::Num::of(1.12f)})
                                             .op(kiv_core::canvas::op::SetLineCap{kiv_core::canvas::LineCap::Round})
                                             .op(kiv_core::canvas::op::SetLineJoin{kiv_core::canvas::LineJoin::Round});
                       if (check) return copy_glyph_polyline(std::move(p), {{4.5f, 10.5f}, {8.5f, 14}, {15.5f, 6}});
                       p = std::move(p).begin_path().round_rect(4.9f, 4.9f, 7, 7, 1.75f).stroke();
                       return copy_glyph_polyline(std::move(p), {{13, 4.5f}, {13, 4}, {12, 3}, {4, 3}, {3, 4}, {3, 12},
                                                                 {4, 13}, {4.5f, 13}});
                   })
                       .into_element();
    len(glyph, StyleKey::Width, 14);
    len(glyph, StyleKey::Height, 14);
    const std::array<float, 2> from{0, 1};
    const std::array<float, 2> fade = check ? std::array<float, 2>{0, 1} : std::array<float, 2>{1, 0};
    const std::array<float, 2> scale = check ? std::array<float, 2>{0.4f, 1} : std::array<float, 2>{1, 0.4f};
    ElNode layer = builder::View()
                       .bind(StyleKey::Opacity, progress.interpolate(from, fade))
                       .bind_transform(kiv_core::element::style::transform_part::SCALE, progress.interpolate(from, scale))
                       .child(std::move(glyph))
                       .into_element();
    word(layer, StyleKey::Position, "absolute");
    for (StyleKey side : {StyleKey::Left, StyleKey::Top, StyleKey::Right, StyleKey::Bottom}) len(layer, side, 0);
    return layer;
}

// The copy button's icon: the copy glyph over the check, crossing over as the progress runs.
ElNode copy_icon(const kiv_core::element::animated::AnimatedValue& progress) {
    ElNode icon = view_node();
    len(icon, StyleKey::Width, 14);
    len(icon, StyleKey::Height, 14);
    add(icon, copy_icon_layer(muted_foreground(), false, progress));
    add(icon, copy_icon_layer(foreground(), true, progress));
    return icon;
}

}  // namespace

std::vector<ElNode> CodeHighlighter::runs(const CodeBlock& block) const {
    const std::string& code = block.code;
    auto boundary_at = [&](size_t i) { return i >= code.size() || (static_cast<unsigned char>(code[i]) & 0xC0) != 0x80; };
    std::vector<ElNode> out;
    size_t cursor = 0;
    for (const CodeSpan& span : (*spans)(block)) {
        if (span.end > code.size() || span.start < cursor || span.end <= span.start || !boundary_at(span.start) ||
            !boundary_at(span.end))
            continue;
        if (span.start > cursor) out.push_back(text_node(code.substr(cursor, span.start - cursor)));
        ElNode run = text_node(code.substr(span.start, span.end - span.start));
        run.style = span.style;
        out.push_back(std::move(run));
        cursor = span.end;
    }
    if (cursor < code.size()) out.push_back(text_node(code.substr(cursor)));
    return out;
}

ElNode Cx::code_action(const TextViewCodeAction& action, const CodeBlock& block, const std::string& key) {
    const SharedString label = action.label.value_or(action.id);
    const bool copy = action.id.view() == "copy";
    // Every button owns a copy progress; only the copy button reads it: 0 shows the copy glyph, 1
    // the check.
    const kiv_core::element::animated::AnimatedValue progress = ambient::animated_value(0);
    ElNode content;
    if (copy) {
        content = copy_icon(progress);
    } else if (!action_renderer) {
        content = text_node(std::string(label.view()));
        len(content, StyleKey::FontSize, 11);
        colour(content, StyleKey::Color, [] { return muted_foreground(); });
    } else {
        content = action_renderer->render(document::RenderValue<TextViewCodeAction>(action),
                                          SharedString(fmt::format("action:{}", key)));
    }
    const uint32_t emitter = id;
    const SharedString action_id = action.id;
    auto button = builder::View()
                      .role(AccessibilityRole::Button)
                      .optional_label(std::optional<SharedString>(label))
                      .hover([](StyleRefinement& r) {
                          setters::color(r, StyleKey::BackgroundColor,
                                         kiv_core::element::builder::reactive_of<AdaptiveColor>(
                                             [] { return foreground().opacity(0.08f); }));
                      })
                      .active([](StyleRefinement& r) {
                          setters::color(r, StyleKey::BackgroundColor,
                                         kiv_core::element::builder::reactive_of<AdaptiveColor>(
                                             [] { return foreground().opacity(0.14f); }));
                      })
                      .on_press([copy, progress, block, emitter, action_id] {
                          if (copy) {
                              ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
                                  kiv_core::ops::ROOT_NODE, kiv_core::ops::Command(kiv_core::ops::command::SetClipboard{block.code})}));
                              kiv_core::element::animated::Spring spring;
                              spring.stiffness = 320;
                              spring.damping = 18;
                              spring.mass = 1;
                              (void)progress.spring(spring, 1);
                              // Each press reverts 1.6 s after itself, from wherever the progress is then.
                              (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(1600), [progress] {
                                  (void)progress.timing(kiv_core::animation::ops::easing::EaseOut{}, 0, 180);
                              });
                          }
                          reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::code_block_action(
                                                      TextViewCodeActionEvent{action_id, block})));
                      })
                      .into_element();
    len(button, StyleKey::MinWidth, 24);
    len(button, StyleKey::Height, 24);
    len(button, StyleKey::PaddingHorizontal, 5);
    len(button, StyleKey::BorderRadius, 6);
    word(button, StyleKey::AlignItems, "center");
    word(button, StyleKey::JustifyContent, "center");
    word(button, StyleKey::Cursor, "pointer");
    add(button, std::move(content));
    return button;
}

ElNode Cx::code_block(const CodeBlock& block, const std::string& key, bool last) {
    ElNode code = caret_after(code_text(block, selectable, highlighter), last);
    len(code, StyleKey::PaddingHorizontal, 16);
    len(code, StyleKey::PaddingVertical, 14);
    ElNode scroll = kiv_core::element::host::Scroll().horizontal().scrollbar(code_scrollbar).into_element();
    add(scroll, part(std::move(code), P::CodeBlockCode));
    const bool desktop = ambient::is_desktop();
    ElNode box = view_node();
    column(box);
    if (desktop) setters::group(box.style);
    len(box, StyleKey::BorderRadius, 8);
    len(box, StyleKey::BorderWidth, 1);
    colour(box, StyleKey::BorderColor, [] { return tokens()->border; });
    colour(box, StyleKey::BackgroundColor, [] { return tokens()->muted; });
    len(box, StyleKey::FontSize, 13);
    line(box, 20.8f);
    add(box, part(std::move(scroll), P::CodeBlockScroll));
    if (!code_actions.empty()) {
        ElNode header = view_node();
        word(header, StyleKey::Position, "absolute");
        len(header, StyleKey::Top, 6);
        len(header, StyleKey::Right, 6);
        row(header);
        word(header, StyleKey::AlignItems, "center");
        len(header, StyleKey::Gap, 2);
        if (desktop) {
            setters::opacity(header.style, kiv_core::element::builder::reactive_of<float>(0.0f));
            setters::in_group(header.style, "", kiv_core::element::style::state::HOVERED,
                              [](StyleRefinement& r) { setters::opacity(r, kiv_core::element::builder::reactive_of<float>(1.0f)); });
            setters::transition(header.style, kiv_core::element::style::transition_bits::OPACITY);
            setters::duration(header.style, 150);
        }
        for (size_t i = 0; i < code_actions.size(); ++i)
            add(header, code_action(code_actions[i], block, fmt::format("{}.{}", key, i)));
        add(box, part(std::move(header), P::CodeBlockHeader));
    }
    return part(std::move(box), P::CodeBlock);
}

ElNode Cx::terminal_code_block(const CodeBlock& block, const std::string& key, bool last) {
    ElNode code = caret_after(code_text(block, selectable, highlighter), last);
    ElNode band = terminal_band(part(std::move(code), P::CodeBlockCode));
    colour(band, StyleKey::BackgroundColor, [] { return tokens()->muted; });
    ElNode col = view_node();
    column(col);
    word(col, StyleKey::AlignItems, "flex-start");
    (void)key;
    std::string_view language = block.language ? std::string_view(*block.language) : std::string_view();
    while (!language.empty() && (language.front() == ' ' || (language.front() >= '\t' && language.front() <= '\r')))
        language.remove_prefix(1);
    while (!language.empty() && (language.back() == ' ' || (language.back() >= '\t' && language.back() <= '\r')))
        language.remove_suffix(1);
    if (!language.empty()) {
        ElNode label = text_node(fmt::format(" {} ", language));
        fixed(label);
        num(label, StyleKey::FontWeight, 700);
        // The foreground reads on the border grey in both appearances; the background's colour did not.
        colour(label, StyleKey::Color, [] { return foreground(); });
        colour(label, StyleKey::BackgroundColor, [] { return tokens()->border; });
        add(col, std::move(label));
    }
    add(col, std::move(band));
    return part(std::move(col), P::CodeBlock);
}

}  // namespace kiv_base::text_view::view
