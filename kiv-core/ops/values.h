#pragma once
// The small value types that node properties and commands carry: image sources, status-bar
// settings, viewability thresholds, reveal options, web view loads and input, accessibility records,
// the press ripple, pan activation offsets and layout transitions. Plain records compared field by
// field; floats compare as floats (a NaN never equals anything).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kiv-core/element/json_fwd.h"

#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-core/ops/keywords.h"

namespace kiv_core::ops {

using element::SharedString;

struct StatusBarSetting {
    std::optional<StatusBarStyle> style;  // "foreground" in scripts
    std::optional<bool> hidden;
    std::optional<bool> animated;

    // Reads {"foreground": "auto" | "light" | "dark", "hidden": bool}. Never fails: each bad entry
    // (and each other key, "animated" among them: only scripts set it) adds one warning and leaves
    // its field as it was.
    static StatusBarSetting from_json_lenient(const kiv_core::element::Json& value, std::vector<std::string>& warnings);
    // The same without the warnings.
    static StatusBarSetting from_json(const kiv_core::element::Json& value);
    bool operator==(const StatusBarSetting&) const = default;
};

struct Viewability {
    std::optional<float> view_area_coverage_threshold;
    std::optional<float> item_visible_threshold;
    bool operator==(const Viewability&) const = default;
};

struct RevealOptions {
    ScrollAlignment vertical = ScrollAlignment::Start;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    bool animated = true;
    bool operator==(const RevealOptions&) const = default;
};

// A request to load a web view; only `WebLoad::make` builds one, so every header is well formed.
struct WebLoad {
    std::string src;
    std::vector<std::pair<std::string, std::string>> headers;
    // None when a header name is empty or not an HTTP token, or a value holds NUL, LF or CR.
    static std::optional<WebLoad> make(std::string src, std::vector<std::pair<std::string, std::string>> headers);
    bool operator==(const WebLoad&) const = default;
};

// `WebLoad { src: "…", headers: ["Name", …] }`: header values (tokens, cookies) never reach a log.
std::string debug_text(const WebLoad& load);

struct WebInput {
    struct Click {
        float x = 0, y = 0;
        bool operator==(const Click&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        WebKey key = WebKey::Enter;
        bool operator==(const Key&) const = default;
    };
    std::variant<Click, Text, Key> input;
    bool operator==(const WebInput&) const = default;
};

// Accessibility -------------------------------------------------------------------------------

// Nine one-byte fields; optional ones are unset (2 for the optional flag, 255 for the choices).
struct AccessibilityState {
    bool disabled = false;
    bool selected = false;
    bool busy = false;
    bool has_popup = false;
    bool invalid = false;
    std::optional<bool> expanded;
    std::optional<uint8_t> checked;  // 0 false, 1 true, 2 mixed
    std::optional<uint8_t> pressed;  // as checked
    std::optional<uint8_t> current;  // 0 true, 1 page, 2 step, 3 location, 4 date, 5 time
    bool operator==(const AccessibilityState&) const = default;
};

struct AccessibilityValue {
    std::optional<float> min;
    std::optional<float> max;
    std::optional<float> now;
    std::optional<SharedString> text;
    bool operator==(const AccessibilityValue&) const = default;
};

struct AccessibilityActionDef {
    SharedString name;
    std::optional<SharedString> label;
    bool operator==(const AccessibilityActionDef&) const = default;
};

struct ImportantForAccessibility {
    uint8_t mode = 2;  // 0 no, 1 yes, 2 automatic
    bool hide_descendants = false;
    bool operator==(const ImportantForAccessibility&) const = default;
};

// Interaction ---------------------------------------------------------------------------------

struct Ripple {
    std::optional<uint32_t> color;  // packed RGBA, red in the top byte
    bool borderless = false;
    std::optional<float> radius;
    bool foreground = false;
    bool operator==(const Ripple&) const = default;
};

// What the input gate does with a pan that has not started yet.
enum class PanDecision : uint8_t { Fail = 0, Activate = 1, Wait = 2 };

struct PanActivation {
    std::optional<float> active_offset_x;
    std::optional<float> active_offset_y;
    std::optional<float> fail_offset_x;
    std::optional<float> fail_offset_y;

    // Decides from the translation so far: a fail offset exceeded fails (tested first), an active
    // offset exceeded activates; without active offsets a pan activates beyond 10 points.
    // Comparisons are strict; NaN exceeds nothing.
    PanDecision decide(float dx, float dy) const;
    bool operator==(const PanActivation&) const = default;
};

// A spring animation's terms.
struct Spring {
    float stiffness = 0;
    float damping = 0;
    float mass = 1;
    std::optional<float> velocity;
    std::optional<float> frame_rate;
    bool operator==(const Spring&) const = default;
};

enum class LayoutProperty : uint8_t { Opacity = 0, Scale = 1 };

struct LayoutCurve {
    enum class Kind : uint8_t { Linear, EaseIn, EaseOut, EaseInEaseOut, Spring, FittedSpring, Keyboard };
    Kind kind = Kind::EaseInEaseOut;
    ops::Spring spring;          // for Spring
    float damping_ratio = 0.7f;  // for FittedSpring
    bool operator==(const LayoutCurve& o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::Spring) return spring == o.spring;
        if (kind == Kind::FittedSpring) return damping_ratio == o.damping_ratio;
        return true;
    }
};

// How long a spring takes to settle within a thousandth of its distance, in milliseconds; 0 for a
// spring whose stiffness, damping or mass is not a positive finite number. Velocity and frame
// rate take no part.
float spring_settle_ms(const Spring& spring);

struct LayoutTransition {
    LayoutCurve curve;
    LayoutProperty property = LayoutProperty::Opacity;
    float duration_ms = 0;
    float delay_ms = 0;

    // A spring transition of opacity lasting the spring's settle time, without delay.
    static LayoutTransition spring(const Spring& spring);
    // How long it runs: a spring's settle time (its duration is not read), else the duration. The
    // delay is never included.
    float run_ms() const;
    bool operator==(const LayoutTransition&) const = default;
};

struct LayoutAnimation {
    std::optional<LayoutTransition> create;
    std::optional<LayoutTransition> update;
    std::optional<LayoutTransition> remove;  // "delete" in scripts
    bool operator==(const LayoutAnimation&) const = default;
};

// Lists ---------------------------------------------------------------------------------------

struct ListContentStyle {
    float top = 0, right = 0, bottom = 0, left = 0, row_gap = 0, column_gap = 0;
    bool operator==(const ListContentStyle&) const = default;
};

// Four sides in points (insets, hit slop).
struct EdgeValues {
    float top = 0, right = 0, bottom = 0, left = 0;
    bool operator==(const EdgeValues&) const = default;
};

}  // namespace kiv_core::ops
