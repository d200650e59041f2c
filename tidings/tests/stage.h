#pragma once
// The App's view made and kept live the way the engine keeps it: under a reactive runtime with an
// executor, a manual clock and a platform environment, its conditionals and keyed lists bound and
// followed. What is shown right now reads back as a flat outline of elements; presses run an
// element's listeners under their owner, as the engine's press dispatch does; fetches the refresh
// queues are answered per address.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/net/network.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tidings::testing {

using kiv_core::element::builder::ElNode;

// One element shown now, in document order.
struct Shown {
    const ElNode* element = nullptr;
    int depth = 0;
    std::optional<size_t> parent;  // index into the outline
    std::string text;              // a text element's current text
};

class Stage {
public:
    // A desktop system (Linux) with a window of the given size.
    explicit Stage(float width = 1180, float height = 760);
    ~Stage();

    // Makes the App's view.
    void open();
    // Changes the window as the platform reports a resize; `desktop` false makes it a phone.
    void resize(float width, float height = 760, bool desktop = true);

    // The elements shown now.
    std::vector<Shown> outline();
    // The texts shown now, in document order.
    std::vector<std::string> texts();
    bool shows(std::string_view text);
    // The element whose subtree shows `text` and that listens to presses: the innermost one.
    const ElNode* pressable(std::string_view text);
    // Presses the control that shows `text`; false when none is shown.
    bool press(std::string_view text);
    // The value of a style key on an element, resolved now (its bound entries run).
    std::optional<kiv_core::style::PropertyValue> style_of(const ElNode& element,
                                                           kiv_core::style::StyleKey key);
    std::optional<kiv_core::element::style::AdaptiveColor> color_of(const ElNode& element,
                                                                    kiv_core::style::StyleKey key);
    // Whether the element's resolved style sets `key` to `points`.
    bool has_length(const ElNode& element, kiv_core::style::StyleKey key, float points);
    // The parent of the element that shows `text`, `levels` up.
    const ElNode* ancestor_of_text(std::string_view text, int levels);

    // Runs due timers and ready tasks.
    void step();
    // Moves the clock on and runs what became due.
    void advance(double seconds);
    // Answers the queued fetches (and those they lead to) from `responses`, or holds them while
    // `hold` is set; unknown addresses fail as a network failure would. Other actions are kept.
    void serve();
    void release_held();
    // Sends the fetches through a real network from now on instead of answering them from
    // `responses`; an answer is handed over once its request has ended.
    void use_network(std::shared_ptr<kiv_engine::Network> network);
    // Runs until no fetch is queued or in flight; each request may take 10 s of real time at most.
    // False when one did not end in that time.
    bool settle();
    // The actions other than fetches queued so far.
    std::vector<kiv_core::element::task::Action> other_actions;
    // Runs the back-press listeners newest first until one handles the press.
    bool back_press();

    std::map<std::string, std::pair<uint16_t, std::string>> responses;
    std::vector<std::string> requested;
    bool hold = false;

    kiv_core::time::Clock clock;
    kiv_core::platform::Environment environment;
    kiv_core::element::reactive::Runtime runtime;

private:
    kiv_core::time::ClockGuard m_clock_guard;
    kiv_core::element::reactive::Entered m_entered;

public:
    std::shared_ptr<kiv_core::element::task::Executor> executor;

private:
    struct Bound;
    void walk(const ElNode& element, const kiv_core::element::reactive::Owner& under, int depth,
              std::optional<size_t> parent, std::vector<Shown>& out);
    Bound& bound(const std::shared_ptr<const kiv_core::element::flow::Region>& region,
                 const kiv_core::element::reactive::Owner& under);
    void answer(kiv_core::element::services::action::Fetch& fetch);
    struct InFlight;
    void hand_over_ended();

    std::optional<kiv_core::element::reactive::Owner> m_app;
    std::optional<ElNode> m_root;
    std::map<const kiv_core::element::flow::Region*, std::unique_ptr<Bound>> m_bound;
    std::vector<kiv_core::element::services::action::Fetch> m_held;
    std::shared_ptr<kiv_engine::Network> m_network;
    std::vector<std::unique_ptr<InFlight>> m_in_flight;
};

// An RSS document of `count` items with ids `{prefix}-{i}`, titles `{prefix} {i}` and bodies
// `item_body(prefix, i)`.
std::string feed_document(std::string_view prefix, int count);
std::string item_body(std::string_view prefix, int i);

}  // namespace tidings::testing
