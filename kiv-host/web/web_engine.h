#pragma once
// Web pages drawn by a browser engine: the platform's web view hosts make a page per node, load it,
// run scripts in it and hear its navigation, script messages and failures through a delegate. Pages
// draw themselves off screen; the host asks for a picture of the page to show in the node's layer.
// Main thread only; every callback comes on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_host::canvas {
class Image;
}

namespace kiv_host::web {

// A navigation's answer: the values the policy uses.
enum class Policy : uint8_t { Cancel = 0, Allow = 1, Download = 2 };

struct Navigation {
    // The request's absolute URL; empty when it has none.
    std::string url;
    // False for a frame inside the page; a request for a new window counts as the main frame.
    bool main_frame = true;
};

// Where the page stands: what the navigation events report.
struct PageState {
    std::string url;
    std::string title;
    bool can_go_back = false;
    bool can_go_forward = false;
};

struct UserScript {
    std::string source;
    // At the document's start, else once it has loaded.
    bool at_start = true;
};

class PageDelegate {
public:
    virtual ~PageDelegate() = default;
    // A message the page posted to the "kiv" handler, as text.
    virtual void message(const std::string& text) = 0;
    // Decides a navigation before it starts; called for every frame.
    virtual Policy decide(const Navigation& navigation) = 0;
    virtual void started() = 0;
    virtual void finished() = 0;
    // A navigation that failed, with the engine's description; `interrupted` when the load was
    // stopped because the response is not shown (it became a download or was cancelled by policy).
    virtual void failed(const std::string& description, bool interrupted) = 0;
    virtual void process_ended() = 0;
};

// What a script evaluation ends with: a text, another value, or the engine's error (its message).
struct ScriptResult {
    enum class Kind : uint8_t { Error, Text, Other };
    Kind kind = Kind::Error;
    std::string text;
};

class Page {
public:
    virtual ~Page() = default;
    // The page's size in points; its pictures have this size.
    virtual void set_size(int width, int height) = 0;
    // Replaces every user script (main frame only). The "kiv" message handler stays.
    virtual void set_user_scripts(const std::vector<UserScript>& scripts) = 0;
    virtual void set_user_agent(const std::optional<std::string>& agent) = 0;
    virtual void set_scripts_enabled(bool enabled) = 0;
    virtual void set_back_forward_gestures(bool enabled) = 0;
    // Loads a request; false when the URL does not parse.
    virtual bool load(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers) = 0;
    virtual void load_html(const std::string& html, const std::optional<std::string>& base) = 0;
    virtual void reload() = 0;
    virtual void go_back() = 0;
    virtual void go_forward() = 0;
    virtual void stop() = 0;
    // Runs a script in the page without waiting for it.
    virtual void run(const std::string& script) = 0;
    // Runs a script in the page's main frame and answers once with its result (unless the page
    // went away first).
    virtual void evaluate(const std::string& script, std::function<void(ScriptResult)> done) = 0;
    virtual PageState state() const = 0;
    // A picture of the visible page, or none when it cannot be taken.
    virtual void snapshot(std::function<void(std::shared_ptr<canvas::Image>)> done) = 0;
    // Detaches the delegate: no callback comes after this.
    virtual void close() = 0;
};

struct PageOptions {
    // Keeps no website data beyond the page's life.
    bool incognito = false;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // The engine's library, named in the message when it cannot start.
    virtual const std::string& library() const = 0;
    // Whether pages can be made; false (for good) when the engine could not start here.
    virtual bool available() = 0;
    // A new blank page; `delegate` outlives it or is detached with `close`.
    virtual std::shared_ptr<Page> create_page(const PageOptions& options, PageDelegate& delegate) = 0;
};

// The process's browser engine (WebKitGTK), started on first use on the main thread.
WebEngine& webkit_engine();

}  // namespace kiv_host::web
