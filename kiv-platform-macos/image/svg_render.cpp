#include "kiv-platform-macos/image/svg_render.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_platform_macos::image::svg::helper {

namespace core = kiv_core::svg;

namespace {

// Whether the font configuration holds a face of the family at weight 400, normal width and style.
bool font_family_installed(FcConfig* config, const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* found = FcFontList(config, pattern, objects);
    const bool any = found && found->nfont > 0;
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return any;
}

FontMap build_font_map() {
    FontMap map{"Times New Roman", "Arial", "Comic Sans MS", "Papyrus", "Courier New", {}};
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return map;
    static constexpr std::array<std::string_view, 10> FALLBACKS = {
        "Segoe UI",        "Helvetica Neue", "Helvetica",       "Roboto", "Noto Sans",
        "DejaVu Sans",     "Liberation Sans", "Arial",          "Noto Sans CJK JP", "Times New Roman"};
    for (std::string_view family : FALLBACKS) {
        if (font_family_installed(config, std::string(family))) {
            map.fallback = family;
            break;
        }
    }
    if (!map.fallback.empty()) {
        for (std::string* name : {&map.serif, &map.sans_serif, &map.monospace, &map.cursive, &map.fantasy})
            if (!font_family_installed(config, *name)) *name = map.fallback;
    }
    // Text asking for a generic family gets the mapped family first, ahead of whatever the system's
    // own aliases prefer. The names are fixed family names of the lists above.
    std::string rules = "<?xml version=\"1.0\"?><fontconfig>";
    const std::pair<const char*, const std::string*> generics[] = {{"serif", &map.serif},
                                                                   {"sans-serif", &map.sans_serif},
                                                                   {"sans", &map.sans_serif},
                                                                   {"monospace", &map.monospace},
                                                                   {"cursive", &map.cursive},
                                                                   {"fantasy", &map.fantasy}};
    for (const auto& [generic, family] : generics) {
        rules += "<match target=\"pattern\"><test name=\"family\" qual=\"any\"><string>";
        rules += generic;
        rules += "</string></test><edit name=\"family\" mode=\"prepend_first\" binding=\"strong\"><string>";
        rules += *family;
        rules += "</string></edit></match>";
    }
    rules += "</fontconfig>";
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current configuration keeps its own reference
    return map;
}

void fail_with(Reply& reply, const core::Error& error) {
    reply.ok = 0;
    reply.kind = uint8_t(error.kind);
    reply.pixels = error.pixels;
    reply.bytes = error.bytes;
    const size_t n = std::min(error.detail.size(), sizeof reply.detail - 1);
    std::memcpy(reply.detail, error.detail.data(), n);
    reply.detail[n] = 0;
}

std::string rsvg_message(GError* error, const char* otherwise) {
    std::string message = error && error->message ? error->message : otherwise;
    if (error) g_error_free(error);
    return message;
}

// The seals that make a memory file unchangeable by whoever else holds it.
constexpr int SEALED = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

}  // namespace

const FontMap& system_fonts() {
    static const FontMap map = build_font_map();
    return map;
}

namespace {

bool early_starts_with(std::string_view text, size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Whether the renderer may read the document's own text while `prepare` checks it, that text being
// what the renderer is given when it passes unchanged: plain (not compressed) text whose trees, both
// held at once, fit in a drawing's memory by the price read off its text, with no document type (so no entities of its own), no processing
// instruction past the XML declaration (a style sheet to load), no inclusion of other documents and
// no style sheet import. Reading loads nothing else then, and what the checks refuse was only read.
bool rsvg_may_read_early(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes.size() > core::MAX_DOCUMENT || (bytes[0] == 0x1F && bytes[1] == 0x8B)) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t first = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : 0;
        if (next == '!') {
            if (!early_starts_with(text, at, "<!--") && !early_starts_with(text, at, "<![CDATA[")) return false;
        } else if (next == '?') {
            if (at != first || !early_starts_with(text, at, "<?xml ")) return false;
        }
    }
    if (core::rough_tree_bytes(text) > core::MAX_DRAW_BYTES) return false;
    return text.find("include") == std::string_view::npos && text.find("@import") == std::string_view::npos;
}

// The checks of a document on a thread of their own, while the helper's own thread has the renderer
// read the same text: the renderer's trees are made there as they always were (made on another
// thread, in another of the allocator's arenas, a tree takes markedly longer to make). When the
// checks' answer makes that reading unwanted (the document failed, or goes to the renderer other
// than it came), it is cancelled.
class SvgChecksAside {
public:
    SvgChecksAside() = default;
    SvgChecksAside(const SvgChecksAside&) = delete;
    SvgChecksAside& operator=(const SvgChecksAside&) = delete;
    ~SvgChecksAside() { finish(); }

    bool start(std::span<const uint8_t> text, GCancellable* reading) {
        m_text = text;
        m_reading = reading;
        // A thread's default stack is as large as the process's stack limit gives the helper's own
        // thread: the reader and the scan recurse through nesting as deep there as they did here.
        m_started = pthread_create(&m_thread, nullptr, &SvgChecksAside::run, this) == 0;
        return m_started;
    }

    // Waits for the checks: their answer, and whether the renderer's reading of the text stands for it.
    std::pair<tl::expected<core::Document, core::Error>, bool> finish() {
        if (m_started) pthread_join(m_thread, nullptr);
        m_started = false;
        return {std::move(m_document), m_as_read};
    }

private:
    static void* run(void* self) {
        auto* checks = static_cast<SvgChecksAside*>(self);
        checks->m_document = core::prepare(checks->m_text);
        const auto& document = checks->m_document;
        checks->m_as_read = document && document->text.size() == checks->m_text.size() &&
                            std::memcmp(document->text.data(), checks->m_text.data(), checks->m_text.size()) == 0;
        if (!checks->m_as_read) g_cancellable_cancel(checks->m_reading);
        return nullptr;
    }

    std::span<const uint8_t> m_text;
    GCancellable* m_reading = nullptr;
    tl::expected<core::Document, core::Error> m_document = tl::unexpected(core::Error::of(core::Error::Kind::Invalid));
    bool m_as_read = false;
    pthread_t m_thread{};
    bool m_started = false;
};

// The last document this helper read, kept until another one comes: the image store asks for a
// document's natural size and then for its raster, and the document is read, checked and converted
// once for both. The bytes are kept to know the next request's document for the same one.
struct LastSvgDocument {
    std::vector<uint8_t> bytes;
    tl::expected<core::Document, core::Error> document = tl::unexpected(core::Error::of(core::Error::Kind::Invalid));
    RsvgHandle* handle = nullptr;
    float width = 0, height = 0;
    bool kept = false;

    void forget() {
        if (handle) g_object_unref(handle);
        handle = nullptr;
        kept = false;
        bytes.clear();
        bytes.shrink_to_fit();
        document = tl::unexpected(core::Error::of(core::Error::Kind::Invalid));
    }

    // Reads the document unless it is the one kept: its checked form and converted tree, or the
    // error either gave.
    void read(std::span<const uint8_t> next) {
        if (kept && !next.empty() && bytes.size() == next.size() &&
            std::memcmp(bytes.data(), next.data(), next.size()) == 0)
            return;
        forget();
        // The renderer reads the text while the checks run beside it, when it may: the tree it made
        // stands for a document that passed them and goes to it as it came, and is dropped otherwise.
        RsvgHandle* read_early = nullptr;
        bool checked = false;
        if (rsvg_may_read_early(next)) {
            core::init_reader();
            GCancellable* cancel = g_cancellable_new();
            SvgChecksAside checks;
            if (checks.start(next, cancel)) {
                GInputStream* stream = g_memory_input_stream_new_from_data(next.data(), gssize(next.size()), nullptr);
                GError* error = nullptr;
                read_early = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, cancel, &error);
                g_object_unref(stream);
                if (error) g_error_free(error);
                auto [answer, as_read] = checks.finish();
                document = std::move(answer);
                checked = true;
                if (read_early && !as_read) {
                    g_object_unref(read_early);
                    read_early = nullptr;
                }
            }
            g_object_unref(cancel);
        }
        if (!checked) document = core::prepare(next);
        if (document) {
            // Fonts are loaded, and the generic families mapped, only for documents that draw text.
            if (document->has_text) system_fonts();
            GError* error = nullptr;
            handle = read_early ? read_early
                                : rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document->text.data()),
                                                            gsize(document->text.size()), &error);
            if (!handle) {
                document = tl::unexpected(core::Error::invalid(rsvg_message(error, "unreadable document")));
            } else {
                double w = 0, h = 0;
                if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
                    RsvgRectangle ink{}, logical{};
                    if (rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr)) {
                        w = logical.width;
                        h = logical.height;
                    }
                }
                width = float(w);
                height = float(h);
                // The text is the renderer's now; what the layer estimate needs stays.
                document->text.clear();
                document->text.shrink_to_fit();
            }
        }
        bytes.assign(next.begin(), next.end());
        kept = true;
    }
};

LastSvgDocument& last_svg_document() {
    static LastSvgDocument last;
    return last;
}

}  // namespace

std::optional<int> render(std::span<const uint8_t> bytes, const Request& request, Reply& reply) {
    reply.magic = REPLY_MAGIC;
    LastSvgDocument& last = last_svg_document();
    last.read(bytes);
    if (!last.document) {
        fail_with(reply, last.document.error());
        return std::nullopt;
    }
    RsvgHandle* handle = last.handle;
    const core::Document* document = &*last.document;
    GError* error = nullptr;
    const float fw = last.width, fh = last.height;
    reply.natural_width = fw;
    reply.natural_height = fh;
    if (request.size_only) {
        if (!(fw > 0) || !(fh > 0)) {
            fail_with(reply, core::Error::of(core::Error::Kind::NoArea));
            return std::nullopt;
        }
        reply.ok = 1;
        return std::nullopt;
    }
    auto size = core::raster_size(fw, fh, request.longest > 0 ? float(request.longest) : std::max(fw, fh));
    if (!size) {
        fail_with(reply, size.error());
        return std::nullopt;
    }
    // The drawing is priced before any pixel memory exists: a raster it does not fit in is drawn
    // smaller, and one it cannot fit at all is refused.
    auto plan = core::plan_draw(*document, size->first, size->second);
    if (!plan) {
        fail_with(reply, plan.error());
        return std::nullopt;
    }
    const uint32_t pw = plan->width, ph = plan->height;
    reply.shrunk = uint8_t(plan->shrunk);
    reply.asked_width = plan->asked_width;
    reply.asked_height = plan->asked_height;
    reply.asked_cost = plan->asked_cost;
    const size_t length = size_t(pw) * ph * 4;
    const int fd = ::memfd_create("kiv-svg-raster", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void* pixels = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, off_t(length)) == 0)
        pixels = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        if (fd >= 0) ::close(fd);
        fail_with(reply, core::Error::of(core::Error::Kind::EmptyRaster));
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, int(pw), int(ph), int(pw) * 4);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, double(pw), double(ph)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    ::munmap(pixels, length);
    if (!drawn) {
        ::close(fd);
        fail_with(reply, core::Error::invalid(rsvg_message(error, "cannot render the document")));
        return std::nullopt;
    }
    if (::fcntl(fd, F_ADD_SEALS, SEALED) != 0) {
        ::close(fd);
        fail_with(reply, core::Error::of(core::Error::Kind::EmptyRaster));
        return std::nullopt;
    }
    reply.ok = 1;
    reply.width = pw;
    reply.height = ph;
    return fd;
}

namespace {

// One request and the memory file beside it; none once the socket closes or carries nonsense.
std::optional<std::pair<Request, int>> next_request() {
    Request request;
    iovec io{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do got = ::recvmsg(SOCKET_FD, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof request) || request.magic != REQUEST_MAGIC) return std::nullopt;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int))) return std::nullopt;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return std::pair{request, fd};
}

void send_reply(const Reply& reply, std::optional<int> fd) {
    iovec io{const_cast<Reply*>(&reply), sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (fd) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &*fd, sizeof(int));
    }
    while (::sendmsg(SOCKET_FD, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The data memory the process has mapped (its `VmData`), in bytes; 0 when it cannot be read. The
// memory limit counts from it, so that the budget is the documents' whatever the process mapped
// before its first request (a sanitized build maps terabytes of shadow memory at start).
uint64_t data_in_use() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::array<char, 4096> text{};
    ssize_t got = 0;
    size_t used = 0;
    while (used < text.size() - 1 && (got = ::read(fd, text.data() + used, text.size() - 1 - used)) > 0)
        used += size_t(got);
    ::close(fd);
    const std::string_view status(text.data(), used);
    const size_t at = status.find("\nVmData:");
    if (at == std::string_view::npos) return 0;
    uint64_t kb = 0;
    for (size_t i = at + 8; i < status.size() && status[i] != '\n'; ++i)
        if (status[i] >= '0' && status[i] <= '9') kb = kb * 10 + uint64_t(status[i] - '0');
    return kb * 1024;
}

}  // namespace

int main_loop() {
    // Gone with the thread that started it; a document that wants more memory than this fails here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    const rlim_t limit = rlim_t(data_in_use() + DATA_LIMIT);
    const rlimit data{limit, limit};
    ::setrlimit(RLIMIT_DATA, &data);
    // A large document is a tree of a few hundred thousand small blocks, let go all at once when
    // the next document comes: without the allocator's fast bins, letting them go does not
    // sweep the bins again at every large block (a fifth of reading a 100,000-element document).
    ::mallopt(M_MXFAST, 0);
    for (;;) {
        auto next = next_request();
        if (!next) return 0;
        auto [request, fd] = *next;
        Reply reply;
        reply.magic = REPLY_MAGIC;
        struct stat st {};
        void* mapped = MAP_FAILED;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            mapped = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        std::optional<int> raster;
        if (mapped == MAP_FAILED) {
            // An empty document (or one that cannot be mapped) is read as no bytes at all.
            raster = render({}, request, reply);
        } else {
            raster = render({static_cast<const uint8_t*>(mapped), size_t(st.st_size)}, request, reply);
            ::munmap(mapped, size_t(st.st_size));
        }
        ::close(fd);
        send_reply(reply, raster);
        if (raster) ::close(*raster);
    }
}

}  // namespace kiv_platform_macos::image::svg::helper
