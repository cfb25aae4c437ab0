// The region overlay on the 4K reference picture shown on a 1920x1080 screen: how long building
// it (the scaled copy) and one repaint take, median of a few runs.
//   bench_region_selector [picture.png]
#include "capture/region_selector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Sorts its own copy, so the caller's vector keeps its order. It needs at least one value; the
// nine runs below give index 4, the fifth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screen.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"screens":[{"name":"bench","x":0,"y":0,"width":1920,"height":1080,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    file.close();
    // The offscreen plugin reads its screen from this file while QApplication is being
    // constructed, so the JSON must be written and closed, and the variable set, before that line.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QApplication app(argc, argv);

    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(KESTROVA_REF4K);
    const QPixmap picture = QPixmap::fromImage(QImage(path));
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }

    std::vector<double> build_ms, paint_ms;
    // Same size as the configured screen, so that a full-screen overlay is painted pixel for
    // pixel.
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        // A new selector for each run, since the constructor is what the first figure times.
        RegionSelector selector(picture);
        build_ms.push_back(timer.nsecsElapsed() / 1e6);

        // Stands in for a mouse drag: a 1000x500 selection from (400, 300) to (1400, 800), set
        // before the timer restarts so that the second figure covers painting alone.
        selector.origin = QPoint(400, 300);
        selector.current = QPoint(1400, 800);
        timer.restart();
        selector.render(&target);
        paint_ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("picture %dx%d on a %dx%d overlay\n", picture.width(), picture.height(), 1920,
                1080);
    std::printf("build (scaled copy):             median %.1f ms\n", median(build_ms));
    std::printf("repaint with a selection:       median %.1f ms\n", median(paint_ms));
    return 0;
}
