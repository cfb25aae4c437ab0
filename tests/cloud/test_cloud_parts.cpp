// The service's pure parts: configuration from the command line and the environment, the
// random text its names and keys are made of, and which names and bytes it accepts.
#include "cloud/options.h"
#include "cloud/stored_names.h"
#include "common/random_text.h"

#include <QSet>
#include <QTest>

// The slots share no state and start no process. The environment is handed to parse_options() as a
// map, so variables set on the machine do not change the results.
class CloudPartsTest : public QObject {
    Q_OBJECT

private slots:
    void options_from_command_line_and_environment() {
        const std::map<std::string, std::string> environment = {
            {"KESTROVA_CLOUD_LISTEN", "0.0.0.0:9000"},
            {"KESTROVA_CLOUD_DATA", "/srv/env"},
            {"KESTROVA_CLOUD_MAX_UPLOAD_SIZE", "8M"},
            {"KESTROVA_CLOUD_S3_KEY_SECRET", "from-env"}};
        // The data folder is given in both sources to show which one wins; the listen address,
        // size and secret come from the environment alone. The two options also cover both
        // spellings, "--name value" and "--name=value".
        ParsedOptions parsed =
            parse_options({"--data", "/srv/cli", "--public-url=https://x.org/"}, environment);
        QVERIFY(parsed.errors.empty());
        const CloudOptions& options = parsed.options;
        QCOMPARE(options.listen_host, std::string("0.0.0.0"));
        QCOMPARE(options.listen_port, 9000);
        QCOMPARE(options.data_dir, std::string("/srv/cli")); // the command line wins
        // No key file was given, so its path follows from the data folder that won, not from
        // /srv/env.
        QCOMPARE(options.upload_key_file, std::string("/srv/cli/upload.key"));
        // The suffix M is binary: 8 << 20 is 8388608 bytes.
        QCOMPARE(options.max_upload_bytes, std::uint64_t(8) << 20);
        // The trailing slash of the given URL is gone, so a path can be appended directly.
        QCOMPARE(options.public_url, std::string("https://x.org"));
        QCOMPARE(options.s3_key_secret, std::string("from-env"));

        parsed = parse_options({"--listen", "[::1]:0", "--data", "/d"}, {});
        QVERIFY(parsed.errors.empty());
        // Without a public URL the listen address serves, with the port passed in (4321) in place
        // of the configured 0; an IPv6 host keeps its brackets.
        QCOMPARE(public_url_for(parsed.options, 4321), std::string("http://[::1]:4321"));
    }

    // Each row pairs a command line with a fragment its error text must hold. "--data /d" is there
    // wherever the data folder is not the point of the row.
    void options_refused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("no data folder") << QStringList{} << "--data DIR";
        QTest::newRow("listen without port")
            << QStringList{"--data", "/d", "--listen", "host"} << "ADDRESS:PORT";
        QTest::newRow("port too big")
            << QStringList{"--data", "/d", "--listen", "127.0.0.1:70000"} << "between";
        QTest::newRow("public url with a path")
            << QStringList{"--data", "/d", "--public-url", "https://x.org/shots"} << "origin";
        QTest::newRow("public url with user info")
            << QStringList{"--data", "/d", "--public-url", "https://u@x.org"} << "origin";
        QTest::newRow("size") << QStringList{"--data", "/d", "--max-upload-size", "lots"} << "size";
        QTest::newRow("certificate without key")
            << QStringList{"--data", "/d", "--tls-cert", "c.pem"} << "go together";
        QTest::newRow("unknown storage")
            << QStringList{"--data", "/d", "--storage", "ftp"} << "local or s3";
        // The fragment is the name of the environment variable, which is where the secret is
        // looked for.
        QTest::newRow("s3 without secret") << QStringList{"--data",      "/d", "--storage",   "s3",
                                                          "--s3-bucket", "b",  "--s3-key-id", "k"}
                                           << "KESTROVA_CLOUD_S3_KEY_SECRET";
        QTest::newRow("value missing") << QStringList{"--data"} << "needs a value";
    }
    void options_refused() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        std::vector<std::string> list;
        for (const QString& arg : args)
            list.push_back(arg.toStdString());
        // The empty environment keeps a row from being completed by a value it does not show.
        const ParsedOptions parsed = parse_options(list, {});
        // The errors are joined because one command line can raise several; with no error at all
        // the text is empty and the check fails.
        QString all;
        for (const std::string& text : parsed.errors)
            all += QString::fromStdString(text) + "\n";
        QVERIFY2(all.contains(error), qPrintable(all));
    }

    void url_safe_base64() {
        // RFC 4648 section 10, and the two characters that differ from plain base64.
        QCOMPARE(base64_url("f"), std::string("Zg"));
        QCOMPARE(base64_url("fo"), std::string("Zm8"));
        QCOMPARE(base64_url("foo"), std::string("Zm9v"));
        QCOMPARE(base64_url("foob"), std::string("Zm9vYg"));
        QCOMPARE(base64_url("foobar"), std::string("Zm9vYmFy"));
        // The 16 bits split into 111110, 111111 and 1111 padded to 111100, that is 62, 63 and 60:
        // '-', '_' and '8'. No '=' is appended.
        QCOMPARE(base64_url("\xfb\xff"), std::string("-_8"));
        // 43 is the length of 32 bytes in base64 without padding: 256 bits at 6 bits a character,
        // rounded up.
        QCOMPARE(random_url_safe_key().size(), size_t(43));
        QVERIFY(random_url_safe_key() != random_url_safe_key());
    }

    void random_chars_cover_the_alphabet() {
        // 12800 characters give each of the 64 about 200 turns, so a character that does not
        // appear points to the generator and not to chance.
        const std::string text = random_chars(URL_SAFE_ALPHABET, 64 * 200);
        QSet<char> seen;
        for (char c : text) {
            QVERIFY(URL_SAFE_ALPHABET.find(c) != std::string_view::npos);
            seen.insert(c);
        }
        QCOMPARE(seen.size(), 64);
        const std::string digits = random_chars("01", 1000);
        const auto ones = std::count(digits.begin(), digits.end(), '1');
        // About 500 ones are expected with a standard deviation near 16, so these limits lie some
        // six deviations away and chance alone hardly crosses them.
        QVERIFY2(ones > 400 && ones < 600, qPrintable(QString::number(ones)));
    }

    void stored_names_and_image_kinds() {
        for (int i = 0; i < 100; ++i) {
            // Four bytes are enough to be taken as JPEG, and the kind found decides the extension
            // of the name.
            const std::string name = make_stored_name(*sniff_image("\xff\xd8\xff\xe0"));
            QVERIFY2(is_stored_name(name), name.c_str());
            QCOMPARE(name.substr(name.size() - 4), std::string(".jpg"));
        }
        for (const char* name : {"kv_AAAAAAAAAAAA.png", "kv_-_-_-_-_-_-_.jpg"})
            QVERIFY2(is_stored_name(name), name);
        // The names with a slash or a dot in the middle still have twelve characters after "kv_",
        // so it is that character which rules them out. The key file and temporary upload names
        // must fail too.
        for (const char* name :
             {"kv_AAAAAAAAAAA.png", "kv_AAAAAAAAAAAAA.png", "kv_AAAAAAAAAAAA.gif",
              "kv_AAAAAAAAAAAA.png.txt", "kv_AAAA/AAAAAAA.png", "kv_AAAA.AAAAAAA.png",
              "KV_AAAAAAAAAAAA.png", "kv_AAAAAAAAAAAA.jpeg", "upload.key",
              ".upload-AAAAAAAAAAAAAAAA", ""})
            QVERIFY2(!is_stored_name(name), name);
        QVERIFY(!sniff_image("GIF89a"));
        // The signature alone is too little; the accepted case below goes on to the IHDR chunk.
        // Its length is given as 16 because the literal holds NUL bytes, at which a plain C string
        // would end.
        QVERIFY(!sniff_image(std::string_view("\x89PNG\r\n\x1a\n", 8)));
        QVERIFY(!sniff_image("\xff\xd8"));
        QCOMPARE(
            std::string(
                sniff_image(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16))->content_type),
            std::string("image/png"));
    }
};

QTEST_GUILESS_MAIN(CloudPartsTest)
#include "test_cloud_parts.moc"
