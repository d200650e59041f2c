#include "kiv-host/qt/qt_editor.h"

#include "kiv-host/qt/layer_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <cmath>
#include <utility>

namespace kiv_host::qt {

namespace {

// Whether a key is held with Alt, not with the AltGr that picks a key's third level.
bool alt_chord(const QKeyEvent& key) {
    return (key.modifiers() & Qt::AltModifier) && !(key.modifiers() & Qt::GroupSwitchModifier);
}

using window::TextRange;

QString qstring(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string ustring(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())); }

QColor qcolor(uint32_t rgba) { return QColor(int(rgba >> 24), int((rgba >> 16) & 0xff), int((rgba >> 8) & 0xff), int(rgba & 0xff)); }

QRect qrect(const geometry::Rect& r) {
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)), int(std::lround(r.height)));
}

// The command a key would run in the editor by itself, or empty.
std::string command_for_key(const QKeyEvent& key, bool multi_line) {
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return shift && multi_line ? "insertLineBreak:" : "insertNewline:";
        case Qt::Key_Escape: return "cancelOperation:";
        case Qt::Key_Tab: return shift ? "insertBacktab:" : "insertTab:";
        case Qt::Key_Backtab: return "insertBacktab:";
        case Qt::Key_Up: return multi_line ? "" : "moveUp:";
        case Qt::Key_Down: return multi_line ? "" : "moveDown:";
        default: return "";
    }
}

class QtEditor;

// The property of an editor widget naming its filter.
constexpr const char* EDITOR_PROPERTY = "kivEditorFilter";

// Hears the editor widget's keys, input method, focus, paste, copy and drags before the widget does.
class EditorFilter final : public QObject {
public:
    explicit EditorFilter(QtEditor& editor) : m_editor(editor) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    QtEditor& editor() const { return m_editor; }

private:
    QtEditor& m_editor;
};

class QtEditor final : public window::NativeEditor {
public:
    // Signals reach the editor through its filter object, so none arrives once the editor is gone,
    // even while its widget waits for deletion.
    QtEditor(QWidget* parent, bool multi_line) : m_multi_line(multi_line), m_filter(*this) {
        if (multi_line) {
            auto* area = new QTextEdit(parent);
            area->setAcceptRichText(false);
            area->setFrameStyle(0);
            m_area = area;
            m_widget = area;
            QObject::connect(area, &QTextEdit::textChanged, &m_filter, [this] { changed(); });
            QObject::connect(area, &QTextEdit::selectionChanged, &m_filter, [this] { selection_moved(); });
            QObject::connect(area, &QTextEdit::cursorPositionChanged, &m_filter, [this] { selection_moved(); });
            for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                QObject::connect(bar, &QScrollBar::valueChanged, &m_filter, [this] {
                    if (on_scroll) on_scroll();
                });
            area->viewport()->installEventFilter(&m_filter);
        } else {
            auto* line = new QLineEdit(parent);
            line->setFrame(false);
            m_line = line;
            m_widget = line;
            QObject::connect(line, &QLineEdit::textEdited, &m_filter, [this] { changed(); });
            QObject::connect(line, &QLineEdit::selectionChanged, &m_filter, [this] { selection_moved(); });
            QObject::connect(line, &QLineEdit::cursorPositionChanged, &m_filter, [this] { selection_moved(); });
        }
        m_widget->installEventFilter(&m_filter);
        m_widget->setProperty(EDITOR_PROPERTY, QVariant::fromValue(static_cast<QObject*>(&m_filter)));
        m_widget->show();
    }
    ~QtEditor() override { remove(); }

    bool multi_line() const override { return m_multi_line; }

    std::u16string text() const override {
        if (!m_widget) return m_text_after_removal;
        std::u16string t = ustring(m_area ? m_area->toPlainText() : m_line->text());
        // The composition's marked text is part of the text, where the marked range says, as the
        // rest of the system counts it; Qt keeps it apart.
        if (m_marked && m_marked->start <= t.size()) t.insert(m_marked->start, ustring(m_marked_text));
        return t;
    }
    void set_text(const std::u16string& text) override {
        if (!m_widget) return;
        // Code-made changes are not the user's: no change callback.
        m_quiet = true;
        if (m_area)
            m_area->setPlainText(qstring(text));
        else
            m_line->setText(qstring(text));
        m_quiet = false;
    }
    void set_placeholder(const std::u16string& placeholder) override {
        if (m_area) m_area->setPlaceholderText(qstring(placeholder));
        if (m_line) m_line->setPlaceholderText(qstring(placeholder));
    }

    TextRange selection() const override {
        if (m_area) {
            const QTextCursor c = m_area->textCursor();
            return {uint32_t(c.selectionStart()), uint32_t(c.selectionEnd() - c.selectionStart())};
        }
        if (m_line) {
            if (m_line->hasSelectedText())
                return {uint32_t(m_line->selectionStart()), uint32_t(m_line->selectionLength())};
            return {uint32_t(m_line->cursorPosition()), 0};
        }
        return {};
    }
    void set_selection(TextRange range) override {
        const int size = int(text().size());
        const int start = std::min(int(range.start), size);
        const int end = std::min(int(range.start + range.length), size);
        m_quiet = true;
        if (m_area) {
            QTextCursor c = m_area->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            m_area->setTextCursor(c);
        } else if (m_line) {
            if (end > start)
                m_line->setSelection(start, end - start);
            else
                m_line->setCursorPosition(start);
        }
        m_quiet = false;
    }
    std::optional<TextRange> marked_range() const override { return m_marked; }

    void set_style(const window::EditorStyle& style) override {
        if (!m_widget) return;
        QFont font = m_widget->font();
        if (!style.font_family.empty()) font.setFamily(QString::fromStdString(style.font_family));
        font.setPixelSize(std::max(1, int(std::lround(style.font_size))));
        font.setWeight(QFont::Weight(std::clamp(int(style.font_weight), 1, 1000)));
        font.setItalic(style.italic);
        m_widget->setFont(font);
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::Text, qcolor(style.text_rgba));
        palette.setColor(QPalette::PlaceholderText, qcolor(style.placeholder_rgba));
        palette.setColor(QPalette::Highlight, qcolor(style.selection_rgba));
        palette.setColor(QPalette::Base, Qt::transparent);
        m_widget->setPalette(palette);
        const Qt::Alignment align = style.alignment == 2   ? Qt::AlignRight
                                    : style.alignment == 3 ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
        if (m_line) {
            m_line->setAlignment(align | Qt::AlignVCenter);
            m_line->setTextMargins(int(std::lround(style.padding)), 0, int(std::lround(style.padding)), 0);
        }
        if (m_area) {
            m_area->setAlignment(align);
            m_area->document()->setDocumentMargin(style.padding);
            if (style.line_height > 0) {
                QTextCursor all(m_area->document());
                all.select(QTextCursor::Document);
                QTextBlockFormat format;
                format.setLineHeight(style.line_height, QTextBlockFormat::FixedHeight);
                m_quiet = true;
                all.mergeBlockFormat(format);
                m_quiet = false;
            }
        }
    }
    void set_editable(bool editable) override {
        if (m_area) m_area->setReadOnly(!editable);
        if (m_line) m_line->setReadOnly(!editable);
    }
    void set_secure(bool secure) override {
        // A multi-line area has no secure entry of its own.
        if (m_line) m_line->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    }
    geometry::Rect frame() const override { return m_frame; }
    void set_frame(geometry::Rect frame) override {
        m_frame = frame;
        if (!m_widget) return;
        m_widget->setGeometry(qrect(frame));
        // What covers it is measured against where it is now.
        mask_editor(m_widget);
    }
    void set_hidden(bool hidden) override {
        if (m_widget) m_widget->setVisible(!hidden);
    }
    void set_anchor_layer(const std::shared_ptr<layer::Layer>& layer) override {
        if (m_widget) anchor_editor(m_widget, layer);
    }
    geometry::Point scroll_offset() const override {
        if (!m_area) return {0, 0};
        return {double(m_area->horizontalScrollBar()->value()), double(m_area->verticalScrollBar()->value())};
    }
    void set_scroll_offset(geometry::Point offset) override {
        if (!m_area) return;
        m_area->horizontalScrollBar()->setValue(int(std::lround(offset.x)));
        m_area->verticalScrollBar()->setValue(int(std::lround(offset.y)));
    }
    void scroll_range_to_visible(TextRange range) override {
        if (!m_area) return;
        QTextCursor c(m_area->document());
        c.setPosition(std::min(int(range.start + range.length), m_area->document()->characterCount() - 1));
        const QTextCursor keep = m_area->textCursor();
        m_quiet = true;
        m_area->setTextCursor(c);
        m_area->ensureCursorVisible();
        m_area->setTextCursor(keep);
        m_quiet = false;
    }
    geometry::Rect first_rect_for_range(TextRange range) const override {
        if (!m_widget) return {};
        QRect local;
        if (m_area) {
            QTextCursor c(m_area->document());
            c.setPosition(std::min(int(range.start), m_area->document()->characterCount() - 1));
            local = m_area->cursorRect(c).translated(m_area->viewport()->pos());
        } else {
            // A line edit tells only its own caret's place: measure the text before the range.
            const QFontMetrics metrics(m_line->font());
            const QString before = m_line->displayText().left(int(range.start));
            const QMargins margins = m_line->textMargins();
            const int x = margins.left() + metrics.horizontalAdvance(before);
            local = QRect(x, (m_line->height() - metrics.height()) / 2, 1, metrics.height());
        }
        const QPoint origin = m_widget->mapToParent(local.topLeft());
        return {double(origin.x()), double(origin.y()), double(local.width()), double(local.height())};
    }
    bool focused() const override { return m_widget && m_widget->hasFocus(); }
    void focus() override {
        if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
    }
    void unfocus() override {
        if (m_widget) m_widget->clearFocus();
    }
    void remove() override {
        if (!m_widget) return;
        m_text_after_removal = text();
        QWidget* widget = m_widget;
        m_widget = nullptr;
        m_area = nullptr;
        m_line = nullptr;
        widget->removeEventFilter(&m_filter);
        widget->setProperty(EDITOR_PROPERTY, QVariant());
        widget->hide();
        widget->deleteLater();
    }

    void replace(TextRange range, const std::u16string& text) override {
        if (!m_widget) return;
        const int size = int(this->text().size());
        const int start = std::min(int(range.start), size);
        const int end = std::min(int(range.start + range.length), size);
        if (m_area) {
            QTextCursor c = m_area->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            c.insertText(qstring(text));
            m_area->setTextCursor(c);  // the area reports the change itself
        } else {
            m_quiet = true;
            m_line->setSelection(start, end - start);
            m_line->insert(qstring(text));
            m_quiet = false;
            if (on_change) on_change();
            if (on_selection) on_selection();
        }
    }
    void commit_marked() override {
        if (!m_widget || m_marked_text.isEmpty()) return;
        QGuiApplication::inputMethod()->commit();
        // Without an input method of the desktop's that commits (none runs, or one that drops its
        // composition on the request), the marked text would stay in the widget as a composition
        // with no end: every later key would then extend it and nothing typed would reach the text.
        // It is committed here as the input method would commit it.
        if (m_marked_text.isEmpty() || !m_widget) return;
        QInputMethodEvent commit;
        commit.setCommitString(m_marked_text);
        QCoreApplication::sendEvent(m_widget, &commit);
    }
    double intrinsic_height() const override { return m_widget ? double(m_widget->sizeHint().height()) : 0.0; }
    double content_height() const override {
        if (m_area) return m_area->document()->size().height();
        return m_line ? double(QFontMetrics(m_line->font()).height()) : 0.0;
    }

    // From the filter.
    bool key(const QKeyEvent& key) {
        if (on_command && m_marked_text.isEmpty()) {
            const std::string command = command_for_key(key, m_multi_line);
            if (!command.empty() && on_command(command)) return true;
        }
        // Printing keys are offered to the change handler first; a refused key is eaten.
        const QString typed = key.text();
        const bool printing = !typed.isEmpty() && !(key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
                              !alt_chord(key) &&
                              std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isPrint(); });
        if (printing && on_should_change && !on_should_change(selection(), ustring(typed))) return true;
        const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        if (enter && m_multi_line && m_marked_text.isEmpty() && on_should_change &&
            !on_should_change(selection(), u"\n"))
            return true;
        if (key.key() == Qt::Key_Backspace && on_should_change) {
            TextRange at = selection();
            if (at.length == 0 && at.start > 0) at = {at.start - 1, 1};
            if (at.length > 0 && !on_should_change(at, u"")) return true;
        }
        return false;
    }
    // A copy: with nothing selected, the copy handler may copy the text around the input instead.
    bool copy() {
        const bool selected = m_area ? m_area->textCursor().hasSelection() : m_line && m_line->hasSelectedText();
        return !selected && on_copy && on_copy();
    }
    // Whether an editing action can act now.
    bool can(menu::StandardAction action) const {
        using A = menu::StandardAction;
        if (!m_widget) return false;
        const bool read_only = m_area ? m_area->isReadOnly() : m_line->isReadOnly();
        const bool masked = m_line && m_line->echoMode() != QLineEdit::Normal;
        const bool selected = m_area ? m_area->textCursor().hasSelection() : m_line->hasSelectedText();
        switch (action) {
            case A::Cut: return selected && !read_only && !masked;
            case A::Copy: return (selected && !masked) || (!selected && copies_around && copies_around());
            case A::Paste: {
                if (read_only) return false;
                if (pastes_more && pastes_more()) return true;
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                return data && data->hasText();
            }
            case A::Undo: return !read_only && (m_area ? m_area->document()->isUndoAvailable() : m_line->isUndoAvailable());
            case A::Redo: return !read_only && (m_area ? m_area->document()->isRedoAvailable() : m_line->isRedoAvailable());
            case A::SelectAll: return !(m_area ? m_area->toPlainText().isEmpty() : m_line->text().isEmpty());
            default: return false;
        }
    }
    QWidget* widget() const { return m_widget; }
    // The window's own handling of drags, given the window's content and the event.
    const std::function<bool(QWidget*, QEvent*)>& window_drag() const { return m_window_drag; }
    void set_window_drag(std::function<bool(QWidget*, QEvent*)> deliver) { m_window_drag = std::move(deliver); }
    // A paste: the paste handler, then the change handler with the clipboard's text.
    bool paste() {
        if (on_paste && !on_paste()) return true;
        if (!on_should_change) return false;
        const QString text = QGuiApplication::clipboard()->text();
        return !text.isEmpty() && !on_should_change(selection(), ustring(text));
    }
    // An input method's event; answers true when it was handled here. A commit is asked about
    // first and, when let in, handed to the widget before the composition is said to end, so that
    // the callbacks see the committed text.
    bool input_method(QObject* watched, const QInputMethodEvent& event) {
        if (m_forwarding) return false;
        const QString commit = event.commitString();
        if (commit.isEmpty()) {
            composition(event);
            return false;
        }
        // The commit takes the marked text's place.
        const TextRange at = m_marked ? *m_marked : selection();
        const bool let_in = !on_should_change || on_should_change(at, ustring(commit));
        const bool had = !m_marked_text.isEmpty();
        m_marked.reset();
        m_marked_text.clear();
        if (let_in) {
            // The same event goes on to the widget now; the filter then eats it.
            m_forwarding = true;
            QCoreApplication::sendEvent(watched, const_cast<QInputMethodEvent*>(&event));
            m_forwarding = false;
        } else {
            // The refused commit leaves the text as it was before the composition.
            QInputMethodEvent cleared;
            m_forwarding = true;
            QCoreApplication::sendEvent(watched, &cleared);
            m_forwarding = false;
        }
        if (had && on_composition) on_composition(u"");
        return true;
    }
    void composition(const QInputMethodEvent& event) {
        const QString preedit = event.preeditString();
        if (preedit.isEmpty()) {
            m_marked.reset();
        } else {
            const uint32_t start = selection().start;
            m_marked = TextRange{start, uint32_t(preedit.size())};
        }
        const bool had = !m_marked_text.isEmpty();
        m_marked_text = preedit;
        if ((had || !preedit.isEmpty()) && on_composition) on_composition(ustring(preedit));
    }
    void focus_changed(bool in) {
        if (on_focus) on_focus(in);
    }
    bool multi() const { return m_multi_line; }

private:
    void changed() {
        if (!m_quiet && on_change) on_change();
    }
    void selection_moved() {
        if (!m_quiet && on_selection) on_selection();
    }

    bool m_multi_line;
    EditorFilter m_filter;
    QPointer<QWidget> m_widget;
    QTextEdit* m_area = nullptr;
    QLineEdit* m_line = nullptr;
    bool m_quiet = false;
    bool m_forwarding = false;
    geometry::Rect m_frame;
    std::optional<TextRange> m_marked;
    QString m_marked_text;
    std::u16string m_text_after_removal;
    std::function<bool(QWidget*, QEvent*)> m_window_drag;
};

namespace {

// Local files dragged over an editor go to the window's own file drops; anything else stays the
// editor's text drag. Answers whether the window took the event.
bool forward_file_drag(QObject* watched, QEvent* event, const std::function<bool(QWidget*, QEvent*)>& deliver) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (!deliver) return false;
    // A multi-line editor hears drags on its viewport: the editor is the first widget up the chain
    // that is one, and the window's content holds it.
    QWidget* editor_widget = target;
    while (editor_widget && !editor_widget->property(EDITOR_PROPERTY).isValid()) editor_widget = editor_widget->parentWidget();
    QWidget* window = editor_widget ? editor_widget->parentWidget() : nullptr;
    if (!window) return false;
    if (event->type() == QEvent::DragLeave) {
        QDragLeaveEvent leave;
        deliver(window, &leave);
        return false;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (!url.isLocalFile()) return false;
    const QPointF at = target->mapTo(window, drop->position().toPoint());
    if (event->type() == QEvent::Drop) {
        QDropEvent forwarded(at, drop->possibleActions(), data, drop->buttons(), drop->modifiers());
        forwarded.setAccepted(false);
        deliver(window, &forwarded);
        if (!forwarded.isAccepted()) return false;
        drop->setDropAction(forwarded.dropAction());
        drop->accept();
        return true;
    }
    std::unique_ptr<QDragMoveEvent> forwarded;
    if (event->type() == QEvent::DragEnter)
        forwarded = std::make_unique<QDragEnterEvent>(at.toPoint(), drop->possibleActions(), data, drop->buttons(),
                                                      drop->modifiers());
    else
        forwarded = std::make_unique<QDragMoveEvent>(at.toPoint(), drop->possibleActions(), data, drop->buttons(),
                                                     drop->modifiers());
    forwarded->setAccepted(false);
    deliver(window, forwarded.get());
    if (!forwarded->isAccepted()) return false;
    auto* move = static_cast<QDragMoveEvent*>(event);
    move->setDropAction(forwarded->dropAction());
    move->accept();
    return true;
}

// Hands a mouse event on the editor to the window's own handling, at the same place of the window's
// content.
void forward_mouse(QObject* watched, const QEvent& event, const std::function<bool(QWidget*, QEvent*)>& deliver) {
    auto* from = qobject_cast<QWidget*>(watched);
    QWidget* content = from ? from->parentWidget() : nullptr;
    // A multi-line editor hears the mouse on its viewport, inside the editor itself.
    while (content && content->property(EDITOR_PROPERTY).isValid()) content = content->parentWidget();
    if (!deliver || !content) return;
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    QMouseEvent mapped(mouse.type(), from->mapTo(content, mouse.position()), mouse.globalPosition(), mouse.button(),
                       mouse.buttons(), mouse.modifiers());
    deliver(content, &mapped);
}

}  // namespace

bool EditorFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            // Super chords are shortcuts, never text nor an edit of the widget's own: handed on to
            // the window around the editor, as Qt hands on a key a widget leaves.
            // Alt chords (AltGr, a group switch, still types) are shortcuts and mnemonics on a Linux
            // desktop, handed on the same way.
            if ((key.modifiers() & Qt::MetaModifier) || alt_chord(key)) {
                event->ignore();
                return true;
            }
            if (key.matches(QKeySequence::Paste)) return m_editor.paste();
            if (key.matches(QKeySequence::Copy)) return m_editor.copy();
            return m_editor.key(key);
        }
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return forward_file_drag(watched, event, m_editor.window_drag());
        case QEvent::InputMethod: return m_editor.input_method(watched, static_cast<const QInputMethodEvent&>(*event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // The editor handles the mouse itself (caret, selection, focus); the window hears it
            // too, so that the input's node gets its press as it does on the input's padding.
            forward_mouse(watched, *event, m_editor.window_drag());
            return false;
        case QEvent::FocusIn: m_editor.focus_changed(true); return false;
        case QEvent::FocusOut: m_editor.focus_changed(false); return false;
        default: return false;
    }
}

}  // namespace

namespace {

QtEditor* editor_of(QWidget* focus) {
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        // A multi-line editor's focus may sit on its viewport.
        const QVariant filter = w->property(EDITOR_PROPERTY);
        if (filter.isValid())
            if (auto* f = dynamic_cast<EditorFilter*>(filter.value<QObject*>())) return &f->editor();
        if (w->isWindow()) break;
    }
    return nullptr;
}

QKeySequence::StandardKey standard_key_of(menu::StandardAction action) {
    using A = menu::StandardAction;
    switch (action) {
        case A::Cut: return QKeySequence::Cut;
        case A::Copy: return QKeySequence::Copy;
        case A::Paste: return QKeySequence::Paste;
        case A::Undo: return QKeySequence::Undo;
        case A::Redo: return QKeySequence::Redo;
        case A::SelectAll: return QKeySequence::SelectAll;
        default: return QKeySequence::UnknownKey;
    }
}

}  // namespace

namespace {

// Set while an editing action's key press is being delivered.
bool replaying = false;

}  // namespace

bool editor_replaying_key() { return replaying; }

bool editor_edit(QWidget* focus, menu::StandardAction action) {
    QtEditor* editor = editor_of(focus);
    const auto standard = standard_key_of(action);
    if (!editor || !editor->widget() || standard == QKeySequence::UnknownKey) return false;
    const auto keys = QKeySequence::keyBindings(standard);
    if (keys.isEmpty()) return false;
    // As the action's key would: through the editor's handlers, then the widget.
    const QKeyCombination combination = keys.first()[0];
    QKeyEvent press(QEvent::KeyPress, int(combination.key()), combination.keyboardModifiers());
    const bool outer = std::exchange(replaying, true);
    QCoreApplication::sendEvent(editor->widget(), &press);
    replaying = outer;
    return true;
}

std::optional<bool> editor_can(QWidget* focus, menu::StandardAction action) {
    QtEditor* editor = editor_of(focus);
    if (!editor) return std::nullopt;
    return editor->can(action);
}

std::shared_ptr<window::NativeEditor> make_qt_editor(QWidget* parent, bool multi_line,
                                                     std::function<bool(QWidget*, QEvent*)> window_drag) {
    auto editor = std::make_shared<QtEditor>(parent, multi_line);
    editor->set_window_drag(std::move(window_drag));
    return editor;
}

}  // namespace kiv_host::qt
