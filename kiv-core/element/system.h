#pragma once
// The context a native service function works in (`System`), its per-runtime companions (`Quotas`
// with its reservation guard `Held`, `Locals`, `Stop`) and the error every service reports
// (`JsError`), which reaches the script as a thrown error, optionally with named fields such as a
// machine-readable "code".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiv-core/access/access.h"
#include "kiv-core/element/json.h"

namespace kiv_core::url_scheme {
class AppUrlState;
}
namespace kiv_core::runtime::websocket {
class Transport;
}
namespace kiv_core::runtime::fs {
class FileSystem;
}
namespace kiv_core::runtime::updater {
class UpdaterHost;
}

namespace kiv_core::element::system {

// The named fields of an error, in order; a name occurs at most once.
struct ErrorFields {
    std::string message;
    std::vector<std::pair<std::string_view, Json>> fields;  // names are static texts
    uint8_t error_class = 2;                                // 0 TypeError, 1 RangeError, 2 Error
};

// The error of a service function. Four forms; `WithFields` carries an owned `ErrorFields`.
class JsError {
public:
    enum class Form : uint8_t { TypeError = 0, RangeError = 1, Error = 2, WithFields = 3 };

    static JsError type_error(std::string message) { return JsError(Form::TypeError, std::move(message)); }
    static JsError range_error(std::string message) { return JsError(Form::RangeError, std::move(message)); }
    static JsError error(std::string message) { return JsError(Form::Error, std::move(message)); }
    static JsError with_fields(ErrorFields fields);
    // An `Error` with the caller's message and the fields "code" ("ERR_ACCESS_DENIED"), "permission"
    // and "resource", in that order.
    static JsError access_denied(std::string message, std::string_view permission, std::string_view resource);

    JsError(const JsError& other);
    JsError& operator=(const JsError& other);
    JsError(JsError&&) noexcept = default;
    JsError& operator=(JsError&&) noexcept = default;

    // Sets a field (a later value of the same name replaces the earlier and moves to the end).
    JsError with(std::string_view name, std::string_view value) &&;
    JsError with(std::string_view name, uint16_t value) &&;
    JsError with_json(std::string_view name, Json value) &&;
    JsError with_code(std::string_view code) && { return std::move(*this).with("code", code); }

    Form form() const noexcept { return m_form; }
    const std::string& message() const noexcept;
    // 0 TypeError, 1 RangeError, 2 Error: the class the script error is made of.
    uint8_t error_class() const noexcept;
    // The fields of the `WithFields` form; null for the others.
    const ErrorFields* fields() const noexcept { return m_fields.get(); }

private:
    JsError(Form form, std::string message) : m_form(form), m_message(std::move(message)) {}
    Form m_form;
    std::string m_message;
    std::unique_ptr<ErrorFields> m_fields;
};

// An input/output error: either an operating-system error number or a kind with a text.
enum class IoErrorKind : uint8_t {
    NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable, NetworkUnreachable,
    ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable, NetworkDown, BrokenPipe, AlreadyExists,
    WouldBlock, NotADirectory, IsADirectory, DirectoryNotEmpty, ReadOnlyFilesystem, FilesystemLoop,
    StaleNetworkFileHandle, InvalidInput, InvalidData, TimedOut, WriteZero, StorageFull, NotSeekable,
    FilesystemQuotaExceeded, FileTooLarge, ResourceBusy, ExecutableFileBusy, Deadlock, CrossesDevices,
    TooManyLinks, InvalidFilename, ArgumentListTooLong, Interrupted, Unsupported, UnexpectedEof,
    OutOfMemory, InProgress, Other, Uncategorized,
};

class IoError {
public:
    // An error of the operating system, by its (this platform's) errno value.
    static IoError os(int errno_value);
    static IoError from(const std::error_code& code);
    // An error made from a kind, with its own text.
    static IoError of_kind(IoErrorKind kind, std::string text);

    std::optional<int> raw_os_error() const { return m_os; }
    IoErrorKind kind() const { return m_kind; }
    // The standard text: for an operating-system error the system's description followed by
    // " (os error N)".
    std::string text() const;

private:
    std::optional<int> m_os;
    IoErrorKind m_kind = IoErrorKind::Other;
    std::string m_text;
};

// The kind an errno value stands for by its POSIX meaning.
IoErrorKind kind_of_errno(int errno_value);
// The operating-system error name scripts expect ("ENOENT", …), or none.
std::optional<std::string_view> io_code(const IoError& error);
// `Error(text)`, with the "code" field when the error has a name.
JsError to_js_error(const IoError& error);

class Quotas;

// A reservation against a counter: the amount counts while the guard lives.
class Held {
public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

    std::string_view name() const { return m_name; }
    uint64_t amount() const { return m_amount; }

private:
    friend class Quotas;
    struct State;
    Held(std::shared_ptr<State> state, std::string_view name, uint64_t amount)
        : m_state(std::move(state)), m_name(name), m_amount(amount) {}
    void release();
    std::shared_ptr<State> m_state;
    std::string_view m_name;
    uint64_t m_amount = 0;
};

// The per-runtime resource counters, shared by every `System` of one runtime.
class Quotas {
public:
    Quotas();
    // Reserves `amount` of the counter `name` if the sum stays within `limit`.
    std::optional<Held> reserve(std::string_view name, uint64_t amount, uint64_t limit) const;
    std::optional<Held> take(std::string_view name, uint64_t limit) const { return reserve(name, 1, limit); }
    // The amount in use of a counter, or none when it was never reserved.
    std::optional<uint64_t> in_use(std::string_view name) const;

private:
    std::shared_ptr<Held::State> m_state;
};

// The per-runtime registries of live resources, one per registry type, in order of first use. A
// registry type is default-constructible and may have a `close()` member.
class Locals {
public:
    Locals();

    template <class T>
    std::shared_ptr<T> get() const {
        auto found = find(typeid(T));
        if (found) return std::static_pointer_cast<T>(found);
        auto made = std::make_shared<T>();
        add(typeid(T), made, [](const std::shared_ptr<void>& object) {
            if constexpr (requires(T& t) { t.close(); }) static_cast<T*>(object.get())->close();
        });
        return made;
    }

    // Closes every registry in order of first use and empties the list (usable again afterwards).
    void close_all() const;

private:
    struct State;
    std::shared_ptr<void> find(std::type_index type) const;
    void add(std::type_index type, std::shared_ptr<void> object,
             void (*close)(const std::shared_ptr<void>&)) const;
    std::shared_ptr<State> m_state;
};

// The unsubscribe action of a listener a service registered: it runs at most once.
class Stop {
public:
    explicit Stop(std::function<void()> unsubscribe);
    // Takes the action out and runs it if it was still there.
    void stop() const;
    bool armed() const;

private:
    struct Cell;
    std::shared_ptr<Cell> m_cell;
};

using ExitHook = std::shared_ptr<const std::function<void(int32_t)>>;
using RefuseConnections =
    std::shared_ptr<const std::function<std::optional<JsError>(std::string_view address)>>;

// The context of one native service call. Everything that must outlive the call is a shared handle,
// so a `System` is cheap to build; a host gives out a fresh one per call.
class System {
public:
    System(std::shared_ptr<const access::Access> access, std::optional<std::string> data_dir,
           access::TrustedPaths paths, Quotas quotas);

    System with_locals(Locals locals) &&;
    System with_app_url(std::shared_ptr<url_scheme::AppUrlState> app_url) &&;
    System with_exit(std::optional<ExitHook> exit) &&;
    System with_websocket(std::shared_ptr<runtime::websocket::Transport> websocket) &&;
    System with_filesystem(std::shared_ptr<runtime::fs::FileSystem> filesystem) &&;
    System with_refuse_connections(RefuseConnections refuse) &&;
    System with_updater(std::shared_ptr<runtime::updater::UpdaterHost> updater) &&;
    System with_base_url(std::shared_ptr<const std::string> base_url) &&;

    std::optional<std::string> data_dir;
    access::TrustedPaths paths;
    std::shared_ptr<const access::Access> access;
    Quotas quotas;
    Locals locals;
    std::shared_ptr<url_scheme::AppUrlState> app_url;
    std::optional<ExitHook> exit;
    std::shared_ptr<runtime::websocket::Transport> websocket;
    std::shared_ptr<runtime::fs::FileSystem> filesystem;
    RefuseConnections refuse_connections;
    std::shared_ptr<runtime::updater::UpdaterHost> updater;
    std::shared_ptr<const std::string> base_url;
    // 0 iOS, 1 Android, 2 macOS, 3 Windows, 4 Linux, 5 web: this machine's unless a host says
    // otherwise.
#if defined(__APPLE__)
    uint8_t os = 2;
#elif defined(_WIN32)
    uint8_t os = 3;
#else
    uint8_t os = 4;
#endif
};

}  // namespace kiv_core::element::system

namespace kiv_core::element {
using system::JsError;
using system::System;
}  // namespace kiv_core::element
