// WebKitGTK behind the web engine: each page is a web view in an off-screen GTK window, run by the
// GLib main context the Qt loop already dispatches (tests iterate it themselves). Pages never open
// windows of their own; the "kiv" script message handler carries the page's messages out.

#include "kiv-host/web/web_engine.h"

#include "kiv-host/canvas/image.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kiv_host::web {

namespace {

constexpr const char* WEBKIT_LIBRARY_NAME = "libwebkit2gtk-4.1.so.0";
constexpr const char* KIV_HANDLER_NAME = "kiv";

// Frees a GLib-owned pointer at the end of a scope.
struct GFreeText {
    char* text;
    ~GFreeText() { g_free(text); }
};

class WebKitPage;

// What a pending evaluation or snapshot needs once WebKit answers: the page may be gone by then.
struct PageLink {
    WebKitPage* page = nullptr;
};

class WebKitPage final : public Page {
public:
    WebKitPage(const PageOptions& options, PageDelegate& delegate) : m_delegate(&delegate), m_link(std::make_shared<PageLink>()) {
        m_link->page = this;
        m_content = webkit_user_content_manager_new();
        m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content, "is-ephemeral",
                                              options.incognito ? TRUE : FALSE, nullptr));
        g_object_ref_sink(m_view);
        webkit_user_content_manager_register_script_message_handler(m_content, KIV_HANDLER_NAME);
        g_signal_connect(m_content, "script-message-received::kiv", G_CALLBACK(&WebKitPage::on_message), this);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitPage::on_decide), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(&WebKitPage::on_load_changed), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(&WebKitPage::on_load_failed), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(&WebKitPage::on_terminated), this);
        // The node's own background shows through the page.
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        set_size(1, 1);
        gtk_widget_show_all(m_window);
    }

    ~WebKitPage() override {
        close();
        m_link->page = nullptr;
        webkit_web_view_stop_loading(m_view);
        webkit_user_content_manager_unregister_script_message_handler(m_content, KIV_HANDLER_NAME);
        gtk_widget_destroy(m_window);
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    void set_size(int width, int height) override {
        width = std::max(width, 1);
        height = std::max(height, 1);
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
    void stop() override { webkit_web_view_stop_loading(m_view); }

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
        s.can_go_back = webkit_web_view_can_go_back(m_view);
        s.can_go_forward = webkit_web_view_can_go_forward(m_view);
        return s;
    }

    void snapshot(std::function<void(std::shared_ptr<canvas::Image>)> done) override {
        auto* call = new SnapshotCall{m_link, std::move(done)};
        webkit_web_view_get_snapshot(m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND,
                                     nullptr, &WebKitPage::on_snapshot, call);
    }

    void close() override {
        if (!m_delegate) return;
        m_delegate = nullptr;
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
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

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (!page->m_delegate) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        GFreeText text{jsc_value_to_string(value)};
        page->m_delegate->message(text.text ? text.text : "");
    }

    static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // A response is shown when the page can show it, else dropped.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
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
        navigation.main_frame = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || is_main_frame(action);
        switch (page->m_delegate->decide(navigation)) {
        case Policy::Allow: webkit_policy_decision_use(decision); break;
        case Policy::Download: webkit_policy_decision_download(decision); break;
        case Policy::Cancel: webkit_policy_decision_ignore(decision); break;
        }
        return TRUE;
    }

    static bool is_main_frame(WebKitNavigationAction* action) {
        // A navigation names its target frame only when it is not the page's own.
        const char* name = webkit_navigation_action_get_frame_name(action);
        return name == nullptr;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        if (event == WEBKIT_LOAD_STARTED) {
            page->m_failed = false;
            if (page->m_delegate) page->m_delegate->started();
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // A failed load finishes too; only the failure is told.
            if (!page->m_failed && page->m_delegate) page->m_delegate->finished();
            page->m_failed = false;
        }
    }

    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
        page->m_failed = true;
        const bool interrupted =
            error && error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
        if (page->m_delegate) page->m_delegate->failed(error && error->message ? error->message : "", interrupted);
        // No error page: the failure goes to the node.
        return TRUE;
    }

    static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        auto* page = static_cast<WebKitPage*>(self);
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
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWidget* m_window = nullptr;
    bool m_failed = false;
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
