#pragma once
// Drives an AnnotationCanvas with real Qt mouse events, addressed in image coordinates.
//
// QTest::mouseMove carries no keyboard modifiers and only whole pixels, so every event is built
// here as a QMouseEvent with the modifiers of that moment and delivered through the application,
// exactly as the window system's events are.

#include "canvas/canvas.h"

#include <QApplication>
#include <QMouseEvent>

class Pointer {
public:
    explicit Pointer(AnnotationCanvas* canvas) : _canvas(canvas) {}

    void press(QPointF image_pos, Qt::KeyboardModifiers mods = {},
               Qt::MouseButton button = Qt::LeftButton) {
        _held |= button;
        send(QEvent::MouseButtonPress, image_pos, button, mods);
    }
    void release(QPointF image_pos, Qt::KeyboardModifiers mods = {},
                 Qt::MouseButton button = Qt::LeftButton) {
        _held &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, image_pos, button, mods);
    }
    void move(QPointF image_pos, Qt::KeyboardModifiers mods = {}) {
        send(QEvent::MouseMove, image_pos, Qt::NoButton, mods);
    }
    void click(QPointF image_pos, Qt::KeyboardModifiers mods = {}) {
        press(image_pos, mods);
        release(image_pos, mods);
    }
    // The order in which Qt hands a double click to a widget: press, release, double click,
    // release.
    void double_click(QPointF image_pos) {
        press(image_pos);
        release(image_pos);
        _held |= Qt::LeftButton;
        send(QEvent::MouseButtonDblClick, image_pos, Qt::LeftButton, {});
        release(image_pos);
    }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
        press(from, mods);
        move(to, mods);
        release(to, mods);
    }

private:
    void send(QEvent::Type type, QPointF image_pos, Qt::MouseButton button,
              Qt::KeyboardModifiers mods) {
        const QPointF local = image_pos * _canvas->zoom();
        QMouseEvent event(type, local, _canvas->mapToGlobal(local), button, _held, mods);
        QApplication::sendEvent(_canvas, &event);
    }

    AnnotationCanvas* _canvas;
    Qt::MouseButtons _held;
};
