// Errors that escape an event handler, a queued slot or a worker thread: logged at critical level
// under "kestrova", and the program goes on.
#include "app/application.h"
#include "base/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <thread>

namespace {

// Lets exceptions escape from an event handler, a queued call and a worker thread, then checks
// that each is logged with its text and that the code after it still runs. The log handler is
// installed once in initTestCase and writes to a file in a temporary folder, which log_text reads
// back. The first two cases depend on main creating a KestrovaApplication, the third on
// run_worker_guarded.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::runtime_error("handler went wrong");
        return QObject::event(event);
    }
};

} // namespace

class TestUnhandled : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString log_path;

    QString log_text() const {
        QFile file(log_path);
        // A missing file reads as empty text, which is the state init leaves behind.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(file.readAll());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        log_path = QDir(dir.path()).filePath(QStringLiteral("kestrova.log"));
        install_log_handler(log_path);
    }

    // Runs before each test and each data row, so a message found later cannot come from an
    // earlier one.
    void init() { QFile::remove(log_path); }

    void escapes_are_logged_and_the_loop_goes_on_data() {
        QTest::addColumn<int>("road");
        QTest::addColumn<QString>("what");
        QTest::newRow("event handler") << 0 << "handler went wrong";
        QTest::newRow("queued slot") << 1 << "slot went wrong";
    }
    void escapes_are_logged_and_the_loop_goes_on() {
        QFETCH(int, road);
        QFETCH(QString, what);
        ThrowingObject target;
        // Road 0 throws inside event(), road 1 inside a queued call. Both happen only once the
        // loop runs below. postEvent takes ownership of the event, so it must be on the heap.
        if (road == 0)
            QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        else
            QMetaObject::invokeMethod(
                &target, [] { throw std::runtime_error("slot went wrong"); }, Qt::QueuedConnection);
        bool later = false;
        // Set only if the loop is still delivering timers after the exception.
        QTimer::singleShot(50, &target, [&] { later = true; });
        QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
        const QString log = log_text();
        QVERIFY2(log.contains(QStringLiteral(" CRITICAL kestrova: Unhandled exception:\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(what), qPrintable(log));
    }

    void worker_escape_is_logged_and_the_thread_ends() {
        bool after = false;
        // An exception that left the thread function would end the whole process through
        // std::terminate, so the guard has to catch it and return normally.
        std::thread worker([&] {
            run_worker_guarded(QStringLiteral("upload worker"),
                               [] { throw std::runtime_error("worker went wrong"); });
            after = true;
        });
        // Joining first makes it sound to read `after` and the log from this thread.
        worker.join();
        QVERIFY(after);
        const QString log = log_text();
        QVERIFY2(log.contains(QStringLiteral(
                     " CRITICAL kestrova: Unhandled thread exception in upload worker:\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("worker went wrong")), qPrintable(log));
    }
};

int main(int argc, char** argv) {
    // QTEST_MAIN would create a plain QApplication, so main is written out to use this class
    // instead.
    KestrovaApplication app(argc, argv);
    TestUnhandled test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_unhandled.moc"
