/*
 * Lays out the shortcut card and paints its rows. The dialog turns each entry of shortcut_groups()
 * into one ShortcutGroup inside a scroll area, with a heading above and a Close button below. A
 * group paints itself at fixed offsets and reports a height worked out from its row count, so the
 * row constants and sizeHint have to change together. Close and Escape both end the dialog as
 * accepted.
 */
#include "onboarding/shortcuts_dialog.h"

#include "base/app_icon.h"
#include "onboarding/dark_scroll_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const char* const CLOSE_STYLE =
    "QPushButton{background:#333340;color:#ccc;border:none;border-radius:6px;font-size:13px;"
    "font-family:'Segoe UI';}QPushButton:hover{background:#404050;}";

constexpr int GROUP_WIDTH = 400;
constexpr int ROW_HEIGHT = 26;
constexpr int FIRST_BASELINE = 36;

} // namespace

// Display text only, bound to nothing. The tool letters repeat those in the TOOLS tips of
// editor/toolbar.h, so a changed key has to be edited in both places.
QList<QPair<QString, ShortcutList>> shortcut_groups() {
    // The global hotkeys are always shown with their defaults.
    return {
        {QStringLiteral("Annotation Tools"),
         {{"A", "Arrow"},
          {"L", "Line"},
          {"R", "Rectangle"},
          {"E", "Ellipse"},
          {"P", "Pen"},
          {"M", "Highlighter / Marker"},
          {"T", "Text"},
          {"Shift+T", "Bold Text"},
          {"B", "Blur"},
          {"C", "Crop"},
          {"N", "Numbering"}}},
        {QStringLiteral("Drawing Modifiers"),
         {{"Shift", "Straight lines, perfect squares/circles"},
          {"Ctrl", "Filled rectangles and ellipses"},
          {"Alt", "Draw shapes from center"}}},
        {QStringLiteral("Editing"),
         {{"Click", "Select annotation"},
          {"Double-Click", "Edit text annotation"},
          {"Drag", "Move selected annotation"},
          {"Handles", "Resize selected annotation"},
          {QStringLiteral("\u2190\u2191\u2192\u2193"), "Nudge 1px"},
          {"Shift+Arrows", "Nudge 10px"},
          {"Delete", "Remove selected"},
          {"Ctrl+A", "Select last annotation"},
          {"Ctrl+D", "Duplicate selected"}}},
        {QStringLiteral("File & Clipboard"),
         {{"Ctrl+C", "Copy canvas to clipboard"},
          {"Ctrl+S", "Save screenshot"},
          {"Ctrl+U", "Upload screenshot"}}},
        {QStringLiteral("Undo & Redo"),
         {{"Ctrl+Z", "Undo"}, {"Ctrl+Y", "Redo"}, {"Ctrl+Shift+Z", "Redo (alternative)"}}},
        {QStringLiteral("Zoom"),
         {{"Ctrl+Scroll", "Zoom in/out"},
          {"Ctrl+0", "Fit to window"},
          {"Ctrl+1", "Zoom to 100%"},
          {"Ctrl+=", "Zoom in"},
          {"Ctrl+-", "Zoom out"}}},
        {QStringLiteral("Global Hotkeys (Customizable)"),
         {{"Ctrl+Alt+5", "Capture region"},
          {"Ctrl+Alt+6", "Capture full screen"},
          {"Ctrl+Alt+7", "Capture region + upload"}}},
    };
}

ShortcutGroup::ShortcutGroup(const QString& title, const ShortcutList& shortcuts, QWidget* parent)
    : QWidget(parent), _title(title), _shortcuts(shortcuts) {}

// Room for the title, the rows and a bottom margin. Three rows give 28 + 78 + 12 = 118; their last
// baseline is 36 + 2 * 26 = 88 and its cap ends at 98, inside that height.
QSize ShortcutGroup::sizeHint() const {
    return {GROUP_WIDTH, 28 + ROW_HEIGHT * static_cast<int>(_shortcuts.size()) + 12};
}

// Equal to the hint so that the layout cannot squeeze a group and cut off its rows; the scroll
// area scrolls instead.
QSize ShortcutGroup::minimumSizeHint() const {
    return sizeHint();
}

// The cap is centred on the baseline: for y = 36 it spans 26 to 46, and the 26 px row step leaves
// 6 px between caps. The 14 px added to the text width are 7 px of padding on either side.
QRect ShortcutGroup::key_cap_rect(const QPainter& p, const QString& keys, int y) {
    return {16, y - 10, p.fontMetrics().horizontalAdvance(keys) + 14, 20};
}

// Works from the top left corner and ignores the widget's size. Descriptions are drawn on one line
// without wrapping, so a new entry has to be short enough for the group's width.
void ShortcutGroup::paint(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 120, 212));
    p.setFont(QFont(QStringLiteral("Segoe UI"), 10, QFont::Bold));
    p.drawText(QPoint(12, 18), _title);

    const QFont key_font(QStringLiteral("Consolas"), 9, QFont::Bold);
    const QFont description_font(QStringLiteral("Segoe UI"), 10);
    int y = FIRST_BASELINE;
    for (const auto& [keys, description] : _shortcuts) {
        // Has to come before key_cap_rect, which measures with the painter's font; the previous
        // row left the description font set.
        p.setFont(key_font);
        const QRect cap = key_cap_rect(p, keys, y);
        p.setPen(QPen(QColor(70, 70, 85), 1));
        p.setBrush(QColor(45, 45, 58));
        p.drawRoundedRect(cap, 3, 3);
        p.setPen(QColor(200, 200, 220));
        p.drawText(cap, Qt::AlignCenter, keys);

        p.setPen(QColor(180, 180, 195));
        p.setFont(description_font);
        // Follows the cap, so descriptions do not share a column: a cap 44 px wide puts the text
        // at x = 74.
        p.drawText(QPoint(16 + cap.width() + 14, y), description);
        y += ROW_HEIGHT;
    }
}

void ShortcutGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setMinimumSize(440, 580);
    setStyleSheet(QStringLiteral("QDialog{background:#1a1a22;}"));
    setWindowIcon(get_app_icon());
    // Blocks only the editor that opened it, not a capture overlay a hotkey opens meanwhile.
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("Keyboard Shortcuts"), this);
    heading->setFont(QFont(QStringLiteral("Segoe UI"), 16, QFont::Bold));
    heading->setStyleSheet(
        QStringLiteral("color: #fff; background: transparent; padding: 0 20px;"));
    layout->addWidget(heading);
    layout->addSpacing(16);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcuts_scroll"));
    // Lets the content widget take the width of the view and grow with it; otherwise it would stay
    // at its own size.
    scroll->setWidgetResizable(true);
    // The same colour as the dialog's #1a1a22, so the bar's groove blends into the window.
    scroll->setStyleSheet(dark_scroll_style(QColor(0x1a, 0x1a, 0x22)));
    // Created without a parent, because setWidget below hands it to the scroll area.
    auto* content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* groups = new QVBoxLayout(content);
    groups->setContentsMargins(4, 0, 4, 0);
    groups->setSpacing(8);
    for (const auto& [title, shortcuts] : shortcut_groups())
        groups->addWidget(new ShortcutGroup(title, shortcuts, content));
    // Takes up spare height, so the groups stay together at the top.
    groups->addStretch();
    scroll->setWidget(content);
    // The stretch of 1 gives the scroll area the height that the heading and the button row leave
    // over.
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 12, 20, 0);
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    close->setFixedSize(100, 36);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QString::fromLatin1(CLOSE_STYLE));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

// QDialog would answer Escape with reject(); handling it here gives the same result as the Close
// button. Other keys keep QDialog's handling.
void ShortcutsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
