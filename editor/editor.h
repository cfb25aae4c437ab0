#pragma once
// The editor window around one capture: the canvas in a scroll area above the toolbar, the
// window's shortcuts and zoom, and the finishing actions copy, save, upload and crop.
//
// The definition is split by concern:
//   editor.cpp            construction, layout, sizing, connections, titles, closing
//   editor_shortcuts.cpp  the keyboard shortcut table
//   editor_zoom.cpp       the application-wide event filter, wheel and keyboard zoom
//   editor_output.cpp     copy to the clipboard and save to a file
//   editor_crop.cpp       replacing the canvas after a crop
//   editor_upload.cpp     uploads on worker threads and their toasts

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class AnnotationCanvas;
class AnnotationToolbar;
class QScrollArea;
class QWheelEvent;

// Room below the canvas for the toolbar when the window is sized.
inline constexpr int EDITOR_TOOLBAR_ALLOWANCE = 46;
// Share of the primary screen's available area that a new window may take.
inline constexpr double EDITOR_SCREEN_SHARE = 0.92;

class EditorWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit EditorWindow(const QPixmap& screenshot, QWidget* parent = nullptr);
    ~EditorWindow() override;

    QString _ts;                      // creation time "%H:%M:%S", ends every title
    QList<QPointer<QWidget>> _toasts; // toasts of this window's uploads; they delete themselves
    QScrollArea* scroll = nullptr;
    AnnotationCanvas* canvas = nullptr;
    AnnotationToolbar* toolbar = nullptr;

    // Picks the path for a save; the default runs the save-file dialog. `filter` holds the
    // filter to preselect and comes back as the one chosen. Returns an empty string when the
    // user cancels. Replaceable so the save can run without a modal dialog.
    std::function<QString(EditorWindow* window, const QString& suggested_path, QString* filter)>
        save_path_chooser;

    QString normal_title() const;
    // True from the accepted close on; the window only waits for its deletion then.
    bool is_closed() const { return _closed; }

    // The finishing actions.
    void _copy();
    void _save();
    void _upload();
    // The upload server dialog, modal over this window.
    void _open_upload_settings();
    void _on_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms);
    void _on_crop(const QPixmap& cropped);
    // Ctrl+Z: the canvas's own undo, and once its history is used up, back to the canvas as it
    // was before the latest crop.
    void _undo();

    // Zoom.
    void _handle_scroll_zoom(QWheelEvent* event);
    void _zoom_fit();
    void _zoom_100();
    void _zoom_in();
    void _zoom_out();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // One upload's outcome, delivered on the user-interface thread.
    void _upload_done(bool success, const QString& url, const QString& error, int elapsed_ms);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build_layout(const QPixmap& screenshot, double zoom);
    void _connect_toolbar();
    void _connect_canvas();
    void _disconnect_canvas();
    void _create_shortcuts();
    void _show_feedback_title(const QString& prefix, int duration_ms);
    void _remove_app_filter();
    // Notes a tool the user picked, by toolbar or key.
    void _tool_chosen(const QString& tool);
    // Puts `fresh` into the scroll area in place of the current canvas, which is handed back
    // (taken out of the scroll area, hidden, its connections gone).
    AnnotationCanvas* _swap_canvas(AnnotationCanvas* fresh);
    void _uncrop();

    // The canvases as they were before each crop, oldest first (hidden children of this window),
    // with the window's size at that moment.
    struct Uncropped {
        AnnotationCanvas* canvas;
        QSize window_size;
    };
    QList<Uncropped> _uncropped;
    // The tool the user last picked other than crop: the one to go back to after a crop.
    QString _tool_before_crop;
    bool _app_filter_installed = false;
    bool _closed = false;
};

// The caps for a window on the primary screen: the available width and height times
// EDITOR_SCREEN_SHARE, each truncated.
QSize editor_screen_caps();

// The smallest of avail.width() / image.width(), avail.height() / image.height() and, when
// `cap_at_one`, 1.0; an image side of 0 counts as 1.
double editor_fit_zoom(QSize image, QSize avail, bool cap_at_one);
