// The command line's one-shot captures, run as the real program under a real X server: a known
// picture covers the screen, and what the program writes, uploads or cuts out must hold exactly
// those pixels.
#include "editor/editor_test_support.h"
#include "kestrova_process.h"
#include "settings/settings.h"
#include "upload/fixture_servers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Puts a known picture over the primary screen, runs the real program as a child process and
// compares its files, output and exit code with that picture. The cover window goes up once in
// initTestCase and stays for the whole run, so each capture reads the same pixels. The `full` runs
// go through run_kestrova, which hands back exit code and streams; the `region` runs use QProcess
// directly, because the test has to send mouse or key events while the program is still running.
// All tests share one temporary folder and use file names of their own in it.
class PatternWindow : public QWidget {
public:
    explicit PatternWindow(QImage image) : _image(std::move(image)) {
        // A title bar or border would take up screen pixels, and a capture would no longer equal
        // the picture.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    // Drawn from the top left corner and not scaled, so at a device pixel ratio of 1 screen pixel
    // (x, y) is picture pixel (x, y).
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(QPoint(0, 0), _image); }

private:
    QImage _image;
};

bool xdotool(const QStringList& args) {
    return run_tool(QStringLiteral("xdotool"), args, nullptr, 15000) == 0;
}

// Waits (bounded) until the program's overlay window is on the screen.
bool overlay_shown() {
    // qWaitFor keeps handling events between tries, so the cover window can still repaint. A
    // search that succeeds but prints only blanks counts as not shown yet.
    return QTest::qWaitFor(
        [] {
            QString out;
            return run_tool(QStringLiteral("xdotool"),
                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--class"), QStringLiteral("kestrova")},
                            &out, 5000) == 0 &&
                   !out.trimmed().isEmpty();
        },
        15000);
}

} // namespace

class TestOneShotX11 : public QObject {
    Q_OBJECT
    QImage pattern;
    std::unique_ptr<PatternWindow> cover;
    QTemporaryDir work;

private slots:
    void initTestCase() {
        QVERIFY(work.isValid());
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        pattern = editor_test::position_pattern(screen.width(), screen.height());
        cover = std::make_unique<PatternWindow>(pattern);
        cover->show();
        QVERIFY(QTest::qWaitForWindowExposed(cover.get()));
        // Exposure only says that the window is visible; the pause gives the painted pixels time
        // to reach the screen before the first capture.
        QTest::qWait(300);
    }

    void full_writes_the_screen_to_a_file_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "shot.png";
        // The upper-case ending checks that the format is recognised whatever the case of the
        // extension.
        QTest::newRow("jpeg") << "shot.JPEG";
    }
    void full_writes_the_screen_to_a_file() {
        QFETCH(QString, name);
        const QString path = work.filePath(name);
        const KestrovaRun run =
            run_kestrova({QStringLiteral("full"), QStringLiteral("--path"), path});
        QVERIFY2(run.exit_code == 0, run.err.constData());
        QVERIFY(run.out.isEmpty());
        const QImage written(path);
        QCOMPARE(written.size(), pattern.size());
        // JPEG is lossy, so for it only the size is compared. QImage's == also compares the pixel
        // format, hence the conversion to RGB32 first.
        if (name.endsWith(QLatin1String(".png")))
            QVERIFY(written.convertToFormat(QImage::Format_RGB32) == pattern);
    }

    void bad_output_paths_fail_and_leave_nothing() {
        // Not a picture format: refused before anything is captured.
        KestrovaRun run = run_kestrova({QStringLiteral("full"), QStringLiteral("--path"),
                                        work.filePath(QStringLiteral("shot.gif"))});
        // A refused argument gives 2, while a capture or write that fails later gives 1.
        QCOMPARE(run.exit_code, 2);
        QVERIFY(run.err.contains(".png, .jpg or .jpeg"));
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("shot.gif"))));
        // A folder in the way: the write fails and leaves no half file beside it.
        const QString folder = work.filePath(QStringLiteral("taken.png"));
        QVERIFY(QDir().mkpath(folder));
        // Hidden files are listed too, because QDir leaves them out by default and a leftover
        // temporary file may have such a name. Comparing whole listings catches a leftover under
        // any name.
        const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
        run = run_kestrova({QStringLiteral("full"), QStringLiteral("--path"), folder});
        QCOMPARE(run.exit_code, 1);
        QVERIFY2(run.err.startsWith("kestrova: could not write"), run.err.constData());
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), before);
        QVERIFY(QFileInfo(folder).isDir());
        // A folder that does not exist.
        run = run_kestrova({QStringLiteral("full"), QStringLiteral("--path"),
                            work.filePath(QStringLiteral("no/such/folder/x.png"))});
        QCOMPARE(run.exit_code, 1);
    }

    void region_writes_the_dragged_rectangle() {
        const QString path = work.filePath(QStringLiteral("region.png"));
        QProcess process;
        process.start(kestrova_program(),
                      {QStringLiteral("region"), QStringLiteral("--path"), path});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(overlay_shown());
        // The stop at (400, 300) gives the overlay a movement with the button held down before the
        // drag reaches its end point.
        QVERIFY(xdotool({"mousemove", "200", "150", "mousedown", "1", "mousemove", "400", "300",
                         "mousemove", "520", "390", "mouseup", "1"}));
        // Waiting this way instead of with waitForFinished keeps this process's event loop going,
        // so the cover window is still served while the overlay comes and goes.
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(process.exitCode(), 0);
        const QImage written = QImage(path).convertToFormat(QImage::Format_RGB32);
        // A QRect built from two points includes both corners: 520 - 200 + 1 = 321 wide and 390 -
        // 150 + 1 = 241 high. The pixel under the released button therefore belongs to the
        // picture.
        QVERIFY(written == pattern.copy(QRect(QPoint(200, 150), QPoint(520, 390))));
    }

    void a_cancelled_region_writes_nothing() {
        const QString path = work.filePath(QStringLiteral("cancelled.png"));
        QProcess process;
        process.start(kestrova_program(),
                      {QStringLiteral("region"), QStringLiteral("--path"), path});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(overlay_shown());
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        // A failed write also ends with 1, so the text on standard error is what tells a cancelled
        // capture apart.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardError().contains("cancelled"));
        QVERIFY(!QFile::exists(path));
    }

    void upload_prints_a_link_that_serves_the_picture() {
        FixtureServer http;
        const QString store = work.filePath(QStringLiteral("http-store"));
        QVERIFY(QDir().mkpath(store));
        if (!http.start(QStringLiteral("http"), QStringLiteral("http_server.py"),
                        {QStringLiteral("--store"), store})) {
            const QString message = QStringLiteral("HTTP fixture did not start: ") + http.error();
            // With CI set, a fixture that does not start is a failure; elsewhere the test is only
            // skipped.
            if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(message));
            QSKIP(qPrintable(message));
        }
        SettingsRecord settings = load_settings();
        SettingsRecord server = {
            {"name", "Local"},
            {"type", "http"},
            {"upload_url",
             QString("http://127.0.0.1:%1/upload/json").arg(http.port()).toStdString()},
            {"response_url_key", "url"}};
        const std::string id = add_server(settings, server);
        // The command line names no server. The program is a separate process and learns which one
        // to use from the stored settings, so this must happen before it starts.
        modify_settings([&id](SettingsRecord& s) { s["active_server_id"] = id; });

        const KestrovaRun run = run_kestrova({QStringLiteral("full"), QStringLiteral("--upload")});
        QVERIFY2(run.exit_code == 0, run.err.constData());
        const QString link = QString::fromUtf8(run.out).trimmed();
        QVERIFY2(link.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(link));
        const QString fetched = work.filePath(QStringLiteral("fetched.png"));
        // With -f curl exits non-zero on an HTTP error status, so an error page cannot pass for
        // the picture.
        QCOMPARE(run_tool(QStringLiteral("curl"),
                          {QStringLiteral("-sSf"), QStringLiteral("-o"), fetched, link}),
                 0);
        QVERIFY(QImage(fetched).convertToFormat(QImage::Format_RGB32) == pattern);

        // With the server gone, the failure is one line on standard error.
        http.stop();
        const KestrovaRun failed =
            run_kestrova({QStringLiteral("full"), QStringLiteral("--upload")});
        QCOMPARE(failed.exit_code, 1);
        QVERIFY(failed.out.isEmpty());
        // Exactly one newline means that no second message follows the first.
        QVERIFY2(failed.err.startsWith("kestrova: upload failed: ") && failed.err.count('\n') == 1,
                 failed.err.constData());
    }
};

QTEST_MAIN(TestOneShotX11)
#include "test_one_shot_x11.moc"
