// Uploads the 4K reference picture to local servers, each backend against the protocol's own
// command-line client doing the same transfer in the same run (curl for HTTP, FTP, FTPS and S3,
// OpenSSH's sftp for SFTP). Prints median times and the throughput ratio (client time / ours).
//   upload_bench [rounds] [picture]   (run it through bench/upload_bench.sh)
// The picture defaults to the reference 4K desktop next to the checkout
// (../shared/bench/ref4k.png).
#include "fixture_servers.h"

#include "upload/sigv4.h"
#include "upload/upload_backends.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double time_ms(const std::function<bool()>& run, bool* ok) {
    QElapsedTimer timer;
    timer.start();
    *ok = run() && *ok;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Case {
    const char* name;
    std::function<bool()> ours;
    std::function<bool()> client;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString picture =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(KESTROVA_REF4K);
    QFile file(picture);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s (name the picture as the second argument)\n",
                     qPrintable(picture));
        return 1;
    }
    const QByteArray png = file.readAll();
    const QString work = fixture_work_dir();
    const QString tls = work + "/tls";
    if (run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), tls}) != 0) return 1;
    qputenv("KESTROVA_CA_BUNDLE", (tls + "/ca.pem").toLocal8Bit());

    FixtureServer http, ftp, ftps, s3, sshd;
    const QString ftp_root = work + "/ftp-root", sftp_root = work + "/sftp-root";
    QDir().mkpath(ftp_root);
    const QString key = work + "/client_rsa";
    QFile::remove(key);
    QFile::remove(key + ".pub");
    run_tool("ssh-keygen", {"-q", "-t", "rsa", "-b", "3072", "-m", "PEM", "-N", "", "-f", key});
    bool up = http.start("http", "http_server.py", {}) &&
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
    const QString ssh_user = geteuid() == 0 || !me ? QStringLiteral("u") : QString(me->pw_name);
    const bool have_sshd =
        sshd.start("sshd", "sshd_server.py",
                   {"--dir", work + "/sshd", "--user", ssh_user, "--password", "bench-pw",
                    "--authorized-key", key + ".pub", "--data-dir", sftp_root});
    const QJsonObject s3_info = QJsonDocument::fromJson([&] {
                                    QFile f(work + "/s3.json");
                                    f.open(QIODevice::ReadOnly);
                                    return f.readAll();
                                }())
                                    .object();

    const QString ca = tls + "/ca.pem";
    const QString known_hosts = QDir::homePath() + "/.ssh/known_hosts";
    int serial = 0;
    auto name = [&serial] { return QString("kv_bench%1.png").arg(++serial, 6, 10, QChar('0')); };
    auto curl = [](const QStringList& args) {
        return run_tool("curl", QStringList{"-sS", "--fail", "-o", "/dev/null"} + args) == 0;
    };

    const ServerRecord http_record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(http.port()) + "/upload/json"},
        {"response_url_key", "url"}};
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
    QFile::setPermissions(sftp_root + "/www", QFileDevice::Permissions(0x7777));
    const std::string payload_hash = sha256_hex({png.constData(), size_t(png.size())});
    const QString batch = work + "/sftp.batch";

    std::vector<Case> cases = {
        {"http", [&] { return upload(http_record, png).success; },
         [&] {
             return curl({"-F", "file=@" + picture + ";filename=" + name() + ";type=image/png",
                          QString("http://127.0.0.1:%1/upload/json").arg(http.port())});
         }},
        {"ftp", [&] { return upload(ftp_record(false), png).success; },
         [&] {
             return curl({"-T", picture, "-u", "u:bench-pw",
                          QString("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(name())});
         }},
        {"ftps", [&] { return upload(ftp_record(true), png).success; },
         [&] {
             return curl({"--ssl-reqd", "--cacert", ca, "-T", picture, "-u", "u:bench-pw",
                          QString("ftp://127.0.0.1:%1/%2").arg(ftps.port()).arg(name())});
         }},
        {"s3", [&] { return upload(s3_record, png).success; },
         [&] {
             return curl(
                 {"-T", picture, "--aws-sigv4", "aws:amz:us-east-1:s3", "-u",
                  s3_info.value("key_id").toString() + ":" + s3_info.value("secret").toString(),
                  "-H", "x-amz-content-sha256: " + QString::fromStdString(payload_hash), "-H",
                  "Content-Type: image/png",
                  QString("http://127.0.0.1:%1/%2/%3")
                      .arg(s3.port())
                      .arg(s3_info.value("bucket").toString(), name())});
         }},
    };
    if (have_sshd) {
        cases.push_back(
            {"sftp", [&] { return upload(sftp_record, png).success; },
             [&] {
                 QFile b(batch);
                 b.open(QIODevice::WriteOnly | QIODevice::Truncate);
                 b.write(("put " + picture + " " + sftp_root + "/www/" + name() + "\n").toUtf8());
                 b.close();
                 return run_tool("sftp",
                                 {"-q", "-b", batch, "-i", key, "-P", QString::number(sshd.port()),
                                  "-o", "UserKnownHostsFile=" + known_hosts, "-o",
                                  "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes",
                                  ssh_user + "@127.0.0.1"}) == 0;
             }});
    } else {
        std::fprintf(stderr, "sshd unavailable (%s): sftp skipped\n", qPrintable(sshd.error()));
    }

    const double megabytes = png.size() / 1e6;
    std::printf("picture %s, %.2f MB, %d rounds (medians)\n", qPrintable(picture), megabytes,
                rounds);
    std::printf("%-6s %10s %10s %10s %10s %8s\n", "proto", "ours ms", "client ms", "ours MB/s",
                "cli MB/s", "ratio");
    bool all_ok = true;
    for (const Case& c : cases) {
        bool ok = true;
        c.ours(); // warm-up: first connections, known-hosts entry, TLS session set-up
        c.client();
        std::vector<double> ours, client;
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(time_ms(c.ours, &ok));
            client.push_back(time_ms(c.client, &ok));
        }
        const double a = median(ours), b = median(client);
        std::printf("%-6s %10.1f %10.1f %10.1f %10.1f %7.2fx%s\n", c.name, a, b,
                    megabytes / (a / 1000), megabytes / (b / 1000), b / a, ok ? "" : "  (FAILED)");
        all_ok = all_ok && ok;
    }
    return all_ok ? 0 : 1;
}
