#include "kiv-host/qt/layer_window.h"

#include "kiv-host/layer/compositor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

    struct Anchored {
        QPointer<QWidget> editor;
        std::weak_ptr<layer::Layer> anchor;
    };
    std::vector<Anchored> editors;

    void anchor(QWidget* editor, const std::shared_ptr<layer::Layer>& layer) {
        std::erase_if(editors, [&](const Anchored& a) { return !a.editor || a.editor == editor; });
        if (layer) editors.push_back({editor, layer});
        if (!layer) editor->clearMask();
        mask(editor);
    }

    // Masks the anchored editors (all, or only `only`): the layers drawn after each one's anchor take
    // their parts out of it.
    void mask(QWidget* only = nullptr) {
        std::erase_if(editors, [](const Anchored& a) { return !a.editor; });
        if (editors.empty() || !root) return;
        std::vector<layer::Cover> covers;
        std::vector<QWidget*> widgets;
        std::vector<std::shared_ptr<layer::Layer>> held;
        for (const Anchored& a : editors) {
            if (only && a.editor != only) continue;
            auto anchor = a.anchor.lock();
            const QRect g = a.editor->geometry();
            covers.push_back({anchor.get(), {double(g.x()), double(g.y()), double(g.width()), double(g.height())}});
            widgets.push_back(a.editor);
            held.push_back(std::move(anchor));
        }
        if (covers.empty()) return;
        const auto covered = layer::Compositor::covering(*root, covers, 0);
        for (size_t i = 0; i < widgets.size(); ++i) {
            QWidget* editor = widgets[i];
            const QRect whole(0, 0, editor->width(), editor->height());
            QRegion shown(whole);
            if (!covered[i]) {
                // Its view's layer is not shown: nothing of the editor is.
                shown = QRegion();
            } else {
                const QPoint origin = editor->pos();
                for (const geometry::Rect& r : *covered[i]) {
                    const int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
                    const int x1 = int(std::ceil(r.max_x())), y1 = int(std::ceil(r.max_y()));
                    shown -= QRect(x0 - origin.x(), y0 - origin.y(), x1 - x0, y1 - y0);
                }
            }
            if (shown == QRegion(whole)) {
                if (!editor->mask().isEmpty()) editor->clearMask();
            } else {
                // An empty mask would be none at all: a region beside the widget shows none of it.
                const QRegion mask = shown.isEmpty() ? QRegion(-1, -1, 1, 1) : shown;
                if (editor->mask() != mask) editor->setMask(mask);
            }
        }
    }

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
        // The editors' masks follow the layers just put on screen; an editor's part painted next,
        // in this same pass, is the masked one.
        mask();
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

void anchor_editor(QWidget* editor, const std::shared_ptr<layer::Layer>& anchor) {
    if (!editor) return;
    if (auto* content = dynamic_cast<LayerWindow::Widget*>(editor->parentWidget())) content->anchor(editor, anchor);
}

void mask_editor(QWidget* editor) {
    if (!editor) return;
    if (auto* content = dynamic_cast<LayerWindow::Widget*>(editor->parentWidget())) content->mask(editor);
}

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
