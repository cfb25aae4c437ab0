#pragma once
// The read-only reference card of the editor's keys and mouse gestures. It shows its own fixed
// list; it reads neither the editor's bindings nor the configured global hotkeys.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

using ShortcutList = QList<QPair<QString, QString>>; // (key text, description)

// One titled group of rows, each a key cap followed by its description.
class ShortcutGroup : public QWidget {
    Q_OBJECT
public:
    ShortcutGroup(const QString& title, const ShortcutList& shortcuts, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void paint(QPainter& p) const;

    QString title() const { return _title; }
    const ShortcutList& shortcuts() const { return _shortcuts; }
    // The key cap of a row whose baseline is at `y`, measured with the painter's current font.
    static QRect key_cap_rect(const QPainter& p, const QString& keys, int y);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    ShortcutList _shortcuts;
};

// The seven groups the dialog shows, in order.
QList<QPair<QString, ShortcutList>> shortcut_groups();

class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
