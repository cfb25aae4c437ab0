// Freehand drawing on the 4K reference picture: the cost of one pointer move of a pen stroke,
// delivered as a real mouse event and painted, with the canvas's segment-only repaint against a
// whole-widget repaint after every move. Prints medians per move; run from a release build
// (QT_QPA_PLATFORM=offscreen works):
//   bench_pointer [ref4k.png] [strokes]

#include "canvas/canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

void send(AnnotationCanvas& canvas, QEvent::Type type, QPointF pos, Qt::MouseButton button,
          Qt::MouseButtons held) {
    QMouseEvent event(type, pos, canvas.mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// Milliseconds per move over one stroke of `moves` segments across the middle of the picture.
double stroke_ms_per_move(AnnotationCanvas& canvas, int moves, bool full_repaint) {
    const QPointF origin(canvas.width() * 0.2, canvas.height() * 0.5);
    send(canvas, QEvent::MouseButtonPress, origin, Qt::LeftButton, Qt::LeftButton);
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= moves; ++i) {
        const QPointF p = origin + QPointF(i * 6.0, 120 * std::sin(i / 15.0));
        send(canvas, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        if (full_repaint) canvas.update();
        QApplication::processEvents();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    send(canvas, QEvent::MouseButtonRelease, origin, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    canvas.undo();
    return ms / moves;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROVA_REF4K);
    const int strokes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QPixmap picture(path);
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    AnnotationCanvas canvas(picture, 1.0);
    canvas.set_tool(TOOL_PEN);
    canvas.show();
    QApplication::processEvents();

    const int moves = 300;
    std::vector<double> partial, full;
    for (int i = 0; i < strokes; ++i) {
        partial.push_back(stroke_ms_per_move(canvas, moves, false));
        full.push_back(stroke_ms_per_move(canvas, moves, true));
    }
    const double p = median(partial), f = median(full);
    std::printf("picture %dx%d, pen width %d, %d moves per stroke, %d strokes\n", picture.width(),
                picture.height(), canvas.current_width, moves, strokes);
    std::printf("segment repaint : %8.3f ms per move\n", p);
    std::printf("whole repaint   : %8.3f ms per move\n", f);
    std::printf("ratio           : %8.1f x\n", f / p);
    return 0;
}
