// List markers (bullets, ordered labels) and the task item's check box.

#include "kiv-base/checkbox/checkbox.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/render.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"

#include <array>
#include <limits>

namespace kiv_base::rich_editor::view::render {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

constexpr std::array<std::string_view, 3> kMarkerBullets = {"\u2022", "\u25E6", "\u25AA"};
constexpr std::pair<int64_t, std::string_view> kMarkerRoman[] = {
    {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
    {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"},
};

// The list's first number: an integer attribute as it is (one past the signed range counts as 1),
// anything else 1.
int64_t marker_start(const model::Node& list) {
    std::string name = "start";
    const auto& extra = list.type().spec().extra;
    if (auto it = extra.find("listMarkerStart"); it != extra.end() && it->second.is_string()) name = it->second.get<std::string>();
    const model::Json* v = list.attrs().get(name);
    if (!v) return 1;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > uint64_t(std::numeric_limits<int64_t>::max()) ? 1 : int64_t(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    return 1;
}

// The item's number, saturating at the ends of the signed range.
int64_t marker_number(int64_t start, size_t index) {
    int64_t out = 0;
    if (index > size_t(std::numeric_limits<int64_t>::max()) || __builtin_add_overflow(start, int64_t(index), &out))
        return std::numeric_limits<int64_t>::max();
    return out;
}

size_t marker_chars(std::string_view label) {
    size_t n = 0;
    for (unsigned char c : label) n += (c & 0xC0) != 0x80;
    return n;
}

// The widest label of a list in the character-cell idiom, kept for the last few lists so that a
// list of 10,000 items measures its labels once per version, not once per item. An entry keeps its
// list alive, so a list made where a freed one stood is measured again.
size_t marker_width(const model::Node& list, uint32_t level, int64_t start) {
    struct Entry {
        model::Node list;
        uint32_t level = 0;
        int64_t start = 0;
        size_t width = 0;
    };
    thread_local std::array<Entry, 8> kept{};
    thread_local size_t next = 0;
    for (const Entry& e : kept)
        if (e.list.same(list) && e.level == level && e.start == start) return e.width;
    size_t width = 0;
    for (size_t i = 0; i < list.child_count(); ++i)
        width = std::max(width, marker_chars(ordered_label(level, marker_number(start, i))) + 1);
    kept[next] = Entry{list, level, start, width};
    next = (next + 1) % kept.size();
    return width;
}

struct MarkerShown {
    std::optional<std::string> text;
    std::optional<model::Node> first;
};

// The same label over a first child of the same type and attributes.
bool operator==(const MarkerShown& a, const MarkerShown& b) {
    if (a.text != b.text || a.first.has_value() != b.first.has_value()) return false;
    if (!a.first) return true;
    return a.first->type().name() == b.first->type().name() && a.first->attrs() == b.first->attrs();
}

}  // namespace

std::optional<MarkerKind> marker_kind(const model::NodeType& type) {
    const auto& extra = type.spec().extra;
    auto it = extra.find("listMarker");
    if (it == extra.end() || !it->second.is_string()) return std::nullopt;
    const std::string& v = it->second.get_ref<const std::string&>();
    if (v == "bullet") return MarkerKind::Bullet;
    if (v == "ordered") return MarkerKind::Ordered;
    return std::nullopt;
}

std::string ordered_label(uint32_t level, int64_t n) {
    if (level % 3 == 1 && n > 0) {
        std::string out;
        uint64_t v = uint64_t(n);
        while (true) {
            out += char('a' + (v - 1) % 26);
            if (v - 1 < 26) break;
            v = (v - 1) / 26;
        }
        return std::string(out.rbegin(), out.rend());
    }
    if (level % 3 == 2 && n > 0) {
        // A thousand writes one letter: a label past the limit is written in decimal instead.
        size_t letters = size_t(n / 1000);
        for (int64_t rest = n % 1000; rest > 0;)
            for (const auto& [value, text] : kMarkerRoman)
                if (value <= rest) {
                    letters += text.size();
                    rest -= value;
                    break;
                }
        if (letters <= kOrderedLabelLimit) {
            std::string out;
            int64_t rest = n;
            for (const auto& [value, text] : kMarkerRoman)
                while (rest >= value) {
                    out += text;
                    rest -= value;
                }
            return out;
        }
    }
    return std::to_string(n);
}

std::optional<std::string> marker_text(const Rv& rv, const BlockItem& item, bool cells) {
    const state::EditorState st = rv.state();
    const model::Node& doc = st.doc();
    if (item.pos > doc.content_size()) return std::nullopt;
    auto resolved = model::ResolvedPos::resolve(doc, item.pos);
    if (!resolved) return std::nullopt;
    const model::ResolvedPos& at = resolved.value();
    const size_t depth = at.depth();
    const model::Node& list = at.node(depth);
    const auto kind = marker_kind(list.type());
    if (!kind) return std::nullopt;
    uint32_t count = 0;
    for (size_t d = 0; d < depth; ++d)
        if (marker_kind(at.node(d).type()) == kind) ++count;
    if (*kind == MarkerKind::Bullet) {
        std::string glyph(kMarkerBullets[count % 3]);
        if (cells) glyph += ' ';
        return glyph;
    }
    const int64_t start = marker_start(list);
    std::string label = ordered_label(count, marker_number(start, at.index(depth))) + ".";
    if (!cells) return label;
    const size_t width = marker_width(list, count, start);
    const size_t chars = marker_chars(label);
    if (chars < width) label.insert(0, width - chars, ' ');
    return label + " ";
}

std::vector<std::string> marker_tokens(std::string_view classes) {
    static constexpr std::string_view kept_prefixes[] = {"text-", "leading-", "font-", "tracking-", "p-", "pt-", "py-", "mt-", "my-"};
    static constexpr std::string_view dropped[] = {"text-left", "text-center", "text-right", "text-justify", "text-start", "text-end"};
    std::vector<std::string> out;
    size_t i = 0;
    while (i < classes.size()) {
        while (i < classes.size() && (classes[i] == ' ' || classes[i] == '\t' || classes[i] == '\n')) ++i;
        size_t j = i;
        while (j < classes.size() && classes[j] != ' ' && classes[j] != '\t' && classes[j] != '\n') ++j;
        if (j > i) {
            const std::string_view token = classes.substr(i, j - i);
            const size_t colon = token.rfind(':');
            const std::string_view base = colon == std::string_view::npos ? token : token.substr(colon + 1);
            bool keep = base == "italic" || base == "not-italic";
            for (std::string_view p : kept_prefixes) keep = keep || base.starts_with(p);
            for (std::string_view d : dropped) keep = keep && base != d;
            if (keep) out.emplace_back(token);
        }
        i = j;
    }
    return out;
}

ElNode marker(const Rv& rv, ReadSignal<BlockItem> item, bool cells) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    // The label and the item's first child (whose classes lend the label their typography): an
    // edit elsewhere shifts every item's position, and the label is built again only when one of
    // the two changed.
    const auto shown = reactive::computed([rv, item, cells]() -> MarkerShown {
        (void)rv.doc_version().get();
        const BlockItem row = item.get();
        MarkerShown out;
        out.text = reactive::untracked([&] { return marker_text(rv, row, cells); });
        if (row.node.child_count()) out.first = row.node.child(0);
        return out;
    });
    return flow::dynamic(flow::render_fn([shown, cells, classes, styles]() -> std::vector<ElNode> {
        const MarkerShown now = shown.get();
        const std::optional<std::string>& text = now.text;
        std::vector<ElNode> out;
        if (!text) return out;
        const std::optional<model::Node> first = now.first;
        auto label = builder::Text(SharedString(*text))
                         .pointer_events(kiv_core::props::PointerEvents::None)
                         .app_class([classes, first] {
                             return prop_with(classes, [&](const parts::RichEditorClasses& c) {
                                 std::vector<std::string> all;
                                 if (first)
                                     for (const std::string& s : parts::lookup(c.nodes, first->type().name(), first->attrs()))
                                         for (auto& t : marker_tokens(s)) all.push_back(std::move(t));
                                 if (const auto& own = c.get(parts::Part::ListMarker)) all.emplace_back(own->view());
                                 return parts::join(all);
                             });
                         })
                         .inline_style([styles] { return part_style_of(styles, {parts::Part::ListMarker}); })
                         .test_id("rich-marker");
        if (cells) {
            label = std::move(label).flex_none();
        } else {
            label = std::move(label).absolute().top(Points(0)).w(Points(kMarkerWidth));
            setters::length(label.node().style, StyleKey::Right, Length(DefiniteLength::fraction(1.0f)));
            setters::length(label.node().style, StyleKey::PaddingEnd, Length(Points(6)));
            setters::keyword(label.node().style, StyleKey::TextAlign, "end");
        }
        out.push_back(std::move(label).into_element());
        return out;
    }));
}

ElNode task_checkbox(const Rv& rv, ReadSignal<BlockItem> item) {
    const auto checked = reactive::computed([item] {
        return item.with([](const BlockItem& row) {
            const model::Json* v = row.node.attrs().get("checked");
            return v && v->is_boolean() && v->get<bool>();
        });
    });
    const auto editable = rv.props().editable;
    checkbox::CheckboxProps props = checkbox::CheckboxProps::initial();
    props.checked = kiv_core::element::prop::Prop<bool>(reactive::reactive_of<bool>([checked] { return checked.get(); }));
    props.disabled = kiv_core::element::prop::Prop<bool>(reactive::reactive_of<bool>([editable] { return !editable.get(); }));
    auto box = kiv_core::element::component::ComponentElement<checkbox::Checkbox>(std::move(props))
                   .on_event(builder::Listener<checkbox::CheckboxEvent>::of_event([rv, item](const checkbox::CheckboxEvent& e) {
                       const uint64_t pos = item.get_untracked().pos;
                       rv.set_task_checked(pos, e.checked);
                   }))
                   .into_element();
    setters::length(box.style, StyleKey::Width, Length(DefiniteLength::fraction(1.0f)));
    setters::length(box.style, StyleKey::Height, Length(DefiniteLength::fraction(1.0f)));
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    return builder::View()
        .flex_none()
        .project_checked([checked] { return checked.get(); })
        .app_class([classes] {
            const std::optional<SharedString> own = part_class_of(classes, {parts::Part::TaskCheckbox});
            return std::optional<SharedString>(own ? SharedString(std::string(kTaskBoxClass) + " " + std::string(own->view()))
                                                   : SharedString(kTaskBoxClass));
        })
        .inline_style([styles] { return part_style_of(styles, {parts::Part::TaskCheckbox}); })
        .child(std::move(box))
        .test_id("rich-task-box")
        .into_element();
}

}  // namespace kiv_base::rich_editor::view::render
