/*
 * Checks the text of a log line and the permissions of the log file. The format cases call the
 * formatter directly, with no handler installed. The permission case installs the real handler on
 * a temporary file, logs through the program's category and reads the mode back from the file
 * system.
 */
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

unsigned mode_of(const QString& path) {
    // Only the permission bits are kept. A failed stat gives 0, which matches neither mode
    // expected below, so a missing file fails the comparison.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 0777)
                                                                   : 0u;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void line_format_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        QTest::newRow("warning") << int(QtWarningMsg) << "kestrova.editor"
                                 << " WARNING kestrova.editor: hello";
        QTest::newRow("critical") << int(QtCriticalMsg) << "kestrova"
                                  << " CRITICAL kestrova: hello";
        QTest::newRow("qt default") << int(QtWarningMsg) << "default"
                                    << " WARNING kestrova: hello";
        // An empty expected text means that the formatter must return an empty line for this
        // message type.
        QTest::newRow("info dropped") << int(QtInfoMsg) << "kestrova"
                                      << "";
        QTest::newRow("debug dropped") << int(QtDebugMsg) << "kestrova.canvas"
                                       << "";
    }
    void line_format() {
        QFETCH(int, type);
        QFETCH(QString, category);
        QFETCH(QString, expected);
        // Held in a variable because constData() points into it and must stay valid during the
        // call.
        const QByteArray cat = category.toLatin1();
        const QString line =
            format_log_line(QtMsgType(type), cat.constData(), QStringLiteral("hello"));
        if (expected.isEmpty()) {
            QVERIFY(line.isEmpty());
            return;
        }
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}"));
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        // The date takes 10 characters, the space 1 and the time 8, so the rest starts at 19 with
        // the space before the level.
        QCOMPARE(line.mid(19), expected);
    }

    // The log names the user's servers and files: like the settings, it is the user's alone.
    void log_is_private_to_the_user() {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrova.log");
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("2024-01-01 10:00:00 WARNING kestrova: from an older version\n");
        older.close();
        // Set explicitly, so that the starting mode of 0644 does not depend on the umask.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QCOMPARE(mode_of(path), 0644u);
        install_log_handler(path);
        QCOMPARE(mode_of(path), 0600u);

        // Also when it is made anew while the program runs.
        QVERIFY(QFile::remove(path));
        // With the file removed, this message has to create it again, which tests the mode of a
        // new file rather than a tightened one.
        qCWarning(lc_kestrova) << "after the log went away";
        // Puts Qt's default handler back, so later messages do not go to a file in the temporary
        // folder.
        qInstallMessageHandler(nullptr);
        QCOMPARE(mode_of(path), 0600u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("after the log went away"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
