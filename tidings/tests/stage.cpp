#include "tidings/tests/stage.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/listeners.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/style/parse.h"
#include "kiv-host/testing/fetch_recorder.h"
#include "tidings/app.h"
#include "tidings/rss.h"

#include <fmt/format.h>

namespace tidings::testing {

namespace {

namespace flow = kiv_core::element::flow;
namespace reactive = kiv_core::element::reactive;
namespace services = kiv_core::element::services;
namespace kind = kiv_core::element::builder::kind;
using kiv_core::geometry::Points;

}  // namespace

// One bound region: the content it handed over last, with each entry's owner, and the rendered
// elements of its rows by key, which later content refers to with placeholders.
struct Stage::Bound {
    std::vector<flow::RegionElement> content;
    std::map<std::string, flow::RegionElement> by_key;
    std::shared_ptr<const flow::Region> region;
    reactive::Owner owner;
};

std::string item_body(std::string_view prefix, int i) {
    // Longer than a summary, so a row (which shows the summary) never shows the whole body.
    return fmt::format("Body of {} {}: {}", prefix, i, std::string(rss::SUMMARY_CHARS, '.'));
}

std::string feed_document(std::string_view prefix, int count) {
    std::string doc = "<rss><channel>";
    for (int i = 0; i < count; ++i) {
        doc += fmt::format(
            "<item><title>{0} {1}</title><guid>{0}-{1}</guid><link>https://{0}.test/{1}</link>"
            "<description>{2}</description></item>",
            prefix, i, item_body(prefix, i));
    }
    return doc + "</channel></rss>";
}

Stage::Stage(float width, float height)
    : clock(kiv_core::time::Clock::manual(kiv_core::time::Instant{1000, 0}, 1'714'550'400'000.0)),
      m_clock_guard(clock.enter()),
      m_entered(runtime.enter()),
      executor(kiv_core::element::task::Executor::create()) {
    kiv_core::element::ambient::state().executor = executor;
    environment.os = kiv_core::platform::OsKind::Linux;
    environment.idiom = kiv_core::platform::Idiom::Desktop;
    environment.window_size = {Points(width), Points(height)};
    runtime.set_environment(environment);
}

// A request sent through the real network, with the reports it has had so far.
struct Stage::InFlight {
    services::action::Fetch fetch;
    kiv_host::testing::FetchRecorder recorder;
    std::unique_ptr<kiv_engine::FetchTask> task;
};

Stage::~Stage() {
    m_in_flight.clear();
    m_bound.clear();
    if (m_app) {
        m_app->dispose();
    }
    m_root.reset();
    m_held.clear();
    other_actions.clear();
    step();
}

void Stage::open() {
    auto [owner, element] = reactive::create_root([] {
        App::Props props;
        return App::view(props, 0);
    });
    m_app = owner;
    m_root = std::move(element);
}

void Stage::resize(float width, float height, bool desktop) {
    environment.window_size = {Points(width), Points(height)};
    environment.os = desktop ? kiv_core::platform::OsKind::Linux : kiv_core::platform::OsKind::Ios;
    environment.idiom = desktop ? kiv_core::platform::Idiom::Desktop : kiv_core::platform::Idiom::Phone;
    runtime.set_environment(environment);
}

Stage::Bound& Stage::bound(const std::shared_ptr<const flow::Region>& region, const reactive::Owner& under) {
    auto found = m_bound.find(region.get());
    if (found != m_bound.end()) {
        return *found->second;
    }
    auto made = std::make_unique<Bound>();
    Bound* into = made.get();
    into->region = region;
    m_bound.emplace(region.get(), std::move(made));
    auto sink = std::make_shared<const std::function<void(std::vector<flow::RegionElement>)>>(
        [into](std::vector<flow::RegionElement> content) {
            for (flow::RegionElement& entry : content) {
                if (entry.owner.kind == flow::RegionOwner::Kind::Keep && entry.element.key) {
                    auto kept = into->by_key.find(entry.element.key->str());
                    if (kept != into->by_key.end()) {
                        entry = kept->second;
                    }
                } else if (entry.element.key) {
                    into->by_key[entry.element.key->str()] = entry;
                }
            }
            into->content = std::move(content);
        });
    // Bound under the scope that shows the region, so it ends when that scope does, as the
    // engine's regions do.
    under.scope([&] {
        const reactive::Owner root = reactive::create_root([&] { region->bind(sink); });
        reactive::cleanup_boxed([root] { root.dispose(); });
        into->owner = root;
    });
    return *into;
}

void Stage::walk(const ElNode& element, const reactive::Owner& under, int depth, std::optional<size_t> parent,
                 std::vector<Shown>& out) {
    if (const auto* region = std::get_if<kind::Region>(&element.kind)) {
        Bound& b = bound(region->region, under);
        for (const flow::RegionElement& entry : b.content) {
            if (entry.applies()) {
                walk(entry.element, entry.owner.owner, depth, parent, out);
            }
        }
        return;
    }
    Shown shown;
    shown.element = &element;
    shown.depth = depth;
    shown.parent = parent;
    if (element.tag == kiv_core::ops::Tag::Text) {
        shown.text = element.text_binder ? (*element.text_binder)().str()
                                         : (element.text ? element.text->str() : std::string());
    }
    out.push_back(std::move(shown));
    const size_t self = out.size() - 1;
    for (const ElNode& child : element.children) {
        walk(child, under, depth + 1, self, out);
    }
}

std::vector<Shown> Stage::outline() {
    // Regions whose scope ended are gone from the view.
    std::erase_if(m_bound, [](const auto& entry) { return !entry.second->owner.is_live(); });
    std::vector<Shown> out;
    if (m_root) {
        walk(*m_root, *m_app, 0, std::nullopt, out);
    }
    return out;
}

std::vector<std::string> Stage::texts() {
    std::vector<std::string> out;
    for (const Shown& s : outline()) {
        if (s.element->tag == kiv_core::ops::Tag::Text) {
            out.push_back(s.text);
        }
    }
    return out;
}

bool Stage::shows(std::string_view text) {
    for (const std::string& t : texts()) {
        if (t == text) {
            return true;
        }
    }
    return false;
}

const ElNode* Stage::ancestor_of_text(std::string_view text, int levels) {
    const std::vector<Shown> shown = outline();
    for (const Shown& s : shown) {
        if (s.element->tag != kiv_core::ops::Tag::Text || s.text != text) {
            continue;
        }
        std::optional<size_t> at = s.parent;
        const ElNode* element = s.element;
        for (int i = 0; i < levels && at; ++i) {
            element = shown[*at].element;
            at = shown[*at].parent;
        }
        return element;
    }
    return nullptr;
}

const ElNode* Stage::pressable(std::string_view text) {
    const std::vector<Shown> shown = outline();
    for (const Shown& s : shown) {
        if (s.element->tag != kiv_core::ops::Tag::Text || s.text != text) {
            continue;
        }
        for (std::optional<size_t> at = s.parent; at; at = shown[*at].parent) {
            for (const auto& [k, listener] : shown[*at].element->listeners) {
                if (k == kiv_core::ops::EventKind::Press) {
                    return shown[*at].element;
                }
            }
        }
    }
    return nullptr;
}

bool Stage::press(std::string_view text) {
    const ElNode* element = pressable(text);
    if (!element) {
        return false;
    }
    // Held apart from the element: a press may rebuild the tree that holds it.
    std::vector<kiv_core::element::builder::Listener<kiv_core::ops::EventPayload>> listeners;
    for (const auto& [k, listener] : element->listeners) {
        if (k == kiv_core::ops::EventKind::Press) {
            listeners.push_back(listener);
        }
    }
    const kiv_core::ops::EventPayload payload(kiv_core::ops::payload::Press{kiv_core::ops::PressEvent{}});
    for (const auto& listener : listeners) {
        const reactive::Owner owner = listener.owner() ? *listener.owner() : reactive::Owner();
        reactive::with_owner(owner.graph_id(), [&] { listener(payload); });
    }
    return true;
}

std::optional<kiv_core::style::PropertyValue> Stage::style_of(const ElNode& element,
                                                              kiv_core::style::StyleKey key) {
    std::optional<kiv_core::style::PropertyValue> found;
    const auto resolved = element.style.resolved();
    for (const auto& entry : resolved.entries.items()) {
        if (!(entry.first == kiv_core::element::style::Variant{})) {
            continue;  // hover, pressed and other states
        }
        if (const auto* value = std::get_if<kiv_core::element::style::decl::Value>(&entry.second)) {
            if (value->key == key) {
                found = value->value;
            }
        }
    }
    return found;
}

std::optional<kiv_core::element::style::AdaptiveColor> Stage::color_of(const ElNode& element,
                                                                       kiv_core::style::StyleKey key) {
    std::optional<kiv_core::element::style::AdaptiveColor> found;
    const auto resolved = element.style.resolved();
    for (const auto& entry : resolved.entries.items()) {
        if (!(entry.first == kiv_core::element::style::Variant{})) {
            continue;
        }
        if (const auto* color = std::get_if<kiv_core::element::style::decl::Color>(&entry.second)) {
            if (color->key == key) {
                found = color->color;
            }
        }
    }
    return found;
}

bool Stage::has_length(const ElNode& element, kiv_core::style::StyleKey key, float points) {
    const auto expected =
        kiv_core::style::length_value(key, kiv_core::geometry::DefiniteLength::points(points));
    const auto actual = style_of(element, key);
    return expected && actual && *actual == *expected;
}

void Stage::step() {
    executor->fire_timers(kiv_core::time::now());
    for (int pass = 0; pass < 64 && executor->poll_ready(); ++pass) {
    }
}

void Stage::advance(double seconds) {
    clock.advance_by(kiv_core::time::Duration::from_millis(static_cast<uint64_t>(seconds * 1000)));
    step();
}

void Stage::answer(services::action::Fetch& fetch) {
    const auto it = responses.find(fetch.request->url);
    if (it == responses.end()) {
        fetch.answer.deliver(
            tl::make_unexpected(services::FetchFailure{services::FetchFailure::Network{"offline"}}));
        return;
    }
    services::HttpResponse response;
    response.head.status = it->second.first;
    response.body.assign(it->second.second.begin(), it->second.second.end());
    fetch.answer.deliver(std::move(response));
}

void Stage::serve() {
    for (int round = 0; round < 16; ++round) {
        step();
        auto actions = executor->take_actions();
        if (actions.empty()) {
            return;
        }
        for (auto& action : actions) {
            auto* fetch = action.as<services::action::Fetch>();
            if (!fetch) {
                other_actions.push_back(std::move(action));
                continue;
            }
            requested.push_back(fetch->request->url);
            if (m_network) {
                auto sent = std::make_unique<InFlight>();
                sent->fetch = std::move(*fetch);
                sent->task = m_network->fetch(*sent->fetch.request, sent->recorder.callback());
                m_in_flight.push_back(std::move(sent));
            } else if (hold) {
                m_held.push_back(std::move(*fetch));
            } else {
                answer(*fetch);
            }
        }
    }
}

void Stage::release_held() {
    hold = false;
    auto waiting = std::move(m_held);
    m_held.clear();
    for (auto& fetch : waiting) {
        answer(fetch);
    }
    serve();
}

void Stage::use_network(std::shared_ptr<kiv_engine::Network> network) { m_network = std::move(network); }

void Stage::hand_over_ended() {
    using kiv_core::platform::FetchEvent;
    std::vector<std::unique_ptr<InFlight>> ended;
    std::erase_if(m_in_flight, [&](std::unique_ptr<InFlight>& sent) {
        const auto events = sent->recorder.events();
        if (events.empty() || !events.back().ends()) {
            return false;
        }
        ended.push_back(std::move(sent));
        return true;
    });
    for (auto& sent : ended) {
        const std::string failure = sent->recorder.failure();
        const auto events = sent->recorder.events();
        if (std::holds_alternative<FetchEvent::Failed>(events.back().kind)) {
            sent->fetch.answer.deliver(
                tl::make_unexpected(services::FetchFailure{services::FetchFailure::Network{failure}}));
            continue;
        }
        services::HttpResponse response;
        response.head = sent->recorder.head();
        const std::string body = sent->recorder.body();
        response.body.assign(body.begin(), body.end());
        sent->fetch.answer.deliver(std::move(response));
    }
}

bool Stage::settle() {
    for (int round = 0; round < 64; ++round) {
        serve();
        if (m_in_flight.empty()) {
            return true;
        }
        if (!m_in_flight.front()->recorder.wait_end()) {
            return false;
        }
        hand_over_ended();
    }
    return false;
}

bool Stage::back_press() {
    std::vector<kiv_core::element::back::Listener> listeners;
    {
        auto registry = kiv_core::element::ambient::registries().back->borrow();
        listeners = registry->newest_first();
    }
    for (const auto& listener : listeners) {
        if ((*listener)()) {
            return true;
        }
    }
    return false;
}

}  // namespace tidings::testing
