#pragma once
// The accessibility of node views. Every node view is the accessibility element of its node: its
// props, kind, press listeners, text and style are derived into a small record (`Spec`), compared
// with what was derived last, and only the attributes that changed are set on the element. The
// module also posts the notifications assistive technology relies on and reads alerts and live
// regions aloud once a mount batch is applied. Main thread only.
//
// The element's attributes are kept on the view (`Attributes`), where the exported tree (see
// access/tree.h) reads them; every setter call can be observed, so tests see exactly what was sent.

#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/values.h"
#include "kiv-host/geometry/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::text {
class AttributedText;
}
namespace kiv_core::style {
struct ViewStyle;
}
namespace kiv_host::window {
class AxExport;
}
namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::access {

using view::KivView;

// The native element kind a node shows as.
enum class AxKind : uint8_t {
    None,
    Button,
    Toggle,
    Link,
    StaticText,
    Image,
    Group,
    Heading,
    Slider,
    CheckBox,
    Switch,
    Radio,
    RadioGroup,
    ComboBox,
    Menu,
    MenuBar,
    MenuItem,
    Progress,
    ScrollBar,
    ScrollArea,
    Incrementor,
    Tab,
    TabList,
    Toolbar,
    List,
    Option,
    Table,
    Row,
    Cell,
    Search,
    Alert,
    Status,
    Timer,
    Region,
    Navigation,
    TreeItem,
    Dialog,
    AlertDialog,
    CloseButton,
    MinimizeButton,
    ZoomButton,
};

// The desktop's role and subrole names of a kind; empty for none.
struct NativeRole {
    std::string_view role;
    std::string_view subrole;
};
NativeRole native_role(AxKind kind);

bool is_range_kind(AxKind kind);
bool is_checkable_kind(AxKind kind);
bool is_text_like_kind(AxKind kind);
bool is_actionable_kind(AxKind kind);

// The value an element shows.
struct Value {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    // 0 off, 1 on, 2 mixed.
    struct State {
        uint8_t state = 0;
        bool operator==(const State&) const = default;
    };
    std::variant<Empty, kiv_core::ops::AccessibilityValue, std::string, State> value;
    bool operator==(const Value&) const = default;

    const kiv_core::ops::AccessibilityValue* range() const { return std::get_if<1>(&value); }
};

// What a node's accessibility is, derived from its props, kind, listeners, text and style.
struct Spec {
    std::optional<std::string> label;
    std::optional<std::string> help;
    std::optional<uint32_t> level;
    Value value;
    bool disabled = false;
    bool selected = false;
    bool invalid = false;
    bool hidden = false;
    bool actionable = false;
    std::optional<bool> expanded;
    AxKind kind = AxKind::None;
    bool operator==(const Spec&) const = default;
};

// The comparable form of a value as it was sent: nothing, a text, a state or a range's "now".
using SentValue = std::variant<std::monostate, std::string, int, std::optional<float>>;

// What was last sent to the element, so that only changes are sent. A new view has sent nothing
// (enabled false included), so a view made disabled sends no enabled flag at its first update.
struct AxState {
    std::optional<float> min, max;
    std::optional<std::string> help, label;
    SentValue value;
    std::optional<std::string> value_description;
    std::optional<uint32_t> disclosure_level;
    AxKind kind = AxKind::None;
    bool applied = false;
    bool element = false;
    bool hidden = false;
    bool enabled = false;
    bool selected = false;
    bool expanded = false;
    bool invalid = false;
    bool control = false;
};

// The element's attributes as the setters left them; what the exported tree reads.
struct Attributes {
    using Object = std::variant<std::monostate, std::string, int, double>;
    std::string_view role, subrole;
    std::optional<std::string> help, label, value_description, identifier;
    std::optional<double> min, max;
    Object value;
    uint32_t disclosure_level = 0;
    bool element = false;
    bool hidden = false;
    bool enabled = true;  // the element's own default until a setter says otherwise
    bool selected = false;
    bool expanded = false;
};

struct Column;
struct ScrollBarElement;

// Everything this module keeps per node view.
struct ViewAccess {
    std::unique_ptr<Spec> spec;
    AxState state;
    Attributes attributes;
    std::shared_ptr<const kiv_core::text::AttributedText> last_text;
    std::optional<kiv_core::element::SharedString> identifier;
    // The synthetic elements of tables and scroll views, made on demand and kept.
    std::vector<std::shared_ptr<Column>> columns;
    std::shared_ptr<ScrollBarElement> scroll_bar;
};

// The view's record, made on first use. Views whose accessibility is plain (no role, name, value,
// state or action of their own) keep none: they read as a plain element, whose attributes are the
// defaults, and a record made later starts as if that plain element had been sent. A record that
// holds nothing the view's state does not give again (a text showing its words, a row that can be
// pressed) is let go once applied, and derived from the view again when it is asked for (by `find`
// and `attributes` too) or before what it is derived from changes.
ViewAccess& of(KivView& view);
// The view's record when it has one.
const ViewAccess* find(const KivView& view);
// The element's attributes: the record's, or a plain element's for a view without one.
const Attributes& attributes(const KivView& view);
// Called before the view's props, listeners or style change: a record that was let go is derived
// again while the view still shows what it was derived from.
void keep(KivView& view);

// --- derivation and updates ---
// Derives the view's accessibility without applying it.
Spec derive(const KivView& view);
// Derives and applies; answers whether the node had a spec before and what it is read as (its label,
// or for texts their value) changed.
bool update(KivView& view);
void props_changed(KivView& view);
void style_changed(KivView& view, const kiv_core::style::ViewStyle& previous);
void label(KivView& view, const std::optional<kiv_core::element::SharedString>& label);
// The view's text was replaced; `previous` is the text it showed until now.
void text_changed(KivView& view, const std::shared_ptr<const kiv_core::text::AttributedText>& previous);
// Accessibility focus the engine asked for.
void focus(KivView& view);
// The element's frame in the window's content coordinates; none outside a window.
std::optional<kiv_host::geometry::Rect> frame(const KivView& view);

// --- announcements ---
void announce(const std::string& text, int priority);
KivView* alert_around(KivView& view);
void prepare();
void read_when_applied(KivView& view);
void batch_applied();

// The exporter announcements and notifications go to (the host's): each shown surface adds it and
// removes it when it stops showing; the latest added is used. `set_exporter` replaces them all.
void add_exporter(kiv_host::window::AxExport* exporter);
void remove_exporter(kiv_host::window::AxExport* exporter);
void set_exporter(kiv_host::window::AxExport* exporter);

// Notification names posted on elements.
inline constexpr std::string_view INVALID_STATUS_CHANGED = "AXInvalidStatusChanged";
inline constexpr std::string_view LAYOUT_CHANGED = "AXLayoutChanged";
inline constexpr std::string_view VALUE_CHANGED = "AXValueChanged";

// Posts a notification on the view's element, or on one of its synthetic elements (to the exporter
// when it has a counterpart there).
void post(KivView& view, std::string_view notification, std::optional<uint64_t> element = std::nullopt);

// Watches what is sent to elements: each setter (attribute name) and each notification, with the
// node id; announcements come with node 0 and the name "announce". Null stops watching.
using Observer = std::function<void(uint32_t node, std::string_view what, const std::string& detail)>;
void observe(Observer observer);

// Whether any node ever resolved to an alert on this thread (alerts are looked for only then).
bool alerts_seen();

}  // namespace kiv_platform_macos::access
