#include "kiv-platform-macos/native/web_host.h"

#include "kiv-core/access/access.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/unicode.h"
#include "kiv-host/canvas/image.h"
#include "kiv-host/web/web_engine.h"
#include "kiv-host/window/event.h"
#include "kiv-platform-apple/web_evaluation/evaluations.h"
#include "kiv-platform-apple/web_scheme/web_scheme.h"
#include "kiv-platform-macos/native/native.h"
#include "kiv-platform-macos/native/web_policy.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/native_view.h"

#include <fmt/format.h>

#include <unordered_map>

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


// Whether a "Content-Disposition" value asks for an attachment.
bool is_attachment(std::string_view disposition) {
    disposition = disposition.substr(0, disposition.find(';'));
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!disposition.empty() && space(disposition.front())) disposition.remove_prefix(1);
    while (!disposition.empty() && space(disposition.back())) disposition.remove_suffix(1);
    constexpr std::string_view attachment = "attachment";
    if (disposition.size() != attachment.size()) return false;
    for (size_t i = 0; i < attachment.size(); ++i) {
        const char c = disposition[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != attachment[i]) return false;
    }
    return true;
}

}  // namespace

// One download the page started and the node hears about.
struct TrackedDownload {
    std::string id;
    std::string url;
    std::string filename;
    std::filesystem::path path;
    std::shared_ptr<kiv_host::web::Download> download;
};

// The view that shows the page in its node: a picture of the page in its layer, taken again when the
// page has loaded, when it changed itself and when the node's size changes.
class WebPageView final : public view::NativeView {
public:
    explicit WebPageView(std::weak_ptr<WebHost::State> state) : NativeView(view::ViewClass::Foreign), m_state(std::move(state)) {}
    void frame_size_changed() override;
    std::shared_ptr<WebHost::State> state() const { return m_state.lock(); }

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
    // Serves the application's schemes the page was made with; none when it serves none.
    std::optional<kiv_platform_apple::web_scheme::SchemeServer> schemes;
    std::shared_ptr<WebPageView> shown;
    std::optional<std::string> local_root;
    // The downloads the node hears about, by their download.
    std::unordered_map<const kiv_host::web::Download*, TrackedDownload> downloads;
    // Set while the downloads are being changed; a call that comes back in meanwhile is refused.
    bool downloads_busy = false;
    // A main-frame load whose response became a download: its interruption is no failure.
    bool turned = false;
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
        NavigationRules rules{context.access, local_root, schemes ? schemes->installed() : std::vector<std::string>{}};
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
        // A new load: only its own response can be turned into a download.
        turned = false;
        evaluations->navigated();
        send_navigation(EventKind::LoadStart, true);
    }
    void finished() override {
        send_navigation(EventKind::Load, false);
        picture();
    }
    void failed(const std::string& description, bool interrupted) override {
        // A load interrupted because its response became a download is not a failure.
        if (interrupted && turned) {
            turned = false;
            return;
        }
        if (listens(EventKind::Error))
            send(EventKind::Error, EventPayload::fields({{SharedString::from_static("message"), PayloadValue::text(description)}}));
    }
    void process_ended() override { evaluations->process_terminated(); }
    void redrawn() override { picture(); }

    bool media_capture(bool camera, bool microphone) override {
        if (media_capture_allowed(context.access, camera, microphone)) return true;
        kiv_core::log::warn("js", "web view media capture is not granted: add it to capabilities.webview.media");
        return false;
    }

    // --- responses and downloads ---
    bool takes_downloads() const { return context.downloads && listens(EventKind::Download); }

    kiv_host::web::Policy decide_response(const kiv_host::web::Response& response) override {
        bool download = false;
        if (takes_downloads() && response.main_frame)
            download = !response.can_show || (response.content_disposition && is_attachment(*response.content_disposition));
        if (download) {
            turned = true;
            return kiv_host::web::Policy::Download;
        }
        return response.can_show ? kiv_host::web::Policy::Allow : kiv_host::web::Policy::Cancel;
    }

    EventPayload download_event(std::string_view state, const TrackedDownload& d, std::optional<uint64_t> bytes,
                                std::optional<std::string> message = std::nullopt) const {
        kiv_core::ops::PayloadFields fields{
            {SharedString::from_static("state"), PayloadValue::text(std::string(state))},
            {SharedString::from_static("id"), PayloadValue::text(d.id)},
            {SharedString::from_static("url"), PayloadValue::text(d.url)},
            {SharedString::from_static("filename"), PayloadValue::text(d.filename)},
            {SharedString::from_static("path"), PayloadValue::text(kiv_core::text::to_valid_utf8(d.path.native()))}};
        if (bytes) fields.push_back({SharedString::from_static("bytes"), PayloadValue::number(double(*bytes))});
        if (message) fields.push_back({SharedString::from_static("message"), PayloadValue::text(std::move(*message))});
        return EventPayload::fields(std::move(fields));
    }
    void send_download(EventPayload payload) const {
        if (listens(EventKind::Download)) send(EventKind::Download, std::move(payload));
    }
    // Takes a download out of the tracked ones; none when it is not tracked (or the map is in use).
    std::optional<TrackedDownload> untrack(const kiv_host::web::Download& download) {
        if (downloads_busy) return std::nullopt;
        auto it = downloads.find(&download);
        if (it == downloads.end()) return std::nullopt;
        TrackedDownload d = std::move(it->second);
        downloads.erase(it);
        return d;
    }

    void download_started(const std::shared_ptr<kiv_host::web::Download>& download) override {
        // A download the node does not hear about (none without a downloads directory, or one a
        // link started on a node that does not listen) is not tracked and gets no destination.
        if (!takes_downloads() || !download || downloads_busy) return;
        TrackedDownload d;
        d.id = new_download_id();
        d.url = download->url();
        d.filename = url_file_name(d.url);
        d.path = *context.downloads / d.id / d.filename;
        d.download = download;
        std::optional<TrackedDownload> replaced;
        {
            downloads_busy = true;
            if (auto it = downloads.find(download.get()); it != downloads.end()) replaced = std::move(it->second);
            downloads.insert_or_assign(download.get(), std::move(d));
            downloads_busy = false;
        }
    }

    std::optional<std::string> download_destination(kiv_host::web::Download& download, const std::string& suggested) override {
        if (downloads_busy) return std::nullopt;
        auto it = downloads.find(&download);
        if (it == downloads.end()) return std::nullopt;
        TrackedDownload& d = it->second;
        d.filename = file_name(suggested);
        const std::filesystem::path directory = d.path.parent_path();
        d.path = directory / d.filename;
        const std::string error = claim_download_file(*context.downloads, directory, d.filename);
        if (!error.empty()) {
            kiv_core::log::warn("js", "web view download into {}: {}", directory.string(), error);
            TrackedDownload gone = std::move(d);
            downloads.erase(it);
            send_download(download_event("failed", gone, std::nullopt, error));
            return std::nullopt;
        }
        const TrackedDownload copy = d;
        send_download(download_event("started", copy, std::nullopt));
        return copy.path.string();
    }

    void download_finished(kiv_host::web::Download& download) override {
        auto d = untrack(download);
        if (!d) return;
        std::error_code error;
        const auto size = std::filesystem::file_size(d->path, error);
        send_download(download_event("finished", *d, error ? 0 : uint64_t(size)));
    }

    void download_failed(kiv_host::web::Download& download, const std::string& message) override {
        auto d = untrack(download);
        if (!d) return;
        std::error_code error;
        std::filesystem::remove_all(d->path.parent_path(), error);
        send_download(download_event("failed", *d, std::nullopt, message));
    }

    // The host goes: every download is given up, and its directory removed once it has stopped.
    void cancel_downloads() {
        std::unordered_map<const kiv_host::web::Download*, TrackedDownload> gone;
        gone.swap(downloads);
        for (auto& [key, d] : gone)
            d.download->cancel([directory = d.path.parent_path()] {
                std::error_code error;
                std::filesystem::remove_all(directory, error);
            });
    }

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
        // WebKit reports once that it cannot start; another engine answers for itself.
        if (context.engine ? !context.engine->available() : !webkit()) return false;
        kiv_host::web::PageOptions options;
        options.incognito = record.incognito;
        auto& engine = context.engine ? *context.engine : kiv_host::web::webkit_engine();
        auto server = kiv_platform_apple::web_scheme::serve(engine, options, served_schemes(record), *context.run_loop);
        auto made = engine.create_page(options, *this);
        if (!made) return false;
        schemes = std::move(server);
        page = std::move(made);
        shown = std::make_shared<WebPageView>(weak_from_this());
        const auto& p = v->state().placement;
        v->set_native(shown, 0, 0, p.width, p.height);
        resized();
        evaluations->set_web(page);
        return true;
    }

    // The application's schemes the record names, in the record's order.
    std::vector<kiv_core::web_resource::WebUrlScheme> served_schemes(const kiv_core::mount::WebViewProps& record) const {
        std::vector<kiv_core::web_resource::WebUrlScheme> served;
        for (const auto& name : record.url_schemes) {
            const kiv_core::web_resource::WebUrlScheme* found = nullptr;
            if (context.schemes)
                for (const auto& s : *context.schemes)
                    if (!found && std::string_view(s.scheme) == std::string_view(name)) found = &s;
            if (found)
                served.push_back(*found);
            else
                kiv_core::log::warn("js", "web view: the app serves no `{}:` scheme", std::string_view(name));
        }
        return served;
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
            held->load(load->load->src, load->load->headers);
        } else if (auto* inject = std::get_if<cmd::InjectJavaScript>(&c)) {
            held->run(inject->script);
            picture();
        } else if (auto* input = std::get_if<cmd::SendInput>(&c)) {
            // The engine sends it only where the application grants trusted input to web views.
            // The page takes the window's keys from now on, as after a user's click in it.
            if (shown && shown->window() && shown->first_responder() != shown) shown->make_first_responder(shown);
            if (auto* click = std::get_if<kiv_core::ops::WebInput::Click>(&input->input.input)) {
                held->click(double(click->x), double(click->y));
            } else if (auto* key = std::get_if<kiv_core::ops::WebInput::Key>(&input->input.input)) {
                held->key(web_key_press(key->key));
            } else if (auto* text = std::get_if<kiv_core::ops::WebInput::Text>(&input->input.input)) {
                for (const auto& press : web_text_keys(text->text)) held->key(press);
            }
            picture();
        } else if (auto* post = std::get_if<cmd::PostMessage>(&c)) {
            held->run(fmt::format("window.dispatchEvent(new MessageEvent('message', {{ data: {} }}));", script_string_literal(post->message)));
            picture();
        }
    }

    void teardown() {
        evaluations->dispose();
        cancel_downloads();
        if (page) {
            page->stop();
            page->close();
        }
        if (shown) {
            if (auto v = view.lock()) v->remove_native(shown.get());
        }
        // The application's loads still waiting are cancelled before the page goes.
        schemes.reset();
        page.reset();
        shown.reset();
    }
};

bool shows_page(const view::NativeView& native) {
    const auto* shown = dynamic_cast<const WebPageView*>(&native);
    auto state = shown ? shown->state() : nullptr;
    return state && state->page;
}

bool press_page(view::NativeView& native, double x, double y) {
    auto* shown = dynamic_cast<WebPageView*>(&native);
    auto state = shown ? shown->state() : nullptr;
    if (!state || !state->page) return false;
    auto page = state->page;
    page->click(x, y);
    state->picture();
    return true;
}

bool key_to_page(view::NativeView& native, const kiv_host::window::Event& event) {
    auto* shown = dynamic_cast<WebPageView*>(&native);
    auto state = shown ? shown->state() : nullptr;
    if (!state || !state->page) return false;
    kiv_host::web::KeyPress press;
    press.characters = event.characters;
    press.unmodified = event.characters_ignoring_modifiers;
    press.code = event.key_code;
    press.shift = (event.modifier_flags & kiv_host::window::modifier::SHIFT) != 0;
    auto page = state->page;
    page->key(press);
    state->picture();
    return true;
}

namespace {

kiv_host::web::PointerKeys web_pointer_keys(uint32_t flags) {
    namespace modifier = kiv_host::window::modifier;
    return {(flags & modifier::SHIFT) != 0, (flags & modifier::CONTROL) != 0, (flags & modifier::OPTION) != 0,
            (flags & modifier::COMMAND) != 0};
}

std::shared_ptr<kiv_host::web::Page> web_page_of(const view::NativeView& native) {
    const auto* shown = dynamic_cast<const WebPageView*>(&native);
    auto state = shown ? shown->state() : nullptr;
    return state ? state->page : nullptr;
}

}  // namespace

bool scroll_page(view::NativeView& native, double x, double y, double dx, double dy, uint32_t modifier_flags) {
    auto page = web_page_of(native);
    if (!page) return false;
    page->scroll(x, y, dx, dy, web_pointer_keys(modifier_flags));
    return true;
}

bool hover_page(view::NativeView& native, double x, double y, uint32_t modifier_flags) {
    auto page = web_page_of(native);
    if (!page) return false;
    page->pointer_moved(x, y, web_pointer_keys(modifier_flags));
    return true;
}

void leave_page(view::NativeView& native) {
    if (auto page = web_page_of(native)) page->pointer_left();
}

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
