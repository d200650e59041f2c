#include "kiv-host/qt/layer_window.h"

#include "kiv-host/layer/compositor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace kiv_host::qt {

class LayerWindow::Widget final : public QWidget {
public:
    Widget() {
        // Every pixel comes from the compositor: no background fill by Qt before it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    std::shared_ptr<layer::Layer> root;
    int frames = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        double scale = devicePixelRatioF();
        int width = int(std::lround(this->width() * scale)),
            height = int(std::lround(this->height() * scale));
        if (!m_image || m_image->width() != width || m_image->height() != height ||
            m_compositor->scale() != scale) {
            m_image = std::make_unique<canvas::Image>(width, height, scale);
            m_compositor = std::make_unique<layer::Compositor>(scale);
        }
        if (root) {
            m_compositor->render(*root, *m_image, 0);
            m_image->flush();
        } else {
            m_image->fill(0xff000000);
        }
        QImage frame(reinterpret_cast<const uchar*>(m_image->row(0)), width, height, m_image->stride(),
                     QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(scale);
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), frame);
        ++frames;
    }

private:
    std::unique_ptr<layer::Compositor> m_compositor = std::make_unique<layer::Compositor>(1);
    std::unique_ptr<canvas::Image> m_image;
};

LayerWindow::LayerWindow(geometry::Size size, const std::string& title)
    : m_widget(std::make_unique<Widget>()) {
    m_widget->setWindowTitle(QString::fromStdString(title));
    m_widget->resize(int(std::lround(size.width)), int(std::lround(size.height)));
}

LayerWindow::~LayerWindow() = default;

void LayerWindow::set_root_layer(std::shared_ptr<layer::Layer> root) {
    m_widget->root = std::move(root);
    m_widget->update();
}

void LayerWindow::show() { m_widget->show(); }

void LayerWindow::set_needs_display() { m_widget->update(); }

int LayerWindow::frames_shown() const { return m_widget->frames; }

QWidget* LayerWindow::widget() const { return m_widget.get(); }

uint64_t LayerWindow::native_id() const { return uint64_t(m_widget->winId()); }

std::shared_ptr<canvas::Image> LayerWindow::read_back() const {
    QScreen* screen = m_widget->screen();
    if (!screen) return nullptr;
    QImage shot =
        screen->grabWindow(m_widget->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto image = std::make_shared<canvas::Image>(shot.width(), shot.height(), shot.devicePixelRatio());
    for (int y = 0; y < shot.height(); ++y)
        std::memcpy(image->row(y), shot.constScanLine(y), size_t(shot.width()) * 4);
    image->mark_dirty();
    return image;
}

}  // namespace kiv_host::qt
