#include "base/log.h"

#include <QRegularExpression>
#include <QTest>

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
        QTest::newRow("info dropped") << int(QtInfoMsg) << "kestrova"
                                      << "";
        QTest::newRow("debug dropped") << int(QtDebugMsg) << "kestrova.canvas"
                                       << "";
    }
    void line_format() {
        QFETCH(int, type);
        QFETCH(QString, category);
        QFETCH(QString, expected);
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
        QCOMPARE(line.mid(19), expected);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
