// FTP and FTP over explicit TLS through libcurl.
#include "upload/curl_transfer.h"
#include "upload/upload_frame.h"

namespace {

// curl reads the URL path after the host as "dir/file", relative to the login directory; an
// absolute directory needs its leading slash written as %2F. Each segment is percent-encoded.
std::string ftp_url_path(const std::string& directory, const std::string& filename) {
    std::string path = "/";
    size_t start = 0;
    if (!directory.empty() && directory.front() == '/') {
        path += "%2F";
        start = 1;
    }
    auto escape = [](const std::string& segment) {
        char* escaped =
            curl_easy_escape(nullptr, segment.c_str(), static_cast<int>(segment.size()));
        if (!escaped) throw UploadError("Out of memory");
        std::string text = escaped;
        curl_free(escaped);
        return text;
    };
    while (start < directory.size()) {
        size_t slash = directory.find('/', start);
        if (slash == std::string::npos) slash = directory.size();
        path += escape(directory.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    return path + escape(filename);
}

// curl names refusals by their bare reply code ("Failed FTP upload: 553", "server did not report
// OK, got 426"). Where the code has one clear meaning it is said in words, followed by the
// server's own reply.
std::string ftp_failure_text(const CurlTransfer& transfer, CURLcode code) {
    if (code == CURLE_OPERATION_TIMEDOUT) return transfer.last_error();
    const long reply_code = transfer.response_code();
    const char* meaning = nullptr;
    switch (reply_code) {
    case 426:
        meaning = "The server aborted the transfer";
        break;
    case 452:
        meaning = "The server has no room for the file (disk full or quota reached)";
        break;
    case 550:
        meaning = "The server refused: the folder or file is not available (missing, or no "
                  "permission)";
        break;
    case 553:
        meaning = "The server does not allow this file name here";
        break;
    default:
        return transfer.last_error();
    }
    std::string reply = transfer.last_reply_line();
    if (reply.compare(0, 3, std::to_string(reply_code)) != 0) return transfer.last_error();
    for (char& c : reply) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return std::string(meaning) + ": " + reply;
}

} // namespace

UploadResult upload_ftp(const ServerRecord& record, const QByteArray& image,
                        const std::string& ext) {
    return run_upload_frame(record, image, ext, [&](const std::string& filename) {
        const std::string host = required_text(record, "host");
        const int port = port_or(record, "port", 21);
        // Both go out as FTP commands (USER, PASS) on the control connection.
        const std::string username = single_line(text_or(record, "username", ""), "username");
        const std::string password = single_line(text_or(record, "password", ""), "password");
        const bool use_tls = flag_or(record, "use_tls", false);
        std::string directory = text_or(record, "remote_dir", "/");
        if (directory != "/") directory = strip_trailing_slashes(directory);
        const std::string base = public_base(record);

        CurlTransfer transfer;
        transfer.set(
            CURLOPT_URL,
            CurlTransfer::make_url("ftp", host, port, ftp_url_path(directory, filename)).c_str());
        transfer.set(CURLOPT_PROTOCOLS_STR, "ftp");
        // The directory goes to the server exactly as written: "../public_html" names a folder
        // beside the login folder, which squashing the dot segments would silently change.
        transfer.set(CURLOPT_PATH_AS_IS, 1L);
        // A server that does not answer a command is as stuck as a stalled transfer.
        transfer.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, LOW_SPEED_TIME_S);
        // Credentials as options: they never appear in a URL, and so in no error text either.
        transfer.set(CURLOPT_USERNAME, username.c_str());
        transfer.set(CURLOPT_PASSWORD, password.c_str());
        if (use_tls) {
            // Explicit TLS: AUTH TLS before USER/PASS, then PBSZ 0 and PROT P for the data.
            transfer.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            transfer.set(CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        }
        // One "CWD <remote_dir>"; when refused, one "MKD <remote_dir>" and the CWD again.
        transfer.set(CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        transfer.set(CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        transfer.set(CURLOPT_TRANSFERTEXT, 0L);
        transfer.upload_from(image);
        // The transfer ends only after the server confirmed the STOR with its final reply;
        // QUIT goes out when the handle is released.
        if (const CURLcode code = transfer.try_perform(); code != CURLE_OK)
            throw UploadError(ftp_failure_text(transfer, code));
        return build_url(base, filename);
    });
}
