// The log written on Windows: lines end in "\n" alone, as on every platform, also those that
// reach it through the standard streams of a program started without a console.
#include "app/process_hooks.h"
#include "base/log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <io.h>

class TestLogLines : public QObject {
    Q_OBJECT
private slots:
    void lines_end_in_a_line_feed() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("kestrova.log");
        install_log_handler(path);
        qCWarning(lc_kestrova) << "first";
        qCCritical(lc_editor) << "second";
        qInstallMessageHandler(nullptr);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains('\r'), bytes.constData());
        QCOMPARE(bytes.count('\n'), 2);
        QVERIFY(bytes.contains("first") && bytes.contains("second"));
    }

    void streams_sent_to_the_log_keep_line_feeds() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("kestrova.log");
        // A test program has its streams; closing the one below stderr makes it look like a program
        // started without a console.
        _close(_fileno(stderr));
        redirect_missing_std_streams(path);
        fputs("through stderr\n", stderr);
        fflush(stderr);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("through stderr\n"));
    }
};

QTEST_GUILESS_MAIN(TestLogLines)
#include "test_log_lines.moc"
