#pragma once
// The one way the platform obtains pictures: image views, canvases and icons ask `fetch`, which answers
// from memory when it can and otherwise has the loader read and decode the source, filters the picture
// by the caller's look off the main thread (caching the filtered picture apart from the decoded one),
// and hands the outcome to the caller's completion on the main thread. Completions and progress
// callbacks stay in main-thread tables; other threads carry only their ids.

#include "kiv-core/ops/command.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-platform-macos/image/blur.h"
#include "kiv-platform-macos/image/loader.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kiv_host::loop {
class RunLoop;
}

namespace kiv_platform_macos::view {
class SurfaceLink;
}

namespace kiv_platform_macos::image {

// A filter applied to every frame: a blur in pixels and a colour matrix.
struct Look {
    double blur = 0;
    std::optional<blur::ColorMatrix> matrix;

    bool plain() const { return blur <= 0 && !matrix; }
    // The picture with every frame filtered; times and sizes kept.
    static Picture apply(const Look& look, const Picture& picture);
};

using PictureResult = tl::expected<std::pair<Picture, loader::Lease>, std::string>;
using PictureDone = std::function<void(PictureResult)>;
using ProgressCallback = std::function<void(uint64_t received, uint64_t expected)>;

// What a running fetch leaves behind; dropping it cancels the read and drops the completion unrun.
class Load {
public:
    Load(std::optional<loader::Ticket> ticket, std::shared_ptr<Outlet> outlet, uint64_t waiting, uint64_t progress)
        : m_ticket(std::move(ticket)), m_outlet(std::move(outlet)), m_waiting(waiting), m_progress(progress) {}
    Load(Load&& other) noexcept;
    Load& operator=(Load&& other) noexcept;
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    void drop();
    std::optional<loader::Ticket> m_ticket;
    // Closed when the load is dropped: a read finishing later posts nothing to the main thread.
    std::shared_ptr<Outlet> m_outlet;
    uint64_t m_waiting = 0;
    uint64_t m_progress = 0;
};

// Fetches the source's picture for `want`. `done` runs once on the main thread: before this returns
// (an unplaceable source, a picture in memory) or later from the main run loop; never after the
// returned load was dropped.
std::optional<Load> fetch(view::SurfaceLink& surface, const kiv_core::ops::ImageSource& source,
                          const loader::Want& want, bool still, const Look& look, loader::Priority priority,
                          ProgressCallback progress, PictureDone done);

// The same for a caller without a surface (the shell's icons): read with `context`, delivered on `loop`.
std::optional<Load> fetch_in(const loader::Context& context, kiv_host::loop::RunLoop* loop,
                             const kiv_core::ops::ImageSource& source, const loader::Want& want, bool still,
                             const Look& look, loader::Priority priority, ProgressCallback progress, PictureDone done);

// The loader context of a URI of the surface.
loader::Context context(view::SurfaceLink& surface, std::string_view uri);

// The engine's image-size question: answers with `onImageInfo` to the root node. Other commands are
// not this module's.
void command(view::SurfaceLink& surface, uint32_t node, const kiv_core::ops::Command& command);

// How many completions and progress callbacks wait on this thread (tests).
size_t waiting_count();
size_t progress_count();
// Drops every filtered picture kept in memory (tests).
void clear_variants();

}  // namespace kiv_platform_macos::image
