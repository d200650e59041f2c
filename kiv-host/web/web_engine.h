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

// What a response's policy is decided on.
struct Response {
    bool main_frame = true;
    // Whether the page can show the response's MIME type.
    bool can_show = true;
    // Its "Content-Disposition" header, for an HTTP response that has one.
    std::optional<std::string> content_disposition;
};

// A download a page started. The engine writes it to the destination its delegate answers.
class Download {
public:
    virtual ~Download() = default;
    // The absolute URL of the request it started from; empty when there is none.
    virtual std::string url() const = 0;
    // Gives the download up: no delegate call comes for it after this, and `cancelled` runs once the
    // engine has stopped writing it.
    virtual void cancel(std::function<void()> cancelled) = 0;
};

// A key pressed and released in a page, as the platform's key tables name it.
struct KeyPress {
    // The text the key gives, and the text it gives without modifiers.
    std::string characters;
    std::string unmodified;
    // The platform's key code (US layout); 0xFFFF for a character without a key.
    uint16_t code = 0xFFFF;
    bool shift = false;
};

// The modifier keys held during a pointer or scroll event over a page.
struct PointerKeys {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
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
    // The page drew itself anew (it changed, scrolled or followed the pointer): a picture taken from
    // now on shows it.
    virtual void redrawn() = 0;
    // Whether the page may capture from the camera and/or the microphone it asks for.
    virtual bool media_capture(bool camera, bool microphone) = 0;
    // Decides a response before it is shown: shown (allow), dropped (cancel) or downloaded.
    virtual Policy decide_response(const Response& response) = 0;
    // A navigation or response became `download`.
    virtual void download_started(const std::shared_ptr<Download>& download) = 0;
    // The file path to write the download to, from the name the server or page suggests; none
    // gives the download up.
    virtual std::optional<std::string> download_destination(Download& download, const std::string& suggested) = 0;
    virtual void download_finished(Download& download) = 0;
    virtual void download_failed(Download& download, const std::string& message) = 0;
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
    // Input as a user gives it: the page takes the keyboard focus first. A click lands at a point in
    // the page's CSS pixels from its top left corner (scaled by the page's zoom).
    virtual void click(double x, double y) = 0;
    virtual void key(const KeyPress& press) = 0;
    // The pointer as a user moves it over the page, at points of the page's view from its top left
    // corner (the page maps them through its own zoom). The first move after the pointer was
    // elsewhere brings it onto the page; `pointer_left` takes it off. Neither moves the keyboard.
    virtual void pointer_moved(double x, double y, const PointerKeys& keys) = 0;
    virtual void pointer_left() = 0;
    // A scroll over a point of the page's view by (dx, dy) points, toward the end of the content
    // when positive: the page moves by that much at once.
    virtual void scroll(double x, double y, double dx, double dy, const PointerKeys& keys) = 0;
    // A picture of the visible page, or none when it cannot be taken.
    virtual void snapshot(std::function<void(std::shared_ptr<canvas::Image>)> done) = 0;
    // Detaches the delegate: no callback comes after this.
    virtual void close() = 0;
};

// One load a page makes of a URL in a scheme the application serves. It is answered at most once:
// a response, its data and the finish, in that order, or a failure. Once the page has stopped it
// (`SchemeHandler::stop_task`) it takes no more calls that reach the page.
class SchemeTask {
public:
    virtual ~SchemeTask() = default;
    // The request's absolute URL and its HTTP method; none when the page gave none.
    virtual std::optional<std::string> url() const = 0;
    virtual std::optional<std::string> method() const = 0;
    // Starts the answer; false when the engine cannot make such a response.
    virtual bool receive_response(int status, const std::string& version,
                                  const std::vector<std::pair<std::string, std::string>>& headers) = 0;
    // The body, shared rather than copied: the engine keeps its reference until it has read it.
    virtual void receive_data(std::shared_ptr<const std::vector<uint8_t>> body) = 0;
    virtual void finish() = 0;
    // Fails the load with a URL error code (-1100: the file does not exist).
    virtual void fail(int code) = 0;
};

// Serves the loads of a page's application schemes; called on the main thread.
class SchemeHandler {
public:
    virtual ~SchemeHandler() = default;
    virtual void start_task(const std::shared_ptr<SchemeTask>& task) = 0;
    // The page no longer waits for the task.
    virtual void stop_task(const std::shared_ptr<SchemeTask>& task) = 0;
};

struct PageOptions {
    // Keeps no website data beyond the page's life.
    bool incognito = false;
    // The schemes whose loads go to `scheme_handler`, which the page keeps for its life.
    std::vector<std::string> schemes;
    std::shared_ptr<SchemeHandler> scheme_handler;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // The engine's library, named in the message when it cannot start.
    virtual const std::string& library() const = 0;
    // Whether pages can be made; false (for good) when the engine could not start here.
    virtual bool available() = 0;
    // Whether the engine loads URLs of `scheme` (lower case) itself, so no handler can serve them.
    virtual bool handles_scheme(const std::string& scheme) const = 0;
    // A new blank page; `delegate` outlives it or is detached with `close`.
    virtual std::shared_ptr<Page> create_page(const PageOptions& options, PageDelegate& delegate) = 0;
};

// The process's browser engine (WebKitGTK), started on first use on the main thread.
WebEngine& webkit_engine();

}  // namespace kiv_host::web
