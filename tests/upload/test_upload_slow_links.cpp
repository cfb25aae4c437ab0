// Slow links against real sockets on 127.0.0.1. No upload has a cap on its whole duration: a
// healthy transfer that takes longer than half a minute finishes, while a server that never
// answers the connection, or a transfer that crawls below 1 KiB/s, is given up after 30 seconds
// with a text that says which of the two happened. The cases run side by side (about 45 s).
#include "fixture_servers.h"
#include "upload_test_support.h"

#include "upload/upload_backends.h"
#include "upload/upload_frame.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <thread>
#include <vector>

using namespace upload_test;

namespace {

QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(12);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

struct Run {
    const char* what;
    std::function<UploadResult()> attempt;
    UploadResult result;
};

} // namespace

class TestUploadSlowLinks : public QObject {
    Q_OBJECT
private slots:
    void slow_links_finish_and_stuck_ones_are_given_up();
};

void TestUploadSlowLinks::slow_links_finish_and_stuck_ones_are_given_up() {
    const QString work = fixture_work_dir();
    const QString store = work + "/slow-store";
    FixtureServer slow, trickle, ftp;
    // 100 KiB/s: a 4 MiB picture takes about 41 s, longer than any whole-transfer cap would allow.
    QVERIFY(slow.launch("slow", "http_server.py", {"--read-rate", "102400", "--store", store}));
    QVERIFY(trickle.launch("trickle", "http_server.py", {"--read-rate", "2"}));
    QVERIFY(QDir().mkpath(work + "/slow-ftp"));
    QVERIFY(ftp.launch("slow-ftp", "ftp_server.py",
                       {"--root", work + "/slow-ftp", "--user", "u", "--password", "pw-1"}));
    for (FixtureServer* server : {&slow, &trickle, &ftp})
        QVERIFY2(server->wait_ready(), qPrintable(server->error()));
    // Takes one connection and no more: further ones wait unanswered, as for a dead host.
    Listener dead(0);
    QVERIFY(dead.fill());
    const std::string dead_port = std::to_string(dead.port());

    const QByteArray big = noise(4 * 1024 * 1024);
    const QByteArray medium = noise(1024 * 1024);
    const auto http = [](const FixtureServer& server) {
        return ServerRecord{
            {"type", "http"},
            {"upload_url", "http://127.0.0.1:" + std::to_string(server.port()) + "/upload/json"},
            {"response_url_key", "url"}};
    };
    ServerRecord ftp_dead = {{"type", "ftp"},       {"host", "127.0.0.1"},
                             {"port", dead.port()}, {"username", "u"},
                             {"password", "pw-1"},  {"url_prefix", "https://f.example.test"}};
    ServerRecord sftp_dead = {{"type", "sftp"},
                              {"host", "127.0.0.1"},
                              {"port", dead.port()},
                              {"username", "u"},
                              {"password", "pw-1"}};
    ServerRecord http_dead = {{"type", "http"},
                              {"upload_url", "http://127.0.0.1:" + dead_port + "/upload"}};

    std::vector<Run> runs = {
        {"slow reader", [&] { return upload(http(slow), big); }, {}},
        {"trickle", [&] { return upload(http(trickle), medium); }, {}},
        {"http, no answer", [&] { return upload(http_dead, medium); }, {}},
        {"ftp, no answer", [&] { return upload(ftp_dead, medium); }, {}},
        {"sftp, no answer", [&] { return upload(sftp_dead, medium); }, {}},
    };
    std::vector<std::thread> threads;
    for (Run& run : runs)
        threads.emplace_back([&run] { run.result = run.attempt(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const Run& run : runs)
        qInfo("%s: %s", run.what, qPrintable(describe(run.result)));

    // The healthy slow upload ran well past 30 s and delivered every byte.
    const UploadResult& healthy = runs[0].result;
    QVERIFY2(healthy.success, qPrintable(describe(healthy)));
    QVERIFY2(healthy.elapsed_ms > 35000, qPrintable(describe(healthy)));
    QCOMPARE(QCryptographicHash::hash(read_file(store + "/" + file_name_of(healthy.url)),
                                      QCryptographicHash::Sha256),
             QCryptographicHash::hash(big, QCryptographicHash::Sha256));

    // The trickle kept moving, too slowly: aborted by the low-speed rule, not by a total cap.
    const UploadResult& crawling = runs[1].result;
    QVERIFY(!crawling.success);
    QCOMPARE(QString::fromStdString(crawling.error), QString::fromStdString(low_speed_error()));
    QVERIFY2(crawling.elapsed_ms >= LOW_SPEED_TIME_S * 1000, qPrintable(describe(crawling)));

    for (size_t i = 2; i < runs.size(); ++i) {
        const UploadResult& stuck = runs[i].result;
        QVERIFY2(!stuck.success, runs[i].what);
        QCOMPARE(QString::fromStdString(stuck.error),
                 QString::fromStdString(connect_timeout_error()));
        QVERIFY2(stuck.elapsed_ms >= CONNECT_TIMEOUT_S * 1000 - 100, qPrintable(describe(stuck)));
    }
}

QTEST_GUILESS_MAIN(TestUploadSlowLinks)
#include "test_upload_slow_links.moc"
