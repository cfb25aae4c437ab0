/*
 * Turns the environment and the command line into one CloudOptions and a list of error texts. Each
 * option is a row of one table, whose setter parses the value and stores it. parse_options applies
 * the environment first and the arguments after it, so the command line wins; only then does it
 * fill in the key file's default path and check which options need each other. The help text and
 * the variable names come from the same table, so a new row with a value is at once an option, a
 * variable and a help entry.
 */
#include "cloud/options.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

extern char** environ;

namespace {

using Setter = std::function<std::string(CloudOptions&, const std::string&)>;

// A setter returns an empty string on success, otherwise an error without its subject:
// parse_options puts the variable or option name in front, as in "--threads must be between 1 and
// 4096".
struct OptionRow {
    const char* name;  // without the leading "--"
    const char* value; // placeholder in the help text; nullptr for a switch
    const char* help;
    Setter set;
};

std::string parse_whole(const std::string& text, long long low, long long high, long long& out) {
    // Digits only, so signs, spaces and fractions are refused. Eighteen digits always fit a long
    // long, which keeps std::stoll from throwing on a number that is too long.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return "must be a whole number";
    // Stored before the range check: a number out of range still reaches the caller, who must go
    // by the returned text.
    out = std::stoll(text);
    if (out < low || out > high)
        return "must be between " + std::to_string(low) + " and " + std::to_string(high);
    return {};
}

// "8388608", "512K", "64M", "1G" (binary multiples).
std::string parse_size(const std::string& text, std::uint64_t& out) {
    std::string digits = text;
    std::uint64_t unit = 1;
    if (!digits.empty()) {
        // One suffix letter, in either case, sets the unit and is cut off before the digits are
        // parsed: "64M" gives 64 * 1048576 = 67108864. A lone "M" leaves no digits and is refused
        // by parse_whole.
        switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
        case 'K':
            unit = 1ull << 10;
            break;
        case 'M':
            unit = 1ull << 20;
            break;
        case 'G':
            unit = 1ull << 30;
            break;
        default:
            break;
        }
        if (unit != 1) digits.pop_back();
    }
    long long number = 0;
    std::string error = parse_whole(digits, 1, 1ll << 40, number);
    if (!error.empty()) return "must be a size such as 67108864 or 64M";
    out = static_cast<std::uint64_t>(number) * unit;
    if (out > (4ull << 30)) return "must be at most 4G";
    return {};
}

std::string parse_listen(const std::string& text, CloudOptions& options) {
    // An IPv6 address has to stand in brackets, since its own colons would otherwise hide where
    // the port begins.
    static const std::regex FORM(R"(^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):([0-9]{1,5})$)");
    std::smatch match;
    if (!std::regex_match(text, match, FORM)) return "must be ADDRESS:PORT, e.g. 127.0.0.1:8787";
    std::string host = match[1];
    // The brackets belong to the written form only: "[::1]:8787" is stored as host "::1" and port
    // 8787. public_url_for puts them back for links.
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    long long port = 0;
    // The pattern lets five digits through, so 70000 is caught here. Host and port are stored
    // together after this check; a bad value changes neither.
    std::string error = parse_whole(match[2], 0, 65535, port);
    if (!error.empty()) return "port " + error;
    options.listen_host = host;
    options.listen_port = static_cast<int>(port);
    return {};
}

std::string parse_origin(const std::string& text, std::string& out) {
    std::string origin = text;
    while (origin.size() > 1 && origin.back() == '/')
        origin.pop_back();
    static const std::regex FORM(R"(^https?://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)");
    if (!std::regex_match(origin, FORM))
        return "must be an origin such as https://shots.example.org (scheme, host and port "
               "only)";
    out = origin;
    return {};
}

std::string read_secret_file(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot read " + path;
    std::ostringstream text;
    text << file.rdbuf();
    out = text.str();
    // Editors and echo end a file with a line break that is not part of the secret. Only line
    // breaks at the end go; spaces stay.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty()) return path + " is empty";
    return {};
}

// Makes a setter for a plain text field. It accepts every value, so whatever must hold for such a
// field is checked at the end of parse_options.
Setter text_into(std::string CloudOptions::*field) {
    return [field](CloudOptions& options, const std::string& value) {
        options.*field = value;
        return std::string();
    };
}

// Built on first use and shared by parsing and help. The row order is the order of the help text
// and the order in which environment variables are applied.
const std::vector<OptionRow>& option_table() {
    static const std::vector<OptionRow> TABLE = {
        {"listen", "ADDR:PORT",
         "address and port to listen on (default 127.0.0.1:8787; port 0 picks a free one)",
         [](CloudOptions& o, const std::string& v) { return parse_listen(v, o); }},
        {"public-url", "URL",
         "origin the links start with, e.g. https://shots.example.org (default: http or https "
         "and the listen address)",
         [](CloudOptions& o, const std::string& v) { return parse_origin(v, o.public_url); }},
        {"data", "DIR", "data folder: the upload key and, for local storage, the files",
         text_into(&CloudOptions::data_dir)},
        {"storage", "KIND", "where files go: local (the data folder, default) or s3",
         text_into(&CloudOptions::storage)},
        {"upload-key-file", "FILE",
         "upload key file (default DIR/upload.key, created on first start)",
         text_into(&CloudOptions::upload_key_file)},
        {"max-upload-size", "SIZE", "largest accepted file, in bytes or with K, M, G (default 64M)",
         [](CloudOptions& o, const std::string& v) { return parse_size(v, o.max_upload_bytes); }},
        {"tls-cert", "FILE",
         "PEM certificate chain: serve HTTPS (otherwise put it behind a TLS proxy)",
         text_into(&CloudOptions::tls_cert)},
        {"tls-key", "FILE", "PEM private key of the certificate",
         text_into(&CloudOptions::tls_key)},
        {"port-file", "FILE", "write the port listened on to FILE once it accepts connections",
         text_into(&CloudOptions::port_file)},
        {"read-timeout", "SECONDS", "drop a client that sends nothing for this long (default 10)",
         [](CloudOptions& o, const std::string& v) {
             long long n = 0;
             std::string error = parse_whole(v, 1, 3600, n);
             // Assigned even when parsing failed, where n may be 0 or out of range; the error
             // returned with it makes main exit before the value is used.
             o.read_timeout_s = static_cast<int>(n);
             return error;
         }},
        {"threads", "N", "connections served at once (default 64)",
         [](CloudOptions& o, const std::string& v) {
             long long n = 0;
             std::string error = parse_whole(v, 1, 4096, n);
             o.threads = static_cast<int>(n);
             return error;
         }},
        {"s3-endpoint", "URL", "S3-compatible service, e.g. https://s3.eu-west-1.amazonaws.com",
         text_into(&CloudOptions::s3_endpoint)},
        {"s3-region", "REGION", "signing region (default us-east-1)",
         text_into(&CloudOptions::s3_region)},
        {"s3-bucket", "NAME", "bucket that holds the files", text_into(&CloudOptions::s3_bucket)},
        {"s3-prefix", "PATH", "folder inside the bucket (default none)",
         text_into(&CloudOptions::s3_prefix)},
        {"s3-key-id", "ID", "access key id", text_into(&CloudOptions::s3_key_id)},
        {"s3-key-secret-file", "FILE",
         "file holding the secret access key (or set KESTROVA_CLOUD_S3_KEY_SECRET)",
         [](CloudOptions& o, const std::string& v) {
             // Writes the same field as the KESTROVA_CLOUD_S3_KEY_SECRET variable. That variable
             // is read before the table's rows, so a secret file, named by variable or by option,
             // replaces it.
             return read_secret_file(v, o.s3_key_secret);
         }},
        {"print-deployment", nullptr,
         "print the deployment file for Kestrova installations and exit",
         [](CloudOptions& o, const std::string&) {
             o.print_deployment = true;
             return std::string();
         }},
        {"help", nullptr, "show this text and exit",
         [](CloudOptions& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
    };
    return TABLE;
}

// Gives the variable for an option: "s3-key-id" becomes KESTROVA_CLOUD_S3_KEY_ID.
std::string env_name(const char* option) {
    std::string name = "KESTROVA_CLOUD_";
    for (const char* c = option; *c; ++c)
        name += *c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return name;
}

} // namespace

std::map<std::string, std::string> process_environment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        // Split at the first "=", since a value may contain more of them.
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

ParsedOptions parse_options(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment) {
    ParsedOptions parsed;
    CloudOptions& options = parsed.options;
    // The secret itself may come from the environment (never from the command line, where
    // every user of the machine could read it).
    if (auto it = environment.find("KESTROVA_CLOUD_S3_KEY_SECRET"); it != environment.end())
        options.s3_key_secret = it->second;
    for (const OptionRow& row : option_table()) {
        // Switches have no variable: --help and --print-deployment work from the command line
        // alone.
        if (!row.value) continue;
        const std::string variable = env_name(row.name);
        auto it = environment.find(variable);
        // A variable set to nothing counts as not set and leaves the default in place.
        if (it == environment.end() || it->second.empty()) continue;
        std::string error = row.set(options, it->second);
        if (!error.empty()) parsed.errors.push_back(variable + " " + error);
    }
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "-h") arg = "--help";
        std::string value;
        bool has_value = false;
        // Both "--name=value" and "--name value" are accepted. The split is at the first "=", so
        // "--s3-prefix=a=b" gives the value "a=b".
        if (arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                has_value = true;
            }
        }
        const auto& table = option_table();
        auto row = std::find_if(table.begin(), table.end(), [&](const OptionRow& s) {
            return arg == std::string("--") + s.name;
        });
        if (row == table.end()) {
            // Plain words end up here too, as there are no positional arguments. After an unknown
            // option its separate value is therefore reported as well.
            parsed.errors.push_back("unknown option " + arg);
            continue;
        }
        if (row->value && !has_value) {
            if (i + 1 >= args.size()) {
                parsed.errors.push_back(arg + " needs a value");
                continue;
            }
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with "--"; the increment keeps the loop from reading it again as an option.
            value = args[++i];
        } else if (!row->value && has_value) {
            parsed.errors.push_back(arg + " takes no value");
            continue;
        }
        std::string error = row->set(options, value);
        if (!error.empty()) parsed.errors.push_back(arg + " " + error);
    }
    // Someone asking for help need not have given the required options, so the checks below are
    // skipped.
    if (options.help) return parsed;

    // Derived only after all arguments are read, so that --data and --upload-key-file may come in
    // any order and an explicit key file wins. With --data /srv/k the key file is
    // /srv/k/upload.key.
    if (options.upload_key_file.empty() && !options.data_dir.empty())
        options.upload_key_file = options.data_dir + "/upload.key";
    if (options.upload_key_file.empty())
        parsed.errors.push_back(
            "--data DIR or --upload-key-file FILE is needed for the upload key");
    // True when exactly one of the two is set; both empty means plain HTTP.
    if (options.tls_cert.empty() != options.tls_key.empty())
        parsed.errors.push_back("--tls-cert and --tls-key go together");
    if (options.storage == "local") {
        if (options.data_dir.empty()) parsed.errors.push_back("local storage needs --data DIR");
    } else if (options.storage == "s3") {
        if (options.s3_bucket.empty()) parsed.errors.push_back("s3 storage needs --s3-bucket");
        if (options.s3_key_id.empty()) parsed.errors.push_back("s3 storage needs --s3-key-id");
        if (options.s3_key_secret.empty())
            parsed.errors.push_back(
                "s3 storage needs --s3-key-secret-file or KESTROVA_CLOUD_S3_KEY_SECRET");
    } else {
        parsed.errors.push_back("--storage must be local or s3");
    }
    return parsed;
}

std::string public_url_for(const CloudOptions& options, int port) {
    if (!options.public_url.empty()) return options.public_url;
    const bool v6 = options.listen_host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options.listen_host + "]" : options.listen_host;
    return (options.tls_cert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
}

std::string options_help() {
    std::ostringstream text;
    text << "Usage: kestrova-cloud [OPTIONS]\n"
            "The upload service behind Kestrova's built-in \"Kestrova Cloud\" entry.\n"
            "POST /files/upload stores one PNG or JPEG; GET /files/NAME serves it.\n\n";
    for (const OptionRow& row : option_table()) {
        std::string left = std::string("  --") + row.name;
        if (row.value) left += std::string(" ") + row.value;
        text << left;
        // The help column starts at character 30. "  --data DIR" has 12 characters and gets 18
        // spaces; an entry of 30 or more would push its help onto the next line.
        if (left.size() < 30)
            text << std::string(30 - left.size(), ' ');
        else
            text << "\n" << std::string(30, ' ');
        text << row.help << "\n";
        if (row.value) text << std::string(30, ' ') << "[env " << env_name(row.name) << "]\n";
    }
    text << "\nThe S3 secret may also come from KESTROVA_CLOUD_S3_KEY_SECRET.\n";
    return text.str();
}
