#include "kiv-platform-macos/access/access.h"

#include "kiv-core/log/log.h"
#include "kiv-core/text/attributed.h"
#include "kiv-host/window/ax_export.h"
#include "kiv-platform-macos/access/names.h"
#include "kiv-platform-macos/input/keyboard.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv_platform_macos::access {

using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using kiv_core::ops::LiveRegion;
using view::ViewKind;

namespace {

struct KindRow {
    AxKind kind;
    NativeRole native;
};

// One row per kind, in declaration order.
constexpr std::array<KindRow, 41> KINDS{{
    {AxKind::None, {"", ""}},
    {AxKind::Button, {"AXButton", ""}},
    {AxKind::Toggle, {"AXCheckBox", "AXToggle"}},
    {AxKind::Link, {"AXLink", ""}},
    {AxKind::StaticText, {"AXStaticText", ""}},
    {AxKind::Image, {"AXImage", ""}},
    {AxKind::Group, {"AXGroup", ""}},
    {AxKind::Heading, {"AXHeading", ""}},
    {AxKind::Slider, {"AXSlider", ""}},
    {AxKind::CheckBox, {"AXCheckBox", ""}},
    {AxKind::Switch, {"AXCheckBox", "AXSwitch"}},
    {AxKind::Radio, {"AXRadioButton", ""}},
    {AxKind::RadioGroup, {"AXRadioGroup", ""}},
    {AxKind::ComboBox, {"AXComboBox", ""}},
    {AxKind::Menu, {"AXMenu", ""}},
    {AxKind::MenuBar, {"AXMenuBar", ""}},
    {AxKind::MenuItem, {"AXMenuItem", ""}},
    {AxKind::Progress, {"AXProgressIndicator", ""}},
    {AxKind::ScrollBar, {"AXScrollBar", ""}},
    {AxKind::ScrollArea, {"AXScrollArea", ""}},
    {AxKind::Incrementor, {"AXIncrementor", ""}},
    {AxKind::Tab, {"AXRadioButton", "AXTabButton"}},
    {AxKind::TabList, {"AXTabGroup", ""}},
    {AxKind::Toolbar, {"AXToolbar", ""}},
    {AxKind::List, {"AXList", ""}},
    {AxKind::Option, {"AXStaticText", ""}},
    {AxKind::Table, {"AXTable", ""}},
    {AxKind::Row, {"AXRow", ""}},
    {AxKind::Cell, {"AXCell", ""}},
    {AxKind::Search, {"AXTextField", "AXSearchField"}},
    {AxKind::Alert, {"AXGroup", "AXApplicationAlert"}},
    {AxKind::Status, {"AXGroup", "AXApplicationStatus"}},
    {AxKind::Timer, {"AXGroup", "AXApplicationTimer"}},
    {AxKind::Region, {"AXGroup", "AXLandmarkRegion"}},
    {AxKind::Navigation, {"AXGroup", "AXLandmarkNavigation"}},
    {AxKind::TreeItem, {"AXStaticText", ""}},
    {AxKind::Dialog, {"AXGroup", "AXApplicationDialog"}},
    {AxKind::AlertDialog, {"AXGroup", "AXApplicationAlertDialog"}},
    {AxKind::CloseButton, {"AXButton", "AXCloseButton"}},
    {AxKind::MinimizeButton, {"AXButton", "AXMinimizeButton"}},
    {AxKind::ZoomButton, {"AXButton", "AXZoomButton"}},
}};

AxKind kind_of_role(AccessibilityRole role) {
    using R = AccessibilityRole;
    switch (role) {
    case R::None: return AxKind::None;
    case R::Button:
    case R::Imagebutton:
    case R::Keyboardkey: return AxKind::Button;
    case R::Link: return AxKind::Link;
    case R::Search: return AxKind::Search;
    case R::Image: return AxKind::Image;
    case R::Text: return AxKind::StaticText;
    case R::Adjustable: return AxKind::Slider;
    case R::Header: return AxKind::Heading;
    case R::Summary: return AxKind::Status;
    case R::Alert: return AxKind::Alert;
    case R::Checkbox: return AxKind::CheckBox;
    case R::Combobox: return AxKind::ComboBox;
    case R::Menu: return AxKind::Menu;
    case R::Menubar: return AxKind::MenuBar;
    case R::Menuitem:
    case R::Menuitemcheckbox:
    case R::Menuitemradio: return AxKind::MenuItem;
    case R::Progressbar: return AxKind::Progress;
    case R::Radio: return AxKind::Radio;
    case R::Radiogroup: return AxKind::RadioGroup;
    case R::Scrollbar: return AxKind::ScrollBar;
    case R::Spinbutton: return AxKind::Incrementor;
    case R::Switch: return AxKind::Switch;
    case R::Tab: return AxKind::Tab;
    case R::Tablist: return AxKind::TabList;
    case R::Timer: return AxKind::Timer;
    case R::Toolbar: return AxKind::Toolbar;
    case R::List:
    case R::Listbox:
    case R::Tree: return AxKind::List;
    case R::Grid:
    case R::Table: return AxKind::Table;
    case R::Row: return AxKind::Row;
    case R::Cell:
    case R::Columnheader: return AxKind::Cell;
    case R::Rowgroup:
    case R::Group: return AxKind::Group;
    case R::Option: return AxKind::Option;
    case R::Region: return AxKind::Region;
    case R::Navigation: return AxKind::Navigation;
    case R::Treeitem: return AxKind::TreeItem;
    case R::Dialog: return AxKind::Dialog;
    case R::Alertdialog: return AxKind::AlertDialog;
    }
    return AxKind::None;
}

bool listens(const KivView& view, EventKind kind) { return view.state().listeners.has(kind); }

bool holds_text(const KivView& view) {
    const auto& t = view.state().text;
    return t && t->text;
}

std::string visible_text(const KivView& view) {
    std::string storage;
    return std::string(view.state().text->text->visible_text(storage));
}

// Thread-local bookkeeping: announcements of the batch being applied, the alerts-seen flag, the
// exporter and the observer.
struct Pending {
    std::vector<std::shared_ptr<KivView>> views;
    std::vector<std::string> texts;
};
thread_local Pending PENDING;
thread_local bool ALERTS_SEEN = false;
thread_local std::vector<kiv_host::window::AxExport*> EXPORTERS;

kiv_host::window::AxExport* exporter_now() { return EXPORTERS.empty() ? nullptr : EXPORTERS.back(); }
thread_local Observer OBSERVER;

void tell(uint32_t node, std::string_view what, const std::string& detail = {}) {
    if (OBSERVER) OBSERVER(node, what, detail);
}

std::string describe(const Attributes::Object& o) {
    switch (o.index()) {
    case 1: return std::get<1>(o);
    case 2: return std::to_string(std::get<2>(o));
    case 3: return fmt::format("{}", std::get<3>(o));
    default: return "nil";
    }
}

std::string describe(const std::optional<std::string>& s) { return s ? *s : "nil"; }
std::string describe(const std::optional<double>& d) { return d ? fmt::format("{}", *d) : "nil"; }

int live_priority(LiveRegion region) { return region == LiveRegion::Assertive ? 90 : 50; }

bool live(LiveRegion region) { return region == LiveRegion::Polite || region == LiveRegion::Assertive; }

}  // namespace

NativeRole native_role(AxKind kind) { return KINDS[static_cast<size_t>(kind)].native; }

bool is_range_kind(AxKind k) {
    return k == AxKind::Slider || k == AxKind::Progress || k == AxKind::ScrollBar || k == AxKind::Incrementor;
}

bool is_checkable_kind(AxKind k) {
    switch (k) {
    case AxKind::Button:
    case AxKind::Toggle:
    case AxKind::CheckBox:
    case AxKind::Switch:
    case AxKind::Radio:
    case AxKind::MenuItem:
    case AxKind::Tab: return true;
    default: return false;
    }
}

bool is_text_like_kind(AxKind k) {
    return k == AxKind::StaticText || k == AxKind::Heading || k == AxKind::Option || k == AxKind::TreeItem;
}

bool is_actionable_kind(AxKind k) {
    switch (k) {
    case AxKind::Button:
    case AxKind::Toggle:
    case AxKind::Link:
    case AxKind::CheckBox:
    case AxKind::Switch:
    case AxKind::Radio:
    case AxKind::MenuItem:
    case AxKind::Tab:
    case AxKind::Option:
    case AxKind::TreeItem: return true;
    default: return false;
    }
}

namespace {

void apply(KivView& view, ViewAccess& ax, const Spec& spec, bool told = true);

Spec derive_showing(const KivView& view, const kiv_core::text::AttributedText* text);

// The record as applying the view's spec to a new element leaves it, made without telling the element
// anything: it was told all of it before. A text's spec is derived from `text`, the text it showed.
void derive_record(KivView& view, const std::shared_ptr<const kiv_core::text::AttributedText>& text) {
    auto& slot = view.state().access;
    slot = std::make_shared<ViewAccess>();
    view.state().access_derived = false;
    Spec spec = derive_showing(view, text.get());
    apply(view, *slot, spec, false);
    slot->spec = std::make_unique<Spec>(std::move(spec));
    slot->last_text = text;
}

// Lets the record go when it holds nothing that the view's state does not give again: most views of a
// large tree are texts that show their words, or rows that can be pressed, and nothing more.
void settle(KivView& view) {
    auto& st = view.state();
    const ViewAccess* ax = st.access.get();
    // A disabled element's enabled flag depends on whether it was ever sent enabled: such a record stays.
    if (!ax || !ax->spec || ax->spec->disabled || ax->identifier || !ax->columns.empty() || ax->scroll_bar) return;
    const auto& shown = holds_text(view) ? st.text->text : nullptr;
    if (ax->last_text != shown || *ax->spec != derive(view)) return;
    st.access.reset();
    st.access_derived = true;
}

bool derived(const KivView& view) { return !view.state().access && view.state().access_derived; }

}  // namespace

ViewAccess& of(KivView& view) {
    auto& slot = view.state().access;
    if (slot) return *slot;
    if (view.state().access_derived) {
        derive_record(view, holds_text(view) ? view.state().text->text : nullptr);
        return *slot;
    }
    slot = std::make_shared<ViewAccess>();
    if (view.state().access_plain) {
        // What applying the plain element left: nothing shown, enabled, nothing else sent.
        slot->spec = std::make_unique<Spec>();
        slot->state.applied = true;
        slot->state.enabled = true;
    }
    return *slot;
}

const ViewAccess* find(const KivView& view) {
    // The views are the module's to change; only a record let go is made again here.
    if (derived(view)) return &of(const_cast<KivView&>(view));
    return view.state().access.get();
}

void keep(KivView& view) {
    if (derived(view)) of(view);
}

const Attributes& attributes(const KivView& view) {
    static const Attributes plain;
    const auto* ax = find(view);
    return ax ? ax->attributes : plain;
}

void add_exporter(kiv_host::window::AxExport* exporter) {
    if (exporter) EXPORTERS.push_back(exporter);
}

void remove_exporter(kiv_host::window::AxExport* exporter) {
    auto found = std::find(EXPORTERS.rbegin(), EXPORTERS.rend(), exporter);
    if (found != EXPORTERS.rend()) EXPORTERS.erase(std::next(found).base());
}

void set_exporter(kiv_host::window::AxExport* exporter) {
    EXPORTERS.clear();
    add_exporter(exporter);
}
void observe(Observer observer) { OBSERVER = std::move(observer); }
bool alerts_seen() { return ALERTS_SEEN; }

// Derivation ------------------------------------------------------------------------------------------

Spec derive(const KivView& view) {
    return derive_showing(view, holds_text(view) ? view.state().text->text.get() : nullptr);
}

namespace {

Spec derive_showing(const KivView& view, const kiv_core::text::AttributedText* text) {
    const auto& st = view.state();
    const auto& a = st.props->accessibility;
    bool is_text = st.kind == ViewKind::Text;
    bool pressable = listens(view, EventKind::Press) || listens(view, EventKind::LongPress);
    bool has_label = a.label.has_value();

    AxKind kind = kind_of_role(a.role);
    if (a.role == AccessibilityRole::None) {
        if (is_text) {
            kind = AxKind::StaticText;
        } else if (st.kind == ViewKind::Image) {
            if (has_label)
                kind = AxKind::Image;
            else if (pressable && a.accessible != false)
                kind = AxKind::Button;
            else if (!pressable && a.accessible == true)
                kind = AxKind::Group;
            else
                kind = AxKind::None;
        } else if (pressable) {
            kind = a.accessible == false ? AxKind::None : AxKind::Button;
        } else if (a.accessible == false) {
            kind = AxKind::None;
        } else if (st.kind == ViewKind::Scroll) {
            kind = AxKind::ScrollArea;
        } else if (has_label || a.accessible == true) {
            kind = AxKind::Group;
        }
    }
    if (kind == AxKind::Button && a.state.pressed) kind = AxKind::Toggle;

    Spec spec;
    spec.kind = kind;
    if (a.label)
        spec.label = std::string(a.label->view());
    else if (text) {
        std::string storage;
        spec.label = std::string(text->visible_text(storage));
    }

    const auto* value = a.value ? &*a.value : nullptr;
    std::optional<uint8_t> state = kind == AxKind::Toggle ? a.state.pressed : a.state.checked;
    if (is_range_kind(kind) && value) {
        spec.value.value = *value;
    } else if (is_checkable_kind(kind) && state) {
        spec.value.value = Value::State{*state};
    } else if (is_text_like_kind(kind)) {
        if (spec.label) {
            std::string text = *spec.label;
            if (value && value->text) text += ", " + std::string(value->text->view());
            spec.value.value = std::move(text);
            spec.label.reset();
        }
    } else if (value && value->text) {
        spec.value.value = std::string(value->text->view());
    }

    spec.help = a.help_text();
    spec.disabled = a.state.disabled;
    spec.selected = a.state.selected;
    spec.invalid = a.state.invalid;
    spec.expanded = a.state.expanded;
    spec.level = a.level;
    spec.hidden = a.elements_hidden || st.style_hidden();
    spec.actionable = (a.accessible == true || is_actionable_kind(kind)) && !is_text;

    if (st.props->window_control && !spec.hidden) {
        switch (*st.props->window_control) {
        case 0: spec.kind = AxKind::MinimizeButton; break;
        case 1: spec.kind = AxKind::ZoomButton; break;
        case 2: spec.kind = AxKind::CloseButton; break;
        default: break;
        }
    }
    return spec;
}

}  // namespace

// Applying ---------------------------------------------------------------------------------------------

namespace {

void apply(KivView& view, ViewAccess& ax, const Spec& spec, bool told) {
    auto& rec = ax.state;
    auto& el = ax.attributes;
    uint32_t id = view.id();
    auto tell = [told](uint32_t node, std::string_view what, const std::string& detail) {
        if (told) access::tell(node, what, detail);
    };
    bool had_applied = rec.applied;

    bool element = spec.kind != AxKind::None && !spec.hidden;
    if (!rec.applied || element != rec.element || spec.hidden != rec.hidden || spec.kind != rec.kind ||
        spec.help != rec.help) {
        auto native = native_role(spec.kind);
        el.element = element;
        tell(id, "element", element ? "YES" : "NO");
        el.hidden = spec.hidden;
        tell(id, "hidden", spec.hidden ? "YES" : "NO");
        el.role = native.role;
        tell(id, "role", native.role.empty() ? "nil" : std::string(native.role));
        el.subrole = native.subrole;
        tell(id, "subrole", native.subrole.empty() ? "nil" : std::string(native.subrole));
        el.help = spec.help;
        tell(id, "help", describe(spec.help));
    }

    const auto* range = spec.value.range();
    std::optional<float> min = range ? range->min : std::nullopt;
    std::optional<float> max = range ? range->max : std::nullopt;
    if (min != rec.min || max != rec.max) {
        el.min = min ? std::optional<double>(*min) : std::nullopt;
        tell(id, "min", describe(el.min));
        el.max = max ? std::optional<double>(*max) : std::nullopt;
        tell(id, "max", describe(el.max));
    }

    if (spec.label != rec.label) {
        el.label = spec.label;
        tell(id, "label", describe(spec.label));
    }

    SentValue sent;
    Attributes::Object object;
    std::optional<std::string> description;
    switch (spec.value.value.index()) {
    case 1:
        sent = range->now;
        if (range->now) object = double(*range->now);
        if (range->text) description = std::string(range->text->view());
        break;
    case 2:
        sent = std::get<2>(spec.value.value);
        object = std::get<2>(spec.value.value);
        break;
    case 3:
        sent = int(std::get<3>(spec.value.value).state);
        object = int(std::get<3>(spec.value.value).state);
        break;
    default: break;
    }
    if (sent != rec.value || description != rec.value_description) {
        el.value = object;
        tell(id, "value", describe(object));
        el.value_description = description;
        tell(id, "value description", describe(description));
    }

    if (rec.enabled == spec.disabled) {
        el.enabled = !spec.disabled;
        tell(id, "enabled", spec.disabled ? "NO" : "YES");
    }
    if (spec.selected != rec.selected) {
        el.selected = spec.selected;
        tell(id, "selected", spec.selected ? "YES" : "NO");
    }
    bool expanded = spec.expanded.value_or(false);
    if (expanded != rec.expanded) {
        el.expanded = expanded;
        tell(id, "expanded", expanded ? "YES" : "NO");
    }

    bool invalid = element && spec.invalid;
    if (invalid != rec.invalid && had_applied) post(view, INVALID_STATUS_CHANGED);

    std::optional<uint32_t> disclosure;
    if (spec.kind == AxKind::TreeItem && spec.level) disclosure = *spec.level > 0 ? *spec.level - 1 : 0;
    if (rec.disclosure_level && !disclosure) {
        el.disclosure_level = 0;
        tell(id, "disclosure level", "0");
    } else if (disclosure && disclosure != rec.disclosure_level) {
        el.disclosure_level = *disclosure;
        tell(id, "disclosure level", std::to_string(*disclosure));
    }

    rec.applied = true;
    rec.element = element;
    rec.hidden = spec.hidden;
    rec.kind = spec.kind;
    rec.help = spec.help;
    rec.min = min;
    rec.max = max;
    rec.label = spec.label;
    rec.value = sent;
    rec.value_description = description;
    rec.enabled = !spec.disabled;
    rec.selected = spec.selected;
    rec.expanded = expanded;
    rec.invalid = invalid;
    rec.disclosure_level = disclosure;
    rec.control = spec.actionable || spec.hidden;
}

}  // namespace

namespace {

bool update_record(KivView& view) {
    Spec spec = derive(view);
    if (!find(view) && spec == Spec{}) {
        // A plain element changes nothing on the element a new view has; most views of a large tree
        // are plain boxes and keep no record.
        view.state().access_plain = true;
        return false;
    }
    auto& ax = of(view);
    if (ax.spec && *ax.spec == spec) return false;
    std::unique_ptr<Spec> old = std::move(ax.spec);
    apply(view, ax, spec);
    ax.spec = std::make_unique<Spec>(spec);

    bool label_changed = old && old->label != spec.label;
    // Texts speak their words as their value, so their label never changes; a live region must still
    // hear a text that changed, so for them the value counts as what is read.
    bool spoken_changed = label_changed || (old && is_text_like_kind(spec.kind) && old->value != spec.value);
    if (spec.kind == AxKind::Alert) ALERTS_SEEN = true;
    bool appeared =
        spec.kind == AxKind::Alert && !spec.hidden && (!old || old->kind != AxKind::Alert || old->hidden);
    if (appeared) {
        read_when_applied(view);
    } else if (label_changed && !holds_text(view)) {
        if (auto* alert = alert_around(view)) {
            read_when_applied(*alert);
        } else {
            auto region = view.state().props->accessibility.live_region;
            if (spec.label && live(region)) announce(*spec.label, live_priority(region));
        }
    }
    return spoken_changed;
}

}  // namespace

bool update(KivView& view) {
    bool spoken_changed = update_record(view);
    settle(view);
    return spoken_changed;
}

void props_changed(KivView& view) {
    const auto& id = view.state().props->test_id;
    // A record that was let go held no identifier.
    const auto* had = view.state().access.get();
    const auto& known = had ? had->identifier : std::nullopt;
    bool same = id.has_value() == known.has_value() && (!id || id->view() == known->view());
    if (!same) {
        auto& ax = of(view);
        ax.identifier = id;
        ax.attributes.identifier = id ? std::optional<std::string>(std::string(id->view())) : std::nullopt;
        tell(view.id(), "identifier", describe(ax.attributes.identifier));
    }
    update(view);
}

void style_changed(KivView& view, const kiv_core::style::ViewStyle& previous) {
    bool was_hidden = previous.visibility != 0;
    if (was_hidden != view.state().style_hidden())
        update(view);
    else
        settle(view);
}

void label(KivView& view, const std::optional<kiv_core::element::SharedString>& label) {
    const auto& current = view.state().props->accessibility.label;
    bool same = current.has_value() == label.has_value() && (!label || current->view() == label->view());
    if (same) return;
    keep(view);
    view.state().props.edit().accessibility.label = label;
    update(view);
}

namespace {

void tell_text_changed(KivView& view) {
    if (!holds_text(view)) return;
    auto& ax = of(view);
    auto previous = std::exchange(ax.last_text, view.state().text->text);
    if (previous) {
        if (previous == ax.last_text) return;
        std::string a, b;
        if (previous->visible_text(a) == ax.last_text->visible_text(b)) return;
    }
    bool label_changed = update_record(view);
    if (auto* alert = alert_around(view)) {
        read_when_applied(*alert);
    } else if (label_changed && previous) {
        for (KivView* v = &view; v; v = v->parent_view()) {
            auto region = v->state().props->accessibility.live_region;
            if (live(region)) {
                announce(visible_text(view), live_priority(region));
                break;
            }
        }
    }
}

}  // namespace

void text_changed(KivView& view, const std::shared_ptr<const kiv_core::text::AttributedText>& previous) {
    if (derived(view)) {
        // The same words again leave the derived record as it was.
        std::string a, b;
        if (holds_text(view) && previous && previous->visible_text(a) == view.state().text->text->visible_text(b))
            return;
        // Otherwise the record comes back as the words shown until now left it, and the change is told
        // against it.
        derive_record(view, previous);
    }
    tell_text_changed(view);
    settle(view);
}

void focus(KivView& view) {
    // Text inputs take focus through their native field; other key stops become first responder.
    if (view.kind() == ViewKind::Input) {
        text_input::focus(view);
    } else if (input::is_key_stop(view) && view.window()) {
        // As the keyboard moves focus: the view that had it hears its blur, this one its focus.
        input::focus(view);
    }
    post(view, LAYOUT_CHANGED);
}

std::optional<kiv_host::geometry::Rect> frame(const KivView& view) {
    if (!view.window()) return std::nullopt;
    auto f = view.frame();
    kiv_host::geometry::Rect r{0, 0, f.width, f.height};
    const view::NativeView* v = &view;
    while (auto* up = v->superview()) {
        auto vf = v->frame();
        auto origin = up->bounds_origin();
        r.x += vf.x - origin.x;
        r.y += vf.y - origin.y;
        v = up;
    }
    r.x += v->frame().x;
    r.y += v->frame().y;
    return r;
}

// Announcements ----------------------------------------------------------------------------------------

void announce(const std::string& text, int priority) {
    PENDING.texts.push_back(text);
    tell(0, "announce", fmt::format("{} {}", priority, text));
    if (auto* exporter = exporter_now())
        exporter->announce(
            text, priority >= 90 ? kiv_host::window::AxPriority::High : kiv_host::window::AxPriority::Medium);
}

KivView* alert_around(KivView& view) {
    if (!ALERTS_SEEN) return nullptr;
    for (KivView* v = &view; v; v = v->parent_view())
        if (v->state().props->accessibility.role == AccessibilityRole::Alert) return v;
    return nullptr;
}

void prepare() { PENDING = {}; }

void read_when_applied(KivView& view) {
    PENDING.views.push_back(std::static_pointer_cast<KivView>(view.shared_from_this()));
}

void batch_applied() {
    Pending taken = std::exchange(PENDING, {});
    std::vector<KivView*> handled;
    for (auto& v : taken.views) {
        if (std::find(handled.begin(), handled.end(), v.get()) != handled.end()) continue;
        if (!v->window()) continue;
        bool hidden = false;
        for (KivView* up = v.get(); up && !hidden; up = up->parent_view()) {
            const auto* ax = find(*up);
            hidden = ax && ax->spec && ax->spec->hidden;
        }
        if (hidden) continue;
        handled.push_back(v.get());
        const auto* ax = find(*v);
        std::string text;
        if (ax && ax->spec && ax->spec->label)
            text = *ax->spec->label;
        else
            gather_name(*v, text);
        auto trimmed = std::string(trim(text));
        if (trimmed.empty()) continue;
        bool said = std::any_of(taken.texts.begin(), taken.texts.end(),
                                [&](const std::string& t) { return trim(t) == trimmed; });
        if (said) continue;
        const auto& a = v->state().props->accessibility;
        int priority = live(a.live_region) ? live_priority(a.live_region)
                                           : (a.role == AccessibilityRole::Alert ? 90 : 50);
        announce(trimmed, priority);
    }
}

void post(KivView& view, std::string_view notification, std::optional<uint64_t> element) {
    tell(view.id(), notification, element ? "bar" : "");
    auto* exporter = exporter_now();
    if (!exporter) return;
    auto* window = view.window();
    if (!window) return;
    using N = kiv_host::window::AxNotification;
    // The desktop's bridge has no event for a changed invalid status; the element's state is read anew
    // with its next query.
    auto id = element.value_or(view.id());
    if (notification == LAYOUT_CHANGED)
        exporter->notify(window, id, N::LayoutChanged);
    else if (notification == VALUE_CHANGED)
        exporter->notify(window, id, N::ValueChanged);
}

}  // namespace kiv_platform_macos::access
