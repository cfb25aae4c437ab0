// At fractional display scaling the canvas's last device row and column are only partly covered
// by the capture. They must come out the same whatever memory the cached layer was given, and
// never lighter than the capture: a flat capture shows at most a darker rim, never a stray colour.
// Each scale factor runs in a child process of its own, since Qt reads QT_SCALE_FACTOR once.

#include "canvas/canvas.h"
#include "child_run.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {

const QRgb FLAT = qRgb(40, 200, 120);

// Leaves junk of `value` behind in the heap for the next allocation of the same size.
void litter_heap(QSize size, uchar value) {
    QImage junk(size, QImage::Format_RGB32);
    std::memset(junk.bits(), value, static_cast<size_t>(junk.sizeInBytes()));
}

// The layer of a flat capture of `shot` at `zoom`, painted after the heap was littered with
// `junk`.
QImage layer_after_junk(QSize shot, double zoom, uchar junk) {
    QImage flat(shot, QImage::Format_RGB32);
    flat.fill(FLAT);
    AnnotationCanvas canvas(QPixmap::fromImage(flat), zoom);
    const QSize device = canvas.size() * canvas.devicePixelRatioF();
    litter_heap(device, junk);
    canvas._layer_cache.prepare(canvas);
    return canvas._layer_cache.layer().copy();
}

// A pixel of the flat colour, or that colour darkened toward black: never mixed with anything
// else.
bool flat_or_darker(QRgb p) {
    const double k = qGreen(p) / 200.0;
    return k <= 1.0 + 1e-9 && qAbs(qRed(p) - 40 * k) <= 2 && qAbs(qBlue(p) - 120 * k) <= 2;
}

int probe() {
    int failures = 0;
    const qreal dpr = qApp->devicePixelRatio();
    std::printf("device pixel ratio %.3f\n", dpr);
    if (dpr == 1.0) {
        std::printf("QT_SCALE_FACTOR was not applied\n");
        return 1;
    }
    const QList<QPair<QSize, double>> cases{
        {{102, 103}, 1.0}, {{101, 77}, 1.0}, {{333, 211}, 0.77}, {{64, 65}, 1.3}};
    for (const auto& [shot, zoom] : cases) {
        const QImage bright = layer_after_junk(shot, zoom, 0xff);
        const QImage dark = layer_after_junk(shot, zoom, 0x00);
        if (bright.isNull() || bright != dark) {
            std::printf("%dx%d at %.2f: the layer depends on what its memory held\n", shot.width(),
                        shot.height(), zoom);
            ++failures;
        }
        for (int y = 0; y < bright.height(); ++y)
            for (int x = 0; x < bright.width(); ++x)
                if (!flat_or_darker(bright.pixel(x, y))) {
                    std::printf("%dx%d at %.2f: pixel (%d, %d) of %dx%d is #%06x\n", shot.width(),
                                shot.height(), zoom, x, y, bright.width(), bright.height(),
                                bright.pixel(x, y) & 0xffffff);
                    ++failures;
                    y = bright.height();
                    break;
                }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

class TestScaledEdges : public QObject {
    Q_OBJECT
private slots:
    void edges_are_filled_at_fractional_scaling_data() {
        QTest::addColumn<QString>("factor");
        QTest::newRow("125 %") << QStringLiteral("1.25");
        QTest::newRow("150 %") << QStringLiteral("1.5");
    }
    void edges_are_filled_at_fractional_scaling() {
        QFETCH(QString, factor);
        const ChildRun run =
            run_self(QStringLiteral("--probe"), {{QStringLiteral("QT_SCALE_FACTOR"), factor}});
        QVERIFY2(run.passed, run.output.constData());
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) {
        QApplication app(argc, argv);
        return probe();
    }
    QApplication app(argc, argv);
    TestScaledEdges test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scaled_edges.moc"
