// Rendering, checked by pixel probes: the export render at the capture's resolution, the
// on-screen paint with its cached layer, and the exports (clipboard, file, bytes).

#include "canvas_support.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QColor GREY(128, 128, 128);
const QColor BLUE(0, 0, 255);
const QColor RED(255, 0, 0);
const QColor GREEN(0, 200, 0);
const QColor WHITE(255, 255, 255);

QImage rendered(const AnnotationCanvas& canvas) {
    return canvas._render().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage on_screen(AnnotationCanvas& canvas) {
    return canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The largest difference of any channel of any pixel; -1 for a size mismatch.
int max_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])),
                              std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
        }
    }
    return worst;
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

} // namespace

class TestCanvasRender : public QObject {
    Q_OBJECT
private slots:
    void render_is_at_capture_resolution_on_black();
    void arrow_head_and_short_arrows();
    void line_has_white_outline_band();
    void filled_rect_is_laid_twice();
    void rect_corners_are_mitred_and_pen_strokes_rounded();
    void marker_is_one_translucent_path();
    void blur_is_flat_and_covers_only_earlier_annotations();
    void blur_clips_to_image_and_skips_tiny();
    void badge_digits_inside_circle();
    void text_lines_keep_blank_line_space();
    void unknown_tool_draws_nothing();
    void banded_export_matches_one_painter_data();
    void banded_export_matches_one_painter();
    void screen_paint_matches_export_through_changes();
    void screen_layers_follow_a_low_drag();
    void screen_shows_selection_and_crop_but_exports_do_not();
    void selection_and_crop_frame_keep_their_screen_size_data();
    void selection_and_crop_frame_keep_their_screen_size();
    void crop_label_sits_above_or_inside_the_rectangle();
    void bytes_and_file_exports_decode_to_render();
    void failed_save_reports_failure();
    void clipboard_holds_opaque_picture();
    void empty_capture_exports_nothing();
};

void TestCanvasRender::render_is_at_capture_resolution_on_black() {
    AnnotationCanvas canvas(solid_capture(64, 48, GREY), 3.0);
    const QImage image = rendered(canvas);
    QCOMPARE(image.size(), QSize(64, 48));
    QCOMPARE(at(image, 10, 10), GREY);

    // A transparent capture shows the opaque black ground.
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    AnnotationCanvas see_through(QPixmap::fromImage(clear));
    QCOMPARE(at(rendered(see_through), 5, 5), QColor(0, 0, 0));
}

void TestCanvasRender::arrow_head_and_short_arrows() {
    AnnotationCanvas canvas(solid_capture(400, 300, BLUE));
    canvas.annotations.append(two_point(TOOL_ARROW, {50, 100}, {250, 100}, 6, RED));
    // Width 2 and length 10: the 22-long head's base lies 12 behind the tail.
    canvas.annotations.append(two_point(TOOL_ARROW, {100, 200}, {110, 200}, 2, GREEN));
    // Under 3 pixels: nothing.
    canvas.annotations.append(two_point(TOOL_ARROW, {300, 250}, {302, 250}, 14, RED));
    const QImage image = rendered(canvas);
    QVERIFY(near(at(image, 240, 100), RED));   // inside the head (H = 30)
    QVERIFY(near(at(image, 225, 105), RED));   // near the base, inside the wing (B/2 = 9.75)
    QVERIFY(near(at(image, 150, 100), RED));   // shaft
    QVERIFY(near(at(image, 150, 104), WHITE)); // shaft outline: 3..6 from the axis
    QVERIFY(near(at(image, 150, 108), BLUE));
    QVERIFY(near(at(image, 91, 200), GREEN)); // behind the tail, inside the head
    QVERIFY(near(at(image, 300, 250), BLUE));
    QVERIFY(near(at(image, 301, 250), BLUE));
}

void TestCanvasRender::line_has_white_outline_band() {
    AnnotationCanvas canvas(solid_capture(400, 300, BLUE));
    canvas.annotations.append(two_point(TOOL_LINE, {50, 150}, {350, 150}, 6, RED));
    const QImage image = rendered(canvas);
    QVERIFY(near(at(image, 200, 150), RED));
    QVERIFY(near(at(image, 200, 147), RED));   // colour: 147..153
    QVERIFY(near(at(image, 200, 154), WHITE)); // outline: 153..156
    QVERIFY(near(at(image, 200, 145), WHITE)); // 144..147
    QVERIFY(near(at(image, 200, 157), BLUE));
    QVERIFY(near(at(image, 46, 150), WHITE)); // round cap beyond the end
}

void TestCanvasRender::filled_rect_is_laid_twice() {
    AnnotationCanvas canvas(solid_capture(200, 200, BLUE));
    Annotation rect = two_point(TOOL_RECT, {40, 40}, {160, 160}, 2, RED);
    rect.filled = true;
    canvas.annotations.append(rect);
    const QImage image = rendered(canvas);
    // Two layers of alpha 180: blue keeps (75/255)^2 of itself.
    const QColor inside = at(image, 100, 100);
    QVERIFY2(std::abs(inside.blue() - 22) <= 2, qPrintable(inside.name()));
    QVERIFY2(std::abs(inside.red() - 233) <= 2, qPrintable(inside.name()));
    // Border: white 6 wide under the 2-wide colour, so white shows 2..3 outside.
    QVERIFY(near(at(image, 37, 100), WHITE, 60));
}

void TestCanvasRender::rect_corners_are_mitred_and_pen_strokes_rounded() {
    AnnotationCanvas canvas(solid_capture(300, 300, BLUE));
    // White outline 12 wide around each: half of it, 6, reaches beyond the geometry.
    canvas.annotations.append(two_point(TOOL_RECT, {50, 50}, {120, 120}, 6, RED));
    canvas.annotations.append(Annotation(TOOL_PEN, RED, 6, {{150, 250}, {250, 250}, {250, 150}}));
    const QImage image = rendered(canvas);
    // A mitred corner fills the outline's square corner; a bevel or a round join would not.
    QVERIFY(near(at(image, 45, 45), WHITE));
    // The pen's outer corner is round: white 5 pixels out along the diagonal, blue 7 out.
    QVERIFY(near(at(image, 253, 253), WHITE));
    QVERIFY(near(at(image, 255, 255), BLUE, 30));
    // Round cap at the stroke's start: beyond the end straight ahead, not at the square's corner.
    QVERIFY(near(at(image, 145, 250), WHITE));
    QVERIFY(near(at(image, 145, 245), BLUE, 30));
}

void TestCanvasRender::marker_is_one_translucent_path() {
    AnnotationCanvas canvas(solid_capture(200, 200, WHITE));
    canvas.annotations.append(
        Annotation(TOOL_MARKER, RED, 6, {{20, 20}, {180, 180}, {180, 20}, {20, 180}}));
    const QImage image = rendered(canvas);
    const QColor single = at(image, 60, 60);
    const QColor crossing = at(image, 100, 100);
    QVERIFY(near(single, crossing, 1));
    // Alpha 90 over white: 255 - 90 = 165 left in green and blue.
    QVERIFY2(std::abs(single.green() - 165) <= 2, qPrintable(single.name()));
    // Width 4 x 6 = 24: 11 pixels off the stroke is still covered, no white rim beyond.
    QVERIFY(near(at(image, 60 + 8, 60 - 8), single, 2));
}

void TestCanvasRender::blur_is_flat_and_covers_only_earlier_annotations() {
    const QColor left(200, 40, 40), right(40, 40, 200);
    AnnotationCanvas canvas(split_capture(200, 100, left, right));
    canvas.annotations.append(two_point(TOOL_ARROW, {60, 50}, {190, 50}, 6, GREEN));
    canvas.annotations.append(two_point(TOOL_BLUR, {94, 44}, {106, 56}));
    canvas.annotations.append(two_point(TOOL_LINE, {100, 53}, {100, 90}, 2, WHITE));
    const QImage image = rendered(canvas);
    // 12 x 12 shrinks to one pixel and comes back as one flat colour, a mix of both halves;
    // the arrow under it is gone.
    const QColor flat = at(image, 94, 44);
    for (int y = 44; y < 49; ++y) // above the later line's round cap
        for (int x = 94; x < 106; ++x)
            QCOMPARE(at(image, x, y), flat);
    for (int y = 44; y < 56; ++y)
        QCOMPARE(at(image, 94, y), flat);
    QVERIFY(!near(flat, left, 20) && !near(flat, right, 20) && !near(flat, GREEN, 40));
    QVERIFY(near(at(image, 100, 55), WHITE)); // drawn after the blur, shows over it
    QVERIFY(near(at(image, 80, 50), GREEN));  // the earlier arrow outside the patch
}

void TestCanvasRender::blur_clips_to_image_and_skips_tiny() {
    const QColor left(200, 40, 40), right(40, 40, 200);
    AnnotationCanvas canvas(split_capture(100, 100, left, right));
    canvas.annotations.append(two_point(TOOL_BLUR, {40, 90}, {60, 150})); // 20 x 10 inside
    canvas.annotations.append(two_point(TOOL_BLUR, {48, 10}, {51, 40}));  // 3 wide: nothing
    const QImage image = rendered(canvas);
    // The seam inside the clipped patch is blurred; outside it stays sharp.
    QVERIFY(!near(at(image, 49, 95), left, 10));
    QVERIFY(!near(at(image, 50, 95), right, 10));
    QCOMPARE(at(image, 49, 89), left);
    QCOMPARE(at(image, 48, 20), left);
    QCOMPARE(at(image, 50, 20), right);
}

void TestCanvasRender::badge_digits_inside_circle() {
    AnnotationCanvas canvas(solid_capture(200, 200, GREY));
    canvas.annotations.append(badge({100, 100}, 12, 2, BLUE));
    const QImage image = rendered(canvas);
    int white = 0, blue = 0;
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x) {
            const QColor c = at(image, x, y);
            if (near(c, WHITE, 30)) ++white;
            if (near(c, BLUE, 30)) ++blue;
        }
    QVERIFY2(white > 20, qPrintable(QString::number(white))); // the digits "12"
    QVERIFY(blue > 150);
    QVERIFY(near(at(image, 100 + 14, 100), WHITE, 60)); // the white ring at radius 14
    QVERIFY(near(at(image, 100 + 18, 100), GREY));
    // Nothing white outside the ring (radius 14 plus half its 3-pixel pen).
    for (int x = 78; x < 84; ++x)
        QVERIFY(!near(at(image, x, 100), WHITE, 30));
}

void TestCanvasRender::text_lines_keep_blank_line_space() {
    const QPointF origin(20, 60);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(20);
    const int spacing = QFontMetrics(font).lineSpacing();

    AnnotationCanvas three(solid_capture(200, 200, GREY));
    three.annotations.append(
        Annotation(TOOL_TEXT, RED, 6, {origin}, QStringLiteral("Ab\n\nCd"), 20));
    AnnotationCanvas two(solid_capture(200, 200, GREY));
    two.annotations.append(Annotation(TOOL_TEXT, RED, 6, {origin}, QStringLiteral("Ab"), 20));
    two.annotations.append(Annotation(TOOL_TEXT, RED, 6, {origin + QPointF(0, 2 * spacing)},
                                      QStringLiteral("Cd"), 20));
    const QImage a = rendered(three), b = rendered(two);
    QVERIFY(a != rendered(AnnotationCanvas(solid_capture(200, 200, GREY))));
    // The rims of the two lines never meet at this size, so both pictures are alike.
    QVERIFY(max_difference(a, b) <= 1);
    // Glyph colour inside, white rim around.
    bool red = false, white = false;
    for (int x = 20; x < 60; ++x) {
        red = red || near(at(a, x, 50), RED, 10);
        white = white || near(at(a, x, 50), WHITE, 10);
    }
    QVERIFY(red && white);
}

void TestCanvasRender::unknown_tool_draws_nothing() {
    AnnotationCanvas canvas(solid_capture(50, 50, GREY));
    canvas.annotations.append(two_point(QStringLiteral("laser"), {0, 0}, {50, 50}));
    canvas.annotations.append(Annotation(TOOL_RECT, RED, 6, {{10, 10}})); // one point only
    canvas.annotations.append(Annotation(TOOL_TEXT, RED, 6, {{10, 10}}, QString(), 30));
    QCOMPARE(
        max_difference(rendered(canvas), rendered(AnnotationCanvas(solid_capture(50, 50, GREY)))),
        0);
}

void TestCanvasRender::banded_export_matches_one_painter_data() {
    QTest::addColumn<bool>("hairlines");
    QTest::newRow("preset widths") << false;
    QTest::newRow("with hairlines") << true;
}

void TestCanvasRender::banded_export_matches_one_painter() {
    QFETCH(bool, hairlines);
    // Tall enough to be painted in several bands; every kind of annotation, many crossing the
    // band edges, at every width.
    const QSize size(640, 1100);
    AnnotationCanvas canvas(
        split_capture(size.width(), size.height(), QColor(30, 90, 160), QColor(220, 200, 40)));
    QRandomGenerator rng(11);
    for (int i = 0; i < 120; ++i) {
        const QString tool = TOOL_NAMES[i % TOOL_NAMES.size()];
        if (tool == TOOL_CROP) continue;
        const QPointF a(rng.bounded(size.width()), rng.bounded(size.height()));
        const QPointF b = a + QPointF(rng.bounded(-250, 250), rng.bounded(-250, 250));
        const int width = hairlines && i % 7 == 6 ? i % 3 : WIDTH_PRESETS[i % 5];
        Annotation ann(tool, QColor::fromHsv(i * 37 % 360, 200, 230), width, {a, b});
        if (tool == TOOL_PEN || tool == TOOL_MARKER)
            for (int k = 0; k < 20; ++k)
                ann.points.append(ann.points.last() +
                                  QPointF(rng.bounded(-30, 31), rng.bounded(-30, 31)));
        if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD || tool == TOOL_NUMBER) ann.points = {a};
        ann.text = QStringLiteral("Tg|jy\n\nfij %1").arg(i);
        ann.font_size = text_size_for_width(ann.width);
        ann.number = i;
        ann.filled = i % 3 == 0;
        canvas.annotations.append(ann);
    }
    auto one_painter = [&](double zoom) {
        QImage image(canvas.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(zoom, zoom);
        p.drawPixmap(0, 0, canvas.screenshot);
        for (const Annotation& ann : canvas.annotations)
            canvas._draw(p, ann);
        return image;
    };
    const QImage expected = one_painter(1.0);
    QCOMPARE(max_difference(rendered(canvas), expected), 0);
    // The on-screen layers are painted in bands too, at every zoom.
    QCOMPARE(max_difference(on_screen(canvas), expected), 0);
    for (double zoom : {0.75, 0.5, 1.6}) {
        canvas.set_zoom(zoom);
        QVERIFY2(max_difference(on_screen(canvas), one_painter(zoom)) <= 1,
                 qPrintable(QString::number(zoom)));
    }
}

void TestCanvasRender::screen_paint_matches_export_through_changes() {
    AnnotationCanvas canvas(split_capture(300, 200, QColor(30, 90, 160), QColor(220, 200, 40)));
    canvas.annotations.append(two_point(TOOL_RECT, {20, 20}, {120, 90}, 6, RED));
    canvas.annotations.append(Annotation(TOOL_PEN, GREEN, 4, {{10, 150}, {80, 120}, {160, 170}}));
    canvas.annotations.append(two_point(TOOL_BLUR, {100, 40}, {200, 140}));
    canvas.annotations.append(badge({250, 50}, 1, 6));
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0); // from the settled layer

    // A change low in the list, a move of the top, an undo and an append all show at once.
    canvas._select(0);
    canvas.nudge_selected(30, 30);
    canvas._deselect();
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    canvas.annotations.last().points[0] += QPointF(-40, 60);
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    canvas.annotations.last().points[0] += QPointF(5, 5);
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    canvas.undo();
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    canvas.annotations.append(two_point(TOOL_ELLIPSE, {150, 20}, {290, 190}, 9, WHITE));
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
    canvas.annotations.removeFirst();
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);

    // At another zoom the layer is rebuilt at the new size, and shows what painting everything
    // directly at that scale shows.
    canvas.set_zoom(0.5);
    const QImage small = on_screen(canvas);
    QCOMPARE(small.size(), QSize(150, 100));
    QImage expected(150, 100, QImage::Format_RGB32);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(0.5, 0.5);
        p.drawPixmap(0, 0, canvas.screenshot);
        for (const Annotation& ann : canvas.annotations)
            canvas._draw(p, ann);
    }
    QVERIFY(max_difference(small, expected) <= 1);
}

void TestCanvasRender::screen_layers_follow_a_low_drag() {
    AnnotationCanvas canvas(split_capture(300, 200, QColor(30, 90, 160), QColor(220, 200, 40)));
    for (int i = 0; i < 16; ++i) {
        const double x = 10 + i * 17;
        canvas.annotations.append(two_point(TOOL_LINE, {x, 10}, {x + 30, 190}, 4, RED));
    }
    canvas.annotations.append(Annotation(TOOL_MARKER, GREEN, 9, {{0, 100}, {300, 110}}));
    Annotation fill = two_point(TOOL_RECT, {60, 60}, {200, 150}, 2, BLUE);
    fill.filled = true;
    canvas.annotations.append(fill);
    canvas.annotations.append(two_point(TOOL_BLUR, {220, 20}, {280, 80}));
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);

    // Moving the third line: the ones above it come from the upper layer after the first frame.
    for (int step = 0; step < 4; ++step) {
        canvas.annotations[2].points[0] += QPointF(7, 3);
        canvas.annotations[2].points[1] += QPointF(7, 3);
        QVERIFY2(max_difference(on_screen(canvas), rendered(canvas)) <= 2,
                 qPrintable(QString::number(step)));
    }
    // A change above the dragged one is seen at once.
    canvas.annotations.last().points[1] += QPointF(10, 10);
    QVERIFY(max_difference(on_screen(canvas), rendered(canvas)) <= 2);
    canvas.annotations[2].points[0] += QPointF(1, 1);
    QVERIFY(max_difference(on_screen(canvas), rendered(canvas)) <= 2);
    canvas.annotations.removeLast();
    QVERIFY(max_difference(on_screen(canvas), rendered(canvas)) <= 2);
    // Once the drag is over everything settles on the lower layer again.
    on_screen(canvas);
    QCOMPARE(max_difference(on_screen(canvas), rendered(canvas)), 0);
}

void TestCanvasRender::screen_shows_selection_and_crop_but_exports_do_not() {
    AnnotationCanvas canvas(solid_capture(300, 200, GREY));
    canvas.annotations.append(two_point(TOOL_RECT, {50, 50}, {150, 120}, 2, RED));
    const QImage clean = rendered(canvas);
    canvas._select(0);
    canvas.current_ann = two_point(TOOL_CROP, {200, 20}, {280, 180});
    const QImage screen = on_screen(canvas);
    // Handle dot at the top-left corner: white centre inside a blue rim of radius 5.
    QVERIFY(near(at(screen, 50 + 4, 50), QColor(0, 120, 212), 60));
    // Outside the crop rectangle the picture is dimmed, inside it is not.
    QVERIFY(at(screen, 20, 180).red() < 100);
    QVERIFY(near(at(screen, 240, 100), GREY));
    QCOMPARE(max_difference(rendered(canvas), clean), 0);

    QImage from_bytes;
    QVERIFY(from_bytes.loadFromData(canvas.render_to_bytes(), "PNG"));
    QCOMPARE(max_difference(from_bytes.convertToFormat(QImage::Format_RGB32), clean), 0);
    QCOMPARE(canvas._selected_idx, -1); // every export clears the selection
}

void TestCanvasRender::selection_and_crop_frame_keep_their_screen_size_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("zoom 0.5") << 0.5;
    QTest::newRow("zoom 1") << 1.0;
    QTest::newRow("zoom 2") << 2.0;
}

void TestCanvasRender::selection_and_crop_frame_keep_their_screen_size() {
    QFETCH(double, zoom);
    const QColor handle_blue(0, 120, 212);
    {
        // A blur on a plain capture stays plain grey, so only the decoration shows.
        AnnotationCanvas canvas(solid_capture(400, 300, GREY), zoom);
        canvas.annotations.append(two_point(TOOL_BLUR, {100, 100}, {300, 200}));
        canvas._select(0);
        const QImage screen = on_screen(canvas);
        const int c = static_cast<int>(100 * zoom); // the tl handle's centre on screen
        // A white dot of radius 5 with a blue rim 2 wide (4..6 from the centre), whatever the zoom.
        QVERIFY(near(at(screen, c + 1, c), WHITE, 10));
        for (const QPoint rim : {QPoint(c + 4, c), QPoint(c - 5, c), QPoint(c, c + 4)})
            QVERIFY2(near(at(screen, rim.x(), rim.y()), handle_blue, 50),
                     qPrintable(at(screen, rim.x(), rim.y()).name()));
        QVERIFY(near(at(screen, c + 8, c), GREY));
        QVERIFY(near(at(screen, c, c + 8), GREY));
        // The dashed box, 8 image pixels outside the blur, is a 1.5-pixel line on screen (looked
        // at between the two top handles).
        const int line = static_cast<int>(92 * zoom);
        bool tinted = false;
        for (int x = c + 8; x < static_cast<int>(300 * zoom) - 8; ++x) {
            const QColor px = at(screen, x, line);
            tinted = tinted || px.blue() > px.red() + 30;
            QVERIFY(near(at(screen, x, line - 2), GREY));
            QVERIFY(near(at(screen, x, line + 2), GREY));
        }
        QVERIFY(tinted);
    }
    {
        AnnotationCanvas canvas(solid_capture(400, 300, GREY), zoom);
        canvas.current_ann = two_point(TOOL_CROP, {100, 100}, {300, 200});
        const QImage screen = on_screen(canvas);
        // The dashed frame is 2 screen pixels wide on the rectangle's left edge: the column just
        // inside stays undimmed grey everywhere, the edge column shows white dashes.
        const int edge = static_cast<int>(100 * zoom);
        bool white = false;
        for (int y = static_cast<int>(130 * zoom); y < static_cast<int>(190 * zoom); ++y) {
            white = white || near(at(screen, edge, y), WHITE, 20);
            QVERIFY2(near(at(screen, edge + 1, y), GREY), qPrintable(QString::number(y)));
        }
        QVERIFY(white);
    }
}

void TestCanvasRender::crop_label_sits_above_or_inside_the_rectangle() {
    // Inside the rectangle the grey capture is undimmed (128); the label box lays black at alpha
    // 180 over it. Above the rectangle the capture is dimmed first (black at alpha 120).
    const int undimmed_under_box = 128 * 75 / 255;
    const int dimmed_under_box = 128 * 135 / 255 * 75 / 255;
    AnnotationCanvas canvas(solid_capture(400, 300, GREY));
    canvas.current_ann = two_point(TOOL_CROP, {100, 100}, {300, 200});
    QImage screen = on_screen(canvas);
    // Box left at 100 + 4; its bottom 4 above the rectangle.
    QVERIFY2(std::abs(at(screen, 107, 93).red() - dimmed_under_box) <= 3,
             qPrintable(at(screen, 107, 93).name()));
    QVERIFY(near(at(screen, 107, 103), GREY)); // nothing inside the rectangle
    // Starting at the top edge there is no room above: the label goes 4 below the top edge.
    canvas.current_ann = two_point(TOOL_CROP, {100, 0}, {300, 200});
    screen = on_screen(canvas);
    QVERIFY2(std::abs(at(screen, 107, 7).red() - undimmed_under_box) <= 3,
             qPrintable(at(screen, 107, 7).name()));
    QVERIFY(near(at(screen, 107, 2), GREY)); // the 4 pixels above the box
}

void TestCanvasRender::bytes_and_file_exports_decode_to_render() {
    AnnotationCanvas canvas(split_capture(321, 123, QColor(10, 20, 30), QColor(240, 230, 220)));
    canvas.annotations.append(two_point(TOOL_ELLIPSE, {20, 10}, {300, 110}, 9, RED));
    canvas.annotations.append(
        Annotation(TOOL_TEXTBOLD, BLUE, 6, {{40, 60}}, QStringLiteral("Kestrova"), 30));
    const QImage expected = rendered(canvas);

    QImage png;
    QVERIFY(png.loadFromData(canvas.render_to_bytes(QStringLiteral("PNG")), "PNG"));
    QCOMPARE(max_difference(png.convertToFormat(QImage::Format_RGB32), expected), 0);

    QImage jpeg;
    QVERIFY(jpeg.loadFromData(canvas.render_to_bytes(QStringLiteral("JPEG")), "JPEG"));
    QCOMPARE(jpeg.size(), expected.size());

    QTemporaryDir dir;
    const QString png_path = dir.filePath(QStringLiteral("shot.png"));
    const QString jpg_path = dir.filePath(QStringLiteral("shot.jpg"));
    QVERIFY(canvas.save_to_file(png_path));
    QVERIFY(canvas.save_to_file(jpg_path, QStringLiteral("JPEG"), 95));
    QImage from_file(png_path);
    QCOMPARE(max_difference(from_file.convertToFormat(QImage::Format_RGB32), expected), 0);
    QImageReader reader(jpg_path);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage jpg = reader.read();
    QCOMPARE(jpg.size(), expected.size());
    // Quality reaches the writer: 95 is far closer to the picture than 5.
    const QString rough_path = dir.filePath(QStringLiteral("rough.jpg"));
    QVERIFY(canvas.save_to_file(rough_path, QStringLiteral("JPEG"), 5));
    QVERIFY(QFileInfo(rough_path).size() < QFileInfo(jpg_path).size());
}

void TestCanvasRender::failed_save_reports_failure() {
    AnnotationCanvas canvas(solid_capture(20, 20, GREY));
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/shot.png"));
    QVERIFY(!canvas.save_to_file(missing));
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!canvas.save_to_file(dir.filePath(QStringLiteral("x.png")), QStringLiteral("NOPE")));
}

void TestCanvasRender::clipboard_holds_opaque_picture() {
    AnnotationCanvas canvas(solid_capture(90, 70, GREY));
    canvas.annotations.append(two_point(TOOL_LINE, {0, 0}, {90, 70}, 4, RED));
    canvas._select(0);
    QVERIFY(canvas.copy_to_clipboard());
    QCOMPARE(canvas._selected_idx, -1);
    const QImage image = QApplication::clipboard()->image();
    QCOMPARE(image.size(), QSize(90, 70));
    QVERIFY(!image.hasAlphaChannel());
    QCOMPARE(max_difference(image.convertToFormat(QImage::Format_RGB32), rendered(canvas)), 0);
}

void TestCanvasRender::empty_capture_exports_nothing() {
    AnnotationCanvas canvas{QPixmap()};
    QCOMPARE(canvas.size(), QSize(1, 1));
    QVERIFY(canvas._render().isNull());
    QVERIFY(canvas.render_to_bytes().isEmpty());
    QVERIFY(!canvas.copy_to_clipboard());
    QTemporaryDir dir;
    QVERIFY(!canvas.save_to_file(dir.filePath(QStringLiteral("empty.png"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("empty.png"))));
    QVERIFY(!canvas.grab().isNull()); // painting an empty capture is harmless
}

QTEST_MAIN(TestCanvasRender)
#include "test_canvas_render.moc"
