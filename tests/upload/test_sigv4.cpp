// Signature Version 4 against the worked examples AWS publishes for S3 (examplebucket, 2013-05-24).
#include "upload/sigv4.h"

#include <QTest>

namespace {

const SigV4Key EXAMPLE_KEY{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                           "us-east-1", "s3"};
const std::string EXAMPLE_DATE = "20130524T000000Z";
const std::string EMPTY_HASH = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

SigV4Request get_request(const std::string& uri, const std::string& query) {
    SigV4Request request;
    request.method = "GET";
    request.canonical_uri = uri;
    request.canonical_query = query;
    request.payload_hash = EMPTY_HASH;
    request.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                       {"x-amz-date", EXAMPLE_DATE},
                       {"x-amz-content-sha256", EMPTY_HASH}};
    return request;
}

} // namespace

class TestSigV4 : public QObject {
    Q_OBJECT
private slots:
    void published_examples_data();
    void published_examples();
    void canonical_request_of_get_object();
    void encoding_data();
    void encoding();
};

void TestSigV4::published_examples_data() {
    QTest::addColumn<int>("example");
    QTest::addColumn<QString>("signed_headers");
    QTest::addColumn<QString>("signature");
    QTest::newRow("GET object with Range")
        << 0 << "host;range;x-amz-content-sha256;x-amz-date"
        << "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41";
    QTest::newRow("PUT object")
        << 1 << "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class"
        << "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd";
    QTest::newRow("GET bucket lifecycle")
        << 2 << "host;x-amz-content-sha256;x-amz-date"
        << "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543";
    QTest::newRow("GET bucket (list objects)")
        << 3 << "host;x-amz-content-sha256;x-amz-date"
        << "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7";
}

void TestSigV4::published_examples() {
    QFETCH(int, example);
    QFETCH(QString, signed_headers);
    QFETCH(QString, signature);
    SigV4Request request;
    switch (example) {
    case 0:
        request = get_request("/test.txt", "");
        request.headers.emplace_back("Range", "bytes=0-9");
        break;
    case 1: {
        const std::string body = "Welcome to Amazon S3.";
        request.method = "PUT";
        request.canonical_uri = "/" + sigv4_uri_encode("test$file.text", true);
        request.payload_hash = sha256_hex(body);
        QCOMPARE(request.payload_hash,
                 "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
        request.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
                           {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                           {"x-amz-date", EXAMPLE_DATE},
                           {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
                           {"x-amz-content-sha256", request.payload_hash}};
        break;
    }
    case 2:
        request = get_request("/", sigv4_canonical_query({{"lifecycle", ""}}));
        break;
    default:
        request = get_request("/", sigv4_canonical_query({{"prefix", "J"}, {"max-keys", "2"}}));
        QCOMPARE(request.canonical_query, "max-keys=2&prefix=J");
    }
    const SigV4Signature sig = sigv4_sign(request, EXAMPLE_KEY, EXAMPLE_DATE);
    QCOMPARE(QString::fromStdString(sig.signed_headers), signed_headers);
    QCOMPARE(QString::fromStdString(sig.signature), signature);
    const std::string authorization =
        "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
        "SignedHeaders=" +
        signed_headers.toStdString() + ", Signature=" + signature.toStdString();
    QCOMPARE(sig.authorization, authorization);
}

void TestSigV4::canonical_request_of_get_object() {
    SigV4Request request = get_request("/test.txt", "");
    request.headers.emplace_back("Range", "  bytes=0-9 "); // values are trimmed before signing
    const SigV4Signature sig = sigv4_sign(request, EXAMPLE_KEY, EXAMPLE_DATE);
    QCOMPARE(sig.canonical_request, "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\n"
                                    "range:bytes=0-9\nx-amz-content-sha256:" +
                                        EMPTY_HASH +
                                        "\nx-amz-date:20130524T000000Z\n\n"
                                        "host;range;x-amz-content-sha256;x-amz-date\n" +
                                        EMPTY_HASH);
    QCOMPARE(sig.string_to_sign,
             "AWS4-HMAC-SHA256\n20130524T000000Z\n"
             "20130524/us-east-1/s3/aws4_request\n"
             "7344ae5b7ee6c3e7e6b0fe0640412a37625d1fbfff95c48bbb2dc43964946972");
}

void TestSigV4::encoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keep_slash");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("unreserved stay") << "aZ09-_.~" << false << "aZ09-_.~";
    QTest::newRow("key path keeps slashes") << "shots/a b+c.png" << true << "shots/a%20b%2Bc.png";
    QTest::newRow("query value encodes slashes") << "a/b=c" << false << "a%2Fb%3Dc";
    QTest::newRow("utf-8 bytes") << QString::fromUtf8("ü$") << true << "%C3%BC%24";
}

void TestSigV4::encoding() {
    QFETCH(QString, text);
    QFETCH(bool, keep_slash);
    QFETCH(QString, encoded);
    QCOMPARE(QString::fromStdString(sigv4_uri_encode(text.toStdString(), keep_slash)), encoded);
}

QTEST_GUILESS_MAIN(TestSigV4)
#include "test_sigv4.moc"
