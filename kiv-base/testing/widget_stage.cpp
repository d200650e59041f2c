#include "kiv-base/testing/widget_stage.h"

#include "kiv-base/testing/stage_page.h"

#include "kiv-core/classes/state.h"
#include "kiv-core/core/classes/classes.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/text_input/text_input.h"
#include "kiv-host/window/native_editor.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>

#include <chrono>
#include <unordered_map>

namespace kiv_base::testing {

namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_platform_macos::testing::AppStage;
using kiv_platform_macos::testing::StageOptions;

// The page's props: the test's tree maker and the notebook it is handed.
struct WidgetPageProps {
    std::shared_ptr<const WidgetStage::Build> build;
    Notes notes;

    static std::vector<component::PropSpec> spec(component::TsTypes&) { return {}; }
    static WidgetPageProps initial() { return {}; }
    tl::expected<bool, kiv_core::element::PropError> set(std::string_view name,
                                                         std::optional<kiv_core::element::call::AnyValue>) {
        return tl::make_unexpected(component::unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<builder::Slot>) { return false; }
    void set_children(bool) {}
    WidgetPageProps held() const { return *this; }
    void update_from(const WidgetPageProps& newer) { *this = newer; }
};

// The page: white, filling the window, the tree at its top-left corner at the tree's own size.
struct WidgetPage {
    using Props = WidgetPageProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::testing::WidgetPage";
    static builder::ElNode view(Props& props, uint32_t) {
        builder::ElNode tree = props.build ? (*props.build)(props.notes) : builder::ElNode{};
        return builder::View()
            .app_class(kiv_core::element::SharedString("flex-1 flex-col items-start p-4 bg-[#ffffff]"))
            .child(std::move(tree));
    }
};

}  // namespace

namespace detail {

component::Root stage_page(std::shared_ptr<const WidgetStage::Build> build, Notes notes) {
    return component::Root::of<WidgetPage>([build, notes] { return WidgetPageProps{build, notes}; });
}

void walk_views(const kiv_platform_macos::view::NativeView& native, int depth, std::vector<WidgetView>& out) {
    using kiv_platform_macos::view::KivView;
    int below = depth;
    if (const auto* kiv = KivView::from(const_cast<kiv_platform_macos::view::NativeView*>(&native))) {
        WidgetView seen;
        seen.id = kiv->id();
        seen.depth = depth;
        seen.frame = kiv_platform_macos::testing::shown_frame(native);
        const auto& state = kiv->state();
        if (state.text && state.text->text) seen.text = state.text->text->text;
        if (state.props->test_id) seen.test_id = std::string(state.props->test_id->view());
        seen.access = state.props->accessibility;
        // Hover, press and focus as the platform tracks them; the engine's flags are added later.
        seen.states = state.state_bits;
        seen.hidden = native.hidden_or_has_hidden_ancestor() || state.style_hidden();
        out.push_back(std::move(seen));
        below = depth + 1;
    }
    for (const auto& sub : native.subviews())
        if (sub) walk_views(*sub, below, out);
}

}  // namespace detail

Notes::Notes() : m_shared(std::make_shared<Shared>()) {}

void Notes::add(std::string line) const {
    std::lock_guard guard(m_shared->lock);
    m_shared->lines.push_back(std::move(line));
}

std::vector<std::string> Notes::lines() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->lines;
}

void Notes::clear() const {
    std::lock_guard guard(m_shared->lock);
    m_shared->lines.clear();
}

WidgetStage::WidgetStage(Build build, WidgetStageOptions options)
    : m_width(options.width), m_height(options.height) {
    auto shared = std::make_shared<const Build>(std::move(build));
    Notes notes = m_notes;
    auto root = detail::stage_page(std::move(shared), notes);
    StageOptions stage;
    stage.width = options.width;
    stage.height = options.height;
    stage.max_frames = options.max_frames;
    stage.wait = options.wait;
    if (options.unix_ms) stage.unix_ms = *options.unix_ms;
    stage.environment.os = options.os;
    stage.environment.idiom = options.idiom;
    stage.app_dir = options.app_dir;
    stage.name = "Widgets";
    m_app = std::make_unique<AppStage>(std::move(root), std::move(stage));
    m_started = m_app->started();
}

WidgetStage::~WidgetStage() = default;

// --- the user ---

std::optional<kiv_host::geometry::Rect> WidgetStage::frame_of(std::string_view test_id) const {
    if (auto found = view(test_id)) return found->frame;
    return std::nullopt;
}

bool WidgetStage::hover(float x, float y) { return m_app->mouse_move(x, y); }

bool WidgetStage::hover(std::string_view test_id) {
    const auto frame = frame_of(test_id);
    if (!frame) return false;
    return hover(float(frame->x + frame->width / 2), float(frame->y + frame->height / 2));
}

bool WidgetStage::leave() { return hover(m_width - 1, m_height - 1); }

bool WidgetStage::accessibility_action(uint32_t node, const char* action) {
    bool handled = false;
    const bool ran = m_app->on_engine([&](kiv_core::core::Core& core) {
        kiv_core::ops::PayloadFields fields{
            {kiv_core::element::SharedString("actionName"), kiv_core::ops::PayloadValue::text(action)}};
        handled = core.component_event(node, kiv_core::ops::EventKind::AccessibilityAction,
                                       kiv_core::ops::EventPayload::fields(fields));
    });
    return ran && m_app->settle() && handled;
}

bool WidgetStage::press(std::string_view test_id) {
    const auto frame = frame_of(test_id);
    if (!frame) return false;
    return press(float(frame->x + frame->width / 2), float(frame->y + frame->height / 2));
}

bool WidgetStage::press(float x, float y) {
    if (!hover(x, y)) return false;
    m_app->mouse_down(x, y);
    return m_app->settle();
}

bool WidgetStage::release(std::string_view test_id) {
    const auto frame = frame_of(test_id);
    if (!frame) return false;
    return release(float(frame->x + frame->width / 2), float(frame->y + frame->height / 2));
}

bool WidgetStage::release(float x, float y) {
    m_app->mouse_up(x, y);
    return m_app->settle();
}

bool WidgetStage::click(std::string_view test_id) { return press(test_id) && release(test_id); }

bool WidgetStage::click(float x, float y) { return press(x, y) && release(x, y); }

bool WidgetStage::wheel(float x, float y, int notches) {
    // A notch as the mouse sends it, the wheel's step up being a positive one; the host makes lines
    // of it by the desktop's setting.
    return hover(x, y) && m_app->wheel_notches(x, y, 0, -notches) && m_app->settle();
}

bool WidgetStage::settle() { return m_app->settle(); }

bool WidgetStage::on_engine(const std::function<void(kiv_core::core::Core&)>& look) { return m_app->on_engine(look); }

bool WidgetStage::key(uint16_t key_code, uint32_t modifiers) { return m_app->key(key_code, {}, modifiers); }

bool WidgetStage::type(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string character(text.substr(at, length));
        at += length;
        // A character of the US layout comes from its own key; others from no key the desktop
        // numbers, as the host reports them.
        uint16_t code = 0xFFFF;
        uint32_t modifiers = 0;
        if (length == 1) {
            const bool capital = lead >= 'A' && lead <= 'Z';
            const auto sym = capital ? uint32_t(lead - 'A' + 'a') : uint32_t(lead);
            code = kiv_host::window::key_code_for_keysym(sym).value_or(0xFFFF);
            if (capital) modifiers = kiv_host::window::modifier::SHIFT;
        }
        if (!m_app->key(code, character, modifiers)) return false;
    }
    return true;
}

bool WidgetStage::tab(bool back) {
    return key(kiv_host::window::key::TAB, back ? kiv_host::window::modifier::SHIFT : 0);
}

bool WidgetStage::change(std::function<void()> change) { return change_now(std::move(change)) && m_app->settle(); }

bool WidgetStage::change_now(std::function<void()> change) {
    return m_app->on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto [owner, done] = kiv_core::element::reactive::create_root([&] {
            change();
            return true;
        });
        owner.dispose();
    });
}

// --- what shows ---

std::vector<WidgetView> WidgetStage::views() const {
    std::vector<WidgetView> out;
    auto& surface = m_app->surface();
    if (const auto& root = surface.root()) detail::walk_views(*root, 0, out);
    std::unordered_map<uint32_t, uint16_t> states;
    m_app->on_engine([&](kiv_core::core::Core& core) {
        for (const WidgetView& v : out) {
            const auto key = core.key(v.id);
            if (!key) continue;
            const auto& node = core.node(*key);
            states[v.id] = node.states | node.projected_states | node.cls.states | node.cls.projected_states;
        }
    });
    for (WidgetView& v : out) v.states |= states[v.id];
    return out;
}

std::optional<WidgetView> WidgetStage::view(std::string_view test_id) const {
    for (auto& v : views())
        if (v.test_id == test_id) return v;
    return std::nullopt;
}

std::string WidgetStage::listing() const { return detail::listing(views()); }

std::optional<std::string> WidgetStage::focused_text() const { return detail::focused_text(m_app->surface()); }

std::shared_ptr<kiv_host::window::NativeEditor> detail::focused_editor(kiv_platform_macos::surface::Surface& surface) {
    // Each mounted input keeps the host's editor it shows through.
    for (const auto& [id, view] : surface.mount().views()) {
        if (!view || view->kind() != kiv_platform_macos::view::ViewKind::Input) continue;
        const auto state = kiv_platform_macos::text_input::state_of(*view);
        if (!state || !state->editor.view) continue;
        const auto& editor = state->editor.view->host();
        if (editor && editor->focused()) return editor;
    }
    return nullptr;
}

std::optional<std::string> detail::focused_text(kiv_platform_macos::surface::Surface& surface) {
    const auto editor = focused_editor(surface);
    if (!editor) return std::nullopt;
    return kiv_host::text::utf8_from_utf16(editor->text());
}

std::string detail::listing(const std::vector<WidgetView>& views) {
    std::string out;
    for (const WidgetView& v : views) {
        out += fmt::format("{:{}}#{}", "", v.depth * 2, v.id);
        if (v.test_id) out += fmt::format(" [{}]", *v.test_id);
        out += fmt::format(" {},{} {}x{}", v.frame.x, v.frame.y, v.frame.width, v.frame.height);
        if (v.access.role != kiv_core::ops::AccessibilityRole::None) out += " " + role_name(v.access.role);
        const std::string access = access_state_text(v.access.state);
        if (!access.empty()) out += " {" + access + "}";
        if (v.states) out += " (" + state_names(v.states) + ")";
        if (v.access.label) out += fmt::format(" label=\"{}\"", v.access.label->view());
        if (v.hidden) out += " hidden";
        if (!v.text.empty()) out += fmt::format(" \"{}\"", v.text);
        out += '\n';
    }
    return out;
}

std::shared_ptr<kiv_host::canvas::Image> WidgetStage::screenshot() { return m_app->screenshot(); }

kiv_host::testing::ImageMatch WidgetStage::matches(std::string_view name,
                                                   kiv_host::testing::Tolerance tolerance) {
    return kiv_host::testing::compare_to_reference(
        *screenshot(), fmt::format("kiv-base/tests/reference/{}.png", name), tolerance);
}

kiv_host::testing::ImageMatch WidgetStage::settled_matches(std::string_view name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto m = matches(name);
    while (!m && std::chrono::steady_clock::now() < until) {
        if (!app().settle()) break;
        m = matches(name);
    }
    return m;
}

// --- names ---

std::string state_names(uint16_t states) {
    namespace s = kiv_core::classes::state;
    static constexpr std::pair<uint16_t, std::string_view> NAMES[] = {{s::ACTIVE, "active"},
                                                                      {s::HOVERED, "hovered"},
                                                                      {s::FOCUSED, "focused"},
                                                                      {s::DISABLED, "disabled"},
                                                                      {s::FOCUS_WITHIN, "focus-within"},
                                                                      {s::SELECTED, "selected"},
                                                                      {s::CHECKED, "checked"},
                                                                      {s::INDETERMINATE, "indeterminate"},
                                                                      {s::EXPANDED, "expanded"},
                                                                      {s::PRESSED, "pressed"},
                                                                      {s::BUSY, "busy"},
                                                                      {s::FOCUS_VISIBLE, "focus-visible"},
                                                                      {s::INVALID, "invalid"}};
    std::string out;
    for (const auto& [bit, name] : NAMES) {
        if (!(states & bit)) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

std::string role_name(kiv_core::ops::AccessibilityRole role) {
    return std::string(kiv_core::ops::keyword_name(role));
}

std::string access_state_text(const kiv_core::ops::AccessibilityState& state) {
    static constexpr std::string_view TRISTATE[] = {"false", "true", "mixed"};
    static constexpr std::string_view CURRENT[] = {"true", "page", "step", "location", "date", "time"};
    std::vector<std::string> parts;
    if (state.disabled) parts.emplace_back("disabled");
    if (state.selected) parts.emplace_back("selected");
    if (state.busy) parts.emplace_back("busy");
    if (state.has_popup) parts.emplace_back("hasPopup");
    if (state.invalid) parts.emplace_back("invalid");
    if (state.expanded) parts.push_back(fmt::format("expanded={}", *state.expanded));
    if (state.checked && *state.checked < 3)
        parts.push_back(fmt::format("checked={}", TRISTATE[*state.checked]));
    if (state.pressed && *state.pressed < 3)
        parts.push_back(fmt::format("pressed={}", TRISTATE[*state.pressed]));
    if (state.current && *state.current < 6)
        parts.push_back(fmt::format("current={}", CURRENT[*state.current]));
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

}  // namespace kiv_base::testing
