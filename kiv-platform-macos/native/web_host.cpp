#include "kiv-platform-macos/native/web_host.h"

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/web/web_engine.h"
#include "kiv-platform-apple/web_evaluation/evaluations.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/native/web_policy.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/native_view.h"

#include <fmt/format.h>

namespace kiv_platform_macos::native {

namespace {

namespace cmd = kiv_core::ops::command;
using kiv_core::element::SharedString;
using kiv_core::ops::EventKind;
using kiv_core::ops::EventPayload;
using kiv_core::ops::PayloadValue;

// Defines `window.kiv.postMessage`, which hands the page's messages to the "kiv" handler as text.
constexpr std::string_view KIV_BRIDGE_SCRIPT =
    "window.kiv = window.kiv || { postMessage: function (data) { window.webkit.messageHandlers.kiv.postMessage(String(data)); } };";

bool same_text(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
    if (!a || !b) return !a && !b;
    return std::string_view(*a) == std::string_view(*b);
}

bool same_source(const kiv_core::mount::PageSource& a, const kiv_core::mount::PageSource& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == kiv_core::mount::PageSource::Kind::None) return true;
    if (std::string_view(a.text) != std::string_view(b.text)) return false;
    return a.kind == kiv_core::mount::PageSource::Kind::Url || same_text(a.base, b.base);
}

}  // namespace

// The view that shows the page in its node: a picture of the page in its layer, taken again when the
// page has loaded, when it changed itself and when the node's size changes.
class WebPageView final : public view::NativeView {
public:
    explicit WebPageView(std::weak_ptr<WebHost::State> state) : NativeView(view::ViewClass::Foreign), m_state(std::move(state)) {}
    void frame_size_changed() override;

private:
    std::weak_ptr<WebHost::State> m_state;
};

struct WebHost::State final : kiv_host::web::PageDelegate, std::enable_shared_from_this<WebHost::State> {
    std::weak_ptr<view::KivView> view;
    uint32_t node = 0;
    WebHostContext context;
    std::shared_ptr<kiv_platform_apple::web_evaluation::Evaluations> evaluations;
    std::shared_ptr<const kiv_core::mount::WebViewProps> props;
    std::shared_ptr<kiv_host::web::Page> page;
    std::shared_ptr<WebPageView> shown;
    std::optional<std::string> local_root;
    // Set while a picture is being taken; another request meanwhile takes one more after it.
    bool picturing = false;
    bool picture_again = false;

    bool listens(EventKind kind) const {
        auto v = view.lock();
        return v && v->state().listeners.has(kind);
    }
    void send(EventKind kind, EventPayload payload) const {
        if (context.send) context.send(node, kind, std::move(payload));
    }
    EventPayload navigation_state(bool loading) const {
        kiv_host::web::PageState s = page ? page->state() : kiv_host::web::PageState{};
        return EventPayload::fields({{SharedString::from_static("url"), PayloadValue::text(s.url)},
                                     {SharedString::from_static("title"), PayloadValue::text(s.title)},
                                     {SharedString::from_static("loading"), PayloadValue::boolean(loading)},
                                     {SharedString::from_static("canGoBack"), PayloadValue::boolean(s.can_go_back)},
                                     {SharedString::from_static("canGoForward"), PayloadValue::boolean(s.can_go_forward)}});
    }
    void send_navigation(EventKind first, bool loading) const {
        if (listens(first)) send(first, navigation_state(loading));
        if (listens(EventKind::NavigationStateChange)) send(EventKind::NavigationStateChange, navigation_state(loading));
    }

    // --- the page's callbacks ---
    void message(const std::string& text) override {
        if (listens(EventKind::Message)) send(EventKind::Message, EventPayload::fields({{SharedString::from_static("data"), PayloadValue::text(text)}}));
        picture();
    }
    kiv_host::web::Policy decide(const kiv_host::web::Navigation& navigation) override {
        NavigationRules rules{context.access, local_root};
        if (navigation_allowed(rules, navigation.url, navigation.main_frame)) return kiv_host::web::Policy::Allow;
        kiv_core::log::warn("js", "web view navigation to {} is not granted", navigation.url);
        if (listens(EventKind::Error))
            send(EventKind::Error, EventPayload::fields({{SharedString::from_static("message"),
                                                           PayloadValue::text(fmt::format("navigation to {} is not granted", navigation.url))},
                                                          {SharedString::from_static("code"), PayloadValue::text("ERR_ACCESS_DENIED")},
                                                          {SharedString::from_static("url"), PayloadValue::text(navigation.url)}}));
        return kiv_host::web::Policy::Cancel;
    }
    void started() override {
        evaluations->navigated();
        send_navigation(EventKind::LoadStart, true);
    }
    void finished() override {
        send_navigation(EventKind::Load, false);
        picture();
    }
    void failed(const std::string& description, bool) override {
        // A load interrupted because its response became a download is not a failure; downloads are
        // not taken here, so every failure is told.
        if (listens(EventKind::Error))
            send(EventKind::Error, EventPayload::fields({{SharedString::from_static("message"), PayloadValue::text(description)}}));
    }
    void process_ended() override { evaluations->process_terminated(); }

    // --- the picture in the node ---
    void picture() {
        if (!page || !shown) return;
        if (picturing) {
            picture_again = true;
            return;
        }
        picturing = true;
        std::weak_ptr<State> weak = weak_from_this();
        page->snapshot([weak](std::shared_ptr<kiv_host::canvas::Image> image) {
            auto self = weak.lock();
            if (!self) return;
            self->picturing = false;
            if (image && self->shown) {
                const auto frame = self->shown->frame();
                if (frame.width > 0) image->set_scale(double(image->width()) / double(frame.width));
                self->shown->layer()->set_contents(std::move(image));
            }
            if (self->picture_again) {
                self->picture_again = false;
                self->picture();
            }
        });
    }
    void resized() {
        if (!page || !shown) return;
        const auto frame = shown->frame();
        page->set_size(int(frame.width + 0.5), int(frame.height + 0.5));
        picture();
    }

    // --- props ---
    bool make_page(const kiv_core::mount::WebViewProps& record) {
        auto v = view.lock();
        if (!v) return false;
        if (!webkit()) return false;
        kiv_host::web::PageOptions options;
        options.incognito = record.incognito;
        auto made = kiv_host::web::webkit_engine().create_page(options, *this);
        if (!made) return false;
        page = std::move(made);
        shown = std::make_shared<WebPageView>(weak_from_this());
        const auto& p = v->state().placement;
        v->set_native(shown, 0, 0, p.width, p.height);
        resized();
        evaluations->set_web(page);
        return true;
    }

    void apply(const kiv_core::mount::WebViewProps& record) {
        if (!page && !make_page(record)) return;
        if (!record.script_enabled) evaluations->scripts_disabled();
        const bool scripts_same = props && same_text(props->injected_script_before_load, record.injected_script_before_load) &&
                                  same_text(props->injected_script, record.injected_script);
        if (!scripts_same) {
            std::vector<kiv_host::web::UserScript> scripts{{std::string(KIV_BRIDGE_SCRIPT), true}};
            if (record.injected_script_before_load) scripts.push_back({std::string(*record.injected_script_before_load), true});
            if (record.injected_script) scripts.push_back({std::string(*record.injected_script), false});
            page->set_user_scripts(scripts);
        }
        page->set_user_agent(record.user_agent ? std::optional<std::string>(std::string(*record.user_agent)) : std::nullopt);
        page->set_back_forward_gestures(record.back_forward_gestures);
        page->set_scripts_enabled(record.script_enabled);
        const bool source_same = props && same_source(props->source, record.source);
        if (!(source_same && scripts_same)) load(record.source);
        props = std::make_shared<const kiv_core::mount::WebViewProps>(record);
    }

    void load(const kiv_core::mount::PageSource& source) {
        local_root.reset();
        if (source.kind == kiv_core::mount::PageSource::Kind::None) return;
        evaluations->navigated();
        if (source.kind == kiv_core::mount::PageSource::Kind::Html) {
            page->load_html(std::string(source.text), source.base ? std::optional<std::string>(std::string(*source.base)) : std::nullopt);
            return;
        }
        const std::string url(source.text);
        if (auto root = local_page_root(url)) local_root = std::move(root);
        page->load(url, {});
    }

    // The directory a local page may read beneath, when the URL names one that may be opened so.
    static std::optional<std::string> local_page_root(const std::string& url) {
        auto path = local_file_path(url);
        if (!path || has_dot_segment(*path)) return std::nullopt;
        const size_t slash = path->rfind('/');
        if (slash == 0 || slash == std::string::npos) return std::nullopt;
        return path->substr(0, slash + 1);
    }

    // --- commands ---
    void command(const kiv_core::ops::Command& c) {
        if (auto* evaluate = std::get_if<cmd::Evaluate>(&c)) {
            evaluations->start(evaluate->request, evaluate->script, props ? props->script_enabled : true);
            return;
        }
        if (auto* cancel = std::get_if<cmd::CancelEvaluate>(&c)) {
            evaluations->cancel(cancel->request);
            return;
        }
        if (!page) return;
        // The page is held for the call: a callback it makes may drop the host.
        auto held = page;
        auto self = shared_from_this();
        if (std::holds_alternative<cmd::Reload>(c)) {
            evaluations->navigated();
            held->reload();
        } else if (std::holds_alternative<cmd::GoBack>(c)) {
            evaluations->navigated();
            held->go_back();
        } else if (std::holds_alternative<cmd::GoForward>(c)) {
            evaluations->navigated();
            held->go_forward();
        } else if (std::holds_alternative<cmd::StopLoading>(c)) {
            held->stop();
        } else if (auto* load = std::get_if<cmd::Load>(&c)) {
            evaluations->navigated();
            held->load(load->load.src, load->load.headers);
        } else if (auto* inject = std::get_if<cmd::InjectJavaScript>(&c)) {
            held->run(inject->script);
            picture();
        } else if (auto* post = std::get_if<cmd::PostMessage>(&c)) {
            held->run(fmt::format("window.dispatchEvent(new MessageEvent('message', {{ data: {} }}));", script_string_literal(post->message)));
            picture();
        }
    }

    void teardown() {
        evaluations->dispose();
        if (page) {
            page->stop();
            page->close();
        }
        if (shown) {
            if (auto v = view.lock()) v->remove_native(shown.get());
        }
        page.reset();
        shown.reset();
    }
};

void WebPageView::frame_size_changed() {
    if (auto state = m_state.lock()) state->resized();
}

WebHost::WebHost(view::KivView& v, WebHostContext context) : m_state(std::make_shared<State>()) {
    m_state->view = std::static_pointer_cast<view::KivView>(v.shared_from_this());
    m_state->node = v.id();
    auto send = context.send;
    m_state->context = std::move(context);
    m_state->evaluations = kiv_platform_apple::web_evaluation::Evaluations::make(v.id(), std::move(send), *m_state->context.run_loop);
}

WebHost::~WebHost() {
    if (m_state) m_state->teardown();
}
WebHost::WebHost(WebHost&&) noexcept = default;
WebHost& WebHost::operator=(WebHost&& other) noexcept {
    if (this != &other) {
        if (m_state) m_state->teardown();
        m_state = std::move(other.m_state);
    }
    return *this;
}

const std::shared_ptr<const kiv_core::mount::WebViewProps>& WebHost::props() const {
    static const std::shared_ptr<const kiv_core::mount::WebViewProps> none;
    return m_state ? m_state->props : none;
}
void WebHost::apply(const kiv_core::mount::WebViewProps& props) {
    if (m_state) m_state->apply(props);
}
void web_command(const std::shared_ptr<WebHost::State>& state, const kiv_core::ops::Command& command) {
    if (state) state->command(command);
}
bool WebHost::has_page() const { return m_state && m_state->page; }
std::shared_ptr<view::NativeView> WebHost::shown() const { return m_state ? m_state->shown : nullptr; }

}  // namespace kiv_platform_macos::native
