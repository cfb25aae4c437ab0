// The fast PNG writer: lossless round trips through Qt's reader (and ImageMagick when it is
// installed) on varied content, edge sizes, transparency, every thread count and quality.

#include "canvas/png_writer.h"
#include "fixture_required.h"

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gradients, hard edges and noise: every filter and match case the encoder meets.
QImage varied(int w, int h, bool alpha, quint32 seed = 7) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Alpha takes many values, and at (0, 0) it is 0. The 1x1 image with alpha is
            // therefore one fully transparent pixel whose colour must still survive.
            const int a = alpha ? (x * 37 + y * 11) % 256 : 255;
            // Cells of 7 by 5 pixels are noise when their column and row indices add up to a
            // multiple of 3; the others get the smooth pattern. The cell edges give the hard
            // transitions.
            if ((x / 7 + y / 5) % 3 == 0)
                row[x] =
                    qRgba(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)), a);
            else
                row[x] = qRgba(x % 256, y % 256, (x ^ y) % 256, a);
        }
    }
    return image;
}

// Returns a null image when the bytes can't be read; its size differs from that of a real source,
// so same_pixels() then reports a mismatch.
QImage decode(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes, "PNG")) return {};
    return image;
}

// Compares straight 8-bit RGBA values, the samples the file carries.
bool same_pixels(const QImage& a, const QImage& b) {
    // Equal sizes keep the row comparison below within both images. Two null images count as
    // equal, so a caller must make sure that at least one side is real.
    if (a.size() != b.size()) return false;
    // Brings both images to one byte order, and formats without alpha get 255, so an RGB32 source
    // can be compared with whatever format the reader chose.
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    for (int row = 0; row < x.height(); ++row)
        if (memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width()) * 4) != 0)
            return false;
    return true;
}

} // namespace

// Encodes generated images with encode_png() and compares the decoded pixels with the source, so
// the tests don't depend on the exact compressed bytes. File size and header are checked only
// where they are the point, as for the quality range and the colour type.
class TestPngWriter : public QObject {
    Q_OBJECT
private slots:
    void round_trip_data();
    void round_trip();
    void qualities_and_thread_counts();
    void colour_type_follows_alpha();
    void other_formats_are_converted();
    void null_image_gives_nothing();
    void common_readers_accept_output();
};

// A single row has no row above it and a single column has no pixel to the left; PNG filters treat
// those missing neighbours as zero, so these sizes cover the borders alone.
void TestPngWriter::round_trip_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("1x1") << QSize(1, 1) << false;
    QTest::newRow("1x1 alpha") << QSize(1, 1) << true;
    QTest::newRow("odd width") << QSize(333, 77) << false;
    QTest::newRow("one row") << QSize(257, 1) << false;
    QTest::newRow("one column") << QSize(1, 301) << false;
    QTest::newRow("strips") << QSize(517, 1031) << false;
    QTest::newRow("strips with transparency") << QSize(411, 700) << true;
}

void TestPngWriter::round_trip() {
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    const QImage source = varied(size.width(), size.height(), alpha);
    const QByteArray bytes = encode_png(source);
    QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage back = decode(bytes);
    QVERIFY(!back.isNull());
    // hasAlphaChannel() goes by the image format, not by the pixel values, so this checks that an
    // opaque source was not written with an alpha channel.
    QCOMPARE(back.hasAlphaChannel(), alpha);
    QVERIFY(same_pixels(back, source));
}

void TestPngWriter::qualities_and_thread_counts() {
    const QImage source = varied(640, 480, false, 99);
    qint64 stored = 0, smallest = 0;
    for (int quality : {-1, 0, 50, 100}) {
        for (int threads : {1, 2, 3, 8, 16}) {
            const QByteArray bytes = encode_png(source, quality, threads);
            QVERIFY2(
                same_pixels(decode(bytes), source),
                qPrintable(QStringLiteral("quality %1, %2 threads").arg(quality).arg(threads)));
            // Each thread count overwrites the value, so the sizes compared after the loops are
            // those from 16 threads.
            if (quality == 100) stored = bytes.size();
            if (quality == 0) smallest = bytes.size();
        }
    }
    // 100 stores the rows uncompressed; 0 compresses hardest.
    QVERIFY(stored > 640 * 480 * 3);
    QVERIFY(smallest < stored);
}

// Offset 25 follows from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
// 4 each for width and height, and 1 for bit depth.
void TestPngWriter::colour_type_follows_alpha() {
    // Byte 25 of the file is the IHDR colour type: 2 for RGB, 6 for RGBA.
    QCOMPARE(int(encode_png(varied(8, 8, false)).at(25)), 2);
    QCOMPARE(int(encode_png(varied(8, 8, true)).at(25)), 6);
}

void TestPngWriter::other_formats_are_converted() {
    // At width 50 an RGB888 row has 150 bytes of pixels, which QImage pads to 152, so the encoder
    // must not take the padding for samples.
    const QImage base = varied(50, 90, true);
    for (QImage::Format format :
         {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888, QImage::Format_Grayscale8,
          QImage::Format_RGBA8888, QImage::Format_RGB16}) {
        // The converted image is the reference, not base, because converting to greyscale or
        // 16-bit colour already loses detail.
        const QImage source = base.convertToFormat(format);
        const QImage back = decode(encode_png(source));
        QVERIFY2(same_pixels(back, source), qPrintable(QString::number(format)));
    }
}

void TestPngWriter::null_image_gives_nothing() {
    QVERIFY(encode_png(QImage()).isEmpty());
}

void TestPngWriter::common_readers_accept_output() {
    // The Windows build of this test runs under Wine, where the Linux tools are not at hand; the
    // Linux run of the same code reads the files with them.
    if (QSysInfo::productType() == QLatin1String("windows"))
        QSKIP("ImageMagick's readers are checked by the Linux run of this test");
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    KESTROVA_REQUIRE(!identify.isEmpty() && !convert.isEmpty(),
                     "ImageMagick's identify and convert are missing: apt-get install imagemagick "
                     "(scripts/install-deps.sh --test installs it)");
    QTemporaryDir dir;
    const QImage source = varied(303, 517, true, 3);
    const QString path = dir.filePath(QStringLiteral("out.png"));
    {
        // The inner block closes the file, which writes out buffered data, before another process
        // reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encode_png(source, -1, 4));
    }
    // Returns the program's output, or a text starting with "failed" or "timeout" that the checks
    // below look for.
    auto run = [](const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        // Also returns false when the program could not be started, so that case is reported as
        // "timeout" too.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return QByteArray("timeout");
        }
        // The exit code means something only after a normal exit, so the exit status is checked
        // first.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QByteArray("failed: ") + process.readAllStandardError();
        // Joins both streams, so that warnings on standard error show up in the failure message.
        return process.readAllStandardOutput() + process.readAllStandardError();
    };
    const QByteArray info = run(identify, {QStringLiteral("-regard-warnings"), path});
    QVERIFY2(info.contains("PNG 303x517"), info.constData());
    // ImageMagick re-encodes it through libpng; the pixels must survive unchanged.
    const QString again = dir.filePath(QStringLiteral("again.png"));
    // The PNG32: prefix forces 8-bit RGBA output; otherwise ImageMagick may pick a smaller PNG
    // type by itself.
    const QByteArray out =
        run(convert, {QStringLiteral("-regard-warnings"), path, QStringLiteral("PNG32:") + again});
    QVERIFY2(!out.startsWith("failed") && !out.startsWith("timeout"), out.constData());
    // An unreadable file gives a null QImage, whose size differs from 303 by 517, so the
    // comparison fails.
    QVERIFY(same_pixels(QImage(again), source));
}

QTEST_MAIN(TestPngWriter)
#include "test_png_writer.moc"
