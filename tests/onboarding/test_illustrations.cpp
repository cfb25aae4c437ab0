// The painted widgets of the tutorial, rendered into images at device pixel ratios 1 and 2 and
// probed at points worked out from their drawings' coordinates and colours.
#include "onboarding/tutorial.h"
#include "onboarding/tutorial_illustrations.h"
#include "onboarding_support.h"

#include <QFontMetrics>
#include <QTest>

using namespace onboarding_test;

namespace {

// Half of this width gives the centre x of 210, from which most probe points below are counted. A
// different width means working those points out again.
constexpr int W = 420; // an illustration as wide as a page at the widest window: cx 210, cy 100

// Builds a fresh widget for each call and calls its paint() with an explicit size, so neither a
// window nor a layout is involved. The size is logical, which lets the same probe coordinates
// serve both device pixel ratios.
QImage illustration(int page, qreal dpr, int w = W) {
    PageIllustration widget(page);
    return render({w, PageIllustration::HEIGHT}, dpr, [&](QPainter& p) {
        widget.paint(p, {w, PageIllustration::HEIGHT});
    });
}

// The alpha given here is not compared with the pixel's alpha. Rows state that as a range of their
// own, and page_probes() only asks whether this one is 0.
QColor rgba(int r, int g, int b, int a = 255) {
    return QColor(r, g, b, a);
}

// Marks a row whose pixel must be transparent. Its alpha of 0 makes page_probes() skip the colour
// comparison, so the three zero channels are never looked at.
const QColor CLEAR = rgba(0, 0, 0, 0);

} // namespace

// Three kinds of check share this class. Fixed shapes are probed at single points, with
// page_probes() taking its points from page_probes_data(). Texts are searched for by colour inside
// rectangles, because glyph shapes depend on the installed fonts. Sizes and layout results are
// compared directly through the widgets' own functions.
class TestIllustrations : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs page_probes() once for each row added here. The column names and types must
    // match the QFETCH lines there, and each row must supply its values in column order.
    void page_probes_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour"); // alpha 0: the pixel must be transparent
        QTest::addColumn<int>("tolerance"); // per RGB channel
        // Both bounds are inclusive. A range of 255 to 255 demands an opaque pixel, 0 to 0 a fully
        // transparent one, and anything between allows for translucent layers and smoothed edges.
        QTest::addColumn<int>("alpha_min");
        QTest::addColumn<int>("alpha_max");
        // Welcome: the tile's gradient runs from its top-left to its bottom-right corner.
        QTest::newRow("welcome tile near top-left")
            << 0 << QPoint(180, 70) << rgba(0, 126, 225) << 4 << 255 << 255;
        // Green is 32 and blue 40 lower than near the top-left. With a tolerance of 4, a gradient
        // that is flat or runs the other way fails one of the two rows.
        QTest::newRow("welcome tile near bottom-right")
            << 0 << QPoint(238, 128) << rgba(0, 94, 185) << 4 << 255 << 255;
        // A square corner would be opaque here. An alpha between 9 and 19 means that only the glow
        // covers the point.
        QTest::newRow("welcome tile corner is rounded, glow behind")
            << 0 << QPoint(175, 65) << rgba(0, 120, 212) << 12 << 9 << 19;
        // 45 px right of the centre at 210, which is half of the glow's radius of 90.
        QTest::newRow("welcome glow half way out")
            << 0 << QPoint(255, 100) << rgba(0, 120, 212) << 12 << 11 << 19;
        // 95 px below the centre at y 100, so 5 px beyond the glow's radius.
        QTest::newRow("welcome glow ends at 90") << 0 << QPoint(210, 195) << CLEAR << 0 << 0 << 0;
        // The eight dots, clockwise from the right: alphas 60, 90, 120, 60, 90, 120, 60, 90
        // over the glow's 9 or so at radius 62.
        QTest::newRow("welcome dot 0")
            << 0 << QPoint(272, 100) << rgba(0, 120, 212) << 8 << 62 << 73;
        // The dots sit on a circle of radius 62, one every 45 degrees. For a diagonal dot both
        // offsets are 62 * 0.707 = 43.8, which puts this one at (253.8, 143.8). Its alpha of 90
        // over a glow of 9 gives 90 + 9 * 165 / 255, about 96, the middle of the range.
        QTest::newRow("welcome dot 1")
            << 0 << QPoint(253, 143) << rgba(0, 120, 212) << 8 << 90 << 102;
        QTest::newRow("welcome dot 2")
            << 0 << QPoint(210, 162) << rgba(0, 120, 212) << 8 << 119 << 131;
        // The three alphas start over with this dot: 60 over the glow's 9 gives about 67.
        QTest::newRow("welcome dot 3")
            << 0 << QPoint(166, 143) << rgba(0, 120, 212) << 8 << 62 << 73;
        QTest::newRow("welcome dot 4")
            << 0 << QPoint(148, 100) << rgba(0, 120, 212) << 8 << 90 << 102;
        QTest::newRow("welcome dot 5")
            << 0 << QPoint(166, 56) << rgba(0, 120, 212) << 8 << 119 << 131;
        QTest::newRow("welcome dot 6")
            << 0 << QPoint(210, 38) << rgba(0, 120, 212) << 8 << 62 << 73;
        QTest::newRow("welcome dot 7")
            << 0 << QPoint(253, 56) << rgba(0, 120, 212) << 8 << 90 << 102;
        // Capture: body (150, 50, 120, 80), screen (156, 56, 108, 68) with centre (209, 89),
        // selection (189, 75, 40, 28).
        QTest::newRow("capture body outline")
            << 1 << QPoint(150, 90) << rgba(80, 80, 100) << 3 << 255 << 255;
        // x 153 lies between the body's edge at 150 and the screen's at 156, so the probe meets
        // the frame around the screen.
        QTest::newRow("capture body fill")
            << 1 << QPoint(153, 90) << rgba(30, 30, 42) << 2 << 255 << 255;
        QTest::newRow("capture screen top-left")
            << 1 << QPoint(160, 60) << rgba(25, 30, 44) << 2 << 255 << 255;
        // Slightly darker than the top-left probe. The tolerance of 2 is below the difference of 5
        // in red and green, so the two rows also check the direction of the screen's gradient.
        QTest::newRow("capture screen bottom-right")
            << 1 << QPoint(260, 120) << rgba(20, 25, 35) << 2 << 255 << 255;
        // The screen covers x 156 to 263 and y 56 to 123, and whole-number halving gives (156 +
        // 263) / 2 = 209 and (56 + 123) / 2 = 89. The wide tolerance still tells the line from the
        // screen, whose blue of 35 to 44 is far from 212.
        QTest::newRow("capture crosshair vertical")
            << 1 << QPoint(209, 58) << rgba(0, 120, 212) << 60 << 255 << 255;
        QTest::newRow("capture crosshair horizontal")
            << 1 << QPoint(158, 89) << rgba(0, 120, 212) << 60 << 255 << 255;
        // Inside the selection but away from the crosshair at (209, 89) and from the corner
        // handles, so only the tint over the screen is measured.
        QTest::newRow("capture selection fill")
            << 1 << QPoint(195, 80) << rgba(21, 37, 58) << 3 << 255 << 255;
        QTest::newRow("capture handle top-left")
            << 1 << QPoint(189, 75) << rgba(255, 255, 255) << 3 << 255 << 255;
        // The last pixel inside the selection: 189 + 40 - 1 = 228 and 75 + 28 - 1 = 102.
        QTest::newRow("capture handle bottom-right")
            << 1 << QPoint(228, 102) << rgba(255, 255, 255) << 3 << 255 << 255;
        QTest::newRow("capture stand neck")
            << 1 << QPoint(210, 136) << rgba(80, 80, 100) << 3 << 255 << 255;
        QTest::newRow("capture stand foot")
            << 1 << QPoint(225, 142) << rgba(80, 80, 100) << 3 << 255 << 255;
        // Together with the row before, this places the right end of the foot between x 225 and
        // 230.
        QTest::newRow("capture nothing beside the foot")
            << 1 << QPoint(230, 142) << CLEAR << 0 << 0 << 0;
        // Tools: bar (40, 82, 340, 36), icon spacing 30, icon i at x = 60 + 30 i, y = 91.
        QTest::newRow("tools bar fill")
            << 2 << QPoint(45, 100) << rgba(42, 42, 42) << 2 << 255 << 255;
        // The bar covers x 40 up to 380, so this point is just past its end.
        QTest::newRow("tools bar ends at 380") << 2 << QPoint(383, 100) << CLEAR << 0 << 0 << 0;
        // The selected icon has index 3 and starts at 60 + 30 * 3 = 150. The probe at 148 is left
        // of the icon itself and meets only the highlighted tile, which must therefore be wider
        // than the icon.
        QTest::newRow("tools selected tile")
            << 2 << QPoint(148, 100) << rgba(0, 120, 212) << 2 << 255 << 255;
        QTest::newRow("tools selected line in white")
            << 2 << QPoint(158, 100) << rgba(255, 255, 255) << 40 << 255 << 255;
        // Icon 5 starts at 60 + 30 * 5 = 210, and the probe is 8 px into it.
        QTest::newRow("tools marker stroke")
            << 2 << QPoint(218, 100) << rgba(180, 180, 200) << 3 << 255 << 255;
        // Icon 9 starts at 60 + 30 * 9 = 330, and the probe is 5 px into it.
        QTest::newRow("tools number disc")
            << 2 << QPoint(335, 100) << rgba(180, 180, 200) << 3 << 255 << 255;
        // Icon 2 starts at 120. Its middle must show the bar's own fill, which a filled rectangle
        // would cover.
        QTest::newRow("tools rect icon is hollow")
            << 2 << QPoint(129, 100) << rgba(42, 42, 42) << 2 << 255 << 255;
        QTest::newRow("tools sample arrow shaft")
            << 2 << QPoint(170, 150) << rgba(255, 59, 48) << 3 << 200 << 255;
        QTest::newRow("tools sample rect edge")
            << 2 << QPoint(220, 150) << rgba(0, 122, 255) << 3 << 255 << 255;
        // The samples are drawn below the bar, which ends at y 118, so a hollow shape shows full
        // transparency here and not the bar's colour.
        QTest::newRow("tools sample rect is hollow")
            << 2 << QPoint(245, 153) << CLEAR << 0 << 0 << 0;
        // Pro tips: Shift cap (140, 82, 52, 36), drag box (220, 82, 42, 36).
        QTest::newRow("protips shift cap fill")
            << 3 << QPoint(143, 100) << rgba(50, 50, 65) << 2 << 255 << 255;
        // The Shift cap has a fill at the matching place, 3 px in from its left edge, while this
        // box must have none.
        QTest::newRow("protips drag box is hollow")
            << 3 << QPoint(223, 100) << CLEAR << 0 << 0 << 0;
        QTest::newRow("protips straight stroke")
            << 3 << QPoint(210, 140) << rgba(255, 59, 48) << 3 << 255 << 255;
        // A flat cap would end with the line and leave this pixel clear. The lower alpha bound
        // allows for the smoothed rim of the cap.
        QTest::newRow("protips straight stroke's cap reaches past its end")
            << 3 << QPoint(149, 140) << rgba(255, 59, 48) << 3 << 200 << 255;
        QTest::newRow("protips slanted stroke")
            << 3 << QPoint(185, 145) << rgba(0, 122, 255) << 3 << 255 << 255;
        // Upload: the cloud's bottom is the closing line at y 110 from x 252 to 170.
        QTest::newRow("upload cloud fill")
            << 4 << QPoint(185, 95) << rgba(0, 120, 212) << 12 << 23 << 27;
        // Filling closes an open path by itself but stroking does not, so only this row would
        // notice if the cloud's path were left open at the bottom.
        QTest::newRow("upload cloud outline")
            << 4 << QPoint(190, 110) << rgba(0, 120, 212) << 3 << 255 << 255;
        QTest::newRow("upload arrow below the cloud")
            << 4 << QPoint(210, 120) << rgba(40, 150, 240) << 3 << 255 << 255;
        QTest::newRow("upload copy sign")
            << 4 << QPoint(287, 158) << rgba(76, 217, 100) << 6 << 120 << 255;
        // The sign is drawn as an outline, so the space inside it stays transparent.
        QTest::newRow("upload nothing inside the copy sign")
            << 4 << QPoint(290, 150) << CLEAR << 0 << 0 << 0;
        // Ready: centred on (210, 90).
        QTest::newRow("ready ring")
            << 5 << QPoint(248, 90) << rgba(76, 217, 100) << 3 << 255 << 255;
        // The upper bound of 55 is below the 60 at which the triangle's range begins, so the two
        // rows tell one layer of tint from two.
        QTest::newRow("ready inside the ring")
            << 5 << QPoint(210, 100) << rgba(76, 217, 100) << 12 << 45 << 55;
        QTest::newRow("ready check stroke")
            << 5 << QPoint(200, 86) << rgba(76, 217, 100) << 3 << 255 << 255;
        // The ring's brush is still set: the triangle under the check is tinted twice.
        QTest::newRow("ready triangle under the check")
            << 5 << QPoint(209, 80) << rgba(76, 217, 100) << 12 << 60 << 72;
        // 75 px right of the centre at 210, so 5 px beyond the glow's radius.
        QTest::newRow("ready glow ends at 70") << 5 << QPoint(285, 90) << CLEAR << 0 << 0 << 0;
    }

    // Runs once for each row of page_probes_data() and renders the page anew at both ratios. A
    // failed check returns from the function, so a row that fails at ratio 1 is not tried at 2.
    void page_probes() {
        QFETCH(int, page);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        QFETCH(int, tolerance);
        QFETCH(int, alpha_min);
        QFETCH(int, alpha_max);
        for (const qreal dpr : {1.0, 2.0}) {
            const QColor got = probe(illustration(page, dpr), at.x(), at.y());
            // Put together before the checks so that either failure reports the ratio and the
            // colour actually found.
            const QString what = QStringLiteral("dpr %1: %2").arg(dpr).arg(describe(got));
            QVERIFY2(got.alpha() >= alpha_min && got.alpha() <= alpha_max, qPrintable(what));
            // A transparent pixel has no meaningful colour, so rows that use CLEAR are decided by
            // their alpha range alone.
            if (colour.alpha() > 0) QVERIFY2(near(got, colour, tolerance), qPrintable(what));
        }
    }

    // Asks only whether a text's colour occurs somewhere in the area where the text belongs. That
    // catches a text that is missing, misplaced or in the wrong colour without depending on the
    // shape of its letters.
    void texts_of_the_drawings() {
        for (const qreal dpr : {1.0, 2.0}) {
            QVERIFY(region_has(illustration(0, dpr), {190, 80, 40, 40}, Qt::white, 10));
            QVERIFY(region_has(illustration(3, dpr), {130, 40, 160, 20}, ACCENT, 20));
            // The Shift cap (140, 82, 52, 36) reduced by 3 px on each side, which keeps its edge
            // out of the search. The next line does the same with the drag box.
            QVERIFY(region_has(illustration(3, dpr), {143, 85, 46, 30}, Qt::white, 10));
            QVERIFY(region_has(illustration(3, dpr), {223, 85, 36, 30}, Qt::white, 10));
            QVERIFY(region_has(illustration(4, dpr), {110, 145, 200, 20}, TEXT_MUTED, 10));
            QVERIFY(region_has(illustration(4, dpr), {298, 142, 40, 16}, SUCCESS_GREEN, 10));
            QVERIFY(region_has(illustration(5, dpr), {130, 140, 160, 20}, TEXT_MUTED, 10));
            QVERIFY(region_has(illustration(5, dpr), {110, 160, 200, 20}, TEXT_SECONDARY, 10));
        }
    }

    // The hosts cover the three outcomes of fitting: a link short enough for the full size, the
    // default one, and one of 107 characters, which would leave less than 2 px for each character
    // in a room of 166 px.
    void sample_link_fits_its_room_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("one letter") << QStringLiteral("a");
        QTest::newRow("placeholder") << QString::fromLatin1(SAMPLE_LINK_PLACEHOLDER_HOST);
        QTest::newRow("very long") << QStringLiteral("uploads.").repeated(12) + "example.org";
    }

    // The link ends clear of the copy sign: in a smaller font, or shortened in the middle when
    // it does not fit even at the smallest size.
    void sample_link_fits_its_room() {
        QFETCH(QString, host);
        // The room ends at 110 + 166 = 276, left of the copy sign that page_probes_data() probes
        // at x 287.
        const QRect box = PageIllustration::sample_link_rect(210, 100);
        QCOMPARE(box, QRect(110, 145, 166, 20));
        const QString link = host + QLatin1String(SAMPLE_LINK_PATH);
        // The image only supplies a paint device for measuring text. Its pixels are not read, so
        // it needs no fill.
        QImage image(W, PageIllustration::HEIGHT, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        // Returns the text to show and leaves the chosen font set on the painter, so the size and
        // metrics below have to be read from the painter after this call.
        const QString shown = PageIllustration::fit_sample_link(p, link, box.width());
        const qreal points = p.font().pointSizeF();
        QVERIFY2(p.fontMetrics().horizontalAdvance(shown) <= box.width(), qPrintable(shown));
        QVERIFY(points >= SAMPLE_LINK_MIN_POINT_SIZE && points <= 9);
        QCOMPARE(p.font().family(), QStringLiteral("Consolas"));
        if (shown != link) {
            // Shortening is the last resort: a shortened link must already be at the smallest
            // size, and the cut in the middle must leave the file name at its end readable.
            QCOMPARE(points, SAMPLE_LINK_MIN_POINT_SIZE);
            QVERIFY(shown.endsWith(QLatin1String("kv_a1b2c3.png")));
        } else if (points < 9) {
            // Only as small as it has to be.
            QFont larger = p.font();
            // Half a point larger must already be too wide, or the font was reduced further than
            // needed. Measuring on the same image keeps the resolution equal to the painter's.
            larger.setPointSizeF(points + 0.5);
            QVERIFY(QFontMetrics(larger, &image).horizontalAdvance(link) > box.width());
        }
        // The shortest host leaves room to spare, so the size must not be reduced at all.
        if (host.size() == 1) QCOMPARE(points, 9.0);
    }

    void unknown_page_paints_nothing() {
        // The first numbers outside the valid pages 0 to 5, one at each end.
        for (const int page : {-1, 6}) {
            PageIllustration widget(page);
            QCOMPARE(widget.height(), 200);
            QCOMPARE(widget.minimumHeight(), 200);
            QCOMPARE(widget.maximumHeight(), 200);
            const QImage image = illustration(page, 1);
            // Looks at every third pixel both ways. At ratio 1 image pixels and logical
            // coordinates are the same, so the image is read directly.
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3)
                    QCOMPARE(image.pixelColor(x, y).alpha(), 0);
        }
    }

    void tools_bar_follows_the_width() {
        QCOMPARE(PageIllustration::tools_bar_rect(420, 210, 100).width(), 340);
        // The bar keeps 40 px free on each side: 300 - 2 * 40 = 220, just as 420 - 2 * 40 = 340.
        const QRect narrow = PageIllustration::tools_bar_rect(300, 150, 100);
        QCOMPARE(narrow, QRect(40, 82, 220, 36));
        // The spacing shrinks with the bar. Both checked widths agree with (width - 40) / 10: 340
        // gives 30 and 220 gives 18.
        QCOMPARE(PageIllustration::tools_icon_spacing(narrow.width()), 18.0);
        const QImage image = illustration(2, 1, 300);
        // The narrow bar ends at 40 + 220 = 260, so 255 is inside it and 262 outside.
        QVERIFY(near(probe(image, 255, 100), QColor(42, 42, 42), 2));
        QCOMPARE(probe(image, 262, 100).alpha(), 0);
        // The selected fourth icon sits at 40 + 20 + 3 * 18 = 114.
        QVERIFY(near(probe(image, 112, 100), ACCENT, 2));
        // With the probe at 112 this places the left edge of the selected tile between 2 and 5 px
        // left of its icon.
        QVERIFY(near(probe(image, 109, 100), QColor(42, 42, 42), 2));
    }

    void sample_link_names_the_deployed_host() {
        // Rendered before the variables are set, so it shows the link with the default host.
        const QImage placeholder = illustration(4, 1);
        QCOMPARE(PageIllustration(4).link_host(), QStringLiteral("example.com"));
        QCOMPARE(sample_link_host(), QStringLiteral("example.com"));

        qputenv("KESTROVA_SERVICE_ORIGIN", "https://img.kestrova.test:8443");
        qputenv("KESTROVA_SERVICE_UPLOAD_KEY", QByteArray(43, 'k'));
        // The host is taken without its scheme and port.
        QCOMPARE(PageIllustration(4).link_host(), QStringLiteral("img.kestrova.test"));
        const QImage deployed = illustration(4, 1);
        // Removed before the images are compared, because a failed comparison returns at once and
        // would leave the variables set for the tests that follow.
        qunsetenv("KESTROVA_SERVICE_ORIGIN");
        qunsetenv("KESTROVA_SERVICE_UPLOAD_KEY");
        // Only the link differs.
        QVERIFY(placeholder.copy(0, 145, W, 20) != deployed.copy(0, 145, W, 20));
        // Everything above the link's row must be the same, pixel for pixel.
        QCOMPARE(placeholder.copy(0, 0, W, 140), deployed.copy(0, 0, W, 140));
    }

    void feature_card() {
        FeatureCard sizing(QStringLiteral("\u2191"), QStringLiteral("T"), QStringLiteral("D"));
        QCOMPARE(sizing.accent(), ACCENT);
        QCOMPARE(sizing.minimumSize(), QSize(160, 110));
        QCOMPARE(sizing.maximumHeight(), 110);
        QCOMPARE(sizing.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

        // A thousand characters, far more than the description's box can hold, so the cut at its
        // lower edge is really put to the test.
        const QString long_text = QStringLiteral("word ").repeated(200);
        FeatureCard card(QStringLiteral("\u2191"), QStringLiteral("One-Click Share"), long_text,
                         WARM_ORANGE);
        FeatureCard shift(QStringLiteral("Shift"), QStringLiteral("Constrain"), QString());
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = render({300, 110}, dpr, [&](QPainter& p) {
                card.paint(p, {300, 110});
            });
            // Below the description's box, which ends at y 96, and above the border, so the bare
            // card shows.
            QVERIFY(near(probe(image, 150, 101), BG_CARD, 1));
            // The border is half outside the widget's edge.
            QVERIFY2(near(probe(image, 150, 0), QColor(40, 40, 53), 9),
                     qPrintable(describe(probe(image, 150, 0))));
            // The disc: orange at alpha 35 over the card.
            QVERIFY(near(probe(image, 10, 28), QColor(60, 45, 33), 3));
            QVERIFY(region_has(image, {6, 10, 36, 36}, WARM_ORANGE, 10));
            QVERIFY(region_has(image, {52, 12, 238, 22}, TEXT_WHITE, 10));
            // The box covers y 36 to 95. The check after this one searches the strip that begins
            // at 96, where none of the overflowing text may appear.
            QVERIFY(region_has(image, {52, 36, 238, 60}, TEXT_SECONDARY, 10));
            // The description is cut at its box's bottom, y = 96, above the border.
            QVERIFY(!region_has(image, {52, 96, 238, 13}, TEXT_SECONDARY, 30, 40));

            // A word in place of a symbol is clipped to the square around the disc.
            const QImage word = render({300, 110}, dpr, [&](QPainter& p) {
                shift.paint(p, {300, 110});
            });
            // The three areas lie side by side: x 0 to 5, 6 to 41 and 42 to 49. The word must show
            // in the middle one and must not spill into either neighbour.
            QVERIFY(region_has(word, {6, 10, 36, 36}, ACCENT, 10));
            QVERIFY(!region_has(word, {42, 10, 8, 36}, ACCENT, 60, 40));
            QVERIFY(!region_has(word, {0, 10, 6, 36}, ACCENT, 60, 40));
        }
    }

    void hotkey_badge() {
        HotkeyBadge badge(QStringLiteral("Ctrl+Alt+5"), QStringLiteral("Region Capture"),
                          QStringLiteral("Select any area of your screen to capture"));
        QCOMPARE(badge.accent(), ACCENT);
        QCOMPARE(badge.height(), 72);
        QCOMPARE(badge.maximumHeight(), 72);
        // The width is measured, not written down, because Consolas may be replaced by another
        // font where it is not installed.
        const int advance = QFontMetrics(QFont(QStringLiteral("Consolas"), 10, QFont::Bold))
                                .horizontalAdvance(QStringLiteral("Ctrl+Alt+5"));
        const int kw = advance + 18;
        // The cap's last pixel is at 14 + kw - 1, and the text starts 16 px after it. With an
        // advance of 70, kw is 88, the last pixel is 101 and tx is 117.
        const int tx = 14 + kw - 1 + 16;
        const QColor cap_fill(24, 42, 65); // the accent at alpha 40 over the card
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = render({400, 72}, dpr, [&](QPainter& p) {
                badge.paint(p, {400, 72});
            });
            // The cap spans x 14 .. 14 + kw, y 23 .. 49; probe its fill just inside its top.
            QVERIFY2(near(probe(image, 16, 25), cap_fill, 3),
                     qPrintable(describe(probe(image, 16, 25))));
            // The next four probes close in on the cap: just inside its right edge, then just
            // outside its right, top and bottom edges.
            QVERIFY(near(probe(image, 14 + kw - 2, 25), cap_fill, 3));
            QVERIFY(near(probe(image, 14 + kw + 2, 25), BG_CARD, 1));
            QVERIFY(near(probe(image, 16, 21), BG_CARD, 1));
            QVERIFY(near(probe(image, 16, 51), BG_CARD, 1));
            QVERIFY(region_has(image, {16, 26, kw - 4, 20}, ACCENT, 20));
            // Label and description start 16 px right of the cap's right edge.
            QVERIFY(region_has(image, {tx, 12, 6, 22}, TEXT_WHITE, 10));
            // The gap between cap and text. Its width works out at 14 px whatever kw is, as kw
            // cancels out of the expression.
            QVERIFY(!region_has(image, {14 + kw + 1, 0, tx - 14 - kw - 1, 72}, TEXT_WHITE, 60, 40));
            QVERIFY(region_has(image, {tx, 34, 6, 22}, TEXT_SECONDARY, 10));
        }
    }

    void page_dots() {
        // Six dots of 8 px at a spacing of 16 take 5 * 16 + 8 = 88 px, and (200 - 88) / 2 = 56 is
        // where the row starts.
        PageDots dots(NUM_PAGES);
        QCOMPARE(dots.height(), 20);
        QCOMPARE(dots.current(), 0);
        // Width 200: the row is 88 wide and starts at 56; dot i's left edge is 56 + 16 i.
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage first = render({200, 20}, dpr, [&](QPainter& p) {
                dots.paint(p, {200, 20});
            });
            // The pill reaches 4 px beyond its dot's place on both sides: 52 .. 68.
            QCOMPARE(probe(first, 51, 10).alpha(), 0);
            QVERIFY(near(probe(first, 53, 10), ACCENT, 2));
            QVERIFY(near(probe(first, 66, 10), ACCENT, 2));
            QCOMPARE(probe(first, 69, 10).alpha(), 0);
            QCOMPARE(probe(first, 60, 5).alpha(), 0);
            // Dot 1 covers x 72 to 80, so 76 is its middle, and 84 falls in the gap before dot 2
            // at 88.
            QVERIFY(near(probe(first, 76, 10), DOT_OFF, 2));
            QCOMPARE(probe(first, 84, 10).alpha(), 0);
            // The last dot starts at 56 + 16 * 5 = 136 and ends at 144.
            QVERIFY(near(probe(first, 140, 10), DOT_OFF, 2));
            QCOMPARE(probe(first, 145, 10).alpha(), 0);

            dots.set_current(3);
            const QImage fourth = render({200, 20}, dpr, [&](QPainter& p) {
                dots.paint(p, {200, 20});
            });
            QVERIFY(near(probe(fourth, 60, 10), DOT_OFF, 2));
            // Dot 3 starts at 56 + 16 * 3 = 104, so its pill covers x 100 to 116. The probe at 99
            // checks the pixel just before it.
            QVERIFY(near(probe(fourth, 101, 10), ACCENT, 2));
            QVERIFY(near(probe(fourth, 114, 10), ACCENT, 2));
            QCOMPARE(probe(fourth, 99, 10).alpha(), 0);
            // The same widget is used at both ratios, so the next pass must find the first dot
            // selected again.
            dots.set_current(0);
        }
    }
};

QTEST_MAIN(TestIllustrations)
#include "test_illustrations.moc"
