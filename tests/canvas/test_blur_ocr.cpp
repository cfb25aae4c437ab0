// The blur is what users reach for to hide passwords and names before they share a picture, so
// it is judged by a real OCR engine (tesseract): text it reads in the capture must leave no word
// it can read once a blur is fitted around the text, from small print to headline size.

#include "canvas/canvas.h"
#include "canvas/geometry.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList WORDS{QStringLiteral("swordfish"), QStringLiteral("Beacon"),
                        QStringLiteral("7316")};

struct Sample {
    QImage image;
    QRect text_rect;
};

// Dark text on a light page, as in a form or a chat window, with room around it.
Sample text_sample(int pixel_size) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixel_size);
    const QString line = WORDS.join(QLatin1Char(' '));
    const QFontMetrics metrics(font);
    const QRect box = metrics.boundingRect(line);
    const int margin = pixel_size;
    QImage image(box.width() + 2 * margin, box.height() + 2 * margin, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 247));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(QColor(20, 20, 30));
    const QPoint origin(margin - box.left(), margin - box.top());
    p.drawText(origin, line);
    p.end();
    return {image, box.translated(origin)};
}

// The words of WORDS that tesseract finds in the image, compared without regard to case.
QStringList words_read(const QImage& image, const QString& dir, QString* raw) {
    const QString path = dir + QStringLiteral("/probe.png");
    if (!image.save(path)) return {QStringLiteral("<not saved>")};
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"),
              {path, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("7")});
    if (!ocr.waitForFinished(60000)) return {QStringLiteral("<tesseract hung>")};
    *raw = QString::fromUtf8(ocr.readAllStandardOutput()).simplified();
    QStringList found;
    for (const QString& word : WORDS)
        if (raw->contains(word, Qt::CaseInsensitive)) found.append(word);
    return found;
}

} // namespace

class TestBlurOcr : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()) {
            const char* why = "tesseract not found: install Debian's tesseract-ocr";
            if (qEnvironmentVariableIsSet("CI")) QFAIL(why);
            QSKIP(why);
        }
    }

    void blur_blocks_grow_with_the_region_data() {
        QTest::addColumn<QSize>("region");
        QTest::addColumn<int>("block");
        QTest::newRow("tiny") << QSize(12, 12) << 8;
        QTest::newRow("small stays at 8") << QSize(200, 26) << 8;
        QTest::newRow("shorter side decides") << QSize(30, 300) << 10;
        QTest::newRow("large") << QSize(600, 150) << 50;
    }
    void blur_blocks_grow_with_the_region() {
        QFETCH(QSize, region);
        QFETCH(int, block);
        QCOMPARE(blur_block_size(region), block);
    }

    void blurred_text_leaves_no_word_to_read_data() {
        QTest::addColumn<int>("pixel_size");
        for (int size : {14, 28, 60, 120})
            QTest::addRow("%d px", size) << size;
    }
    void blurred_text_leaves_no_word_to_read() {
        QFETCH(int, pixel_size);
        QTemporaryDir dir;
        const Sample sample = text_sample(pixel_size);
        QString raw;
        const QStringList before = words_read(sample.image, dir.path(), &raw);
        QVERIFY2(before.size() == WORDS.size(), qPrintable("unblurred text read as: " + raw));

        // The region a user drags around the text: a few pixels of page on every side.
        const int pad = std::max(3, pixel_size / 8);
        const QRectF region = QRectF(sample.text_rect).adjusted(-pad, -pad, pad, pad);
        AnnotationCanvas canvas(QPixmap::fromImage(sample.image));
        canvas.annotations.append(
            Annotation(TOOL_BLUR, Qt::red, 6, {region.topLeft(), region.bottomRight()}));
        const QImage blurred = canvas._render().toImage();
        const QStringList after = words_read(blurred, dir.path(), &raw);
        QVERIFY2(after.isEmpty(), qPrintable("read after the blur: " + raw));
    }
};

QTEST_MAIN(TestBlurOcr)
#include "test_blur_ocr.moc"
