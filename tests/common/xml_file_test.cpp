// readXmlFile, the reader of the installation's own XML files, and the
// wrapper's file loaders: an ordinary file reads exactly as libxml2's file
// parser reads it (document, URL, encoding and messages up to the first
// error, where the parse ends), whatever its encoding; what is no regular file is reported as a file libxml2 cannot
// load, without waiting for it; readXmlFile refuses a document type
// declaration.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/XmlDocument.h"
#include "support/TempDir.h"

using ravlin_test::TempDir;

namespace {

// What a parse gave, in a form to compare.
struct Parsed {
    bool document = false;
    std::string markup;
    std::string url;
    std::string encoding;
    std::string messages;  // libxml2's, to its generic handler
};

bool operator==(const Parsed& a, const Parsed& b)
{
    return a.document == b.document && a.markup == b.markup && a.url == b.url && a.encoding == b.encoding &&
           a.messages == b.messages;
}

std::ostream& operator<<(std::ostream& out, const Parsed& p)
{
    return out << "{document " << p.document << ", url " << p.url << ", encoding " << p.encoding << ", markup "
               << p.markup.size() << " bytes, messages {" << p.messages << "}}";
}

template <typename Parse>
Parsed parsedBy(Parse parse)
{
    Parsed result;
    LibxmlErrorCapture capture;
    xmlDocPtr doc = parse();
    result.messages = capture.messages;
    if (doc == nullptr)
        return result;
    result.document = true;
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &bytes, &size);
    result.markup.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    xmlFree(bytes);
    if (doc->URL != nullptr)
        result.url = reinterpret_cast<const char*>(doc->URL);
    if (doc->encoding != nullptr)
        result.encoding = reinterpret_cast<const char*>(doc->encoding);
    xmlFreeDoc(doc);
    return result;
}

std::string utf16(const std::string& ascii, bool bigEndian, bool bom)
{
    std::string out = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : ascii) {
        out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return out;
}

struct FileCase {
    const char* name;
    std::string bytes;
};

std::vector<FileCase> ordinaryFiles()
{
    const std::string longText(70000, 'x');
    std::string longUtf8;
    for (int i = 0; i < 30000; ++i)
        longUtf8 += "\xC3\xA9\xE2\x82\xAC";  // é€, across every read boundary
    return {
        {"UTF-8", "<?xml version=\"1.0\"?>\n<r a=\"\xC3\xBC\">t\xC3\xA9xt</r>\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF<r>\xC3\xA9</r>"},
        {"UTF-16LE with BOM", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>e</r>", false, true)},
        {"UTF-16BE with BOM", utf16("<r a=\"1\">text</r>", true, true)},
        {"UTF-16LE declared, without BOM", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", false, false)},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9\xFC</r>"},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x80</r>"},
        {"Latin-1 bytes undeclared", "<r>\xE9</r>"},
        {"undeclared encoding name", "<?xml version=\"1.0\" encoding=\"no-such\"?><r/>"},
        {"references, CDATA, comment, PI", "<r>&amp;&#233;<![CDATA[<x>]]><!-- c --><?pi x?></r>"},
        {"undeclared entity", "<r>&nope;</r>"},
        {"malformed", "<?xml version=\"1.0\"?>\n<r>\n<x></r>\n"},
        {"a warning, then errors", "<r xml:space=\"x\">\n<p:x/>\n<a></b>\n&e;\n</r>"},
        {"empty", ""},
        {"blank", "  \n"},
        {"long", "<r>" + longText + "</r>"},
        {"long multi-byte", "<r>" + longUtf8 + "</r>"},
        {"long UTF-16", utf16("<r>" + longText + "</r>", false, true)},
    };
}

// The document a wrapper's loader gave, taken from it.
template <typename Load>
xmlDocPtr loadedBy(Load load)
{
    xml::XmlDocument doc;
    try {
        load(doc);
    } catch (const xml::XmlException&) {
        return nullptr;
    }
    xmlDocPtr taken = doc.doc;
    doc.doc = nullptr;
    return taken;
}

// libxml2's messages for the file at path up to its first error: the
// wrapper's parse ends there (each message begins with the path at the start
// of a line; the errors that end it are the parser's).
Parsed upToFirstError(Parsed parsed, const std::string& path)
{
    const std::string start = path + ":";
    for (size_t at = 0; at < parsed.messages.size();) {
        size_t next = parsed.messages.find("\n" + start, at);
        next = next == std::string::npos ? parsed.messages.size() : next + 1;
        if (parsed.messages.substr(at, next - at).find(" parser error : ") != std::string::npos) {
            parsed.messages.resize(next);
            break;
        }
        at = next;
    }
    return parsed;
}

TEST(XmlFile, AnOrdinaryFileReadsAsLibxmlReadsIt)
{
    TempDir dir;
    const std::vector<FileCase> files = ordinaryFiles();
    const std::string path = dir.path("file.xml");
    const std::string windows = dir.windows("file.xml");
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        dir.writeFile("file.xml", files[i].bytes);
        const Parsed parsed = upToFirstError(parsedBy([&] { return xmlParseFile(path.c_str()); }), path);
        const Parsed read =
            upToFirstError(parsedBy([&] { return xmlReadFile(path.c_str(), nullptr, XML_PARSE_HUGE); }), path);
        EXPECT_EQ(parsedBy([&] { return loadedBy([&](xml::XmlDocument& d) { d.ParseFile(windows); }); }), parsed);
        EXPECT_EQ(parsedBy([&] { return loadedBy([&](xml::XmlDocument& d) { d.LoadFile(windows); }); }), read);
        EXPECT_EQ(parsedBy([&] { return readXmlFile(windows, 0); }), parsed);
        EXPECT_EQ(parsedBy([&] { return readXmlFile(windows, XML_PARSE_HUGE); }), read);
    }
}

// What libxml2 reports for a file it cannot open.
std::string loadFailure(const std::string& nativePath)
{
    return parsedBy([&] { return xmlParseFile(nativePath.c_str()); }).messages;
}

TEST(XmlFile, WhatIsNoRegularFileIsAFileThatCannotBeLoaded)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.path("directory").c_str(), 0755), 0);
    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        {"missing", dir.path("missing.xml")},
        {"directory", dir.path("directory")},
        {"device", "/dev/null"},
    };
    EXPECT_EQ(loadFailure(dir.path("missing.xml")),
              "I/O warning : failed to load external entity \"" + dir.path("missing.xml") + "\"\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Parsed parsed = parsedBy([&] { return readXmlFile(ravlin_test::windowsForm(row.path), 0); });
        EXPECT_FALSE(parsed.document);
        EXPECT_EQ(parsed.messages, "I/O warning : failed to load external entity \"" + row.path + "\"\n");
    }
}

// The read runs in a child with an alarm: an open that waited for a writer
// would end the child by the alarm and fail the test.
void readFifoAndExit(const std::string& path)
{
    alarm(20);
    const Parsed parsed = parsedBy([&] { return readXmlFile(ravlin_test::windowsForm(path), 0); });
    std::fputs(parsed.messages.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(parsed.document ? 1 : 0);
}

TEST(XmlFile, AFifoIsNotWaitedFor)
{
    TempDir dir;
    const std::string path = dir.path("fifo.xml");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_EXIT(readFifoAndExit(path), ::testing::ExitedWithCode(0), "failed to load external entity");
}

TEST(XmlFile, ADocumentTypeDeclarationIsRefused)
{
    TempDir dir;
    const char* const documents[] = {
        "<!DOCTYPE r [<!ENTITY e \"text\">]><r>&e;</r>",
        "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>",
        "<!DOCTYPE r><r/>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        dir.writeFile("file.xml", document);
        const Parsed parsed = parsedBy([&] { return readXmlFile(dir.windows("file.xml"), XML_PARSE_HUGE); });
        EXPECT_FALSE(parsed.document);
        EXPECT_NE(parsed.messages.find(dir.path("file.xml") + ":1: error: DOCTYPE not accepted: r\n"), std::string::npos)
            << parsed.messages;
    }
}

// libxml2's file reader inflates a gzip file; these readers take the bytes as
// they are, so a file cannot expand into more than it holds.
TEST(XmlFile, ACompressedFileIsNotInflated)
{
    TempDir dir;
    const std::string gzipOfDocument(
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xB3\x29\xB2\xAB\xB0\xD1\x2F\xB2\x03\x00\x91\xD5\xE1\x6E"
        "\x08\x00\x00\x00",
        28);
    dir.writeFile("file.xml", gzipOfDocument);
    const std::string path = dir.path("file.xml");
    ASSERT_TRUE(parsedBy([&] { return xmlParseFile(path.c_str()); }).document);  // "<r>x</r>"
    EXPECT_FALSE(parsedBy([&] { return readXmlFile(dir.windows("file.xml"), 0); }).document);
    EXPECT_FALSE(parsedBy([&] { return loadedBy([&](xml::XmlDocument& d) { d.ParseFile(dir.windows("file.xml")); }); })
                     .document);
}

}  // namespace
