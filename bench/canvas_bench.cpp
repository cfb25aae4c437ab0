// Canvas benchmarks on the 4K reference picture: PNG encoding (this writer against Qt's default
// writer in the same run), the export render with 500 mixed annotations, on-screen repaints,
// drags and undo at 100, 500 and 1000 annotations, undo snapshots and hit testing. Prints medians;
// run from a release build:
//   bench_canvas [ref4k.png] [runs]

#include "canvas/canvas.h"
#include "canvas/png_writer.h"
#include "tests/paint_count.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

// Uses the steady clock, so an adjustment of the system time during a run cannot distort the
// figure.
double time_ms(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Needs at least one run, since the middle element of an empty list does not exist. Seven runs
// give index 3, the true middle; an even count gives the upper of the two middle values, so two
// runs report the slower one.
double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(time_ms(body));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// 500 annotations of every kind, spread over the picture, as a busy user might leave them.
QList<Annotation> mixed_annotations(QSize size, int count, quint32 seed = 42) {
    // The generator is seeded with a fixed number, so the same size, count and seed give the same
    // annotations and figures from different runs can be compared. Adding or removing a draw below
    // shifts every later annotation.
    QRandomGenerator rng(seed);
    const QStringList tools{TOOL_ARROW,  TOOL_LINE, TOOL_RECT,     TOOL_ELLIPSE, TOOL_PEN,
                            TOOL_MARKER, TOOL_TEXT, TOOL_TEXTBOLD, TOOL_BLUR,    TOOL_NUMBER};
    auto point = [&] { return QPointF(rng.bounded(size.width()), rng.bounded(size.height())); };
    QList<Annotation> list;
    for (int i = 0; i < count; ++i) {
        // The ten tools take turns, so 500 annotations hold 50 of each kind; the sections below
        // rely on that.
        const QString tool = tools[i % tools.size()];
        const QColor color = QColor::fromHsv(int(rng.bounded(360)), 220, 240);
        // Draws an index from 0 to 4, so WIDTH_PRESETS must keep at least five entries.
        const int width = WIDTH_PRESETS[size_t(rng.bounded(5))];
        const QPointF a = point();
        const QPointF b = a + QPointF(rng.bounded(-300, 300), rng.bounded(-200, 200));
        Annotation ann(tool, color, width, {a, b});
        if (tool == TOOL_PEN || tool == TOOL_MARKER) {
            QPointF p = a;
            for (int k = 0; k < 60; ++k) {
                // The upper bound is exclusive: each step moves from -12 to 12 on both axes. The
                // 60 steps are added after a and b, which makes a stroke of 62 points whose walk
                // starts again near a.
                p += QPointF(rng.bounded(-12, 13), rng.bounded(-12, 13));
                ann.points.append(p);
            }
        } else if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) {
            ann.points = {a};
            ann.text = QStringLiteral("Note %1\nsecond line").arg(i);
            ann.font_size = text_size_for_width(width);
        } else if (tool == TOOL_NUMBER) {
            ann.points = {a};
            // Badges sit at i = 9, 19, 29 and so on, so integer division numbers them 1, 2, 3
            // without gaps.
            ann.number = i / 10 + 1;
        } else if (tool == TOOL_BLUR) {
            // Both offsets are positive, 40 to 239 wide and 30 to 159 high, so a blur never
            // collapses to an empty area as the signed offsets of b could make it.
            ann.points = {a, a + QPointF(rng.bounded(40, 240), rng.bounded(30, 160))};
        }
        // About one box or ellipse in three is filled. The random draw happens only for these two
        // tools, because && stops early for the rest.
        ann.filled = (tool == TOOL_RECT || tool == TOOL_ELLIPSE) && rng.bounded(3) == 0;
        list.append(ann);
    }
    return list;
}

QByteArray qt_png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.write(image);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, which is when Qt picks its platform. A value given
    // by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROVA_REF4K);
    // Text that is not a number reads as 0 and is raised to 1, which keeps median_ms from getting
    // an empty list.
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
    // A file that cannot be read stays a null image through the conversion, so the test below
    // catches it. The fixed format also lets the decoded PNG be compared with ref directly.
    const QImage ref = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (ref.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    std::printf("reference %dx%d, %d runs per figure (median)\n", ref.width(), ref.height(), runs);

    // --- PNG encoding ---
    QByteArray ours, ours1, qts;
    const double t_ours = median_ms(runs, [&] { ours = encode_png(ref); });
    const double t_ours1 = median_ms(runs, [&] { ours1 = encode_png(ref, -1, 1); });
    // At most three runs whatever was asked for, so with the default of 7 this median is the
    // second of three sorted times.
    const double t_qt = median_ms(std::min(runs, 3), [&] { qts = qt_png(ref); });
    QImage check;
    // Decodes the threaded writer's bytes and compares the pixels with the reference; the result
    // is printed and also decides the exit status.
    const bool exact =
        check.loadFromData(ours, "PNG") && check.convertToFormat(QImage::Format_RGB32) == ref;
    std::printf("png  qt default writer     %8.1f ms  %9lld bytes\n", t_qt, (long long)qts.size());
    std::printf("png  fast writer (threads) %8.1f ms  %9lld bytes  time %.3fx  size %.4fx  %s\n",
                t_ours, (long long)ours.size(), t_ours / t_qt, double(ours.size()) / qts.size(),
                exact ? "lossless" : "MISMATCH");
    std::printf("png  fast writer (1 thread)%8.1f ms  %9lld bytes  time %.3fx  size %.4fx\n",
                t_ours1, (long long)ours1.size(), t_ours1 / t_qt,
                double(ours1.size()) / qts.size());

    // --- export render ---
    AnnotationCanvas canvas(QPixmap::fromImage(ref), 1.0);
    canvas.annotations = mixed_annotations(ref.size(), 500);
    QPixmap picture;
    const double t_render = median_ms(runs, [&] { picture = canvas._render(); });
    picture = QPixmap();
    // Renders with the list emptied, then puts it back for the sections that follow. The result is
    // the base cost that the figures per kind subtract.
    const double t_render_bare = [&] {
        const QList<Annotation> kept = canvas.annotations;
        canvas.annotations.clear();
        const double t = median_ms(runs, [&] { picture = canvas._render(); });
        canvas.annotations = kept;
        return t;
    }();
    std::printf("_render 4K, 500 annotations %7.1f ms  (capture alone %.1f ms)\n", t_render,
                t_render_bare);
    {
        // The kinds most screenshots get: arrows, boxes, lines, badges, one-line labels, blurs.
        const QList<Annotation> kept = canvas.annotations;
        const QStringList light{TOOL_ARROW, TOOL_RECT, TOOL_LINE, TOOL_NUMBER, TOOL_BLUR};
        canvas.annotations.clear();
        for (const Annotation& ann : kept)
            if (light.contains(ann.tool)) canvas.annotations.append(ann);
        // Five of the ten kinds leave 250 of the 500 annotations. The padding then copies index
        // 250 % 250 = 0, then 1, up to 249, which doubles the set to 100 of each kind. A mix that
        // left only 200 would make the first index 200, past the end, so the 250 must follow the
        // mix.
        while (canvas.annotations.size() < 500)
            canvas.annotations.append(canvas.annotations[canvas.annotations.size() % 250]);
        const double t = median_ms(runs, [&] { picture = canvas._render(); });
        std::printf("_render 4K, 500 arrows/rects/lines/badges/blurs %7.1f ms\n", t);
        canvas.annotations = kept;
    }
    {
        // Which kinds cost the most: the same mix, one kind at a time.
        const QList<Annotation> kept = canvas.annotations;
        for (const QString& tool : TOOL_NAMES) {
            canvas.annotations.clear();
            for (const Annotation& ann : kept)
                if (ann.tool == tool) canvas.annotations.append(ann);
            if (canvas.annotations.isEmpty()) continue;
            // The printed figure has the bare capture taken off, so it shows what the annotations
            // of this kind add.
            const double t = median_ms(runs, [&] { picture = canvas._render(); });
            std::printf("  %-9s x%3lld %7.1f ms\n", qPrintable(tool),
                        (long long)canvas.annotations.size(), t - t_render_bare);
        }
        canvas.annotations = kept;
        picture = QPixmap();
    }
    QByteArray bytes;
    const double t_bytes = median_ms(runs, [&] { bytes = canvas.render_to_bytes(); });
    std::printf("render_to_bytes PNG, 500    %7.1f ms  %lld bytes\n", t_bytes,
                (long long)bytes.size());

    // --- on-screen repaint at zoom 1 ---
    QImage screen(canvas.size(), QImage::Format_RGB32);
    auto repaint = [&] { canvas.render(&screen); };
    const double t_cold = time_ms(repaint); // builds the layer
    const double t_warm = median_ms(runs, repaint);
    // Dragging the top annotation: it changes at every frame and is drawn live.
    int step = 0;
    // The points are changed directly, without pointer events, so only the change and the repaint
    // are timed. The step alternates between 1 and -1 in y, so the annotation drifts right by one
    // a frame while its height stays put.
    const double t_drag_top = median_ms(runs, [&] {
        canvas.annotations.last().points[0] += QPointF(1, ++step % 2 ? 1 : -1);
        repaint();
    });
    // Dragging one near the bottom: every frame repaints the bands it reaches.
    canvas._selected_idx = -1;
    // Timed once rather than as a median, because only the first frame after the layer settled
    // shows this cost; the later frames are measured separately below.
    const double t_drag_low_first = time_ms([&] {
        canvas.annotations[5].points[0] += QPointF(1, 1);
        repaint();
    });
    const double t_drag_low = median_ms(runs, [&] {
        canvas.annotations[5].points[0] += QPointF(1, ++step % 2 ? 1 : -1);
        repaint();
    });
    // Freehand drawing: a growing current_ann over a settled layer.
    canvas.current_ann = Annotation(TOOL_PEN, Qt::red, 6, {{100, 100}});
    // Not timed: it settles the layer after the drags above, so that the pen figure covers only
    // the growing stroke.
    repaint();
    const double t_pen = median_ms(runs, [&] {
        canvas.current_ann->points.append(canvas.current_ann->points.last() + QPointF(3, 2));
        repaint();
    });
    canvas.current_ann.reset();
    // What painting everything at every frame would cost.
    const double t_direct = median_ms(runs, [&] {
        QPainter p(&screen);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(0, 0, canvas.screenshot);
        for (const Annotation& ann : canvas.annotations)
            canvas._draw(p, ann);
    });
    std::printf("repaint 4K zoom 1, 500: first %.1f ms, steady %.1f ms, drag top %.1f ms,\n"
                "  drag low first frame %.1f ms then %.1f ms, pen stroke %.1f ms;"
                " uncached full paint %.1f ms\n",
                t_cold, t_warm, t_drag_top, t_drag_low_first, t_drag_low, t_pen, t_direct);

    // --- drags and undo by list size ---
    // The oldest and the newest annotation dragged: the first frame after the list settled,
    // later frames, and an undo of the move. A frame is what a user's pointer move costs: the
    // move event, then the paint of what the canvas asked to repaint, on a shown canvas.
    std::printf("drag and undo (targets: first frame and undo <= 16 ms, later frames <= 8 ms)\n");
    const std::pair<int, double> setups[] = {{100, 1.0}, {500, 1.0}, {1000, 1.0}, {500, 0.75}};
    for (const auto& [count, zoom] : setups) {
        // A new canvas for each setup, so that nothing cached or moved in one carries over to the
        // next.
        AnnotationCanvas many(QPixmap::fromImage(ref), zoom);
        many.annotations = mixed_annotations(ref.size(), count, 11);
        many.show();
        PaintCount paints;
        many.installEventFilter(&paints);
        auto paint = [&] {
            const int before = paints.count;
            // Runs the event loop until the paint count changes. The limit of 1000 rounds keeps
            // the benchmark from hanging when no repaint was asked for, but those empty rounds
            // then count in the time.
            for (int spins = 0; paints.count == before && spins < 1000; ++spins)
                QCoreApplication::processEvents();
        };
        auto pointer = [&](QEvent::Type type, QPointF image_pos, Qt::MouseButtons buttons) {
            // Image positions are scaled to widget positions: at zoom 0.75 the image point (400,
            // 200) becomes (300, 150).
            const QPointF at = image_pos * zoom;
            QMouseEvent event(type, at, many.mapToGlobal(at), Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&many, &event);
        };
        paint();
        for (const char* which : {"oldest", "newest"}) {
            // The oldest is index 0, an arrow. The newest is index 99, 499 or 999, and each of
            // these ends in 9, so it is a number badge.
            const qsizetype k = which[0] == 'o' ? 0 : count - 1;
            std::vector<double> first, later, undo;
            for (int run = 0; run < runs; ++run) {
                // Grabbed (the press itself may land on another annotation above it).
                const QPointF grab = many.annotations[k].points.front();
                many._select(int(k));
                // Starts the move for a chosen index in place of a press event, and has to come
                // before the pointer moves below.
                many._prepare_move(grab, int(k));
                paint(); // settled
                first.push_back(time_ms([&] {
                    pointer(QEvent::MouseMove, grab + QPointF(4, 3), Qt::LeftButton);
                    paint();
                }));
                // Eight frames a run, at x offsets 8, 12, up to 36, with y switching between 0 and
                // 3, so no two moves in a row are the same. Seven runs give 56 samples.
                for (int f = 0; f < 8; ++f)
                    later.push_back(time_ms([&] {
                        pointer(QEvent::MouseMove, grab + QPointF(8 + 4 * f, f % 2 ? 3 : 0),
                                Qt::LeftButton);
                        paint();
                    }));
                // Ends the drag outside the timing, and the paint after it keeps leftover repaint
                // work out of the undo figure.
                pointer(QEvent::MouseButtonRelease, grab + QPointF(40, 0), Qt::NoButton);
                paint();
                undo.push_back(time_ms([&] {
                    many.undo();
                    paint();
                }));
            }
            // Sorted so that the middle element printed below is the median, picked as in
            // median_ms. The last three figures divide by the targets: a first frame of 12 ms
            // against 16 ms prints 0.75x, and values up to 1 meet the target.
            std::sort(first.begin(), first.end());
            std::sort(later.begin(), later.end());
            std::sort(undo.begin(), undo.end());
            std::printf("  %4d annotations, zoom %.2f, %s dragged: first frame %5.1f ms, later"
                        " %5.1f ms, undo %5.1f ms (of targets: %.2fx %.2fx %.2fx)\n",
                        count, zoom, which, first[first.size() / 2], later[later.size() / 2],
                        undo[undo.size() / 2], first[first.size() / 2] / 16,
                        later[later.size() / 2] / 8, undo[undo.size() / 2] / 16);
        }
    }

    // --- undo snapshot ---
    canvas._undo_stack.clear();
    const int snaps = 2000;
    // The total is divided by the number of snapshots, so this is an average, not a median like
    // most figures above.
    const double t_undo = time_ms([&] {
                              for (int i = 0; i < snaps; ++i)
                                  canvas._save_undo();
                          }) /
                          snaps;
    // The values are copied lazily: the first change after a snapshot pays for the copy.
    const double t_undo_change = time_ms([&] {
                                     for (int i = 0; i < snaps; ++i) {
                                         canvas._save_undo();
                                         // The index relies on the canvas holding 500 annotations
                                         // again; 2000 rounds change each of them four times.
                                         canvas.annotations[i % 500].points[0] += QPointF(1, 0);
                                     }
                                 }) /
                                 snaps;
    std::printf("_save_undo, 500 annotations: %.4f ms; with the following change %.4f ms\n", t_undo,
                t_undo_change);

    // --- hit test ---
    AnnotationCanvas big(QPixmap::fromImage(ref), 1.0);
    big.annotations = mixed_annotations(ref.size(), 1000, 7);
    // A fixed seed, so that every run of the program probes the same points.
    QRandomGenerator rng(5);
    int found = 0;
    const int probes = 2000;
    const double t_hit = time_ms([&] {
                             for (int i = 0; i < probes; ++i)
                                 found += big._hit_test(QPointF(rng.bounded(ref.width()),
                                                                rng.bounded(ref.height()))) >= 0;
                         }) /
                         probes;
    // A point far outside the picture: the end points of two-point shapes reach at most 300 to the
    // left of it and 200 above it.
    const double t_miss = median_ms(runs, [&] { found += big._hit_test({-500, -500}) >= 0; });
    std::printf("_hit_test, 1000 annotations: %.4f ms per random point (%d hits), %.4f ms for a"
                " miss (all tested); target <= 0.1 ms: %.2fx\n",
                t_hit, found, t_miss, t_hit / 0.1);
    // A pointer move right after the annotation under it changed (its box is made again).
    const double t_hit_changed = median_ms(runs, [&] {
        // Each run moves one annotation and probes a single random point, so the figure holds the
        // cost of both steps.
        big.annotations[500].points[0] += QPointF(1, 0);
        found += big._hit_test(QPointF(rng.bounded(ref.width()), rng.bounded(ref.height()))) >= 0;
    });
    std::printf("_hit_test, 1000 annotations, one changed since the last move: %.4f ms\n",
                t_hit_changed);
    // Only the lossless check decides between 0 and 2; a missed time target does not change the
    // status. Status 1 is left for a reference picture that cannot be read.
    return exact ? 0 : 2;
}
