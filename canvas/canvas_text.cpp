// The in-place text box of the canvas: opening, refitting, committing and re-editing text.

#include "base/log.h"
#include "canvas/canvas.h"
#include "canvas/constraints.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <exception>

namespace {

QFont annotation_font(int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

// The box never shrinks below one line of its font.
int minimum_box_height(int point_size) {
    return static_cast<int>(point_size * 1.8) + 8;
}

// The drawn text has no tab stops: a tab is this many spaces in the box and in the picture alike.
const QString TAB_AS_SPACES = QStringLiteral("    ");

QString expand_tabs(QString text) {
    return text.replace(QLatin1Char('\t'), TAB_AS_SPACES);
}

} // namespace

bool AnnotationCanvas::eventFilter(QObject* watched, QEvent* event) {
    // A typed Tab goes in as spaces, so the box shows what the picture will. The box is only
    // looked at for a key press: the filter also sees the events of a box being destroyed.
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* box = qobject_cast<QTextEdit*>(watched);
    if (box && box == _text_edit && key->key() == Qt::Key_Tab &&
        key->modifiers() == Qt::NoModifier) {
        box->insertPlainText(TAB_AS_SPACES);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString AnnotationCanvas::_text_style() const {
    return QStringLiteral("QTextEdit{background:transparent;border:none;color:%1;padding:2px;"
                          "selection-background-color:%1;selection-color:#fff;}")
        .arg(current_color.name());
}

bool AnnotationCanvas::has_active_text() const {
    return _text_edit && _text_edit->isVisible();
}

void AnnotationCanvas::_start_text(QPointF pos, bool bold) {
    QTextEdit* edit = nullptr;
    try {
        _text_image_pos = pos;
        const int size = text_display_point_size(text_size_for_width(current_width), _zoom);
        edit = new QTextEdit(this);
        edit->setFont(annotation_font(size, bold));
        edit->setStyleSheet(_text_style());
        const int x = static_cast<int>(pos.x() * _zoom);
        const int y = static_cast<int>(pos.y() * _zoom);
        // Reaches to the canvas's right edge so a line can be long before it scrolls, but stays
        // usable when opened right at the edge.
        edit->setGeometry(x, y, std::max(100, width() - x), minimum_box_height(size));
        edit->setLineWrapMode(QTextEdit::NoWrap);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->document()->setDocumentMargin(2);
        connect(edit, &QTextEdit::textChanged, this, &AnnotationCanvas::_auto_resize_text);
        edit->installEventFilter(this);
        _text_edit = edit;
        edit->show();
        edit->setFocus();
    } catch (...) {
        qCWarning(lc_canvas).noquote() << "_start_text error" << describe_current_exception();
        if (edit) edit->deleteLater();
        _text_edit = nullptr;
        _text_image_pos.reset();
    }
}

void AnnotationCanvas::_auto_resize_text() {
    if (!_text_edit) return;
    try {
        const int minimum = minimum_box_height(_text_edit->font().pointSize());
        const int wanted =
            std::max(static_cast<int>(_text_edit->document()->size().height()) + 8, minimum);
        const int room = height() - _text_edit->y();
        _text_edit->setFixedHeight(std::max(std::min(wanted, room), minimum));
    } catch (...) {
        // A box that cannot be refitted keeps its height; typing goes on.
    }
}

void AnnotationCanvas::_finalize_text() {
    try {
        if (!_text_edit) {
            // Gone with its window, or never opened: nothing to commit.
            _text_edit = nullptr;
            _text_image_pos.reset();
            return;
        }
        if (!_text_edit->isVisible()) return;
    } catch (...) {
        _text_edit = nullptr;
        _text_image_pos.reset();
        return;
    }

    QTextEdit* edit = _text_edit;
    QString text;
    try {
        // Pasted tabs too: drawn, a tab would be no space at all.
        text = expand_tabs(edit->toPlainText()).trimmed();
    } catch (...) {
        text.clear(); // unreadable text counts as empty
    }

    if (!text.isEmpty()) {
        const QPointF pos = _text_image_pos.value_or(QPointF(edit->pos()) / _zoom);
        const int size = text_size_for_width(current_width);
        bool bold = false;
        try {
            bold = edit->font().bold();
        } catch (...) {
        }
        const QFontMetrics metrics(annotation_font(size, bold));
        // The first line's baseline, inverse of the text box placement of _text_bounding_rect.
        const QPointF baseline(pos.x() + 4, pos.y() + 4 + metrics.ascent());
        Annotation ann(bold ? TOOL_TEXTBOLD : TOOL_TEXT, QColor(current_color), current_width,
                       {baseline}, text, size);
        _save_undo();
        annotations.append(std::move(ann));
        emit annotation_added();
    }

    try {
        edit->hide();
        edit->deleteLater();
    } catch (...) {
    }
    _text_edit = nullptr;
    _text_image_pos.reset();

    if (_text_edit_restore) {
        // The reopened text kept its own colour and width; the toolbar's choice comes back for
        // what is drawn next, unless the user picked something else while typing.
        if (current_color == _text_edit_restore->taken_color)
            current_color = QColor(_text_edit_restore->previous_color);
        if (current_width == _text_edit_restore->taken_width)
            current_width = _text_edit_restore->previous_width;
        _text_edit_restore.reset();
    }
    update();
}

void AnnotationCanvas::_edit_text_annotation(int idx, QPointF click_pos) {
    if (idx < 0 || idx >= annotations.size()) return;
    // One box at a time: a box still open would otherwise be orphaned with its text. The commit
    // appends, so idx still names the same annotation.
    if (has_active_text()) _finalize_text();
    _save_undo();
    const Annotation ann = annotations[idx];
    const bool bold = ann.tool == TOOL_TEXTBOLD;
    const QPointF baseline = ann.points.isEmpty() ? click_pos : ann.points.front();
    const QFontMetrics metrics(annotation_font(ann.font_size, bold));
    // The box's corner on the text box's corner, so the text does not jump when reopened.
    const QPointF box_pos(baseline.x() - 4, baseline.y() - metrics.ascent() - 4);

    annotations.removeAt(idx);
    _deselect();

    _text_edit_restore = TextEditStyleRestore{current_color, current_width, ann.color, ann.width};
    current_color = QColor(ann.color);
    current_width = ann.width;

    _start_text(box_pos, bold);
    if (_text_edit) {
        _text_edit->setPlainText(ann.text);
        _text_edit->moveCursor(QTextCursor::End);
    } else {
        // No box to type into: the toolbar's style stays in force.
        current_color = QColor(_text_edit_restore->previous_color);
        current_width = _text_edit_restore->previous_width;
        _text_edit_restore.reset();
    }
    update();
}
