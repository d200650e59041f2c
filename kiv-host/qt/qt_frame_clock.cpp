#include "kiv-host/qt/qt_frame_clock.h"

#include "kiv-host/loop/media_clock.h"

#include <QTimer>

#include <cmath>

namespace kiv_host::qt {

struct QtFrameClock::Impl {
    const loop::MediaClock& media;
    std::function<double()> screen_rate;
    QTimer timer;
    Callback callback;
    loop::FrameRateRange range;
    bool paused = false;
    bool valid = true;
    // Cleared when the clock goes away: its owner may drop it from inside the callback.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    Impl(const loop::MediaClock& m, std::function<double()> rate) : media(m), screen_rate(std::move(rate)) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { fire(); });
    }
    ~Impl() { *alive = false; }

    double display() const { return loop::usable_display_rate(screen_rate ? screen_rate() : 0); }
    double interval() const { return loop::frame_interval(range, display()); }

    // The timer follows the interval; it is read again at every frame, so a window moved to another
    // screen takes that screen's rate from its next frame on.
    void restart() {
        if (!valid || paused) {
            timer.stop();
            return;
        }
        const int ms = std::max(1, int(std::lround(interval() * 1000)));
        if (!timer.isActive() || timer.interval() != ms) timer.start(ms);
    }

    void fire() {
        const double now = media.now();
        const double target = now + interval();
        if (callback) {
            auto call = callback;  // the callback may replace or drop itself
            auto still = alive;
            call(now, target);
            if (!*still) return;
        }
        restart();
    }
};

QtFrameClock::QtFrameClock(const loop::MediaClock& media, std::function<double()> screen_rate)
    : m_impl(std::make_unique<Impl>(media, std::move(screen_rate))) {
    m_impl->restart();
}

QtFrameClock::~QtFrameClock() = default;

void QtFrameClock::set_callback(Callback callback) {
    if (m_impl->valid) m_impl->callback = std::move(callback);
}

void QtFrameClock::set_paused(bool paused) {
    m_impl->paused = paused;
    m_impl->restart();
}

bool QtFrameClock::paused() const { return m_impl->paused; }

void QtFrameClock::set_preferred_range(loop::FrameRateRange range) {
    m_impl->range = range;
    m_impl->restart();
}

loop::FrameRateRange QtFrameClock::preferred_range() const { return m_impl->range; }

double QtFrameClock::display_rate() const { return m_impl->display(); }

void QtFrameClock::invalidate() {
    m_impl->valid = false;
    m_impl->callback = nullptr;
    m_impl->timer.stop();
}

bool QtFrameClock::valid() const { return m_impl->valid; }

}  // namespace kiv_host::qt
