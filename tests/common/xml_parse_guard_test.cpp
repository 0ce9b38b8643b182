#include "common/XmlParseGuard.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <libxml/dict.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
#include "common/XmlMarkupLimits.h"
#include "platform/VisibleText.h"
#include "support/HostileXml.h"
#include "support/InstallationFixture.h"
#include "support/LoadedXml.h"
#include "support/RunProcess.h"
#include "support/StderrToFile.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::InstallationFixture;
using ravlin_test::LoadedXml;
using ravlin_test::ProcessResult;
using ravlin_test::repeated;
using ravlin_test::TempDir;

// The first line of text that holds a byte a terminal would obey (what
// WithVisibleControls changes), or an empty text.
std::string lineWithRawControl(const std::string& text) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (WithVisibleControls(line) != line) return line.empty() ? "(empty)" : line;
        at = end + 1;
    }
    return std::string();
}

// What the default handler wrote to standard error while load ran.
std::string standardErrorOf(const std::function<void()>& load) {
    const TempDir dir;
    const std::string path = dir.path("stderr");
    {
        const ravlin_test::StderrToFile capture(path);
        EXPECT_TRUE(capture.redirected());
        xmlSetGenericErrorFunc(nullptr, nullptr);
        load();
    }
    return ravlin_test::readFile(path);
}

void collectFields(void* out, xmlErrorPtr error) {
    auto& text = *static_cast<std::string*>(out);
    for (const char* field : {error->message, error->file, error->str1, error->str2, error->str3}) {
        if (field != nullptr) text += std::string(field) + (text.empty() || text.back() != '\n' ? "\n" : "");
    }
}

// The texts a structured handler received while load ran, one field a line.
std::string structuredFieldsOf(const std::function<void()>& load) {
    std::string fields;
    xmlSetStructuredErrorFunc(&fields, collectFields);
    load();
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return fields;
}

std::string capturedBy(const std::function<void()>& load) {
    LibxmlErrorCapture capture;
    load();
    return capture.messages;
}

}  // namespace

// An installation file that holds terminal controls is quoted by libxml2's
// messages and their context lines; every one of them reaches standard
// error, LibxmlErrorCapture and a structured handler with the controls
// visible ("\x1B"), never as the bytes. The old loaders handed 4 ESC and a BEL
// to root's terminal.
TEST(XmlParseGuard, ControlsInAnInstallationFileArriveVisible) {
    const std::string uris = "<r xmlns:a=\"urn:X\" xmlns:b=\"urn:X\"><e a:x=\"\" b:x=\"\"/></r>";
    const auto withUri = [&uris](const std::string& uri) {
        std::string text = uris;
        for (size_t at = text.find('X'); at != std::string::npos; at = text.find('X', at + uri.size()))
            text.replace(at, 1, uri);
        return text;
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string visible;  // in what reaches the generic handlers, and a structured one when quoted
        bool quoted;          // by the message, which a structured handler receives without the line
    } rows[] = {
        {"ESC and BEL on the first line", "\x1B]0;title\x07\x1B[2J\x1B[3J<r/>\n", "\\x1B]0;title\\x07\\x1B[2J\\x1B[3J", false},
        {"a line read as it stands", "<r>\x1B[2J\x07<x></y></r>", "<r>\\x1B[2J\\x07<x>", false},
        {"CR quoted by a message", withUri("a&#13;b"), "a\\rb", true},
        {"LF quoted by a message", withUri("a&#10;b"), "a\\nb", true},
        {"a C1 control in UTF-8 in a line", "<r>\xC2\x9B" "2J<x></y></r>", "<r>\\xC2\\x9B2J", false},
        {"a C1 control quoted by a message", withUri("a&#x9B;b"), "a\\xC2\\x9Bb", true},
        {"a raw 0x9B byte", "<r>\x9B[2J</r>", "<r>\\x9B[2J", false},
        {"a raw 0x85 byte in ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\x85<x></y></r>",
         "<r>\\xC2\\x85<x>", false},
        {"U+2028 in a line", "<r>\xE2\x80\xA8<x></y></r>", "<r>\\xE2\\x80\\xA8<x>", false},
        {"U+2028 quoted by a message", withUri("a&#x2028;b"), "a\\xE2\\x80\\xA8b", true},
    };
    const TempDir dir;
    const std::string file = dir.windows("server.xml");
    const auto load = [&file] { xmlFreeDoc(readXmlFile(file, 0)); };
    for (const auto& row : rows) {
        dir.writeFile("server.xml", row.bytes);
        const struct {
            const char* name;
            std::string text;
            bool showsLines;
        } sinks[] = {
            {"standard error", standardErrorOf(load), true},
            {"LibxmlErrorCapture", capturedBy(load), true},
            {"a structured handler", structuredFieldsOf(load), false},
        };
        for (const auto& sink : sinks) {
            SCOPED_TRACE(std::string(row.name) + ", " + sink.name);
            EXPECT_EQ(lineWithRawControl(sink.text), "") << sink.text;
            if (sink.showsLines || row.quoted) {
                EXPECT_NE(sink.text.find(row.visible), std::string::npos) << sink.text;
            }
        }
    }
}

namespace {

// Each text a structured handler received that holds a line end before its
// last byte, one a line.
void collectInnerLineEnds(void* out, xmlErrorPtr error) {
    auto& found = *static_cast<std::string*>(out);
    for (const char* field : {error->message, error->file, error->str1, error->str2, error->str3}) {
        if (field == nullptr) continue;
        const std::string text = field;
        const size_t end = text.find('\n');
        if (end != std::string::npos && end + 1 < text.size()) found += WithVisibleControls(text) + "\n";
    }
}

}  // namespace

// A line end inside a text a structured handler is given (a namespace URI
// written with "&#10;", a file's name) reaches it visible, as "\n"; only
// libxml2's own final line end stays. And a file name that cannot be loaded
// reaches standard error visible too.
TEST(XmlParseGuard, LineEndsInsideTheTextsOfAMessageArriveVisible) {
    const TempDir dir;
    dir.writeFile("server.xml", "<r xmlns:a=\"urn:a&#10;b\" xmlns:b=\"urn:a&#10;b\"><e a:x=\"\" b:x=\"\"/></r>");
    const std::string missing = dir.path("line\nbreak.xml");
    std::string inner;
    xmlSetStructuredErrorFunc(&inner, collectInnerLineEnds);
    xmlFreeDoc(readXmlFile(dir.windows("server.xml"), 0));
    xmlFreeDoc(readXmlFile(ravlin_test::windowsForm(missing), 0));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    EXPECT_EQ(inner, "");

    const std::string shown = standardErrorOf([&] { xmlFreeDoc(readXmlFile(ravlin_test::windowsForm(missing), 0)); });
    EXPECT_NE(shown.find("line\\nbreak.xml"), std::string::npos) << shown;
    EXPECT_EQ(lineWithRawControl(shown), "") << shown;
}

namespace {

// The errors a structured handler received, their texts as given.
struct ReceivedError {
    std::string message;
    std::string str1;
};

void collectErrors(void* out, xmlErrorPtr error) {
    static_cast<std::vector<ReceivedError>*>(out)->push_back(
        {error->message != nullptr ? error->message : "", error->str1 != nullptr ? error->str1 : ""});
}

// The errors a structured handler received while load ran.
std::vector<ReceivedError> structuredErrorsOf(const std::function<void()>& load) {
    std::vector<ReceivedError> errors;
    xmlSetStructuredErrorFunc(&errors, collectErrors);
    load();
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return errors;
}

}  // namespace

// Each line end of a text a message quotes shows as "\n" wherever the
// message holds that text; libxml2's own line ends stay, the message's last
// one too when a quote ends there. A structured handler and the generic
// ones see the same message.
TEST(XmlParseGuard, TheLineEndsOfAQuotedTextShowWhereverItStands) {
    const struct {
        const char* name;
        std::string text;
        size_t message;  // which of the document's messages
        std::string shown;
    } rows[] = {
        {"a quote holding a line end", "<r xmlns:p=\"a&#10;b\"/>", 0, "xmlns:p: 'a\\nb' is not a valid URI\n"},
        {"a name, then a URI that begins with it", "<r xmlns:p=\"aa&#10;b\" xmlns:q=\"aa&#10;b\"><e p:aa=\"\" q:aa=\"\"/></r>",
         2, "Namespaced Attribute aa in 'aa\\nb' redefined\n"},
        {"a quote ending in a line end, its text also libxml2's", "<r xmlns:p=\"valid URI&#10;\"/>", 0,
         "xmlns:p: 'valid URI\\n' is not a valid URI\n"},
        {"a line end quoted alone, and the message's own", "<r xmlns:p=\"&#10;\"/>", 0,
         "xmlns:p: '\\n' is not a valid URI\n"},
        {"two line ends", "<r xmlns:p=\"&#10;&#10;\"/>", 0, "xmlns:p: '\\n\\n' is not a valid URI\n"},
        {"a quote whose first byte also stands before it", "<r xmlns:p=\"''&#10;b\"/>", 0,
         "xmlns:p: '''\\nb' is not a valid URI\n"},
        {"libxml2's own line ends, a quote ending in one", "<r>\xFF</r>", 0,
         "Input is not proper UTF-8, indicate encoding !\nBytes: 0xFF 0x3C 0x2F 0x72\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto load = [&row] { xmlFreeDoc(readXmlMemory(row.text.data(), row.text.size(), 0)); };
        const std::vector<ReceivedError> errors = structuredErrorsOf(load);
        ASSERT_GT(errors.size(), row.message);
        EXPECT_EQ(errors[row.message].message, row.shown);
        const std::string captured = capturedBy(load);
        EXPECT_NE(captured.find(" : " + row.shown), std::string::npos) << captured;
    }
}

// A text a structured handler is given ends in a line end where libxml2's
// does (libxml2 formats "Bytes: ...\n" as one of its own texts, and quotes a
// file's name as it stands); only the line ends before it show as "\n".
TEST(XmlParseGuard, TheTextsAStructuredHandlerIsGivenKeepTheirFinalLineEnd) {
    const TempDir dir;
    const std::string missing = dir.path("line\nbreak\n");
    const struct {
        const char* name;
        std::function<void()> load;
        std::string str1;
    } rows[] = {
        {"libxml2's own text", [] { xmlFreeDoc(readXmlMemory("<r>\xFF</r>", 8, 0)); }, "Bytes: 0xFF 0x3C 0x2F 0x72\n"},
        {"a name that cannot be loaded", [&] { xmlFreeDoc(readXmlFile(ravlin_test::windowsForm(missing), 0)); },
         WithVisibleControls(dir.path("line\nbreak")) + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<ReceivedError> errors = structuredErrorsOf(row.load);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].str1, row.str1);
    }
}

// The report of a parse made without a structured handler begins with the
// file's name and the line ("<name>:<line>: "), the name visible: a line
// end or ESC in it shows as "\n" or "\x1B", on standard error as in
// LibxmlErrorCapture.
TEST(XmlParseGuard, TheFileNameBeforeAReportIsVisible) {
    const std::string name = "/srv/line\nbreak\x1B[2J.xml";
    const std::string shown = "/srv/line\\nbreak\\x1B[2J.xml:1: ";
    const auto load = [&name] { xmlFreeDoc(parseXmlFileBytes("<r><x></y></r>", name, 0)); };
    for (const std::string& report : {standardErrorOf(load), capturedBy(load)}) {
        EXPECT_EQ(report.substr(0, shown.size()), shown) << report;
        EXPECT_EQ(lineWithRawControl(report), "") << report;
    }
}

// The caret under the context line stands under the character it stood
// under in libxml2's own report, however long the escapes before it.
TEST(XmlParseGuard, TheCaretStandsUnderTheSameCharacter) {
    const std::string text = "<r>\xC2\x9B\xC2\x9B\tx<x></y></r>";
    const std::string byLibxml =
        capturedBy([&] { xmlFreeDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0)); });
    const std::string byLoader = capturedBy([&] { xmlFreeDoc(readXmlMemory(text.data(), text.size(), 0)); });
    // The first message's context: its second and third lines.
    const auto contextLines = [](const std::string& report) {
        const size_t lineStart = report.find('\n') + 1;
        const size_t caretStart = report.find('\n', lineStart) + 1;
        return std::make_pair(report.substr(lineStart, caretStart - 1 - lineStart),
                              report.substr(caretStart, report.find('\n', caretStart) - caretStart));
    };
    const auto libxml = contextLines(byLibxml);
    const auto loader = contextLines(byLoader);
    EXPECT_EQ(loader.first, WithVisibleControls(libxml.first));
    ASSERT_EQ(libxml.second.back(), '^');
    // Two C1 controls, each eight characters now instead of two bytes: the
    // caret twelve further on; the tab stays a tab.
    EXPECT_EQ(loader.second.size(), libxml.second.size() + 12);
    EXPECT_EQ(loader.second, "   " + std::string(16, ' ') + "\t" + libxml.second.substr(8));
}

namespace {

struct CostlyShape {
    const char* name;
    std::string text;
    std::string refusal;
    std::string firstMessage;  // reported before the refusal, as libxml2 gives it
};

// One 16 KiB namespace URI declared under two prefixes, and short elements
// each with an attribute under both: every one quotes the URI.
std::string redefinedAttributes(size_t bytes) {
    const std::string uri = "urn:" + std::string(16 * 1024, 'u');
    std::string out = "<r xmlns:a=\"" + uri + "\" xmlns:b=\"" + uri + "\">";
    while (out.size() < bytes) out += "<e a:x=\"\" b:x=\"\"/>";
    return out + "</r>";
}

// Elements with a 49,000-byte name, each with 256 attributes of undeclared
// prefixes: every one quotes the name.
std::string undeclaredPrefixesOnALongName(int elements) {
    const std::string name(49000, 'n');
    std::string out = "<r>";
    for (int e = 0; e < elements; ++e) {
        out += "<" + name;
        for (int i = 0; i < 256; ++i) out += " p" + std::to_string(i) + ":a=\"\"";
        out += "/>";
    }
    return out + "</r>";
}

}  // namespace

// Messages that quote long texts cost as their text does, each: the old
// loaders read the first shape in 0.5 s at 213 KB and in 31 s at 2.2 MB, the
// second in 2.1 s at 2 MB, and accepted both; prefixed names 250 deep took
// 5 times what an ordinary document of their size does. Each is refused now,
// its first messages reported as before, well within the bound.
TEST(XmlParseGuard, MessagesThatQuoteLongTextsEndTheParse) {
    const std::string undefinedPrefix = "Namespace prefix p0 for a on " + std::string(49000, 'n') + " is not defined";
    const CostlyShape shapes[] = {
        {"a URI quoted 10,000 times, 213 KB", redefinedAttributes(213 * 1000), "Too much error text in document",
         "Namespaced Attribute x in 'urn:uuuu"},
        {"a URI quoted over and over, 2.2 MB", redefinedAttributes(2200 * 1000), "Too much error text in document",
         "Namespaced Attribute x in 'urn:uuuu"},
        {"a long name quoted by undeclared prefixes, 200 KB", undeclaredPrefixesOnALongName(4),
         "Too much error text in document", undefinedPrefix},
        {"a long name quoted by undeclared prefixes, 2 MB", undeclaredPrefixesOnALongName(39),
         "Too much error text in document", undefinedPrefix},
        {"prefixed names 250 deep, 2 MB", ravlin_test::deepPrefixedNames(249, 330000),
         "Namespace search too costly at element: p:b", ""},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto start = std::chrono::steady_clock::now();
        const LoadedXml loaded(shape.text);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(loaded.refusedWith(shape.refusal)) << loaded.messages.substr(0, 300);
        EXPECT_NE(loaded.messages.find(shape.firstMessage), std::string::npos) << loaded.messages.substr(0, 300);
        EXPECT_LT(seconds, 10.0) << "the old loaders took up to 31 s";
    }
}

namespace {

// A document of count elements, each with one warning, and pad blanks of
// text before them.
std::string warnings(size_t count, size_t pad) {
    return "<r>" + std::string(pad, ' ') + repeated("<e xml:space=\"x\"/>", count) + "</r>";
}

size_t fieldLength(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

void chargeError(void* total, xmlErrorPtr error) {
    *static_cast<size_t*>(total) += xml::kMessageCost + fieldLength(error->message) + fieldLength(error->file) +
                                    fieldLength(error->str1) + fieldLength(error->str2) + fieldLength(error->str3);
}

}  // namespace

// The messages of a parse may cost kMessageTextFloor bytes and the
// document's size: a document whose messages cost exactly that reads, one a
// byte shorter is refused.
TEST(XmlParseGuard, MessagesMayCostTheDocumentsSizeAndTheFloor) {
    const size_t count = 200;
    size_t cost = 0;
    const std::string probe = warnings(count, 0);
    xmlSetStructuredErrorFunc(&cost, chargeError);
    xmlFreeDoc(xmlReadMemory(probe.data(), static_cast<int>(probe.size()), nullptr, nullptr, 0));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    ASSERT_GT(cost, xml::kMessageTextFloor + probe.size());
    const size_t pad = cost - xml::kMessageTextFloor - probe.size();
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } rows[] = {
        {"messages that cost the limit", warnings(count, pad), true},
        {"messages that cost a byte more", warnings(count, pad - 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LoadedXml loaded(row.text);
        if (row.reads) {
            EXPECT_EQ(loaded.code, 0) << loaded.messages.substr(0, 300);
        } else {
            EXPECT_TRUE(loaded.refusedWith("Too much error text in document")) << loaded.messages.substr(0, 300);
        }
    }
}

// Each message counts the file's name, which libxml2 copies into it, as it
// counts the texts it quotes: a caller naming a 256 KiB file made libxml2
// copy the name into every message of a document, 30 times and more what
// reading an ordinary document of its size takes; its first message now
// ends the parse. The same document under a short name reads, every message
// reported.
TEST(XmlParseGuard, AMessageCountsTheFileName) {
    const size_t count = 100;
    const std::string text = warnings(count, 0);
    const struct {
        const char* name;
        std::string file;
        size_t reported;
    } rows[] = {
        {"a short name", "/srv/ravlin/conf/server.xml", count},
        {"a 256 KiB name", "/srv/" + std::string(256 * 1024, 'n') + ".xml", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LibxmlErrorCapture capture;
        xmlDocPtr doc = parseXmlFileBytes(text, row.file, 0);
        EXPECT_EQ(doc != nullptr, row.reported == count);
        xmlFreeDoc(doc);
        size_t reported = 0;
        for (size_t at = capture.messages.find("for xml:space"); at != std::string::npos;
             at = capture.messages.find("for xml:space", at + 1)) {
            ++reported;
        }
        EXPECT_EQ(reported, row.reported);
        EXPECT_EQ(capture.messages.find("Too much error text in document\n") != std::string::npos,
                  row.reported < count);
    }
}

namespace {

// A context over text as libxml2's memory loader makes one (its own copy).
xmlParserCtxtPtr memoryContext(const std::string& text) {
    return xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
}

// A context that reads the caller's bytes themselves, as libxml2's string
// inputs do.
xmlParserCtxtPtr callersBytesContext(const std::string& text) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlParserInputPtr input = xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar*>(text.c_str()));
    inputPush(ctxt, input);
    return ctxt;
}

}  // namespace

// The guard ends a parse at its first fatal error by blanking what libxml2
// has not read; where libxml2 reads the caller's bytes themselves, it reads
// a copy of them instead. Without the blanking libxml2 reads on with its
// callbacks off, every name after the error going into its dictionary.
TEST(XmlParseGuard, AParseEndsAtItsFirstFatalErrorWhoeverOwnsTheBytes) {
    std::string names;
    for (int i = 0; i < 20000; ++i) names += "<e" + std::to_string(i) + "/>";
    const std::string text = "<r><!-- a -- b -->" + names + "</r>";
    const struct {
        const char* name;
        xmlParserCtxtPtr (*context)(const std::string&);
    } rows[] = {{"libxml2's copy", memoryContext}, {"the caller's bytes", callersBytesContext}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = text;
        LibxmlErrorCapture capture;
        xmlParserCtxtPtr ctxt = row.context(bytes);
        ASSERT_NE(ctxt, nullptr);
        xmlDictPtr dict = ctxt->dict;
        xmlDictReference(dict);
        const int options = XML_PARSE_HUGE;
        EXPECT_EQ(parseGuarded(ctxt, bytes.data(), bytes.size(), &options), nullptr);
        EXPECT_LT(xmlDictSize(dict), 100u);
        xmlDictFree(dict);
        EXPECT_EQ(bytes, text);
        EXPECT_NE(capture.messages.find("Double hyphen within comment"), std::string::npos) << capture.messages;
    }
}

// The real ravlin executable against installation files whose first line
// holds terminal controls: libxml2's report of each file quotes that line,
// and standard error shows it with the controls visible. The old tool handed
// root's terminal 4 ESC and a BEL from each such file.
TEST(XmlParseGuard, TheToolShowsControlsInAnInstallationFileVisible) {
    const std::string controls = "\x1B]0;title\x07\x1B[2J\x1B[3J \xC2\x9B" "2J \x9B" "2J \xE2\x80\xA8\r";
    // libxml2 ends the line it quotes at the CR.
    const std::string visible = "\\x1B]0;title\\x07\\x1B[2J\\x1B[3J \\xC2\\x9B2J \\x9B2J \\xE2\\x80\\xA8";
    for (const char* file : {"ls/conf/server.xml", "Pelmara/web/strings/ProductVersions.xml",
                             "Pelmara/web/strings/en/OrvaneUIStrings.xml"}) {
        SCOPED_TRACE(file);
        InstallationFixture install;
        install.write();
        install.writeFile(file, controls + "\n<r/>\n");
        const ProcessResult result = ravlin_test::runProcessKilledAfter(
            60, RAVLIN_EXE, {"ravlin", "increment", "action", "click"}, {{"RAVLIN_REGISTRY", install.registryPath}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(lineWithRawControl(result.err), "") << result.err;
        EXPECT_NE(result.err.find(visible), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Installation error:\n"), std::string::npos) << result.err;
    }
}
