// The application icon: the file when it loads, the painted K otherwise.
#include "base/app_icon.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Rendering at a fixed 32 by 32 in ARGB32 lets the pixel coordinates and alpha checks below mean
// the same for either icon.
QImage icon_image(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool is_painted_k(const QImage& image) {
    // Corners transparent, the rounded square blue, the letter white in the middle column.
    if (qAlpha(image.pixel(0, 0)) != 0) return false;
    if (image.pixelColor(5, 16) != QColor(0, 120, 255)) return false;
    // One near-white pixel with x from 8 to 15 and y from 8 to 23 is enough. Red decides: the
    // square's blue is (0, 120, 255), so it passes the blue test but not the red one.
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 16; ++x)
            if (image.pixelColor(x, y).red() > 240 && image.pixelColor(x, y).blue() > 240)
                return true;
    return false;
}

} // namespace

class TestIcon : public QObject {
    Q_OBJECT
private slots:
    void fallback_when_file_is_missing_or_unreadable_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("garbage") << QByteArray("this is not an icon");
        QTest::newRow("empty file") << QByteArray("");
    }
    void fallback_when_file_is_missing_or_unreadable() {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        // The row's tag decides, not its contents: a null and an empty array would both write a
        // zero-length file, so "missing" has to skip the writing altogether.
        if (QTest::currentDataTag() != QByteArrayLiteral("missing")) {
            QFile file(dir.filePath(QStringLiteral("kestrova.ico")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Leaving this block destroys the QFile, which flushes and closes it before the icon
            // is loaded.
            file.write(contents);
        }
        qputenv("KESTROVA_RESOURCE_DIR", dir.path().toLocal8Bit());
        QVERIFY(is_painted_k(icon_image(load_app_icon())));
    }

    void file_wins_when_it_loads() {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(qEnvironmentVariable("KESTROVA_SOURCE_DIR") +
                                QStringLiteral("/resources/kestrova.ico"),
                            dir.filePath(QStringLiteral("kestrova.ico"))));
        qputenv("KESTROVA_RESOURCE_DIR", dir.path().toLocal8Bit());
        const QIcon icon = load_app_icon();
        QVERIFY(!icon.isNull());
        // A non-null icon alone proves little, since the painted fallback is not null either.
        QVERIFY(!is_painted_k(icon_image(icon)));
    }

    void shared_icon_is_made_once() {
        const QIcon first = get_app_icon();
        // Copies of a QIcon share their cache key, while an icon built anew gets another, so equal
        // keys show that the second call made nothing.
        QCOMPARE(get_app_icon().cacheKey(), first.cacheKey());
    }

    void tooltip_style_properties_in_order() {
        QCOMPARE(TOOLTIP_STYLE,
                 QStringLiteral("QToolTip { background-color: #f0f0f3; color: #1a1a1e; border: 1px "
                                "solid #c0c0c8; border-radius: 5px; padding: 5px 10px; font-size: "
                                "12px; font-family: 'Segoe UI'; }"));
    }
};

QTEST_MAIN(TestIcon)
#include "test_icon.moc"
