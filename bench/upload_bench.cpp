// Uploads to local servers, each backend against the protocol's own command-line client doing
// the same transfer in the same run (curl for HTTP, FTP, FTPS and S3, OpenSSH's sftp for SFTP),
// with two payloads: the 4K reference picture and 64 MB, where the transfer dominates.
// A client's time includes starting its process, which ours does not pay; that start-up is
// measured on its own (curl --version; sftp against a closed port) and the "fair" ratio takes it
// out: (client time - client start-up) / our time. Both ratios are printed; above 1 we are faster.
//   upload_bench [rounds for the picture] [rounds for 64 MB] [picture]   (through upload_bench.sh)
// The picture defaults to the reference 4K desktop next to the checkout
// (../shared/bench/ref4k.png).
#include "fixture_servers.h"
#include "upload_test_support.h"

#include "upload/sigv4.h"
#include "upload/upload_backends.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Takes the upper of the two middle values when the count is even: two rounds of 10 and 14 ms give
// 14. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The caller sets *ok to true before the first call, and one flag then serves a whole series.
// run() stands first in the condition, so an earlier failure doesn't skip the work being timed,
// and a later success can't clear that failure.
double time_ms(const std::function<bool()>& run, bool* ok) {
    QElapsedTimer timer;
    timer.start();
    *ok = run() && *ok;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One protocol's row in the table. The two transfers report success, which decides whether the row
// is marked as failed; the start-up probe has no result because its failure is expected.
struct Case {
    const char* name;
    std::function<bool()> ours;
    std::function<bool()> client;
    std::function<void()> startup; // the client's process start-up alone
};

// Both forms must hold the same content: ours uploads from memory, while the clients read the
// file.
struct Payload {
    const char* name;
    QByteArray bytes;
    QString path; // the same bytes in a file, for the clients
    int rounds;
};

bool succeeded(const UploadResult& result) {
    if (!result.success) std::fprintf(stderr, "upload failed: %s\n", result.error.c_str());
    return result.success;
}

// Deletes by the kv_ prefix, which the names made for the clients carry, and leaves other files in
// the folder alone.
void remove_uploads(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList({"kv_*"}, QDir::Files))
        dir.remove(name);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that isn't a number becomes 0 in atoi and is raised to 1, so each median has at least
    // one sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int big_rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const QString picture =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(KESTROVA_REF4K);
    QFile file(picture);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s (name the picture as the third argument)\n",
                     qPrintable(picture));
        return 1;
    }
    const QString work = fixture_work_dir();
    std::vector<Payload> payloads = {{"4K PNG", file.readAll(), picture, rounds}};
    {
        // Incompressible, as a picture's bytes are.
        QByteArray big(64 * 1000 * 1000, Qt::Uninitialized);
        // A fixed seed gives the same bytes in each run of the benchmark, which keeps runs
        // comparable.
        QRandomGenerator generator(7);
        // fillRange counts 32-bit words: 64,000,000 bytes are 16,000,000 words with no remainder.
        // A size not divisible by 4 would leave uninitialised bytes at the end.
        generator.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        const QString path = work + "/payload-64mb.bin";
        QFile out(path);
        // A short write counts as a failure, since the clients would then send less than ours.
        if (!out.open(QIODevice::WriteOnly) || out.write(big) != big.size()) return 1;
        out.close();
        payloads.push_back({"64 MB", big, path, big_rounds});
    }
    const QString tls = work + "/tls";
    // Has to run before the FTPS server starts, because that server is given the certificate and
    // key from this folder.
    if (run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), tls}) != 0) return 1;
    qputenv("KESTROVA_CA_BUNDLE", (tls + "/ca.pem").toLocal8Bit());

    FixtureServer http, ftp, ftps, s3, sshd;
    const QString ftp_root = work + "/ftp-root", sftp_root = work + "/sftp-root";
    QDir().mkpath(ftp_root);
    const QString key = work + "/client_rsa";
    // ssh-keygen asks before it overwrites a key, so a pair left by an earlier run is removed
    // first.
    QFile::remove(key);
    QFile::remove(key + ".pub");
    run_tool("ssh-keygen", {"-q", "-t", "rsa", "-b", "3072", "-m", "PEM", "-N", "", "-f", key});
    // The chain stops at the first server that fails, and the later ones aren't started. FTP and
    // FTPS share one root folder, so a single clean-up covers both.
    bool up = http.start("http", "http_server.py", {"--discard"}) &&
              ftp.start("ftp", "ftp_server.py",
                        {"--root", ftp_root, "--user", "u", "--password", "bench-pw"}) &&
              ftps.start("ftps", "ftp_server.py",
                         {"--root", ftp_root, "--user", "u", "--password", "bench-pw", "--tls-cert",
                          tls + "/server.pem", "--tls-key", tls + "/server.key"}) &&
              s3.start("s3", "s3_server.py", {"--credentials-file", work + "/s3.json"}, 120000);
    if (!up) {
        std::fprintf(stderr, "servers did not start: %s%s%s%s\n", qPrintable(http.error()),
                     qPrintable(ftp.error()), qPrintable(ftps.error()), qPrintable(s3.error()));
        return 1;
    }
    // Without root sshd runs as this user and logs in only this user, with the key.
    const passwd* me = getpwuid(geteuid());
    // Root, or a user without a passwd entry, gets the login "u"; anyone else logs in under their
    // own name.
    const QString ssh_user = geteuid() == 0 || !me ? QStringLiteral("u") : QString(me->pw_name);
    // Kept apart from the servers above: if sshd doesn't start, the sftp row is dropped and the
    // other protocols are still measured.
    const bool have_sshd =
        sshd.start("sshd", "sshd_server.py",
                   {"--dir", work + "/sshd", "--user", ssh_user, "--password", "bench-pw",
                    "--authorized-key", key + ".pub", "--data-dir", sftp_root});
    // Read after s3.start() has returned, as the server was given this path for its credentials.
    // If the file can't be opened the object is empty, and so are the bucket and both key fields
    // taken from it below.
    const QJsonObject s3_info = QJsonDocument::fromJson([&] {
                                    QFile f(work + "/s3.json");
                                    f.open(QIODevice::ReadOnly);
                                    return f.readAll();
                                }())
                                    .object();

    const QString ca = tls + "/ca.pem";
    const QString known_hosts = QDir::homePath() + "/.ssh/known_hosts";
    int serial = 0;
    // Each call gives a new name, kv_bench000001.png and then kv_bench000002.png, so a client's
    // upload doesn't overwrite an earlier one.
    auto name = [&serial] { return QString("kv_bench%1.png").arg(++serial, 6, 10, QChar('0')); };
    // --fail turns an HTTP error status into a non-zero exit code; without it a refused upload
    // would count as a success.
    auto curl = [](const QStringList& args) {
        return run_tool("curl", QStringList{"-sS", "--fail", "-o", "/dev/null"} + args) == 0;
    };

    const ServerRecord http_record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(http.port()) + "/upload/json"},
        {"response_url_key", "url"}};
    // Both variants use the same account and folder; the flag switches the port and use_tls
    // together, since the TLS server listens on its own port.
    auto ftp_record = [&](bool secure) {
        return ServerRecord{{"type", "ftp"},
                            {"host", "127.0.0.1"},
                            {"port", secure ? ftps.port() : ftp.port()},
                            {"username", "u"},
                            {"password", "bench-pw"},
                            {"use_tls", secure},
                            {"remote_dir", "/"}};
    };
    const ServerRecord s3_record = {
        {"type", "s3"},
        {"endpoint_url", "http://127.0.0.1:" + std::to_string(s3.port())},
        {"region", "us-east-1"},
        {"bucket", s3_info.value("bucket").toString().toStdString()},
        {"s3_key_id", s3_info.value("key_id").toString().toStdString()},
        {"s3_key_secret", s3_info.value("secret").toString().toStdString()}};
    const ServerRecord sftp_record = {{"type", "sftp"},
                                      {"host", "127.0.0.1"},
                                      {"port", sshd.port()},
                                      {"username", ssh_user.toStdString()},
                                      {"key_path", key.toStdString()},
                                      {"remote_dir", (sftp_root + "/www").toStdString()}};
    QDir().mkpath(sftp_root + "/www");
    // Qt's flags use one hex digit each for owner, user, group and others. Opening the folder to
    // all of them lets the sftp login write here even when it isn't the account running the
    // benchmark.
    QFile::setPermissions(sftp_root + "/www", QFileDevice::Permissions(0x7777));

    const QString batch = work + "/sftp.batch";

    // Measured in every round next to the client's run, so that a change in the machine's load
    // during the run falls on both alike.
    const auto curl_startup = [] { run_tool("curl", {"--version"}); };
    // With no listener on the port, sftp starts its processes and gives up at the connection,
    // which leaves roughly the start-up cost.
    const QString closed = QString::number(closed_port());
    const auto sftp_startup = [closed] {
        run_tool("sftp", {"-q", "-b", "/dev/null", "-P", closed, "-o", "BatchMode=yes", "-o",
                          "ConnectTimeout=5", "u@127.0.0.1"});
    };

    // The closures copy the payload and its path but hold the servers, the records and name() by
    // reference, so the returned cases must not outlive main's locals.
    auto make_cases = [&](const QByteArray& png, const QString& picture) {
        // Hashed once per payload, outside the timed calls, and handed to curl as a ready header.
        const std::string payload_hash = sha256_hex({png.constData(), size_t(png.size())});
        std::vector<Case> cases = {
            {"http", [&, png, picture] { return succeeded(upload(http_record, png)); },
             [&, png, picture] {
                 // name() runs inside the closure, so each round sends a new file name and not one
                 // fixed when the case was built.
                 return curl({"-F", "file=@" + picture + ";filename=" + name() + ";type=image/png",
                              QString("http://127.0.0.1:%1/upload/json").arg(http.port())});
             },
             curl_startup},
            {"ftp", [&, png, picture] { return succeeded(upload(ftp_record(false), png)); },
             [&, png, picture] {
                 return curl({"-T", picture, "-u", "u:bench-pw",
                              QString("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(name())});
             },
             curl_startup},
            {"ftps", [&, png, picture] { return succeeded(upload(ftp_record(true), png)); },
             [&, png, picture] {
                 // --ssl-reqd makes curl fail if it can't switch to TLS. Otherwise a plain
                 // transfer could be compared with our encrypted one.
                 return curl({"--ssl-reqd", "--cacert", ca, "-T", picture, "-u", "u:bench-pw",
                              QString("ftp://127.0.0.1:%1/%2").arg(ftps.port()).arg(name())});
             },
             curl_startup},
            {"s3", [&, png, picture] { return succeeded(upload(s3_record, png)); },
             [&, png, picture, payload_hash] {
                 // curl signs the request itself; the region in the signing string has to match
                 // the one in s3_record.
                 return curl(
                     {"-T", picture, "--aws-sigv4", "aws:amz:us-east-1:s3", "-u",
                      s3_info.value("key_id").toString() + ":" + s3_info.value("secret").toString(),
                      "-H", "x-amz-content-sha256: " + QString::fromStdString(payload_hash), "-H",
                      "Content-Type: image/png",
                      QString("http://127.0.0.1:%1/%2/%3")
                          .arg(s3.port())
                          .arg(s3_info.value("bucket").toString(), name())});
             },
             curl_startup},
        };
        if (have_sshd) {
            cases.push_back(
                {"sftp", [&, png, picture] { return succeeded(upload(sftp_record, png)); },
                 [&, png, picture] {
                     // Rewritten for each run because the target name changes. It must be closed
                     // before sftp starts, or the command might still sit in the buffer.
                     QFile b(batch);
                     b.open(QIODevice::WriteOnly | QIODevice::Truncate);
                     b.write(
                         ("put " + picture + " " + sftp_root + "/www/" + name() + "\n").toUtf8());
                     b.close();
                     // In batch mode sftp stops at a failed put and exits non-zero, so the exit
                     // code tells whether the upload worked. accept-new stores an unknown host key
                     // without a prompt but refuses a changed one.
                     return run_tool("sftp", {"-q", "-b", batch, "-i", key, "-P",
                                              QString::number(sshd.port()), "-o",
                                              "UserKnownHostsFile=" + known_hosts, "-o",
                                              "StrictHostKeyChecking=accept-new", "-o",
                                              "BatchMode=yes", "u@127.0.0.1"}) == 0;
                 },
                 sftp_startup});
        }
        return cases;
    };
    if (!have_sshd)
        std::fprintf(stderr, "sshd unavailable (%s): sftp skipped\n", qPrintable(sshd.error()));

    // A failure doesn't end the benchmark: the remaining rows are still measured and printed, and
    // the exit code reports it at the end.
    bool all_ok = true;
    for (const Payload& payload : payloads) {
        // Decimal megabytes, so the generated payload prints as 64.00.
        const double megabytes = payload.bytes.size() / 1e6;
        std::printf("\n%s, %.2f MB, %d rounds (medians); start-up: the client's process alone "
                    "(curl --version; sftp to a closed port); fair = (client - start-up) / ours\n",
                    payload.name, megabytes, payload.rounds);
        std::printf("%-6s %9s %9s %9s %9s %9s %7s %7s\n", "proto", "ours ms", "client ms",
                    "start-up", "ours MB/s", "cli MB/s", "ratio", "fair");
        for (const Case& c : make_cases(payload.bytes, payload.path)) {
            bool ok = true;
            // The results of both warm-up calls are ignored, so a failure here doesn't mark the
            // row. Their uploads go with the first round's clean-up.
            c.ours(); // warm-up: first connections, known-hosts entry, TLS session set-up
            c.client();
            std::vector<double> ours, client, startup, client_alone;
            for (int i = 0; i < payload.rounds; ++i) {
                ours.push_back(time_ms(c.ours, &ok));
                // The probe has a flag of its own, as sftp against a closed port is meant to fail
                // and must not mark the row as failed.
                bool probed = true;
                startup.push_back(time_ms(
                    [&] {
                        c.startup();
                        return true;
                    },
                    &probed));
                client.push_back(time_ms(c.client, &ok));
                // Subtracted within the round, before any median is taken, so both times saw the
                // same load: a client time of 50 ms with a start-up of 12 ms leaves 38 ms.
                client_alone.push_back(client.back() - startup.back());
                // Big files would pile up on the servers' disks.
                remove_uploads(ftp_root);
                // The clean-up comes after the round's last timed call, so deleting files isn't
                // part of any figure.
                remove_uploads(sftp_root + "/www");
            }
            const double a = median(ours), b = median(client);
            // Rates divide by seconds and ratios by our median. With 64 MB, ours at 400 ms and the
            // client at 600 ms, that gives 160.0 and 106.7 MB/s and a ratio of 1.50x. A failed row
            // still shows its times, with the mark at the end.
            std::printf("%-6s %9.1f %9.1f %9.1f %9.1f %9.1f %6.2fx %6.2fx%s\n", c.name, a, b,
                        median(startup), megabytes / (a / 1000), megabytes / (b / 1000), b / a,
                        median(client_alone) / a, ok ? "" : "  (FAILED)");
            all_ok = all_ok && ok;
        }
    }
    // One failed round in any row makes the exit code 1, so a calling script can notice it without
    // reading the table.
    return all_ok ? 0 : 1;
}
