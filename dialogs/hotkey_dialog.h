#pragma once
// Recording hotkeys: a button that shows a hotkey string and, after a click, records the next
// complete key combination, and a labelled row around it that names the action it edits. Neither
// saves, validates or registers anything; the preferences dialog reads the values on Save.
//
// The hotkey string functions they rely on are in dialogs/hotkey_strings.h.

#include "dialogs/hotkey_strings.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

class HotkeyCapture : public QPushButton {
    Q_OBJECT
    // Writing it emits nothing and leaves a recording in progress running.
    Q_PROPERTY(QString hotkey READ hotkey WRITE set_hotkey)
public:
    explicit HotkeyCapture(const QString& hotkey = {}, QWidget* parent = nullptr);
    ~HotkeyCapture() override;

    QString hotkey() const { return _hotkey; }
    void set_hotkey(const QString& hotkey);
    bool capturing() const { return _capturing; }

    void _update_display();
    void _start_capture();
    void _stop_capture(const QString& new_hotkey = {});

signals:
    // Each recording that ends with a complete combination, also when it equals the old value.
    void hotkey_changed(const QString& hotkey);
    // True when a recording starts, false on every way out of it. The owner uses it to keep the
    // global hotkeys from firing while their own combinations are being pressed.
    void capturing_changed(bool capturing);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString _hotkey;
    bool _capturing = false;
};

class HotkeyRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString hotkey READ hotkey)
public:
    HotkeyRow(const QString& action, const QString& label, const QString& hotkey,
              QWidget* parent = nullptr);

    QString action() const { return _action; }
    QString hotkey() const { return _capture->hotkey(); }
    HotkeyCapture* capture() const { return _capture; }

signals:
    void hotkey_changed(const QString& action, const QString& hotkey);

private:
    QString _action;
    HotkeyCapture* _capture;
};
