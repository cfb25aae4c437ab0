// Uploads of the 4K reference picture from 20 parallel clients to kestrova-cloud on loopback,
// side by side in the same run with Debian's nginx storing PUTs through its WebDAV module, the
// reference for the same role. Each upload is one connection, as the tray program makes it.
// Prints uploads per second and p50/p99 latency per round and the median throughput ratio.
//   cloud_bench [rounds] [uploads-per-client] [clients]   (run it through bench/cloud_bench.sh)
#include "cloud_process.h"
#include "fixture_servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <curl/curl.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Set by main before the first round. run_round sizes its latency table and starts its threads
// from it, so it must not change while a round is running.
int CLIENTS = 20; // parallel clients, the third argument

// A failed upload still counts in the rate and in both percentiles, so read those next to the
// failure count.
struct RoundResult {
    double uploads_per_s = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    int failures = 0;
};

// libcurl aborts a transfer when this returns less than it was handed, so the answer is claimed in
// full and dropped. Without a callback libcurl would print it to stdout among the results.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One upload over a fresh connection; true on a 2xx answer.
using Uploader = std::function<bool(int client, int index)>;

// Starts one thread per client, each sending its uploads back to back, and divides all uploads by
// the wall time from before the first thread to after the last join. 20 clients with 10 uploads in
// 4 seconds give 50 per second.
RoundResult run_round(const Uploader& upload_one, int per_client) {
    // Each thread appends to its own list and the outer vector keeps its size, so the lists need
    // no lock.
    std::vector<std::vector<double>> latencies(CLIENTS);
    std::atomic<int> failures{0};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> clients;
    // The client number is captured by value because the loop variable moves on while threads run.
    // The rest is captured by reference, which holds because every thread is joined before the
    // function returns.
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < per_client; ++i) {
                QElapsedTimer timer;
                timer.start();
                if (!upload_one(c, i)) ++failures;
                latencies[c].push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
        });
    // The latency lists may be read only after the joins, and the wall time must include the
    // slowest client.
    for (std::thread& client : clients)
        client.join();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    RoundResult result;
    result.uploads_per_s = static_cast<double>(all.size()) / seconds;
    // main keeps both counts at 1 or more, so there is at least one sample to index.
    result.p50_ms = all[all.size() / 2];
    // With 200 samples this is index 198, the second slowest. The clamp keeps the index inside the
    // list.
    result.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    result.failures = failures;
    return result;
}

// Sets the options both upload kinds share and runs the transfer. libcurl reports an HTTP error
// such as 500 as a completed transfer, so the status is checked as well as the code.
bool perform(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // Keeps libcurl from using signals for timeouts, which a program with several threads must
    // avoid.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, so a server that stalls ends as a failure and doesn't hold up the
    // round forever.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return code == CURLE_OK && status >= 200 && status < 300;
}

// Multipart POST with the upload key, as the tray program's "http" upload sends it.
bool post_to_cloud(const std::string& url, const std::string& key_header, const QByteArray& png) {
    // libcurl keeps open connections in the handle, so a new handle per upload forces a new
    // connection.
    CURL* curl = curl_easy_init();
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filename(part, "kv_bench.png");
    curl_mime_type(part, "image/png");
    // libcurl copies these bytes into the part, so that copy is included in the measured latency.
    curl_mime_data(part, png.constData(), static_cast<size_t>(png.size()));
    curl_slist* headers = curl_slist_append(nullptr, key_header.c_str());
    // A header name with no value removes the header. Otherwise libcurl may announce a large body
    // and wait for a 100 Continue answer, which would add to the latency.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const bool ok = perform(curl);
    // The handle refers to the header list and the form without owning them, so both must last
    // until the transfer is over.
    curl_slist_free_all(headers);
    curl_mime_free(mime);
    curl_easy_cleanup(curl);
    return ok;
}

// WebDAV PUT of the same bytes to a fresh name.
bool put_to_nginx(const std::string& url, const QByteArray& png) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: image/png");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Changes only the method word; the body is still set up as for a POST, which is why the
    // content type is given explicitly above.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    // libcurl keeps only the pointer here, so the picture must stay in place until perform()
    // returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, png.constData());
    // The length has to be given because a PNG contains zero bytes, at which libcurl would
    // otherwise stop counting.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(png.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const bool ok = perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}

// Binding to port 0 lets the kernel choose an unused loopback port, and getsockname() reads back
// which one. The socket is closed again so that nginx can listen there.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// nginx in the foreground with a configuration of its own under `dir`.
class Nginx {
public:
    // Writes the configuration, starts nginx and tries to connect until it answers, about 5
    // seconds at most. Returns false if the file can't be written, the process doesn't start or
    // nothing comes to listen.
    bool start(const QString& dir, int port) {
        // nginx appends the whole request path to its root, so /files/a.png is stored as
        // www/files/a.png and this folder must match the location.
        QDir().mkpath(dir + "/www/files");
        QDir().mkpath(dir + "/temp");
        QFile conf(dir + "/nginx.conf");
        if (!conf.open(QIODevice::WriteOnly)) return false;
        QTextStream out(&conf);
        // As root the workers would switch to "nobody", which cannot write the scratch folder.
        if (::geteuid() == 0) out << "user root root;\n";
        // With the daemon off, nginx stays the direct child of this process, so its PID can be
        // signalled and its exit noticed. Pid file, logs and temporary folders all lie under the
        // scratch folder. The body limit is raised because nginx's default of 1 MB would refuse
        // larger pictures.
        out << "worker_processes auto;\ndaemon off;\npid " << dir << "/nginx.pid;\n"
            << "error_log " << dir << "/error.log warn;\n"
            << "events { worker_connections 1024; }\n"
            << "http {\n  access_log " << dir << "/access.log;\n"
            << "  client_body_temp_path " << dir << "/temp/body;\n"
            << "  proxy_temp_path " << dir << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n"
            << "  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << dir << "/temp/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n"
            << "    client_max_body_size 64m;\n"
            << "    location /files/ {\n      root " << dir << "/www;\n"
            << "      dav_methods PUT;\n      dav_access user:rw group:r all:r;\n    }\n"
            << "  }\n}\n";
        // Closing also writes out what the text stream still buffers, so nginx reads a complete
        // file.
        conf.close();
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start("/usr/sbin/nginx", {"-p", dir, "-c", dir + "/nginx.conf"});
        if (!_process.waitForStarted(10000)) return false;
        for (int i = 0; i < 200; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up =
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return true;
            // Serves as the 25 ms pause between attempts and ends the wait early if nginx exits,
            // for instance over a bad configuration.
            if (_process.waitForFinished(25)) break;
        }
        std::fprintf(stderr, "nginx did not start: %s\n", _process.readAll().constData());
        return false;
    }
    // SIGTERM lets the nginx master stop its workers itself; the hard kill is only for a master
    // still running after 10 seconds.
    ~Nginx() {
        if (_process.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(_process.processId()), SIGTERM);
        if (!_process.waitForFinished(10000)) _process.kill();
    }

private:
    QProcess _process;
};

// Takes a copy because it sorts, so the caller's round order is kept. The list must not be empty;
// for an even count the upper middle value is returned.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi() gives 0 for text that isn't a number, and the lower bound turns that into 1, so the
    // result lists are never empty.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int per_client = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    if (argc > 3) CLIENTS = std::max(1, atoi(argv[3]));
    const QString picture =
        qEnvironmentVariable("KESTROVA_BENCH_PICTURE", QStringLiteral(KESTROVA_REF4K));
    QFile file(picture);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(picture));
        return 1;
    }
    const QByteArray png = file.readAll();
    // Has to run before the client threads start, as global set-up isn't safe to race in every
    // libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QString work = fixture_work_dir();
    const QString data = work + "/cloud-bench";
    const QString nginx_dir = work + "/nginx-bench";
    // Both servers start with empty folders, so files left by an earlier run can't affect this
    // one.
    QDir(data).removeRecursively();
    QDir(nginx_dir).removeRecursively();

    CloudProcess cloud;
    if (!cloud.start("cloud-bench", {"--data", data})) {
        std::fprintf(stderr, "%s\n", qPrintable(cloud.error()));
        return 1;
    }
    Nginx nginx;
    const int nginx_port = free_port();
    if (!nginx.start(nginx_dir, nginx_port)) return 1;
    QFile key_file(data + "/upload.key");
    key_file.open(QIODevice::ReadOnly);
    // Trimming drops a line break at the end of the key file, which would otherwise end up inside
    // the header.
    const std::string key_header = "X-Upload-Key: " + key_file.readAll().trimmed().toStdString();
    const std::string cloud_url = cloud.origin().toStdString() + "/files/upload";
    const std::string nginx_base = "http://127.0.0.1:" + std::to_string(nginx_port) + "/files/";

    std::printf("%d clients x %d uploads of %s (%lld bytes) per round, one connection each\n",
                CLIENTS, per_client, qPrintable(QFileInfo(picture).fileName()),
                static_cast<long long>(png.size()));
    std::printf("%-6s %-15s %10s %9s %9s %5s\n", "round", "server", "uploads/s", "p50 ms", "p99 ms",
                "fail");
    std::vector<double> ratios;
    std::vector<double> ours_rate, nginx_rate;
    for (int round = 1; round <= rounds; ++round) {
        // The order alternates, so neither side always meets a warmer page cache.
        RoundResult ours, theirs;
        auto run_ours = [&] {
            ours = run_round([&](int, int) { return post_to_cloud(cloud_url, key_header, png); },
                             per_client);
        };
        auto run_theirs = [&] {
            theirs = run_round(
                [&](int c, int i) {
                    // Round, client and index make each name unique, as in r2_7_3.png, so every
                    // PUT creates a file and no two clients write the same one.
                    return put_to_nginx(nginx_base + "r" + std::to_string(round) + "_" +
                                            std::to_string(c) + "_" + std::to_string(i) + ".png",
                                        png);
                },
                per_client);
        };
        if (round % 2) {
            run_ours();
            run_theirs();
        } else {
            run_theirs();
            run_ours();
        }
        std::printf("%-6d %-15s %10.1f %9.1f %9.1f %5d\n", round, "kestrova-cloud",
                    ours.uploads_per_s, ours.p50_ms, ours.p99_ms, ours.failures);
        std::printf("%-6d %-15s %10.1f %9.1f %9.1f %5d\n", round, "nginx (WebDAV)",
                    theirs.uploads_per_s, theirs.p50_ms, theirs.p99_ms, theirs.failures);
        // Shows each round as it ends even when the output goes to a pipe or a file.
        std::fflush(stdout);
        // The ratio is taken within a round, where both servers ran back to back. Rates of 50, 60,
        // 40 against 100, 80, 80 give 0.5, 0.75, 0.5 and a median of 0.5, while the ratio of the
        // two medians would be 0.625.
        ratios.push_back(ours.uploads_per_s / theirs.uploads_per_s);
        ours_rate.push_back(ours.uploads_per_s);
        nginx_rate.push_back(theirs.uploads_per_s);
        // Keep the disk from filling up between rounds.
        for (const QString& folder : {data + "/files", nginx_dir + "/www/files"}) {
            // Runs after both servers are measured, so the deletions fall outside the timing.
            QDir dir(folder);
            for (const QString& name : dir.entryList(QDir::Files))
                dir.remove(name);
        }
    }
    std::printf("median uploads/s: kestrova-cloud %.1f, nginx %.1f; throughput ratio "
                "kestrova-cloud / nginx: median %.2f (min %.2f, max %.2f)\n",
                median(ours_rate), median(nginx_rate), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    cloud.stop();
    curl_global_cleanup();
    return 0;
}
