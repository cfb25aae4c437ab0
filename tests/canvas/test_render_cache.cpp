// The kept text outlines must never show in the picture: a canvas that has painted a scene
// before, and has since seen its texts moved and edited, renders exactly what a fresh canvas
// renders, on screen and in the export, and texts come out as drawing them straight would.

#include "canvas/band_painter.h"
#include "canvas/canvas.h"
#include "canvas_support.h"
#include "paint_count.h"
#include "pointer_events.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

namespace {

constexpr int W = 1600, H = 1200;

// A capture with detail everywhere, so that misplaced pixels cannot hide on a flat colour.
QPixmap busy_capture() {
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            row[x] = qRgb((x * 7 + y) & 255, (y * 5) & 255, (x ^ y) & 255);
    }
    return QPixmap::fromImage(image);
}

// Every kind, several widths and text sizes, texts of one and two lines and with empty lines,
// many of them across band borders. Badges are left out: their digits go through the painter's
// glyph cache of whichever thread paints the band, and have been seen to come out differently
// from one render to the next, which has nothing to do with the text outlines.
QList<Annotation> heavy_scene(quint32 seed) {
    QRandomGenerator rng(seed);
    const QStringList tools{TOOL_ARROW,  TOOL_LINE, TOOL_RECT,     TOOL_ELLIPSE, TOOL_PEN,
                            TOOL_MARKER, TOOL_TEXT, TOOL_TEXTBOLD, TOOL_BLUR};
    const QStringList texts{QStringLiteral("Note"), QStringLiteral("two\nlines"),
                            QStringLiteral("gap\n\nbelow"), QStringLiteral("Ünïcode ÄÖ €")};
    auto point = [&] { return QPointF(rng.bounded(W), rng.bounded(H)); };
    QList<Annotation> list;
    for (int i = 0; i < 160; ++i) {
        const QString tool = tools[i % tools.size()];
        const int width = WIDTH_PRESETS[size_t(rng.bounded(5))];
        const QPointF a = point();
        Annotation ann(tool, QColor::fromHsv(int(rng.bounded(360)), 220, 240), width,
                       {a, a + QPointF(rng.bounded(-200, 200), rng.bounded(-150, 150))});
        if (tool == TOOL_PEN || tool == TOOL_MARKER) {
            QPointF p = a;
            for (int k = 0; k < 30; ++k)
                ann.points.append(p += QPointF(rng.bounded(-12, 13), rng.bounded(-12, 13)));
        } else if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) {
            // Fractional positions too: a moved text keeps whatever the drag gave it.
            ann.points = {a + QPointF(rng.bounded(4) * 0.25, rng.bounded(4) * 0.25)};
            ann.text = texts[i / tools.size() % texts.size()] + QString::number(i);
            ann.font_size = text_size_for_width(width);
        }
        ann.filled = (tool == TOOL_RECT || tool == TOOL_ELLIPSE) && i % 3 == 0;
        list.append(ann);
    }
    return list;
}

QImage render(const AnnotationCanvas& canvas) {
    return canvas._render().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage screen(AnnotationCanvas& canvas) {
    return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage fresh_render(const QList<Annotation>& list) {
    AnnotationCanvas fresh(busy_capture());
    fresh.annotations = list;
    return render(fresh);
}

QImage fresh_screen(const QList<Annotation>& list, double zoom = 1.0) {
    AnnotationCanvas fresh(busy_capture(), zoom);
    fresh.annotations = list;
    return screen(fresh);
}

bool is_text(const Annotation& ann) {
    return ann.tool == TOOL_TEXT || ann.tool == TOOL_TEXTBOLD;
}

// A text drawn the plain way: glyph paths made and stroked on the spot, one painter.
void draw_text_directly(QPainter& p, const Annotation& ann) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(1, ann.font_size));
    font.setBold(ann.tool == TOOL_TEXTBOLD);
    const QStringList lines = ann.text.split(QLatin1Char('\n'));
    const int spacing = QFontMetrics(font).lineSpacing();
    QPainterPath path;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            path.addText(ann.points.front() + QPointF(0, i * spacing), font, lines[i]);
    QPainterPathStroker stroker;
    stroker.setWidth(4);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(stroker.createStroke(path));
    p.setBrush(ann.color);
    p.drawPath(path);
}

} // namespace

class TestRenderCache : public QObject {
    Q_OBJECT
private slots:
    void texts_match_direct_drawing();
    void edited_scene_matches_fresh_canvas_data();
    void edited_scene_matches_fresh_canvas();
    void repainted_rows_match_fresh_layer_data();
    void repainted_rows_match_fresh_layer();
    void hit_boxes_answer_as_plain_hit_test();
    void dragged_frames_on_screen_match_fresh_paint_data();
    void dragged_frames_on_screen_match_fresh_paint();
};

void TestRenderCache::texts_match_direct_drawing() {
    AnnotationCanvas canvas(busy_capture());
    for (const Annotation& ann : heavy_scene(7))
        if (is_text(ann)) canvas.annotations.append(ann);
    // Painted in the same bands as the export, each text drawn the plain way.
    QImage expected = busy_capture().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(paint_in_bands(expected, [&](QPainter& p, const QRect&) {
        p.setRenderHint(QPainter::Antialiasing);
        for (const Annotation& ann : canvas.annotations) {
            p.save();
            draw_text_directly(p, ann);
            p.restore();
        }
    }));
    // The first render makes the outlines, the second reuses them.
    QCOMPARE(render(canvas), expected);
    QCOMPARE(render(canvas), expected);
}

void TestRenderCache::edited_scene_matches_fresh_canvas_data() {
    using Edit = std::function<void(QList<Annotation>&)>;
    QTest::addColumn<Edit>("edit");
    auto each_text = [](const std::function<void(Annotation&, int)>& change) {
        return Edit([change](QList<Annotation>& list) {
            int k = 0;
            for (Annotation& ann : list)
                if (is_text(ann)) change(ann, k++);
        });
    };
    QTest::newRow("nothing") << Edit([](QList<Annotation>&) {});
    QTest::newRow("texts moved") << each_text(
        [](Annotation& ann, int k) { ann.points[0] += QPointF(13.5 - k, k % 3 * 40.25); });
    QTest::newRow("texts moved and back") << each_text([](Annotation& ann, int) {
        ann.points[0] += QPointF(0.5, 0.5);
        ann.points[0] -= QPointF(0.5, 0.5);
    });
    QTest::newRow("texts retyped") << each_text([](Annotation& ann, int k) {
        ann.text = k % 2 ? ann.text + QStringLiteral("\nmore") : ann.text.left(2);
    });
    QTest::newRow("texts resized") << each_text([](Annotation& ann, int k) {
        ann.font_size = k % 2 ? ann.font_size + 8 : std::max(1, ann.font_size - 10);
    });
    QTest::newRow("plain and bold swapped") << each_text(
        [](Annotation& ann, int) { ann.tool = ann.tool == TOOL_TEXT ? TOOL_TEXTBOLD : TOOL_TEXT; });
    QTest::newRow("texts recoloured") << each_text(
        [](Annotation& ann, int k) { ann.color = QColor::fromHsv(k * 37 % 360, 255, 200); });
    QTest::newRow("two texts swap places") << Edit([](QList<Annotation>& list) {
        qsizetype a = -1, b = -1;
        for (qsizetype i = 0; i < list.size(); ++i)
            if (is_text(list[i])) (a < 0 ? a : b) = i;
        std::swap(list[a].points, list[b].points);
    });
    QTest::newRow("everything moved") << Edit([](QList<Annotation>& list) {
        for (Annotation& ann : list)
            for (QPointF& pt : ann.points)
                pt += QPointF(-21, 17);
    });
    QTest::newRow("texts emptied") << each_text([](Annotation& ann, int k) {
        if (k % 2) ann.text.clear();
    });
}

void TestRenderCache::edited_scene_matches_fresh_canvas() {
    QFETCH(std::function<void(QList<Annotation>&)>, edit);
    AnnotationCanvas canvas(busy_capture());
    canvas.annotations = heavy_scene(11);
    // Both the export and the screen have seen the scene as it was.
    render(canvas);
    screen(canvas);
    edit(canvas.annotations);
    QCOMPARE(render(canvas), fresh_render(canvas.annotations));
    QCOMPARE(screen(canvas), fresh_screen(canvas.annotations));
    // And again once the changes are the kept state.
    QCOMPARE(render(canvas), fresh_render(canvas.annotations));
}

void TestRenderCache::repainted_rows_match_fresh_layer_data() {
    QTest::addColumn<double>("zoom");
    for (double zoom : {1.0, 0.75, 1.6, 0.5})
        QTest::newRow(qPrintable(QString::number(zoom))) << zoom;
}

// The layer repaints only the rows a change reaches; at every step it must show exactly what a
// canvas painting the whole list at once shows, at any zoom (0.5 makes the thinnest pens
// hairlines, which are never painted in parts).
void TestRenderCache::repainted_rows_match_fresh_layer() {
    QFETCH(double, zoom);
    AnnotationCanvas canvas(busy_capture(), zoom);
    canvas.annotations = heavy_scene(5);
    screen(canvas);
    auto check = [&](const char* step) {
        QVERIFY2(screen(canvas) == fresh_screen(canvas.annotations, zoom), step);
    };
    // A drag of a low annotation, frame by frame, and of the top one.
    for (int frame = 0; frame < 3; ++frame) {
        for (QPointF& pt : canvas.annotations[3].points)
            pt += QPointF(37.5, -21.25);
        check("low drag");
    }
    for (QPointF& pt : canvas.annotations.last().points)
        pt += QPointF(-60, 45);
    check("top drag");
    canvas._select(10);
    canvas.nudge_selected(0, 300);
    check("nudge");
    canvas._select(20);
    canvas.delete_selected();
    check("delete");
    canvas.undo();
    check("undo delete");
    canvas.undo();
    check("undo nudge");
    canvas.redo();
    check("redo");
    canvas.annotations.append(
        two_point(TOOL_ELLIPSE, {100, 100}, {1500, 1100}, 6, QColor(200, 30, 30)));
    check("append");
    canvas.annotations.move(0, 50);
    check("reorder");
    canvas.annotations.append(two_point(TOOL_LINE, {10, 10}, {900, 30}, 1, QColor(200, 30, 30)));
    check("hairline added");
    canvas.annotations.removeLast();
    check("hairline gone");
    canvas.annotations.clear();
    check("cleared");
}

// The kept boxes must never change an answer: the same index as testing every annotation, on a
// grid over the picture, at several zooms and after edits.
void TestRenderCache::hit_boxes_answer_as_plain_hit_test() {
    AnnotationCanvas canvas(busy_capture());
    canvas.annotations = heavy_scene(7);
    for (int i = 0; i < 12; ++i)
        canvas.annotations.insert(i * 13, badge({100.0 + i * 120, 80.0 + i * 90}, i + 1, 4));
    auto compare_grid = [&](const char* step) {
        int hits = 0;
        for (int y = -20; y < H + 20; y += 9)
            for (int x = -20; x < W + 20; x += 9) {
                const QPointF pos(x + 0.5, y + 0.25);
                const int expected = hit_test(canvas.annotations, pos, canvas.zoom());
                if (canvas._hit_test(pos) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 at %2,%3").arg(step).arg(x).arg(y)));
                hits += expected >= 0;
            }
        QVERIFY2(hits > 1000, step);
    };
    compare_grid("first");
    for (double zoom : {0.3, 2.5, 1.0}) {
        canvas.set_zoom(zoom);
        compare_grid("zoomed");
    }
    for (qsizetype i = 0; i < canvas.annotations.size(); i += 3) {
        Annotation& ann = canvas.annotations[i];
        for (QPointF& pt : ann.points)
            pt += QPointF(31, -17);
        ann.width = WIDTH_PRESETS[size_t(i % 5)];
        ann.font_size += 6;
        ann.text += QStringLiteral(" longer");
    }
    compare_grid("edited");
    canvas.annotations.remove(5, 40);
    compare_grid("removed");
}

void TestRenderCache::dragged_frames_on_screen_match_fresh_paint_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("handle"); // empty: a move
    const std::pair<const char*, QString> drags[] = {
        {"arrow", {}},       {"ellipse", {}},     {"marker", {}},
        {"text", {}},        {"blur", {}},        {"arrow", HANDLE_END},
        {"rect", HANDLE_TL}, {"blur", HANDLE_BR}, {"textbold", HANDLE_TEXT_RESIZE}};
    for (double zoom : {1.0, 0.75, 1.6})
        for (const auto& [tool, handle] : drags)
            QTest::addRow("%s %s at %g", tool, handle.isEmpty() ? "moved" : qPrintable(handle),
                          zoom)
                << zoom << QString::fromLatin1(tool) << handle;
}

// A drag repaints only what the dragged annotation and its selection reach, before and after
// each step; what the window then shows must be what painting the whole canvas afresh shows.
void TestRenderCache::dragged_frames_on_screen_match_fresh_paint() {
    QFETCH(double, zoom);
    QFETCH(QString, tool);
    QFETCH(QString, handle);
    AnnotationCanvas canvas(busy_capture(), zoom);
    canvas.annotations = heavy_scene(5);
    // One of the kind low in the list, so that many lie above it.
    int k = 0;
    while (canvas.annotations[k].tool != tool)
        ++k;
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    PaintCount paints;
    canvas.installEventFilter(&paints);
    auto painted = [&](int before) {
        QElapsedTimer clock;
        clock.start();
        while (paints.count == before && clock.elapsed() < 5000)
            QTest::qWait(1);
        return paints.count > before;
    };
    // What the window holds: each paint renews only the region it was given.
    QImage held = screen(canvas);
    auto check = [&](const char* step) {
        if (!paints.painted.isEmpty())
            canvas.render(&held, paints.painted.boundingRect().topLeft(), paints.painted);
        paints.painted = QRegion();
        AnnotationCanvas fresh(busy_capture(), zoom);
        fresh.annotations = canvas.annotations;
        fresh._selected_idx = canvas._selected_idx;
        QVERIFY2(held == screen(fresh), step);
    };
    Pointer pointer(&canvas);
    const Annotation& ann = canvas.annotations[k];
    QPointF grab = ann.points.front();
    if (handle.isEmpty()) {
        // Whatever lies on top at the grabbed point is the one moved.
        QVERIFY(canvas._hit_test(grab) >= 0);
    } else {
        const int before = paints.count;
        canvas._select(k);
        QVERIFY(painted(before));
        for (const AnnotationHandle& h : canvas._get_handles(ann))
            if (h.id == handle) grab = h.point;
    }
    int before = paints.count;
    pointer.press(grab);
    // A press on a handle changes nothing to be seen.
    if (handle.isEmpty()) QVERIFY(painted(before));
    check("pressed");
    const QPointF steps[] = {{30, 20}, {-45.5, 60.25}, {120, -80}, {3, 2}};
    for (const QPointF& step : steps) {
        grab += step;
        before = paints.count;
        pointer.move(grab);
        QVERIFY(painted(before));
        check("dragged");
    }
    QVERIFY(canvas._selected_idx >= 0);
    before = paints.count;
    pointer.release(grab);
    QVERIFY(painted(before));
    check("released");
}

QTEST_MAIN(TestRenderCache)
#include "test_render_cache.moc"
