// WebKitGTK behind the web engine: each page is a web view in an off-screen GTK window, run by the
// GLib main context the Qt loop already dispatches (tests iterate it themselves). Pages never open
// windows of their own; the "kiv" script message handler carries the page's messages out.

#include "kiv-host/web/web_engine.h"

#include "kiv-host/canvas/image.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv_host::web {

namespace {

constexpr const char* WEBKIT_LIBRARY_NAME = "libwebkit2gtk-4.1.so.0";
constexpr const char* KIV_HANDLER_NAME = "kiv";
// The script world a finished page's title is read in: the page's own scripts cannot redefine what
// it reads there, and none of them runs for it.
constexpr const char* TITLE_WORLD_NAME = "kiv-title";
constexpr std::string_view DOCUMENT_TITLE_SCRIPT = "document.title";

// Frees a GLib-owned pointer at the end of a scope.
struct GFreeText {
    char* text;
    ~GFreeText() { g_free(text); }
};

class WebKitPage;

// What a pending evaluation or snapshot needs once WebKit answers: the page may be gone by then.
struct PageLink {
    WebKitPage* page = nullptr;
    // The page's delegate while it has one.
    PageDelegate* delegate = nullptr;
};

// A download of a page: WebKit's download object, told to the page's delegate until the page goes or
// the download is given up. Kept by the process until WebKit has finished with it.
class WebKitPageDownload final : public Download, public std::enable_shared_from_this<WebKitPageDownload> {
public:
    WebKitPageDownload(WebKitDownload* download, std::shared_ptr<PageLink> link)
        : m_download(WEBKIT_DOWNLOAD(g_object_ref(download))), m_link(std::move(link)) {}
    ~WebKitPageDownload() override {
        g_signal_handlers_disconnect_by_data(m_download, this);
        g_object_unref(m_download);
    }
    WebKitPageDownload(const WebKitPageDownload&) = delete;
    WebKitPageDownload& operator=(const WebKitPageDownload&) = delete;

    static std::set<std::shared_ptr<WebKitPageDownload>>& running() {
        static std::set<std::shared_ptr<WebKitPageDownload>> downloads;
        return downloads;
    }

    void listen() {
        g_signal_connect(m_download, "decide-destination", G_CALLBACK(&WebKitPageDownload::on_destination), this);
        g_signal_connect(m_download, "failed", G_CALLBACK(&WebKitPageDownload::on_failed), this);
        g_signal_connect(m_download, "finished", G_CALLBACK(&WebKitPageDownload::on_finished), this);
    }

    std::string url() const override {
        WebKitURIRequest* request = webkit_download_get_request(m_download);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        return uri ? uri : "";
    }

    void cancel(std::function<void()> cancelled) override {
        if (m_given_up) return;
        m_given_up = true;
        m_cancelled = std::move(cancelled);
        webkit_download_cancel(m_download);
    }

private:
    PageDelegate* delegate() const { return m_given_up ? nullptr : m_link->delegate; }

    static gboolean on_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
        auto* self = static_cast<WebKitPageDownload*>(data);
        auto held = self->shared_from_this();
        PageDelegate* delegate = self->delegate();
        std::optional<std::string> path = delegate ? delegate->download_destination(*self, suggested ? suggested : "") : std::nullopt;
        if (!path) {
            self->m_given_up = true;
            webkit_download_cancel(download);
            return TRUE;
        }
        GFreeText uri{g_filename_to_uri(path->c_str(), nullptr, nullptr)};
        if (!uri.text) {
            self->m_given_up = true;
            webkit_download_cancel(download);
            return TRUE;
        }
        // The delegate has claimed the (empty) file there: WebKit replaces it with what it wrote.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri.text);
        return TRUE;
    }

    static void on_failed(WebKitDownload*, GError* error, gpointer data) {
        auto* self = static_cast<WebKitPageDownload*>(data);
        auto held = self->shared_from_this();
        self->m_failed = true;
        if (PageDelegate* delegate = self->delegate())
            delegate->download_failed(*self, error && error->message ? error->message : "the download failed");
    }

    static void on_finished(WebKitDownload*, gpointer data) {
        auto* self = static_cast<WebKitPageDownload*>(data);
        auto held = self->shared_from_this();
        running().erase(held);
        if (self->m_cancelled) {
            auto cancelled = std::exchange(self->m_cancelled, nullptr);
            cancelled();
            return;
        }
        // A failed download finishes too; only the failure is told.
        if (self->m_failed) return;
        PageDelegate* delegate = self->delegate();
        if (!delegate) return;
        // A connection that closes early ends the body without an error: fewer bytes than the
        // response announced is a failure, not a finished file.
        WebKitURIResponse* response = webkit_download_get_response(self->m_download);
        const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
        const guint64 received = webkit_download_get_received_data_length(self->m_download);
        if (announced > 0 && received < announced) {
            GFreeText message{g_strdup_printf("the download ended after %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT " bytes",
                                              received, announced)};
            delegate->download_failed(*self, message.text);
            return;
        }
        delegate->download_finished(*self);
    }

    WebKitDownload* m_download;
    std::shared_ptr<PageLink> m_link;
    std::function<void()> m_cancelled;
    bool m_given_up = false;
    bool m_failed = false;
};

// The schemes WebKit loads itself; no page can serve them.
constexpr const char* WEBKIT_OWN_SCHEMES[] = {"about", "blob", "data", "file", "ftp", "http", "https", "javascript", "ws", "wss"};

// The pages by their web views: a load of an application scheme finds its page here.
std::unordered_map<WebKitWebView*, WebKitPage*>& pages_by_view() {
    static std::unordered_map<WebKitWebView*, WebKitPage*> pages;
    return pages;
}

// The error a failed scheme load ends with: the URL error code and the URL.
GError* scheme_load_error(int code, const char* uri) {
    static const GQuark domain = g_quark_from_static_string("kiv-url-error");
    return g_error_new(domain, code, "no resource for %s", uri ? uri : "the request");
}

// A load of an application scheme: WebKit's request, answered once.
class WebKitSchemeTask final : public SchemeTask {
public:
    explicit WebKitSchemeTask(WebKitURISchemeRequest* request) : m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
    ~WebKitSchemeTask() override {
        if (m_headers) soup_message_headers_unref(m_headers);
        g_object_unref(m_request);
    }
    WebKitSchemeTask(const WebKitSchemeTask&) = delete;
    WebKitSchemeTask& operator=(const WebKitSchemeTask&) = delete;

    std::optional<std::string> url() const override {
        const char* uri = webkit_uri_scheme_request_get_uri(m_request);
        return uri ? std::optional<std::string>(uri) : std::nullopt;
    }
    std::optional<std::string> method() const override {
        const char* method = webkit_uri_scheme_request_get_http_method(m_request);
        return method ? std::optional<std::string>(method) : std::nullopt;
    }
    bool receive_response(int status, const std::string&, const std::vector<std::pair<std::string, std::string>>& headers) override {
        if (m_done || m_headers) return false;
        m_status = status;
        m_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : headers) {
            soup_message_headers_append(m_headers, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) m_content_type = value;
        }
        return true;
    }
    void receive_data(std::shared_ptr<const std::vector<uint8_t>> body) override {
        if (!m_done) m_body = std::move(body);
    }
    void finish() override {
        if (m_done || !m_headers) return;
        m_done = true;
        // The stream reads the shared body in place; its bytes hold a reference until WebKit is done.
        auto* held = new std::shared_ptr<const std::vector<uint8_t>>(std::move(m_body));
        const std::vector<uint8_t>* bytes = held->get();
        GBytes* data = g_bytes_new_with_free_func(bytes && !bytes->empty() ? bytes->data() : nullptr, bytes ? bytes->size() : 0,
                                                  [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<uint8_t>>*>(p); },
                                                  held);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data)));
        webkit_uri_scheme_response_set_status(response, guint(m_status), nullptr);
        if (!m_content_type.empty()) webkit_uri_scheme_response_set_content_type(response, m_content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, std::exchange(m_headers, nullptr));
        webkit_uri_scheme_request_finish_with_response(m_request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(data);
    }
    void fail(int code) override {
        if (m_done) return;
        m_done = true;
        GError* error = scheme_load_error(code, webkit_uri_scheme_request_get_uri(m_request));
        webkit_uri_scheme_request_finish_error(m_request, error);
        g_error_free(error);
    }
    bool done() const { return m_done; }

private:
    WebKitURISchemeRequest* m_request;
    SoupMessageHeaders* m_headers = nullptr;
    std::string m_content_type;
    std::shared_ptr<const std::vector<uint8_t>> m_body;
    int m_status = 200;
    bool m_done = false;
};

class WebKitPage final : public Page {
public:
    WebKitPage(const PageOptions& options, PageDelegate& delegate)
        : m_delegate(&delegate), m_link(std::make_shared<PageLink>()), m_schemes(options.schemes),
          m_scheme_handler(options.scheme_handler) {
        m_link->page = this;
        m_link->delegate = &delegate;
        listen_for_downloads();
        if (m_scheme_handler)
            for (const auto& scheme : m_schemes) serve_scheme(scheme);
        m_content = webkit_user_content_manager_new();
        m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content, "is-ephemeral",
                                              options.incognito ? TRUE : FALSE, nullptr));
        g_object_ref_sink(m_view);
        pages_by_view()[m_view] = this;
        webkit_user_content_manager_register_script_message_handler(m_content, KIV_HANDLER_NAME);
        g_signal_connect(m_content, "script-message-received::kiv", G_CALLBACK(&WebKitPage::on_message), this);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitPage::on_decide), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(&WebKitPage::on_load_changed), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(&WebKitPage::on_load_failed), this);
        g_signal_connect(m_view, "notify::title", G_CALLBACK(&WebKitPage::on_title_changed), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(&WebKitPage::on_terminated), this);
        g_signal_connect(m_view, "permission-request", G_CALLBACK(&WebKitPage::on_permission), this);
        // The node's own background shows through the page.
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
        // The page moves by exactly the scroll it is given, at once, as the application's own
        // scroll views do; the wheel's steps are already turned into points.
        webkit_settings_set_enable_smooth_scrolling(webkit_web_view_get_settings(m_view), FALSE);
        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        g_signal_connect(m_window, "damage-event", G_CALLBACK(&WebKitPage::on_damage), this);
        set_size(1, 1);
        gtk_widget_show_all(m_window);
    }

    ~WebKitPage() override {
        close();
        m_link->page = nullptr;
        pages_by_view().erase(m_view);
        m_scheme_tasks.clear();
        webkit_web_view_stop_loading(m_view);
        webkit_user_content_manager_unregister_script_message_handler(m_content, KIV_HANDLER_NAME);
        gtk_widget_destroy(m_window);
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    void set_size(int width, int height) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
        m_size = {width, height};
        gtk_widget_set_size_request(GTK_WIDGET(m_view), width, height);
        gtk_widget_set_size_request(m_window, width, height);
        gtk_window_resize(GTK_WINDOW(m_window), width, height);
        // The new size is laid out now, so the next picture has it.
        gtk_container_check_resize(GTK_CONTAINER(m_window));
    }

    void set_user_scripts(const std::vector<UserScript>& scripts) override {
        webkit_user_content_manager_remove_all_scripts(m_content);
        for (const auto& s : scripts) {
            WebKitUserScript* script = webkit_user_script_new(
                s.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                s.at_start ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
            webkit_user_content_manager_add_script(m_content, script);
            webkit_user_script_unref(script);
        }
    }

    void set_user_agent(const std::optional<std::string>& agent) override {
        webkit_settings_set_user_agent(webkit_web_view_get_settings(m_view), agent ? agent->c_str() : nullptr);
    }
    void set_scripts_enabled(bool enabled) override {
        // The page's own scripts; scripts the host runs in it still run.
        webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(m_view), enabled ? TRUE : FALSE);
    }
    void set_back_forward_gestures(bool enabled) override {
        webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(m_view), enabled ? TRUE : FALSE);
    }

    bool load(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) override {
        GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        if (!parsed) return false;
        g_uri_unref(parsed);
        WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
        if (!headers.empty()) {
            SoupMessageHeaders* list = webkit_uri_request_get_http_headers(request);
            for (const auto& [name, value] : headers)
                if (list) soup_message_headers_append(list, name.c_str(), value.c_str());
        }
        // A load asked for here is the main frame's: its navigation is judged as such when it comes.
        if (const char* uri = webkit_uri_request_get_uri(request)) m_main_request = uri;
        webkit_web_view_load_request(m_view, request);
        g_object_unref(request);
        return true;
    }

    void load_html(const std::string& html, const std::optional<std::string>& base) override {
        webkit_web_view_load_html(m_view, html.c_str(), base ? base->c_str() : nullptr);
    }

    void reload() override { webkit_web_view_reload(m_view); }
    void go_back() override { webkit_web_view_go_back(m_view); }
    void go_forward() override { webkit_web_view_go_forward(m_view); }
    void stop() override {
        webkit_web_view_stop_loading(m_view);
        stop_scheme_tasks();
    }

    void run(const std::string& script) override {
        webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    void evaluate(const std::string& script, std::function<void(ScriptResult)> done) override {
        auto* call = new EvaluationCall{m_link, std::move(done)};
        webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, &WebKitPage::on_evaluated, call);
    }

    PageState state() const override {
        PageState s;
        if (const char* uri = webkit_web_view_get_uri(m_view)) s.url = uri;
        if (const char* title = webkit_web_view_get_title(m_view)) s.title = title;
        if (s.title.empty() && m_document_title) s.title = *m_document_title;
        s.can_go_back = webkit_web_view_can_go_back(m_view);
        s.can_go_forward = webkit_web_view_can_go_forward(m_view);
        return s;
    }

    void click(double x, double y) override {
        GdkWindow* window = take_focus();
        if (!window) return;
        const double zoom = webkit_web_view_get_zoom_level(m_view);
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(window));
            event->button.send_event = TRUE;
            event->button.time = event_time();
            event->button.x = x * zoom;
            event->button.y = y * zoom;
            event->button.x_root = event->button.x;
            event->button.y_root = event->button.y;
            event->button.button = 1;
            event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
            name_pointer_source(event);
            gtk_widget_event(GTK_WIDGET(m_view), event);
            gdk_event_free(event);
        }
    }

    void key(const KeyPress& press) override {
        GdkWindow* window = take_focus();
        if (!window) return;
        const guint keyval = key_value(press);
        guint16 hardware = 0;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &count) &&
            count > 0)
            hardware = guint16(keys[0].keycode);
        g_free(keys);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.send_event = TRUE;
            event->key.time = event_time();
            event->key.state = press.shift ? GDK_SHIFT_MASK : 0;
            event->key.keyval = keyval;
            event->key.hardware_keycode = hardware;
            gdk_event_set_device(event, keyboard_device());
            gtk_widget_event(GTK_WIDGET(m_view), event);
            gdk_event_free(event);
        }
    }

    void pointer_moved(double x, double y, const PointerKeys& keys) override {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
        if (!window) return;
        const guint32 time = event_time();
        if (!m_pointer_inside) {
            m_pointer_inside = true;
            cross(window, GDK_ENTER_NOTIFY, x, y, keys, time);
        }
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.window = GDK_WINDOW(g_object_ref(window));
        event->motion.send_event = TRUE;
        event->motion.time = time;
        event->motion.x = x;
        event->motion.y = y;
        event->motion.x_root = x;
        event->motion.y_root = y;
        event->motion.state = key_mask(keys);
        name_pointer_source(event);
        gtk_widget_event(GTK_WIDGET(m_view), event);
        gdk_event_free(event);
    }

    void pointer_left() override {
        if (!m_pointer_inside) return;
        m_pointer_inside = false;
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
        if (!window) return;
        // It leaves from outside the view, so nothing in the page is under it any more.
        cross(window, GDK_LEAVE_NOTIFY, -1, -1, {}, event_time());
    }

    void scroll(double x, double y, double dx, double dy, const PointerKeys& keys) override {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
        if (!window || (dx == 0 && dy == 0)) return;
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        event->scroll.window = GDK_WINDOW(g_object_ref(window));
        event->scroll.send_event = TRUE;
        event->scroll.time = event_time();
        event->scroll.x = x;
        event->scroll.y = y;
        event->scroll.x_root = x;
        event->scroll.y_root = y;
        event->scroll.state = key_mask(keys);
        event->scroll.direction = GDK_SCROLL_SMOOTH;
        // WebKit counts a smooth scroll in steps, each as long as GTK's own scrolled views make it
        // for the view's extent along that axis. It moves the page by whole pixels, at times one
        // fewer than the points asked for.
        event->scroll.delta_x = dx / scroll_step(m_size.first);
        event->scroll.delta_y = dy / scroll_step(m_size.second);
        name_pointer_source(event);
        gtk_widget_event(GTK_WIDGET(m_view), event);
        gdk_event_free(event);
    }

    void snapshot(std::function<void(std::shared_ptr<canvas::Image>)> done) override {
        auto* call = new SnapshotCall{m_link, std::move(done)};
        webkit_web_view_get_snapshot(m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                                     nullptr, &WebKitPage::on_snapshot, call);
    }

    void close() override {
        if (!m_delegate) return;
        m_delegate = nullptr;
        m_link->delegate = nullptr;
        m_waiting_finish = 0;
        m_scheme_handler.reset();
        m_scheme_tasks.clear();
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
    }

private:
    struct EvaluationCall {
        std::shared_ptr<PageLink> link;
        std::function<void(ScriptResult)> done;
    };
    struct SnapshotCall {
        std::shared_ptr<PageLink> link;
        std::function<void(std::shared_ptr<canvas::Image>)> done;
    };
    struct TitleCall {
        std::shared_ptr<PageLink> link;
        // The finish it reads the title for.
        uint64_t finish;
    };

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (!page->m_delegate) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        GFreeText text{jsc_value_to_string(value)};
        page->m_delegate->message(text.text ? text.text : "");
    }

    // Input goes to the web view's own window once the view holds the keyboard focus. Pointer events
    // name no device, only the kind they came from: a query of the pointer's device on an off-screen
    // window is an X error.
    GdkWindow* take_focus() {
        GtkWidget* view = GTK_WIDGET(m_view);
        GdkWindow* window = gtk_widget_get_window(view);
        if (!window) return nullptr;
        if (!gtk_widget_has_focus(view)) gtk_widget_grab_focus(view);
        return window;
    }

    // The pointer crossing onto or off the page's view.
    void cross(GdkWindow* window, GdkEventType type, double x, double y, const PointerKeys& keys, guint32 time) {
        GdkEvent* event = gdk_event_new(type);
        event->crossing.window = GDK_WINDOW(g_object_ref(window));
        event->crossing.send_event = TRUE;
        event->crossing.time = time;
        event->crossing.x = x;
        event->crossing.y = y;
        event->crossing.x_root = x;
        event->crossing.y_root = y;
        event->crossing.mode = GDK_CROSSING_NORMAL;
        event->crossing.detail = GDK_NOTIFY_NONLINEAR;
        event->crossing.state = key_mask(keys);
        name_pointer_source(event);
        gtk_widget_event(GTK_WIDGET(m_view), event);
        gdk_event_free(event);
    }

    static double scroll_step(int extent) { return std::pow(double(std::max(extent, 1)), 2.0 / 3.0); }

    static guint key_mask(const PointerKeys& keys) {
        return (keys.shift ? GDK_SHIFT_MASK : 0) | (keys.control ? GDK_CONTROL_MASK : 0) | (keys.alt ? GDK_MOD1_MASK : 0) |
               (keys.meta ? GDK_META_MASK : 0);
    }

    static gboolean on_damage(GtkWidget*, GdkEvent*, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (page->m_delegate) page->m_delegate->redrawn();
        return FALSE;
    }

    // A pointer event tells the kind of device it came from (a mouse), without naming the device
    // itself, which WebKit would ask where the pointer is.
    static void name_pointer_source(GdkEvent* event) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_event_set_source_device(event, pointer);
    }

    static GdkDevice* keyboard_device() {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        return seat ? gdk_seat_get_keyboard(seat) : nullptr;
    }

    // Every event of one call carries the same time; later calls never go back in time.
    guint32 event_time() {
        const auto now = guint32(g_get_monotonic_time() / 1000);
        m_event_time = std::max(m_event_time + 1, now);
        return m_event_time;
    }

    // The key value GTK names the pressed key by: the named keys by their codes, others by the
    // character they give.
    static guint key_value(const KeyPress& press) {
        switch (press.code) {
        case 36: return GDK_KEY_Return;
        case 48: return GDK_KEY_Tab;
        case 53: return GDK_KEY_Escape;
        case 51: return GDK_KEY_BackSpace;
        default: break;
        }
        const gunichar c = press.characters.empty() ? 0 : g_utf8_get_char_validated(press.characters.c_str(), -1);
        if (c == gunichar(-1) || c == gunichar(-2) || c == 0) return GDK_KEY_VoidSymbol;
        return gdk_unicode_to_keyval(c);
    }

    // Loads of an application scheme reach the handler of the page that made them. The scheme is
    // registered with WebKit once per process; a page that does not serve it fails its loads.
    static void serve_scheme(const std::string& scheme) {
        static std::set<std::string> registered;
        if (!registered.insert(scheme).second) return;
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, scheme.c_str(), &WebKitPage::on_scheme_request, nullptr, nullptr);
        // The page's own requests to it are answered with headers that allow every origin.
        webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), scheme.c_str());
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        auto found = pages_by_view().find(view);
        WebKitPage* page = found == pages_by_view().end() ? nullptr : found->second;
        const char* scheme = webkit_uri_scheme_request_get_scheme(request);
        if (!page || !page->m_scheme_handler || !scheme ||
            std::find(page->m_schemes.begin(), page->m_schemes.end(), scheme) == page->m_schemes.end()) {
            GError* error = scheme_load_error(-1100, webkit_uri_scheme_request_get_uri(request));
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto task = std::make_shared<WebKitSchemeTask>(request);
        std::erase_if(page->m_scheme_tasks, [](const std::shared_ptr<WebKitSchemeTask>& t) { return t->done(); });
        page->m_scheme_tasks.push_back(task);
        auto handler = page->m_scheme_handler;
        handler->start_task(task);
    }

    // The page stopped loading: its unanswered scheme loads are told to the handler as stopped.
    void stop_scheme_tasks() {
        auto tasks = std::exchange(m_scheme_tasks, {});
        auto handler = m_scheme_handler;
        if (!handler) return;
        for (const auto& task : tasks)
            if (!task->done()) handler->stop_task(task);
    }

    // Downloads of every page start on the one web context; each goes to the page that made it.
    static void listen_for_downloads() {
        static bool listening = false;
        if (listening) return;
        listening = true;
        g_signal_connect(webkit_web_context_get_default(), "download-started", G_CALLBACK(&WebKitPage::on_download), nullptr);
    }

    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
        auto found = pages_by_view().find(webkit_download_get_web_view(download));
        WebKitPage* page = found == pages_by_view().end() ? nullptr : found->second;
        if (!page || !page->m_delegate) {
            webkit_download_cancel(download);
            return;
        }
        auto item = std::make_shared<WebKitPageDownload>(download, page->m_link);
        item->listen();
        WebKitPageDownload::running().insert(item);
        page->m_delegate->download_started(item);
    }

    static Policy decide_response(PageDelegate& delegate, WebKitResponsePolicyDecision* decision) {
        Response response;
        response.main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
        response.can_show = webkit_response_policy_decision_is_mime_type_supported(decision);
        if (WebKitURIResponse* r = webkit_response_policy_decision_get_response(decision))
            if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(r))
                if (const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition"))
                    response.content_disposition = disposition;
        return delegate.decide_response(response);
    }

    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            Policy answer = webkit_response_policy_decision_is_mime_type_supported(response) ? Policy::Allow : Policy::Cancel;
            // WebKit says which frame a navigation is for only here: the main frame's document is
            // judged as the main frame's navigation before anything of it shows. Its load then
            // ends, interrupted by the refusal, which was told already.
            if (page->m_delegate && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                Navigation navigation;
                if (WebKitURIRequest* request = webkit_response_policy_decision_get_request(response))
                    if (const char* uri = webkit_uri_request_get_uri(request)) navigation.url = uri;
                navigation.main_frame = true;
                if (page->m_delegate->decide(navigation) == Policy::Cancel) {
                    page->m_refused = true;
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            if (page->m_delegate) answer = decide_response(*page->m_delegate, response);
            switch (answer) {
            case Policy::Allow: webkit_policy_decision_use(decision); break;
            case Policy::Download: webkit_policy_decision_download(decision); break;
            case Policy::Cancel: webkit_policy_decision_ignore(decision); break;
            }
            return TRUE;
        }
        if (!page->m_delegate) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto* action_decision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(action_decision);
        Navigation navigation;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action))
            if (const char* uri = webkit_uri_request_get_uri(request)) navigation.url = uri;
        // A request for a new window counts as the main frame, and so does the load this page asked
        // of its main frame. Of any other action WebKit does not say which frame it navigates (a
        // frame's name is only the target a link or script named), so it is judged by what holds in
        // every frame here, and once more as the main frame's when its response shows it is.
        navigation.main_frame = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (page->m_main_request && *page->m_main_request == navigation.url) {
            navigation.main_frame = true;
            page->m_main_request.reset();
        }
        switch (page->m_delegate->decide(navigation)) {
        case Policy::Allow: webkit_policy_decision_use(decision); break;
        case Policy::Download: webkit_policy_decision_download(decision); break;
        case Policy::Cancel: webkit_policy_decision_ignore(decision); break;
        }
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (event == WEBKIT_LOAD_STARTED) {
            // A finish still waiting for its title is told before the next start.
            page->tell_waiting_finish();
            page->m_document_title.reset();
            page->m_failed = false;
            page->m_refused = false;
            if (page->m_delegate) page->m_delegate->started();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A failed load finishes too; only the failure is told.
            if (!page->m_failed && page->m_delegate) page->finish_with_title();
            page->m_failed = false;
        }
    }

    // WebKit may tell a load finished before it has taken the page's title from the document. The
    // finish then waits for the document's own answer, so the load it tells carries the title; a page
    // without one answers an empty title just as soon.
    void finish_with_title() {
        const char* known = webkit_web_view_get_title(m_view);
        if (known && *known) {
            m_delegate->finished();
            return;
        }
        const uint64_t finish = ++m_finish_serial;
        m_waiting_finish = finish;
        auto* call = new TitleCall{m_link, finish};
        webkit_web_view_evaluate_javascript(m_view, DOCUMENT_TITLE_SCRIPT.data(), static_cast<gssize>(DOCUMENT_TITLE_SCRIPT.size()),
                                            TITLE_WORLD_NAME, nullptr, nullptr, &WebKitPage::on_title_read, call);
    }

    // Tells the finish that waits for its title now, with what is known of it.
    void tell_waiting_finish() {
        if (!m_waiting_finish) return;
        m_waiting_finish = 0;
        if (m_delegate) m_delegate->finished();
    }

    static void on_title_read(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TitleCall> call(static_cast<TitleCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<std::string> title;
        if (value) {
            if (jsc_value_is_string(value)) {
                GFreeText text{jsc_value_to_string(value)};
                title = text.text ? text.text : "";
            }
            g_object_unref(value);
        }
        if (error) g_error_free(error);
        WebKitPage* page = call->link->page;
        // A finish already told (a new load started, or the page went) keeps what it was told with.
        if (!page || page->m_waiting_finish != call->finish) return;
        if (title && !title->empty()) page->m_document_title = std::move(title);
        page->tell_waiting_finish();
    }

    // Once WebKit knows the title itself, its value holds (also a title the page empties later).
    static void on_title_changed(WebKitWebView*, GParamSpec*, gpointer self) {
        static_cast<WebKitPage*>(self)->m_document_title.reset();
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        page->m_failed = true;
        const bool interrupted =
            error && error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
        if (interrupted && std::exchange(page->m_refused, false)) return TRUE;
        if (page->m_delegate) page->m_delegate->failed(error && error->message ? error->message : "", interrupted);
        // No error page: the failure goes to the node.
        return TRUE;
    }

    // Camera and microphone requests are the delegate's to decide; other requests are WebKit's (denied).
    static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool camera = webkit_user_media_permission_is_for_video_device(media);
        const bool microphone = webkit_user_media_permission_is_for_audio_device(media);
        if (page->m_delegate && page->m_delegate->media_capture(camera, microphone))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        page->tell_waiting_finish();
        if (page->m_delegate) page->m_delegate->process_ended();
    }

    static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        ScriptResult answer;
        if (value) {
            if (jsc_value_is_string(value)) {
                answer.kind = ScriptResult::Kind::Text;
                GFreeText text{jsc_value_to_string(value)};
                answer.text = text.text ? text.text : "";
            } else {
                answer.kind = ScriptResult::Kind::Other;
            }
            g_object_unref(value);
        } else {
            answer.text = error && error->message ? error->message : "the script failed";
        }
        if (error) g_error_free(error);
        if (call->link->page) call->done(std::move(answer));
    }

    static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
        GError* error = nullptr;
        cairo_surface_t* shot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) g_error_free(error);
        std::shared_ptr<canvas::Image> image;
        if (shot) {
            const int width = cairo_image_surface_get_width(shot);
            const int height = cairo_image_surface_get_height(shot);
            image = std::make_shared<canvas::Image>(width, height);
            cairo_t* cr = cairo_create(image->surface());
            cairo_set_source_surface(cr, shot, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            image->flush();
            cairo_surface_destroy(shot);
        }
        if (call->link->page) call->done(std::move(image));
    }

    PageDelegate* m_delegate;
    std::shared_ptr<PageLink> m_link;
    std::vector<std::string> m_schemes;
    std::shared_ptr<SchemeHandler> m_scheme_handler;
    // The scheme loads the handler has not answered yet (answered ones are dropped as others come).
    std::vector<std::shared_ptr<WebKitSchemeTask>> m_scheme_tasks;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    guint32 m_event_time = 0;
    std::pair<int, int> m_size{1, 1};
    // Whether the pointer is on the page.
    bool m_pointer_inside = false;
    // The main frame's last navigation was refused at its response: its interruption is no failure.
    bool m_refused = false;
    // The URL of the load this page asked of its main frame, until its navigation is decided.
    std::optional<std::string> m_main_request;
    bool m_failed = false;
    // The title the document answered at its load's finish while WebKit had none yet.
    std::optional<std::string> m_document_title;
    // The finish waiting for the document's title (0 when none waits), and the last one numbered.
    uint64_t m_waiting_finish = 0;
    uint64_t m_finish_serial = 0;
};

class WebKitEngine final : public WebEngine {
public:
    const std::string& library() const override { return m_library; }

    bool available() override {
        if (!m_checked) {
            m_checked = true;
            // GTK needs a display; without one no page can be made.
            m_available = gtk_init_check(nullptr, nullptr);
        }
        return m_available;
    }

    bool handles_scheme(const std::string& scheme) const override {
        return std::any_of(std::begin(WEBKIT_OWN_SCHEMES), std::end(WEBKIT_OWN_SCHEMES),
                           [&](const char* own) { return scheme == own; });
    }

    std::shared_ptr<Page> create_page(const PageOptions& options, PageDelegate& delegate) override {
        if (!available()) return nullptr;
        return std::make_shared<WebKitPage>(options, delegate);
    }

private:
    std::string m_library = WEBKIT_LIBRARY_NAME;
    bool m_checked = false;
    bool m_available = false;
};

}  // namespace

WebEngine& webkit_engine() {
    static WebKitEngine engine;
    return engine;
}

}  // namespace kiv_host::web
