// The editor window: construction, layout, sizing, the signal wiring, titles and closing.
#include "editor/editor.h"

#include "base/app_icon.h"
#include "canvas/canvas.h"
#include "dialogs/preferences_dialog.h"
#include "editor/toolbar.h"
#include "onboarding/shortcuts_dialog.h"
#include "onboarding/tutorial.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const SCROLL_STYLE =
    "QScrollArea{border:none;background:#1e1e1e;}"
    "QScrollBar:vertical{background:#2a2a2a;width:10px;border:none;}"
    "QScrollBar::handle:vertical{background:#555;border-radius:5px;"
    "min-height:20px;}"
    "QScrollBar:horizontal{background:#2a2a2a;height:10px;border:none;}"
    "QScrollBar::handle:horizontal{background:#555;border-radius:5px;"
    "min-width:20px;}"
    "QScrollBar::add-line,QScrollBar::sub-line{height:0;width:0;}";

} // namespace

// The largest area an editor window should take, as a share of the primary screen without its
// taskbar. With no screen, 800 x 600 stands in.
QSize editor_screen_caps() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    return {static_cast<int>(avail.width() * EDITOR_SCREEN_SHARE),
            static_cast<int>(avail.height() * EDITOR_SCREEN_SHARE)};
}

// The smaller of the two ratios makes the whole image fit: 2000 x 1000 in 1000 x 800 gives
// min(0.5, 0.8) = 0.5. With cap_at_one a 500 x 400 image in the same space stays at 1.0 instead of
// growing to 2.0. An empty side counts as 1 to avoid dividing by zero.
double editor_fit_zoom(QSize image, QSize avail, bool cap_at_one) {
    const double w = image.width() > 0 ? image.width() : 1;
    const double h = image.height() > 0 ? image.height() : 1;
    double zoom = std::min(avail.width() / w, avail.height() / h);
    if (cap_at_one) zoom = std::min(zoom, 1.0);
    return zoom;
}

EditorWindow::EditorWindow(const QPixmap& screenshot, QWidget* parent) : QMainWindow(parent) {
    _ts = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    setWindowTitle(normal_title());
    // Qt deletes the window once a close is accepted, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QMainWindow{background:#1e1e1e;}"));
    setWindowIcon(get_app_icon());

    const QSize caps = editor_screen_caps();
    const int max_w = caps.width();
    // The toolbar's height is set aside first, so the zoom fits the picture into what is left for
    // the canvas.
    const int max_h = caps.height() - EDITOR_TOOLBAR_ALLOWANCE;
    const double zoom = editor_fit_zoom(screenshot.size(), {max_w, max_h}, true);

    _build_layout(screenshot, zoom);
    _connect_toolbar();
    _connect_canvas();
    connect(this, &EditorWindow::_upload_done, this, &EditorWindow::_on_upload_result);

    _create_shortcuts();

    canvas->installEventFilter(this);
    qApp->installEventFilter(this);
    // Lets _remove_app_filter run from both closeEvent and the destructor and act only once.
    _app_filter_installed = true;

    const int canvas_w = static_cast<int>(screenshot.width() * zoom);
    const int canvas_h = static_cast<int>(screenshot.height() * zoom);
    // Qt keeps a shown window at least as wide as the whole toolbar, whatever is asked here.
    resize(std::min(canvas_w + 20, max_w + 20), std::min(canvas_h + EDITOR_TOOLBAR_ALLOWANCE + 20,
                                                         max_h + EDITOR_TOOLBAR_ALLOWANCE + 20));

    // The canvas got its first zoom before zoom_changed was connected, so the toolbar is told once
    // by hand.
    toolbar->set_zoom_level(canvas->zoom());
}

EditorWindow::~EditorWindow() {
    // A window deleted without being closed must not stay in the application's filter list.
    _remove_app_filter();
}

// _ts is set once in the constructor, so every title of this window carries the same time.
QString EditorWindow::normal_title() const {
    return QStringLiteral("Kestrova ") + _ts;
}

void EditorWindow::_build_layout(const QPixmap& screenshot, double zoom) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("editor_scroll"));
    // The canvas keeps its own size, and the scroll area shows scroll bars when it is larger than
    // the view. If resizing were on, the view would dictate the size instead of the zoom.
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setStyleSheet(QString::fromLatin1(SCROLL_STYLE));

    canvas = new AnnotationCanvas(screenshot, zoom);
    canvas->setObjectName(QStringLiteral("editor_canvas"));
    // The canvas is created without a parent; the scroll area takes ownership here.
    scroll->setWidget(canvas);
    layout->addWidget(scroll, 1);

    toolbar = new AnnotationToolbar(central);
    toolbar->setObjectName(QStringLiteral("editor_toolbar"));
    layout->addWidget(toolbar);

    setCentralWidget(central);
}

void EditorWindow::_connect_toolbar() {
    connect(toolbar, &AnnotationToolbar::tutorial_clicked, this, [this] { show_tutorial(this); });
    connect(toolbar, &AnnotationToolbar::shortcuts_clicked, this, [this] {
        // A local is enough because exec returns only after the dialog has closed.
        ShortcutsDialog dialog(this);
        dialog.exec();
    });
    connect(toolbar, &AnnotationToolbar::save_clicked, this, &EditorWindow::_save);
    connect(toolbar, &AnnotationToolbar::upload_clicked, this, &EditorWindow::_upload);
    connect(toolbar, &AnnotationToolbar::copy_clicked, this, &EditorWindow::_copy);
    connect(toolbar, &AnnotationToolbar::settings_clicked, this,
            &EditorWindow::_open_upload_settings);
    // Goes to the window and not to the canvas, so it stays connected when _disconnect_canvas cuts
    // the canvas off.
    connect(toolbar, &AnnotationToolbar::tool_selected, this, &EditorWindow::_tool_chosen);
    // The toolbar menu's dialogs (settings_clicked, preferences_clicked, tutorial_clicked,
    // shortcuts_clicked) are wired here, each run modally with this window as parent.
    connect(toolbar, &AnnotationToolbar::preferences_clicked, this, [this] {
        PreferencesDialog dialog(this);
        dialog.exec();
    });
}

// The canvas side of the wiring, redone for every canvas a crop puts in place.
void EditorWindow::_connect_canvas() {
    // Qt calls slots in the order they were connected, so _tool_chosen runs before set_tool.
    // Connecting a new canvas later keeps that order.
    connect(toolbar, &AnnotationToolbar::tool_selected, canvas, &AnnotationCanvas::set_tool);
    connect(toolbar, &AnnotationToolbar::color_changed, canvas, &AnnotationCanvas::set_color);
    connect(toolbar, &AnnotationToolbar::width_changed, canvas, &AnnotationCanvas::set_width);
    connect(canvas, &AnnotationCanvas::crop_applied, this, &EditorWindow::_on_crop);
    connect(canvas, &AnnotationCanvas::zoom_changed, toolbar, &AnnotationToolbar::set_zoom_level);
}

// Works on the `canvas` member, so it has to run before that points to a new canvas.
void EditorWindow::_disconnect_canvas() {
    // Cuts every signal from the toolbar to this canvas but leaves those to the window. The calls
    // below each name one signal, so other connections of the canvas stay.
    disconnect(toolbar, nullptr, canvas, nullptr);
    disconnect(canvas, &AnnotationCanvas::crop_applied, this, nullptr);
    disconnect(canvas, &AnnotationCanvas::zoom_changed, toolbar, nullptr);
}

void EditorWindow::_show_feedback_title(const QString& prefix, int duration_ms) {
    // The time follows the prefix directly, so the prefix must bring its own trailing space.
    setWindowTitle(prefix + _ts);
    // With `this` as the context Qt drops the callback if the window is deleted before the time is
    // up.
    QTimer::singleShot(duration_ms, this, [this] {
        if (isVisible()) setWindowTitle(normal_title());
    });
}

void EditorWindow::_remove_app_filter() {
    if (!_app_filter_installed) return;
    _app_filter_installed = false;
    // The application object may already be gone when a window is destroyed late in shutdown.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void EditorWindow::closeEvent(QCloseEvent* event) {
    _remove_app_filter();
    QMainWindow::closeEvent(event);
    // Only an accepted close counts. The object outlives this call, since Qt defers the deletion
    // that WA_DeleteOnClose asks for.
    if (event->isAccepted()) _closed = true;
}
