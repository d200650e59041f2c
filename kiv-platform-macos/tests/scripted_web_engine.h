#pragma once
// A web engine the test plays: its pages record what the host asks of them, and the test plays the
// engine's side through the page's delegate (navigations of any frame, responses, downloads), so
// the web view host's decisions are seen on every path, iframes included, which WebKitGTK does not
// tell apart.

#include "kiv-host/web/web_engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_platform_macos::testing {

class ScriptedDownload final : public kiv_host::web::Download {
public:
    explicit ScriptedDownload(std::string url) : m_url(std::move(url)) {}
    std::string url() const override { return m_url; }
    // The engine stops at once.
    void cancel(std::function<void()> cancelled) override {
        ++cancels;
        if (cancelled) cancelled();
    }
    int cancels = 0;

private:
    std::string m_url;
};

class ScriptedPage final : public kiv_host::web::Page {
public:
    explicit ScriptedPage(kiv_host::web::PageDelegate& delegate) : delegate(&delegate) {}

    void set_size(int w, int h) override { width = w, height = h; }
    void set_user_scripts(const std::vector<kiv_host::web::UserScript>& scripts) override { user_scripts = scripts; }
    void set_user_agent(const std::optional<std::string>& agent) override { user_agent = agent; }
    void set_scripts_enabled(bool enabled) override { scripts_enabled = enabled; }
    void set_back_forward_gestures(bool) override {}
    bool load(const std::string& url, const std::vector<std::pair<std::string, std::string>>&) override {
        loads.push_back(url);
        return true;
    }
    void load_html(const std::string& html, const std::optional<std::string>&) override { loads.push_back("html:" + html); }
    void reload() override {}
    void go_back() override {}
    void go_forward() override {}
    void stop() override { ++stops; }
    void run(const std::string& script) override { runs.push_back(script); }
    void evaluate(const std::string& script, std::function<void(kiv_host::web::ScriptResult)> done) override {
        evaluations.emplace_back(script, std::move(done));
    }
    kiv_host::web::PageState state() const override { return page_state; }
    void click(double, double) override {}
    void key(const kiv_host::web::KeyPress&) override {}
    void pointer_moved(double, double, const kiv_host::web::PointerKeys&) override {}
    void pointer_left() override {}
    void scroll(double, double, double, double, const kiv_host::web::PointerKeys&) override {}
    void snapshot(std::function<void(std::shared_ptr<kiv_host::canvas::Image>)> done) override { done(nullptr); }
    void close() override { delegate = nullptr; }

    // The engine's side: a navigation of a frame, as the page would ask for it.
    kiv_host::web::Policy navigate(const std::string& url, bool main_frame) {
        return delegate ? delegate->decide({url, main_frame}) : kiv_host::web::Policy::Cancel;
    }

    kiv_host::web::PageDelegate* delegate;
    int width = 0, height = 0;
    std::vector<kiv_host::web::UserScript> user_scripts;
    std::optional<std::string> user_agent;
    bool scripts_enabled = true;
    std::vector<std::string> loads;
    std::vector<std::string> runs;
    std::vector<std::pair<std::string, std::function<void(kiv_host::web::ScriptResult)>>> evaluations;
    kiv_host::web::PageState page_state;
    int stops = 0;
};

class ScriptedWebEngine final : public kiv_host::web::WebEngine {
public:
    const std::string& library() const override { return m_library; }
    bool available() override { return works; }
    bool handles_scheme(const std::string& scheme) const override {
        return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "about" || scheme == "data";
    }
    std::shared_ptr<kiv_host::web::Page> create_page(const kiv_host::web::PageOptions& options,
                                                     kiv_host::web::PageDelegate& delegate) override {
        if (!works) return nullptr;
        auto page = std::make_shared<ScriptedPage>(delegate);
        pages.push_back(page);
        made.push_back(options);
        return page;
    }

    bool works = true;
    std::vector<std::shared_ptr<ScriptedPage>> pages;
    std::vector<kiv_host::web::PageOptions> made;

private:
    std::string m_library = "scripted-web-engine";
};

}  // namespace kiv_platform_macos::testing
