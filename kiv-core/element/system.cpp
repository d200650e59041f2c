#include "kiv-core/element/system.h"

#include <fmt/core.h>

#include <cerrno>
#include <cstring>

#include "kiv-core/fatal.h"
#include "kiv-core/url_scheme/app_url.h"

namespace kiv_core::element::system {

// ---- JsError ----------------------------------------------------------------------------------

JsError JsError::with_fields(ErrorFields fields) {
    JsError e(Form::WithFields, {});
    e.m_fields = std::make_unique<ErrorFields>(std::move(fields));
    return e;
}

JsError::JsError(const JsError& other) : m_form(other.m_form), m_message(other.m_message) {
    if (other.m_fields) m_fields = std::make_unique<ErrorFields>(*other.m_fields);
}

JsError& JsError::operator=(const JsError& other) {
    if (this != &other) *this = JsError(other);
    return *this;
}

const std::string& JsError::message() const noexcept {
    return m_fields ? m_fields->message : m_message;
}

uint8_t JsError::error_class() const noexcept {
    return m_fields ? m_fields->error_class : static_cast<uint8_t>(m_form);
}

JsError JsError::with_json(std::string_view name, Json value) && {
    ErrorFields parts;
    if (m_fields) {
        parts = std::move(*m_fields);
    } else {
        parts.message = std::move(m_message);
        parts.error_class = static_cast<uint8_t>(m_form);
    }
    std::erase_if(parts.fields, [&](const auto& field) { return field.first == name; });
    parts.fields.emplace_back(name, std::move(value));
    return with_fields(std::move(parts));
}

JsError JsError::with(std::string_view name, std::string_view value) && {
    return std::move(*this).with_json(name, Json(std::string(value)));
}

JsError JsError::with(std::string_view name, uint16_t value) && {
    return std::move(*this).with_json(name, Json(static_cast<uint64_t>(value)));
}

JsError JsError::access_denied(std::string message, std::string_view permission, std::string_view resource) {
    return error(std::move(message))
        .with("code", "ERR_ACCESS_DENIED")
        .with("permission", permission)
        .with("resource", resource);
}

// ---- I/O errors -------------------------------------------------------------------------------

IoError IoError::os(int errno_value) {
    IoError e;
    e.m_os = errno_value;
    e.m_kind = kind_of_errno(errno_value);
    return e;
}

IoError IoError::from(const std::error_code& code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return os(code.value());
    return of_kind(IoErrorKind::Other, code.message());
}

IoError IoError::of_kind(IoErrorKind kind, std::string text) {
    IoError e;
    e.m_kind = kind;
    e.m_text = std::move(text);
    return e;
}

std::string IoError::text() const {
    if (m_os) return fmt::format("{} (os error {})", std::strerror(*m_os), *m_os);
    return m_text;
}

IoErrorKind kind_of_errno(int e) {
    using K = IoErrorKind;
    switch (e) {
    case E2BIG: return K::ArgumentListTooLong;
    case EADDRINUSE: return K::AddrInUse;
    case EADDRNOTAVAIL: return K::AddrNotAvailable;
    case EBUSY: return K::ResourceBusy;
    case ECONNABORTED: return K::ConnectionAborted;
    case ECONNREFUSED: return K::ConnectionRefused;
    case ECONNRESET: return K::ConnectionReset;
    case EDEADLK: return K::Deadlock;
    case EDQUOT: return K::FilesystemQuotaExceeded;
    case EEXIST: return K::AlreadyExists;
    case EFBIG: return K::FileTooLarge;
    case EHOSTUNREACH: return K::HostUnreachable;
    case EINTR: return K::Interrupted;
    case EINVAL: return K::InvalidInput;
    case EISDIR: return K::IsADirectory;
    case ELOOP: return K::FilesystemLoop;
    case ENOENT: return K::NotFound;
    case ENOMEM: return K::OutOfMemory;
    case ENOSPC: return K::StorageFull;
    case ENOSYS: return K::Unsupported;
    case EMLINK: return K::TooManyLinks;
    case ENAMETOOLONG: return K::InvalidFilename;
    case ENETDOWN: return K::NetworkDown;
    case ENETUNREACH: return K::NetworkUnreachable;
    case ENOTCONN: return K::NotConnected;
    case ENOTDIR: return K::NotADirectory;
    case ENOTEMPTY: return K::DirectoryNotEmpty;
    case EPIPE: return K::BrokenPipe;
    case EROFS: return K::ReadOnlyFilesystem;
    case ESPIPE: return K::NotSeekable;
    case ESTALE: return K::StaleNetworkFileHandle;
    case ETIMEDOUT: return K::TimedOut;
    case ETXTBSY: return K::ExecutableFileBusy;
    case EXDEV: return K::CrossesDevices;
    case EACCES:
    case EPERM: return K::PermissionDenied;
    case EAGAIN: return K::WouldBlock;
    case EINPROGRESS: return K::InProgress;
    default: return K::Uncategorized;
    }
}

namespace {

// Operating-system errors that scripts see by their own name, looked up before the kind. Matched by
// the symbolic constant, so the numbering of the platform we run on does not matter.
std::optional<std::string_view> name_of_errno(int e) {
    switch (e) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case ENXIO: return "ENXIO";
    case ENOEXEC: return "ENOEXEC";
    case EBADF: return "EBADF";
    case EACCES: return "EACCES";
    case EBUSY: return "EBUSY";
    case ETXTBSY: return "ETXTBSY";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENFILE: return "ENFILE";
    case EMFILE: return "EMFILE";
    case EFBIG: return "EFBIG";
    case ENOSPC: return "ENOSPC";
    case EROFS: return "EROFS";
    case EMLINK: return "EMLINK";
    case EPIPE: return "EPIPE";
    case EAGAIN: return "EAGAIN";
    case ELOOP: return "ELOOP";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ENOTEMPTY: return "ENOTEMPTY";
    default: return std::nullopt;
    }
}

std::optional<std::string_view> name_of_kind(IoErrorKind kind) {
    using K = IoErrorKind;
    switch (kind) {
    case K::NotFound: return "ENOENT";
    case K::PermissionDenied: return "EACCES";
    case K::ConnectionRefused: return "ECONNREFUSED";
    case K::ConnectionReset: return "ECONNRESET";
    case K::HostUnreachable: return "EHOSTUNREACH";
    case K::NetworkUnreachable: return "ENETUNREACH";
    case K::ConnectionAborted: return "ECONNABORTED";
    case K::NotConnected: return "ENOTCONN";
    case K::AddrInUse: return "EADDRINUSE";
    case K::AddrNotAvailable: return "EADDRNOTAVAIL";
    case K::NetworkDown: return "ENETDOWN";
    case K::BrokenPipe: return "EPIPE";
    case K::AlreadyExists: return "EEXIST";
    case K::WouldBlock: return "EAGAIN";
    case K::NotADirectory: return "ENOTDIR";
    case K::IsADirectory: return "EISDIR";
    case K::DirectoryNotEmpty: return "ENOTEMPTY";
    case K::ReadOnlyFilesystem: return "EROFS";
    case K::InvalidInput: return "EINVAL";
    case K::TimedOut: return "ETIMEDOUT";
    case K::StorageFull: return "ENOSPC";
    case K::FilesystemQuotaExceeded: return "EDQUOT";
    case K::FileTooLarge: return "EFBIG";
    case K::ResourceBusy: return "EBUSY";
    case K::ExecutableFileBusy: return "ETXTBSY";
    case K::Deadlock: return "EDEADLK";
    case K::CrossesDevices: return "EXDEV";
    case K::TooManyLinks: return "EMLINK";
    case K::InvalidFilename: return "ENAMETOOLONG";
    case K::ArgumentListTooLong: return "E2BIG";
    case K::Interrupted: return "EINTR";
    case K::Unsupported: return "ENOTSUP";
    case K::OutOfMemory: return "ENOMEM";
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string_view> io_code(const IoError& error) {
    if (auto os = error.raw_os_error()) {
        if (auto name = name_of_errno(*os)) return name;
    }
    return name_of_kind(error.kind());
}

JsError to_js_error(const IoError& error) {
    JsError e = JsError::error(error.text());
    if (auto code = io_code(error)) return std::move(e).with_code(*code);
    return e;
}

// ---- Quotas -----------------------------------------------------------------------------------

struct Held::State {
    std::unordered_map<std::string_view, uint64_t> counters;
    bool borrowed = false;
};

namespace {

// A single-thread borrow of a cell; a second borrow while one is held is a broken invariant.
template <class S>
struct Borrow {
    explicit Borrow(S& state) : state(state) {
        if (state.borrowed) fatal("A per-runtime cell was borrowed while it was already borrowed.");
        state.borrowed = true;
    }
    ~Borrow() { state.borrowed = false; }
    S& state;
};

}  // namespace

Held::Held(Held&& other) noexcept
    : m_state(std::move(other.m_state)), m_name(other.m_name), m_amount(other.m_amount) {}

Held& Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_name = other.m_name;
        m_amount = other.m_amount;
    }
    return *this;
}

Held::~Held() { release(); }

void Held::release() {
    if (!m_state) return;
    {
        Borrow borrow(*m_state);
        auto it = m_state->counters.find(m_name);
        if (it != m_state->counters.end()) it->second -= m_amount;
    }
    m_state.reset();
}

Quotas::Quotas() : m_state(std::make_shared<Held::State>()) {}

std::optional<Held> Quotas::reserve(std::string_view name, uint64_t amount, uint64_t limit) const {
    Borrow borrow(*m_state);
    uint64_t& used = m_state->counters[name];
    uint64_t sum = used + amount;
    if (sum < used || sum > limit) return std::nullopt;
    used = sum;
    return Held(m_state, name, amount);
}

std::optional<uint64_t> Quotas::in_use(std::string_view name) const {
    auto it = m_state->counters.find(name);
    if (it == m_state->counters.end()) return std::nullopt;
    return it->second;
}

// ---- Locals -----------------------------------------------------------------------------------

struct Locals::State {
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
        void (*close)(const std::shared_ptr<void>&);
    };
    std::vector<Entry> entries;
    bool borrowed = false;
};

Locals::Locals() : m_state(std::make_shared<State>()) {}

std::shared_ptr<void> Locals::find(std::type_index type) const {
    Borrow borrow(*m_state);
    for (auto& entry : m_state->entries)
        if (entry.type == type) return entry.object;
    return nullptr;
}

void Locals::add(std::type_index type, std::shared_ptr<void> object,
                 void (*close)(const std::shared_ptr<void>&)) const {
    Borrow borrow(*m_state);
    m_state->entries.push_back({type, std::move(object), close});
}

void Locals::close_all() const {
    std::vector<State::Entry> entries;
    {
        Borrow borrow(*m_state);
        entries.swap(m_state->entries);
    }
    for (auto& entry : entries) entry.close(entry.object);
    for (auto& entry : entries) entry.object.reset();
}

// ---- Stop -------------------------------------------------------------------------------------

struct Stop::Cell {
    std::function<void()> unsubscribe;
};

Stop::Stop(std::function<void()> unsubscribe) : m_cell(std::make_shared<Cell>()) {
    m_cell->unsubscribe = std::move(unsubscribe);
}

void Stop::stop() const {
    auto f = std::move(m_cell->unsubscribe);
    m_cell->unsubscribe = nullptr;
    if (f) f();
}

bool Stop::armed() const { return static_cast<bool>(m_cell->unsubscribe); }

// ---- System -----------------------------------------------------------------------------------

System::System(std::shared_ptr<const access::Access> access, std::optional<std::string> data_dir,
               access::TrustedPaths paths, Quotas quotas)
    : data_dir(std::move(data_dir)),
      paths(std::move(paths)),
      access(std::move(access)),
      quotas(std::move(quotas)),
      app_url(std::make_shared<url_scheme::AppUrlState>()) {}

System System::with_locals(Locals l) && {
    locals = std::move(l);
    return std::move(*this);
}
System System::with_app_url(std::shared_ptr<url_scheme::AppUrlState> v) && {
    app_url = std::move(v);
    return std::move(*this);
}
System System::with_exit(std::optional<ExitHook> v) && {
    exit = std::move(v);
    return std::move(*this);
}
System System::with_websocket(std::shared_ptr<runtime::websocket::Transport> v) && {
    websocket = std::move(v);
    return std::move(*this);
}
System System::with_filesystem(std::shared_ptr<runtime::fs::FileSystem> v) && {
    filesystem = std::move(v);
    return std::move(*this);
}
System System::with_refuse_connections(RefuseConnections v) && {
    refuse_connections = std::move(v);
    return std::move(*this);
}
System System::with_updater(std::shared_ptr<runtime::updater::UpdaterHost> v) && {
    updater = std::move(v);
    return std::move(*this);
}
System System::with_base_url(std::shared_ptr<const std::string> v) && {
    base_url = std::move(v);
    return std::move(*this);
}

}  // namespace kiv_core::element::system
