#pragma once
// The event side of the engine core: what it keeps between the platform's events and the
// component world's requests. Requests that the platform answers later are filed in pending-answer
// tables under request numbers; waits for the platform's own reports (links, files, launches) park
// one waiter per kind and queue what arrives while nobody waits; the touch negotiation keeps its
// responder and native-block requests here. One `EventState` per core, made on first use.

#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/system.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/audio/audio.h"
#include "kiv-core/core/events/finished_animations.h"
#include "kiv-core/color/color.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/notifications/notification.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/picker/picker.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/keymap/keymap.h"
#include "kiv-core/main_thread/task.h"
#include "kiv-core/mount/item.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/platform/http.h"
#include "kiv-core/single_instance/second_instance.h"
#include "kiv-core/speech/speech.h"
#include "kiv-core/time/time.h"
#include "kiv-core/url_scheme/app_url.h"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::element::responder {
struct ResponderEl;
struct PanGesture;
}
namespace kiv_core::core {
class Core;
struct EventsView;
}
namespace kiv_core::core::measure {
struct Measurement;
}
namespace kiv_core::i18n {
class Translations;
}
namespace kiv_core::element::tokens {
class Tokens;
}

namespace kiv_core::core::events {

// The text every answer that a newer request replaced receives, so that its task ends.
inline constexpr std::string_view SUPERSEDED = "superseded";

// Answers filed under request numbers. A new request takes the counter's value and the counter
// advances, wrapping; a number still pending is skipped, so that a wrapped counter never lands on a
// live entry and answers it with somebody else's reply.
template <typename Id, typename V>
class PendingTable {
public:
    // Numbers below `first` are never handed out (host replies name calls from 1 on).
    explicit PendingTable(Id first = 0) : m_next(first), m_first(first) {}
    Id file(V value) {
        while (m_next < m_first || m_entries.contains(m_next)) ++m_next;
        Id id = m_next++;
        m_entries.emplace(id, std::move(value));
        return id;
    }
    std::optional<V> take(Id id) {
        auto it = m_entries.find(id);
        if (it == m_entries.end()) return std::nullopt;
        V value = std::move(it->second);
        m_entries.erase(it);
        return value;
    }
    V* find(Id id) {
        auto it = m_entries.find(id);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    bool contains(Id id) const { return m_entries.contains(id); }
    size_t size() const { return m_entries.size(); }
    template <typename F>
    std::vector<Id> erase_if(F pred) {
        std::vector<Id> gone;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (pred(it->second)) {
                gone.push_back(it->first);
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        return gone;
    }
    // Where the counter stands; tests start it near the wrap.
    Id next() const { return m_next; }
    void set_next(Id next) { m_next = next; }

private:
    std::unordered_map<Id, V> m_entries;
    Id m_next = 0;
    Id m_first = 0;
};

// A list's scroll position as a script receives it: the row at the top and how far it is scrolled in.
struct ListScrollPosition {
    uint32_t index = 0;
    float offset = 0;
    bool operator==(const ListScrollPosition&) const = default;
};

// A clipboard image as a read answers it: a data URL and its pixel size.
struct ClipboardImageAnswer {
    std::string url;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const ClipboardImageAnswer&) const = default;
};

// The platform's clipboard answer in typed form.
struct ClipboardAnswer {
    std::optional<uint64_t> too_large;
    std::vector<std::string> files;
    std::optional<std::string> text;
    std::optional<ClipboardImageAnswer> image;
    bool has = false;

    static ClipboardAnswer from_payload(const ops::EventPayload& payload);
    bool operator==(const ClipboardAnswer&) const = default;
};

// The largest decoded clipboard image a checked read accepts (48 MiB).
inline constexpr uint64_t CLIPBOARD_IMAGE_LIMIT = 50'331'648;

// One pending clipboard read, by what it answers.
struct ClipboardRead {
    enum class Kind : uint8_t { Text, HasText, Image, CheckedImage, HasImage, Files };
    Kind kind = Kind::Text;
    std::function<void(const ClipboardAnswer&)> deliver;
};

using ImageSizeResult = tl::expected<element::task::ImageSize, std::string>;

// One fetch waiting for its response.
struct PendingFetch {
    platform::HttpHead head;
    std::vector<uint8_t> body;
    std::shared_ptr<element::task::Output<tl::expected<element::services::HttpResponse, element::services::FetchFailure>>>
        answer;
};

// A web evaluation waiting for the web view's answer.
struct PendingEvaluation {
    std::function<void(tl::expected<element::Json, element::system::JsError>)> deliver;
    std::optional<element::task::Task<element::task::Unit>> timeout;
    uint32_t node = 0;
    // Whether anybody still waits for the answer.
    std::function<bool()> awaited;
};

// One waiter parked for the next event of a family; a newer one supersedes it.
template <typename T>
struct Waiter {
    std::shared_ptr<element::task::Output<tl::expected<T, std::string>>> cell;
};

// The platform's features, fixed when the core is made.
struct Features {
    bool host_channel = true;
    bool screen_color = true;
    bool file_dialogs = true;
    bool notifications = true;
    bool audio = true;
    bool web_input = true;
    bool web_evaluation = true;
    bool web_views = true;
    bool speech = false;
    // The character-cell terminal decodes no images.
    bool terminal = false;
    // Only the web platform hears of app-URL changes.
    bool web = false;
};

// What the application's capabilities grant, as the core's access rules answer; everything when none
// are set.
struct Grants {
    std::function<bool()> picker;
    std::function<bool(std::string_view url)> open_url;
    std::function<bool()> notifications;
    std::function<bool()> audio;
    std::function<bool()> web_input;
    std::function<bool()> webviews;
    std::function<bool()> speech;

    bool allows_picker() const { return !picker || picker(); }
    bool allows_open_url(std::string_view url) const { return !open_url || open_url(url); }
    bool allows_notifications() const { return !notifications || notifications(); }
    bool allows_audio() const { return !audio || audio(); }
    bool allows_web_input() const { return !web_input || web_input(); }
    bool allows_webviews() const { return !webviews || webviews(); }
    bool allows_speech() const { return !speech || speech(); }
};

// The touch negotiation's state.
struct TouchState {
    struct Candidate {
        uint32_t node = 0;
        uint32_t instance = 0;
    };
    // Per touch identifier, the (node, instance) pairs that hear it, innermost first.
    std::vector<std::pair<uint32_t, std::vector<Candidate>>> records;
    // Native-block requests: slot 0 from components' commands, slot 1 from the touch responder.
    struct Block {
        bool active = false;
        uint32_t node = 0;
    };
    std::array<Block, 2> blocks;
    uint8_t last_block = 0;
    // A press cancelled on a node and its descendants.
    bool cancelled = false;
    uint32_t cancelled_node = 0;
    bool responder = false;
    uint32_t responder_node = 0;
    uint32_t responder_instance = 0;
};

// A link, file or launch kind that queues while nobody waits.
template <typename T>
struct Queued {
    std::deque<T> items;
    std::optional<Waiter<T>> waiter;
};

struct EventState {
    EventState();
    ~EventState();

    Features features;
    Grants grants;
    // The sinks of sounds and players, by their number.
    std::unordered_map<uint32_t, audio::AudioSink> audio_sinks;
    // Work for the main thread, taken by the driver.
    std::vector<main_thread::MainThreadTask> main_thread_tasks;
    // The locale setting and the translations the module calls set.
    std::optional<std::optional<platform::Locale>> locale;
    std::shared_ptr<const i18n::Translations> translations;
    std::shared_ptr<const element::tokens::Tokens> tokens;
    // Hooks of the parts that own a list's viewability and a tooltip's delayed opening.
    std::function<void(uint32_t node)> report_viewable;
    std::function<void(uint32_t node)> show_hint;
    // List scroll positions asked for: (node, answer).
    std::vector<std::pair<uint32_t, std::shared_ptr<element::task::Output<std::optional<ListScrollPosition>>>>>
        scroll_positions;

    // --- pending answers, by request family ---
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<int32_t>>> dialogs;
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<ImageSizeResult>>> image_infos;
    PendingTable<uint32_t, ClipboardRead> clipboard_reads;
    // Each pick with its answer cell: its answer is finished for the pick before it is delivered.
    PendingTable<uint32_t, std::pair<picker::Pick, std::shared_ptr<element::task::Output<std::vector<picker::PickedFile>>>>>
        picks;
    PendingTable<uint64_t, std::shared_ptr<element::task::Output<tl::expected<element::Json, element::system::JsError>>>>
        host_calls{1};
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<bool>>> open_urls;
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<std::optional<color::Hsla>>>> screen_colors;
    // Permission queries and shown notifications share one counter.
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<notifications::NotificationPermission>>>
        notification_permissions;
    PendingTable<uint32_t, std::shared_ptr<element::task::Output<bool>>> shown_notifications;
    PendingTable<uint32_t, element::task::FileAnswer> file_requests;
    PendingTable<uint32_t, PendingFetch> fetches;
    PendingTable<uint32_t, PendingEvaluation> evaluations;
    // Animation answers: completions under the animation's number, value reads under their own.
    FinishedAnimations animations;
    // Graph operations of animations, in the order applied, for the animation graph to take.
    std::vector<animation::ops::AnimationOp> animation_ops;
    // The notification and web-evaluation families share one counter each with their tables.
    uint32_t last_evaluation = 0;

    // --- requests other steps take ---
    std::vector<std::pair<uint32_t, std::string>> url_opens;
    std::vector<std::pair<uint32_t, platform::HttpRequest>> fetch_queue;
    std::vector<std::pair<uint32_t, std::shared_ptr<element::task::Output<std::optional<measure::Measurement>>>>>
        measures;
    std::vector<std::pair<uint32_t, std::shared_ptr<element::task::Output<time::Duration>>>> transition_times;
    struct PressRequest {
        uint32_t node = 0;
        geometry::Point<geometry::Points> point;
        std::shared_ptr<element::task::Output<bool>> answer;
    };
    std::vector<PressRequest> presses;
    std::vector<std::shared_ptr<element::task::Output<time::Instant>>> frame_waiters;

    // --- waits for the platform's own reports ---
    Queued<std::string> links;
    Queued<std::string> notification_presses;
    // Files queue singly and are handed out all together.
    std::deque<std::string> files;
    std::optional<Waiter<std::vector<std::string>>> files_waiter;
    bool asked_for_presses = false;
    bool app_url_changes_observed = false;

    // --- dispatch ---
    std::unordered_map<uint32_t, std::array<float, 4>> insets;
    bool root_back_press = false;
    bool root_key_command = false;
    ops::KeyBindingList app_keymap;
    // Render names scripts gave their nodes: such a node carries content to the render place of
    // that name in the component it joins.
    std::unordered_map<uint32_t, element::SharedString> component_renders;
    // Nodes a script made into component hosts (by a component name): the ops that give them
    // children change the component's children instead of the node's.
    std::unordered_set<uint32_t> script_hosts;
    // The pending openings of hints under the pointer, by task id; dropping one cancels it.
    std::unordered_map<uint64_t, element::task::Task<element::task::Unit>> hint_tasks;
    // Script emits for nodes without a component placer, for the script side to take.
    std::vector<std::pair<uint32_t, std::unique_ptr<element::builder::AnyEvent>>> script_emits;
    // The two Escape flags of the commit: an overlay or a modal that closes on Escape is open.
    bool escape_overlay = false;
    bool escape_modal = false;
    // Responder records per instance: (node, record).
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, std::shared_ptr<const element::responder::ResponderEl>>>>
        responders;
    TouchState touch;
    // The pan values of the current gesture.
    std::shared_ptr<element::responder::PanGesture> pan;
    // The second-instance launches nobody waited for, at most 16.
    Queued<std::shared_ptr<const single_instance::SecondInstance>> second_instances;

    // --- URL schemes ---
    std::vector<std::string> schemes;
    // The deep-link state, shared with the script runtime's `System`.
    std::shared_ptr<url_scheme::AppUrlState> app_url = std::make_shared<url_scheme::AppUrlState>();

    // --- speech ---
    // The one current recognition: its id and the sink of its events.
    struct SpeechSession {
        uint32_t id = 0;
        speech::SpeechSink sink;
    };
    std::optional<SpeechSession> speech;
    Queued<std::shared_ptr<const url_scheme::AppUrlChange>> app_url_changes;

    // --- what scripts set on nodes that host a component, by the host's node id ---
    // The inline style a script gave the host; it goes on top of the component root's own.
    std::unordered_map<uint32_t, std::shared_ptr<const ::kiv_core::style::StylePatch>> host_styles;
    // The kinds a script listens to on the host, reported alongside the ones the component hears.
    std::unordered_map<uint32_t, mount::EventSet> host_listens;
    // Component nodes whose script hears their events: only these have an emit turned into JSON.
    std::unordered_set<uint32_t> script_hears;
    // An event is being handed to the components' listeners: an emit the script does not hear yet
    // goes to it unconverted, for a listen of the script's that may come before it reaches it.
    bool hearing_event = false;
    // The row index a script gave a wrapped row (the cell index of its list).
    std::unordered_map<uint32_t, uint32_t> row_indices;
};

// The error of a failed host call.
element::system::JsError host_error(std::string text);
// An error with a machine-readable code and a message.
element::system::JsError coded_error(std::string_view code, std::string message);
// Whether the text parses as an absolute URL (a scheme, a colon and a rest without white space).
bool parses_as_url(std::string_view text);
// A second launch from its payload: a JSON object with "args" (strings) and "cwd"; none when the
// payload is not one.
std::shared_ptr<const single_instance::SecondInstance> second_instance_from(const ops::EventPayload& payload);
// Passes an event of the platform's speech recognition to the running session with that id.
void speech_event(const EventsView& core, uint32_t session, const speech::SpeechEvent& event);

// Delivers `value` to a parked waiter or queues it; a queue that is full drops its oldest entry
// and answers whether it did.
template <typename T>
bool deliver_or_queue(Queued<T>& queued, T value, size_t bound) {
    if (queued.waiter) {
        auto waiter = std::move(*queued.waiter);
        queued.waiter.reset();
        waiter.cell->deliver(std::move(value));
        return false;
    }
    bool dropped = false;
    if (queued.items.size() >= bound) {
        queued.items.pop_front();
        dropped = true;
    }
    queued.items.push_back(std::move(value));
    return dropped;
}

// Parks a waiter, or answers it at once with the oldest queued entry. A waiter parked before is
// answered "superseded": its task ends instead of waiting for ever.
template <typename T>
void park(Queued<T>& queued, std::shared_ptr<element::task::Output<tl::expected<T, std::string>>> cell) {
    if (!queued.items.empty()) {
        T value = std::move(queued.items.front());
        queued.items.pop_front();
        cell->deliver(std::move(value));
        return;
    }
    if (queued.waiter) queued.waiter->cell->deliver(tl::unexpected(std::string(SUPERSEDED)));
    queued.waiter = Waiter<T>{std::move(cell)};
}

}  // namespace kiv_core::core::events
