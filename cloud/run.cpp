/*
 * Runs the service from its options to its exit status. run_service loads or creates the upload
 * key, picks the storage, binds the port, installs the request handlers and then serves until a
 * signal or a failure ends the loop. The order matters: signals are blocked before any thread
 * starts, and the port is bound before the public URL, the port file and the log line that name
 * it. A failure on the way is logged and returns 1.
 */
#include "cloud/run.h"

#include "cloud/access_log.h"
#include "cloud/service.h"
#include "cloud/storage.h"
#include "cloud/upload_key.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool write_port_file(const std::string& path, int port) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << port << "\n";
        if (!file.flush()) return false;
    }
    // Written beside the target and renamed over it, so whoever waits for the file never reads a
    // half-written port number.
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Connections that may wait to be accepted. The library listens with a backlog of a few, so a
// burst of clients would see dropped connection attempts and retry only after a second.
constexpr int LISTEN_BACKLOG = 1024;

// The listening socket is a protected member of the library's server, hence a derived class; it is
// a template so that the plain and the TLS server share it.
template <class Base> class ServiceServer : public Base {
public:
    using Base::Base;
    // Listening again on a listening socket only changes its backlog.
    void raise_backlog() { ::listen(this->svr_sock_, LISTEN_BACKLOG); }
};

// The server is held by its base type, which has no raise_backlog, so the call is kept as a
// function. That function points at the server object and must not be used after it is gone.
struct Server {
    std::unique_ptr<httplib::Server> server;
    std::function<void()> raise_backlog;
};

Server make_server(const CloudOptions& options) {
    if (options.tls_cert.empty()) {
        auto server = std::make_unique<ServiceServer<httplib::Server>>();
        auto* raw = server.get();
        return {std::move(server), [raw] { raw->raise_backlog(); }};
    }
    auto server = std::make_unique<ServiceServer<httplib::SSLServer>>(options.tls_cert.c_str(),
                                                                      options.tls_key.c_str());
    auto* raw = server.get();
    return {std::move(server), [raw] { raw->raise_backlog(); }};
}

} // namespace

std::string deployment_json(const std::string& public_url, const std::string& upload_key) {
    // The ordered variant keeps the keys as inserted, with service_origin first.
    nlohmann::ordered_json deployment;
    deployment["service_origin"] = public_url;
    deployment["upload_key"] = upload_key;
    return deployment.dump(2) + "\n";
}

int run_service(const CloudOptions& options) {
    // Termination signals are taken by one thread with sigwait; every other thread (the
    // server's pool included, which inherits this mask) leaves them alone.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    const UploadKeyFile key = load_or_create_upload_key(options.upload_key_file);
    if (!key.error.empty()) {
        log_line(key.error);
        return 1;
    }
    // This comes after the key is loaded, so it creates the key file if there is none, but before
    // the storage and the port are touched. The URL can only use the configured port here.
    if (options.print_deployment) {
        std::fputs(deployment_json(public_url_for(options, options.listen_port), key.key).c_str(),
                   stdout);
        return 0;
    }
    StorageChoice storage = make_storage(options);
    if (!storage.storage) {
        log_line(storage.error);
        return 1;
    }

    Server made = make_server(options);
    httplib::Server* server = made.server.get();
    if (!server->is_valid()) {
        log_line("The TLS certificate or key cannot be loaded");
        return 1;
    }
    const int threads = options.threads;
    server->new_task_queue = [threads] {
        // The library takes ownership of the pool and deletes it.
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    server->set_read_timeout(options.read_timeout_s, 0);
    server->set_write_timeout(options.read_timeout_s, 0);
    server->set_tcp_nodelay(true);
    // From here on a port of 0 stands for failure: the -1 of bind_to_any_port is turned into it,
    // and a requested port that cannot be bound sets it too.
    int port = options.listen_port;
    if (port == 0) {
        port = server->bind_to_any_port(options.listen_host);
        if (port < 0) port = 0;
    } else if (!server->bind_to_port(options.listen_host, port)) {
        port = 0;
    }
    if (port == 0) {
        log_line("Cannot listen on " + options.listen_host + ":" +
                 std::to_string(options.listen_port));
        return 1;
    }
    // Needs the bound socket, so it cannot move above the bind.
    made.raise_backlog();
    const std::string public_url = public_url_for(options, port);
    ServiceConfig config{key.key, public_url, options.max_upload_bytes};
    install_service(*server, *storage.storage, config);
    if (key.created) {
        // On a terminal the person starting it reads the file off the screen. Otherwise
        // standard output usually ends up in a log (the journal under systemd), where the key
        // must never be.
        if (::isatty(STDOUT_FILENO))
            std::printf("A new upload key was written to %s.\n"
                        "Give Kestrova installations this deployment file (deployment.json):\n%s",
                        options.upload_key_file.c_str(),
                        deployment_json(public_url, key.key).c_str());
        else
            std::printf("A new upload key was written to %s. The deployment file for Kestrova "
                        "installations: kestrova-cloud --data DIR --public-url URL "
                        "--print-deployment\n",
                        options.upload_key_file.c_str());
        // Standard output is buffered in blocks when it is not a terminal; without the flush the
        // message could stay unseen while the service runs.
        std::fflush(stdout);
    }
    // The socket already listens, so a client that reads the port now can connect and waits in the
    // backlog until the loop below accepts it.
    if (!options.port_file.empty() && !write_port_file(options.port_file, port)) {
        log_line("Cannot write the port file " + options.port_file);
        return 1;
    }
    log_line("listening on " + options.listen_host + ":" + std::to_string(port) +
             (options.tls_cert.empty() ? "" : " with TLS") + ", links under " + public_url +
             "/files, storage: " + storage.storage->describe() + ", largest file " +
             std::to_string(options.max_upload_bytes) + " bytes");

    // Whoever sets this flag first decides how the end goes. On a signal the watcher sets it and
    // stops the server, and the main thread only joins.
    std::atomic<bool> stopping{false};
    std::thread watcher([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        if (stopping.exchange(true)) return;
        log_line("stopping: finishing the requests in flight");
        server->stop();
    });
    const bool served = server->listen_after_bind();
    // If the loop ended by itself, the watcher still sits in sigwait and join would block for
    // good. The signal wakes it, and it finds the flag set and returns without stopping the
    // server.
    if (!stopping.exchange(true)) pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    log_line("stopped");
    return served ? 0 : 1;
}
