// Painting in bands must finish, with every band painted, when the system will not give it any
// more threads (a thread or memory limit reached): the user-interface thread then paints the
// bands itself instead of waiting for helpers that never come. The starved case runs in a child
// process whose address space is capped just above what it already uses, so that no thread stack
// can be mapped; the parent only watches it finish in time.

#include "canvas/band_painter.h"
#include "child_run.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Every band in a colour of its own, so a band left out or painted twice shows.
bool paint_and_check(QImage& target) {
    const int bands = band_count(target.height());
    target.fill(Qt::black);
    const bool ok = paint_in_bands(target, [&](QPainter& p, const QRect& band) {
        p.fillRect(band, QColor(255, band.y() & 255, 0));
    });
    if (!ok) return false;
    for (int y = 0; y < target.height(); ++y)
        if (qRed(target.pixel(0, y)) != 255 || qRed(target.pixel(target.width() - 1, y)) != 255)
            return false;
    return bands > 1;
}

long long address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

int starved() {
    QImage target(640, 4096, QImage::Format_RGB32);
    // Some room for the painters' own small allocations, none for an 8 MB thread stack.
    const rlim_t cap = static_cast<rlim_t>(address_space_in_use()) + (6 << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    const bool first = paint_and_check(target);
    const bool second = paint_and_check(target); // the threads that failed stay failed
    std::printf("starved: first %d, second %d\n", first, second);
    return first && second ? 0 : 1;
}

} // namespace

class TestBandPainter : public QObject {
    Q_OBJECT
private slots:
    void every_band_is_painted() {
        QImage target(500, 3000, QImage::Format_ARGB32_Premultiplied);
        QVERIFY(paint_and_check(target));
    }

    void no_threads_to_be_had_still_finishes() {
        const ChildRun run = run_self(QStringLiteral("--starved"));
        QVERIFY2(run.finished, qPrintable("the painter froze waiting for threads:\n" + run.output));
        QVERIFY2(run.passed, run.output.constData());
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--starved") == 0) {
        QGuiApplication app(argc, argv);
        return starved();
    }
    QGuiApplication app(argc, argv);
    TestBandPainter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_band_painter.moc"
