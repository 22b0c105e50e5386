/*
 * Checks the request class that sends a GET or a form and keeps the answer in fixed buffers. The
 * second argument of sendRequest picks the form: 1 is GET, 2 a url-encoded POST, 3 a multipart
 * POST. Fields are added before sending, and the server's copy of the raw request shows what
 * really went out. Form bodies are decoded by Python's own parsers, so the encoding is tested
 * against an independent reader and not against itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/HttpFaultServer.h"
#include "WebTestSupport.h"
#include "net/web/HttpRequest.h"
#include "platform/http.h"
#include "platform/registry.h"
#include "testsupport/ScopedSetting.h"

using webtest::Answer;
using webtest::FaultServer;
using webtest::Mode;

namespace {

// Big enough to live off the stack: the object holds two 100000-byte buffers.
std::unique_ptr<HttpRequest> newRequest() { return std::make_unique<HttpRequest>(); }

// Moves on by one character after each hit, so overlapping hits count as well: "aa" is found twice
// in "aaa".
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(net_httprequest, GetSendsHttp10WithOneAcceptAndTheAgent) {
    FaultServer server;
    server.route("/page.txt", {200, "hello"});
    auto request = newRequest();
    // The result 1 means that a body arrived. It is not the HTTP status, and an empty body gives
    // 0, as a later test shows.
    ASSERT_EQ(request->sendRequest((server.base() + "/page.txt").c_str(), 1, "qel-agent/1"), 1);
    EXPECT_STREQ(request->getResponseText(), "hello");
    EXPECT_EQ(request->getResponseLength(), 5);
    const std::string sent = server.requests().at(0);
    // rfind with start 0 can match only at the very beginning, so it works as a starts-with test
    // here and in the other tests.
    EXPECT_EQ(sent.rfind("GET /page.txt HTTP/1.0\r\n", 0), 0u) << sent;
    EXPECT_EQ(countOf(sent, "Accept:"), 1) << sent;
    EXPECT_NE(sent.find("\r\nAccept: */*\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nUser-Agent: qel-agent/1\r\n"), std::string::npos);
    const std::string headers = request->getRawHeaders();
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
    // The stored headers keep the blank line that ends them, which a reader of getRawHeaders can
    // rely on as the end mark.
    EXPECT_EQ(headers.substr(headers.size() - 4), "\r\n\r\n");
}

TEST(net_httprequest, UrlSplitTable) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    // Without a scheme the split assumes "http"; without a port it takes 80, or 443 for https. The
    // query stays part of the path, and an address with only a host gives an empty path, not "/".
    const Case cases[] = {
        {"example.org:8080/a/b.gml?x=1", "http", "example.org", 8080, "/a/b.gml?x=1"},
        {"https://secure.example.org/p", "https", "secure.example.org", 443, "/p"},
        {"http://example.org/x/y", "http", "example.org", 80, "/x/y"},
        {"example.org", "http", "example.org", 80, ""},
        {"HTTPS://h/", "HTTPS", "h", 80, "/"},  // only the exact "https" picks 443
        {"http://h:81", "http", "h", 81, ""},
    };
    for (const Case& c : cases) {
        const HttpRequest::UrlParts parts = HttpRequest::splitUrl(c.url);
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(net_httprequest, SchemelessUrlWithPortAndHostOnlyReachTheServer) {
    FaultServer server;
    server.route("/", {200, "root"});
    server.route("/dir/f.txt", {200, "file"});
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    auto request = newRequest();
    ASSERT_EQ(request->sendRequest((hostPort + "/dir/f.txt").c_str(), 1, "a"), 1);
    EXPECT_STREQ(request->getResponseText(), "file");
    // The split gives an empty path for this address, but a request line needs one, so "/" is
    // sent. This is also the second request through the same object, and the first answer must be
    // replaced by the new one.
    ASSERT_EQ(request->sendRequest(hostPort.c_str(), 1, "a"), 1);
    EXPECT_STREQ(request->getResponseText(), "root");
    EXPECT_EQ(server.requests().at(1).rfind("GET / HTTP/1.0\r\n", 0), 0u);
}

TEST(net_httprequest, GetModeSendsNoFields) {
    FaultServer server;
    server.route("/q", {200, "ok"});
    auto request = newRequest();
    // Fields may be present when a GET goes out; they must appear neither in the request line nor
    // in a body.
    request->addField("name", "value", 0);
    request->addIntField("n", 7);
    ASSERT_EQ(request->sendRequest((server.base() + "/q").c_str(), 1, "a"), 1);
    const std::string sent = server.requests().at(0);
    EXPECT_EQ(sent.rfind("GET /q HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(sent.find("Content-Length"), std::string::npos);
    EXPECT_EQ(webtest::bodyOf(sent), "");
}

TEST(net_httprequest, UrlEncodedFieldsDecodeBackExactly) {
    FaultServer server;
    server.route("/post", {200, "done"});
    auto request = newRequest();
    const std::string longValue(3000, 'v');  // nothing is cut at 1023
    // The value holds the characters that have a meaning in this encoding: blank, '&', '=' and
    // '+'. Unescaped, it would fall apart into other fields or come back with blanks in place of
    // the plus signs.
    request->addField("first name", "a b&c=d+e", 0);
    // Four bytes above 0x7F. They must be sent as percent escapes, because the script below
    // decodes the body as ASCII and would fail on raw ones.
    request->addField("gbk", "\xC4\xE3\xBA\xC3", 0);
    request->addIntField("count", -42);
    request->addField("long", longValue.c_str(), 0);
    ASSERT_EQ(request->sendRequest((server.base() + "/post").c_str(), 2, "a"), 1);
    const std::string sent = server.requests().at(0);
    EXPECT_EQ(sent.rfind("POST /post HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(sent.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    // Latin-1 maps each byte to the character of the same number, so the parser gives back the
    // original bytes. Printing them as hex keeps line breaks and encodings out of the comparison.
    const std::string decoded = webtest::runPython(
        "import sys, urllib.parse\n"
        "data = open(sys.argv[1], 'rb').read().decode('ascii')\n"
        "for k, v in urllib.parse.parse_qsl(data, keep_blank_values=True, encoding='latin-1'):\n"
        "    print(k.encode('latin-1').hex(), v.encode('latin-1').hex())\n",
        webtest::bodyOf(sent));
    auto hex = [](const std::string& s) {
        std::string out;
        char b[3];
        // The unsigned type matters: a signed char holding 0xC4 would be widened to ffffffc4 and
        // cut to "ff" by the three-byte buffer, instead of giving "c4".
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    };
    const std::string expected = hex("first name") + " " + hex("a b&c=d+e") + "\n" + hex("gbk") + " " +
                                 hex("\xC4\xE3\xBA\xC3") + "\n" + hex("count") + " " + hex("-42") + "\n" +
                                 hex("long") + " " + hex(longValue) + "\n";
    EXPECT_EQ(decoded, expected);
}

TEST(net_httprequest, MultipartBodyParsesBackWithFilesAndTypes) {
    testsupport::TemporaryFolder folder;
    // Points the registry at the temporary folder, so the content type set below does not touch
    // the user's own settings. It must be in place before the value is written.
    testsupport::ScopedSetting registry("QEL_REGISTRY", folder / "registry");
    // A made-up type, so that finding it in the request proves the registry was asked and no
    // built-in type for ".png" was used.
    ASSERT_TRUE(platform::regSetString(platform::Hive::ClassesRoot, ".png", "Content Type", "image/x-registry-png"));
    std::string binary;
    // As 7 and 256 share no factor, the bytes take every value, zeros and line breaks included.
    // Code that treated the file as text would stop at the first byte, which is zero.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
    const std::string unknown = folder.write("data.qelunknown", binary);
    // The content ends in a line break and two dashes, just as a boundary line begins. It must
    // still come back as 11 bytes of data.
    const std::string picture = folder.write("pic.png", "PNGDATA\r\n--");
    const std::string text = folder.write("notes.txt", "plain");
    const std::string awkward = folder.write("we\"ird.bin", "x");

    FaultServer server;
    server.route("/up", {200, "stored"});
    auto request = newRequest();
    request->addField("title", "Lesson 1", 0);
    // The last argument tells a file from a plain value: with 1 the second argument is a path, and
    // the file's content and its bare name are sent.
    request->addField("upload", unknown.c_str(), 1);
    request->addIntField("size", 3000);
    request->addField("picture", picture.c_str(), 1);
    request->addField("notes", text.c_str(), 1);
    request->addField("odd", awkward.c_str(), 1);
    ASSERT_EQ(request->sendRequest((server.base() + "/up").c_str(), 3, "a"), 1);
    const std::string sent = server.requests().at(0);
    const std::size_t headerEnd = sent.find("\r\n\r\n");
    const std::string headers = sent.substr(0, headerEnd);
    EXPECT_NE(headers.find("\r\nContent-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY"),
              std::string::npos);
    const std::string body = webtest::bodyOf(sent);
    EXPECT_NE(headers.find("\r\nContent-Length: " + std::to_string(body.size())), std::string::npos);
    const std::string parsed = webtest::runPython(
        "import sys, email, email.policy\n"
        "body = open(sys.argv[1], 'rb').read()\n"
        "head = b'Content-Type: multipart/form-data; boundary=--MULTI-PARTS-FORM-DATA-BOUNDARY\\r\\n\\r\\n'\n"
        "msg = email.message_from_bytes(head + body, policy=email.policy.HTTP)\n"
        "for part in msg.iter_parts():\n"
        "    name = part.get_param('name', header='content-disposition')\n"
        "    fn = part.get_param('filename', header='content-disposition')\n"
        "    data = part.get_payload(decode=True)\n"
        "    print(name, fn, part.get_content_type(), len(data), data.hex()[:16])\n",
        body);
    // Eight bytes give 16 hex digits, the same cut the script makes with [:16]; shorter values
    // such as "3000" are shown whole.
    auto first8 = [](const std::string& s) {
        std::string out;
        char b[3];
        for (unsigned char c : s.substr(0, 8)) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    };
    // Parts come in the order they were added. Plain values have no file name, the unknown
    // extension falls back to application/octet-stream, and the quote in the last file name is
    // sent as %22, since it would otherwise end the quoted name.
    const std::string expected =
        "title None text/plain 8 " + first8("Lesson 1") + "\n" +
        "upload data.qelunknown application/octet-stream 3000 " + first8(binary) + "\n" +
        "size None text/plain 4 " + first8("3000") + "\n" +
        "picture pic.png image/x-registry-png 11 " + first8("PNGDATA\r\n--") + "\n" +
        "notes notes.txt text/plain 5 " + first8("plain") + "\n" +
        "odd we%22ird.bin application/octet-stream 1 " + first8("x") + "\n";
    EXPECT_EQ(parsed, expected);
    // The whole file arrives byte for byte, not only its start.
    EXPECT_NE(body.find(binary), std::string::npos);
    // The boundary itself starts with two dashes and each delimiter line puts two more in front,
    // hence four. The last 41 bytes are 1 of data, 2 of line break, 34 of delimiter, 2 closing
    // dashes and 2 of line break.
    EXPECT_EQ(body.substr(body.size() - 41), "x\r\n----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
}

TEST(net_httprequest, BodyBeyondTheBufferKeepsItsFirst99999Bytes) {
    std::string big(150000, 0);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    FaultServer server;
    server.route("/big", {200, big});
    server.route("/chunked", {200, big.substr(0, 5000), Mode::Chunked});
    auto request = newRequest();
    ASSERT_EQ(request->sendRequest((server.base() + "/big").c_str(), 1, "a"), 1);
    // The buffer has 100000 bytes and the last one is kept for the closing zero, which leaves
    // 99999 for the body. The excess is dropped and the call still returns 1.
    EXPECT_EQ(request->getResponseLength(), 99999);
    EXPECT_EQ(std::string(request->getResponseText()), big.substr(0, 99999));
    // Chunked bodies arrive decoded.
    ASSERT_EQ(request->sendRequest((server.base() + "/chunked").c_str(), 1, "a"), 1);
    // The earlier answer was longer, so this also checks that the text ends after 5000 characters
    // and shows nothing left over from it.
    EXPECT_EQ(std::string(request->getResponseText()), big.substr(0, 5000));
}

TEST(net_httprequest, EmptyBodyGivesZeroWithHeadersRead) {
    FaultServer server;
    server.route("/empty", {200, ""});
    server.route("/moved", {302, "", Mode::Redirect, "/empty"});
    auto request = newRequest();
    // Zero is returned for an empty body as well as for a failed connection. A caller tells them
    // apart by getLastError, which is 0 here and the connection error in the next test.
    EXPECT_EQ(request->sendRequest((server.base() + "/moved").c_str(), 1, "a"), 0);
    EXPECT_EQ(request->getResponseLength(), 0);
    // The headers are those of the final answer, after the redirect.
    EXPECT_EQ(std::string(request->getRawHeaders()).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(request->getLastError(), 0);
}

TEST(net_httprequest, RefusedConnectionGives12029) {
    const int port = webtest::closedPort();
    auto request = newRequest();
    EXPECT_EQ(request->sendRequest(("http://127.0.0.1:" + std::to_string(port) + "/x").c_str(), 1, "a"), 0);
    EXPECT_EQ(request->getLastError(), platform::http::kErrorCannotConnect);
}
