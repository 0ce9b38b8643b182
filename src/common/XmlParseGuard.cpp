#include "common/XmlParseGuard.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <vector>

#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"
#include "common/XmlMarkupLimits.h"
#include "platform/VisibleText.h"

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

std::string doctypeRefusal(const xmlChar* declaredName) {
    return std::string("DOCTYPE not accepted: ") + (declaredName != nullptr ? C(declaredName) : "");
}

// ---- Messages as they are shown ------------------------------------------------

// The text with its control characters visible but its line ends kept.
std::string visibleLines(const char* text, size_t size) {
    return WithVisibleControlsButLineEnds(text, size, false);
}

std::string visibleLine(const char* text) {
    return visibleLines(text, std::strlen(text));
}

// A message of libxml2's with its control characters visible. libxml2's own
// texts end in a line end, and a few hold one inside ("Input is not proper
// UTF-8, indicate encoding !\nBytes: ..."): those stay. A line end inside a
// text the message quotes (str1..str3: a namespace URI may hold one) comes
// from the document and is made visible wherever the text stands, unless it
// ends the message: libxml2 quotes some of its own texts, "Bytes: ...\n", at
// the end of a message as its line end.
std::string visibleMessage(const xmlError& error) {
    const std::string_view message = error.message;
    // +1 where an occurrence of a quote starts, -1 where it ends.
    std::vector<int> edges;
    for (const char* quoted : {error.str1, error.str2, error.str3}) {
        if (quoted == nullptr) continue;
        const std::string_view text = quoted;
        if (text.find('\n') == std::string_view::npos) continue;
        edges.resize(message.size() + 1, 0);
        // Found in one pass: a search from every place where the text's
        // first bytes stand would cost the square of its length.
        for (const size_t at : FindOccurrences(message, text)) {
            ++edges[at];
            --edges[at + text.size()];
        }
    }
    if (edges.empty()) return visibleLines(message.data(), message.size());
    // The message's own final line end stays one.
    const size_t quotable = !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size();
    std::string visible;
    size_t start = 0;
    int quotes = 0;  // how many occurrences hold the bytes from start to at
    for (size_t at = 0; at <= quotable; ++at) {
        const int next = quotes + edges[at];
        if (at == quotable || (next > 0) != (quotes > 0)) {
            const char* piece = message.data() + start;
            visible += quotes > 0 ? WithVisibleControls(piece, at - start) : visibleLines(piece, at - start);
            start = at;
        }
        quotes = next;
    }
    return visible + visibleLines(message.data() + quotable, message.size() - quotable);
}

void appendFormatted(void* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(*static_cast<std::string*>(out), format, args);
    va_end(args);
}

// libxml2's context of a message at input, as its generic handler writes it
// (the line around the position, then blanks and a caret under it), with
// the line's control characters visible and the caret under the same
// character. libxml2 writes the line as it stands.
std::string contextLines(xmlParserInputPtr input) {
    std::string raw;
    const xmlGenericErrorFunc channel = xmlGenericError;
    void* const data = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(&raw, appendFormatted);
    xmlParserPrintFileContext(input);
    xmlSetGenericErrorFunc(data, channel);
    const size_t lineEnd = raw.find('\n');
    const size_t caret = raw.find('^', lineEnd == std::string::npos ? raw.size() : lineEnd);
    if (lineEnd == std::string::npos || caret == std::string::npos) return visibleLine(raw.c_str());
    const std::string line = raw.substr(0, lineEnd);
    const size_t column = std::min(caret - lineEnd - 1, line.size());
    std::string out = WithVisibleControls(line) + '\n';
    for (const char c : WithVisibleControls(line.substr(0, column))) out += c == '\t' ? '\t' : ' ';
    return out + "^\n";
}

// A text of an error as a handler is given it: visible but for a final line
// end (libxml2 formats some of its own texts with one), kept in keeping.
char* visibleField(const char* text, std::string& keeping) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text);
    const bool lineEnd = size > 0 && text[size - 1] == '\n';
    keeping = WithVisibleControls(text, size - (lineEnd ? 1 : 0));
    if (lineEnd) keeping += '\n';
    return &keeping[0];
}

// Hands the error to the thread's structured handler with its texts visible.
void toStructured(const xmlError& error) {
    xmlError visible = error;
    std::string message, file, str1, str2, str3;
    if (error.message != nullptr) {
        message = visibleMessage(error);
        visible.message = &message[0];
    }
    visible.file = visibleField(error.file, file);
    visible.str1 = visibleField(error.str1, str1);
    visible.str2 = visibleField(error.str2, str2);
    visible.str3 = visibleField(error.str3, str3);
    xmlStructuredError(xmlStructuredErrorContext, &visible);
}

// libxml2 hands its own errors to the calling thread's structured handler
// when one is set, and so do the errors raised here: a handler that keeps a
// file's contents out of its output (the service configuration's) sees them
// as it sees libxml2's. False when no handler is set.
bool toStructuredHandler(xmlParserCtxtPtr ctxt, int domain, int code, xmlErrorLevel level, const char* file, int line,
                         const std::string& message, const char* subject) {
    if (xmlStructuredError == nullptr) return false;
    xmlError error;
    std::memset(&error, 0, sizeof error);
    error.domain = domain;
    error.code = code;
    error.level = level;
    error.message = const_cast<char*>(message.c_str());
    error.file = const_cast<char*>(file);
    error.line = line;
    error.str1 = const_cast<char*>(subject);
    error.ctxt = ctxt;
    toStructured(error);
    return true;
}

// The input libxml2 places a message of ctxt's at, and the entity's input
// when the message arose inside one.
struct MessagePlace {
    xmlParserInputPtr input = nullptr;
    xmlParserInputPtr entity = nullptr;
};

MessagePlace placeOf(xmlParserCtxtPtr ctxt) {
    MessagePlace place;
    place.input = ctxt->input;
    if (place.input != nullptr && place.input->filename == nullptr && ctxt->inputNr > 1) {
        place.entity = place.input;
        place.input = ctxt->inputTab[ctxt->inputNr - 2];
    }
    return place;
}

// "<file>:<line>: ", or without a file name "Entity: line <line>: " when
// entityLine, else nothing.
std::string fileAndLine(xmlParserInputPtr input, bool entityLine) {
    std::string out;
    if (input->filename != nullptr)
        AppendFormat(out, "%s:%d: ", WithVisibleControls(input->filename).c_str(), input->line);
    else if (entityLine)
        AppendFormat(out, "Entity: line %d: ", input->line);
    return out;
}

// The context lines of a message, and the entity's after its place.
std::string contextOf(const MessagePlace& place, bool entityLine) {
    std::string out = contextLines(place.input);
    if (place.entity != nullptr) {
        const std::string at = fileAndLine(place.entity, entityLine);
        if (!at.empty()) out += at + "\n";
        out += contextLines(place.entity);
    }
    return out;
}

const char* domainLabel(int domain) {
    switch (domain) {
        case XML_FROM_PARSER: return "parser ";
        case XML_FROM_NAMESPACE: return "namespace ";
        case XML_FROM_DTD:
        case XML_FROM_VALID: return "validity ";
        case XML_FROM_MEMORY: return "memory ";
        case XML_FROM_IO: return "I/O ";
        case XML_FROM_I18N: return "encoding ";
        default: return "";
    }
}

// A report at place as libxml2's generic handler writes one: the file and
// line (or the entity's line when entityLine), the body, the lines of the
// input around it; handed on in one piece.
void writeAsLibxml(const MessagePlace& place, bool entityLine, const std::string& body) {
    std::string report = place.input != nullptr ? fileAndLine(place.input, entityLine) : std::string();
    report += body;
    report += contextOf(place, entityLine);
    xmlGenericError(xmlGenericErrorContext, "%s", report.c_str());
}

// A message of ctxt's parse as libxml2 reports one through the thread's
// generic handler when no structured handler is set: the place, the
// element, the domain and level, the message, the lines of the input around
// it; handed on in one piece.
void reportAsLibxml(xmlParserCtxtPtr ctxt, const xmlError* error) {
    const bool parserLine = error->line != 0 && error->domain == XML_FROM_PARSER;
    std::string report;
    const auto* node = static_cast<const xmlNode*>(error->node);
    if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr) {
        report += "element " + WithVisibleControls(C(node->name)) + ": ";
    }
    report += domainLabel(error->domain);
    report += error->level == XML_ERR_NONE ? ": " : error->level == XML_ERR_WARNING ? "warning : " : "error : ";
    if (error->message == nullptr) {
        report += "out of memory error\n";
    } else {
        report += visibleMessage(*error);
        if (report.back() != '\n') report += '\n';
    }
    writeAsLibxml(placeOf(ctxt), parserLine, report);
}

// Reports the refusal of ctxt's document (message, with its line end) at the
// line as libxml2 reports its own parse errors: to the structured handler
// when one is set, else as the context's error callback (libxml2's
// xmlParserError) writes it.
void reportRefusal(xmlParserCtxtPtr ctxt, const std::string& message, int line) {
    const xmlParserInputPtr input = ctxt->input;
    if (toStructuredHandler(ctxt, XML_FROM_PARSER, XML_ERR_USER_STOP, XML_ERR_ERROR,
                            input != nullptr ? input->filename : nullptr, line, message, nullptr) ||
        ctxt->sax->error == nullptr) {
        return;
    }
    writeAsLibxml(placeOf(ctxt), true, "error: " + visibleLine(message.c_str()));
}

// Ends the parse of ctxt's document with the reason, at the line reached.
void stopWithRefusal(xmlParserCtxtPtr ctxt, const std::string& reason) {
    reportRefusal(ctxt, reason + "\n", ctxt->input != nullptr ? ctxt->input->line : 0);
    xmlStopParser(ctxt);
    ctxt->wellFormed = 0;  // stopping alone leaves the document standing
}

// ---- The guard -------------------------------------------------------------------

// What one parse keeps beside libxml2's context (its _private, which libxml2
// leaves to its user).
struct ParseGuard {
    ParseGuard(const char* bytes, size_t size) : bytes(bytes), size(size), namespaceSearches(size) {}

    const char* bytes;  // the caller's, never written
    size_t size;
    int dictionaryBaseline = 0;  // the entries of the name dictionary before the document's
    int messages = 0;
    size_t messageText = 0;  // what the messages cost so far (xml::kMessageCost)
    bool ended = false;  // by the guard, from libxml2's error path
    NamespaceSearchCount namespaceSearches;
};

ParseGuard& guardOf(xmlParserCtxtPtr ctxt) {
    return *static_cast<ParseGuard*>(ctxt->_private);
}

bool holdsCallersBytes(const ParseGuard& guard, const xmlParserInput* input) {
    const auto* text = reinterpret_cast<const char*>(input != nullptr ? input->base : nullptr);
    return text != nullptr && text >= guard.bytes && text < guard.bytes + guard.size;
}

// libxml2 announces "<!DOCTYPE" here, after the name and external identifier
// and before it reads a single declaration of the internal subset.
void refuseDocumentType(void* context, const xmlChar* name, const xmlChar*, const xmlChar*) {
    stopWithRefusal(static_cast<xmlParserCtxtPtr>(context), doctypeRefusal(name));
}

// Ends the parse from inside libxml2's error path, as libxml2 does itself
// when an allocation fails there (no further state, no further callbacks),
// and blanks what it has not read: its stages (document type, content,
// epilogue) each start afresh whatever the state, and a NUL ends the input
// for every one of them; from here on libxml2 formats no message either.
// The text is libxml2's own copy or the guard's (parseGuarded), freed with
// the context or after it, so whatever libxml2 still points into stays
// valid; xmlStopParser would free it under a caller that reads on, and is
// safe only from a SAX callback.
void endFromErrorPath(xmlParserCtxtPtr ctxt) {
    ParseGuard& guard = guardOf(ctxt);
    guard.ended = true;
    ctxt->instate = XML_PARSER_EOF;
    ctxt->disableSAX = 1;
    ctxt->wellFormed = 0;
    const xmlParserInputPtr input = ctxt->input;
    if (input != nullptr && !holdsCallersBytes(guard, input) && input->cur != nullptr && input->end > input->cur) {
        std::memset(const_cast<xmlChar*>(input->cur), 0, static_cast<size_t>(input->end - input->cur));
    }
}

// Ends the parse with the reason from libxml2's error path.
void endWithRefusal(xmlParserCtxtPtr ctxt, const char* reason) {
    reportRefusal(ctxt, std::string(reason) + "\n", ctxt->input != nullptr ? ctxt->input->line : 0);
    endFromErrorPath(ctxt);
}

size_t lengthOf(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

// Every message of a parse comes here (the context's structured handler),
// formatted: libxml2 2.9 formats a message, and copies the texts it quotes
// twice, with the file name, before any handler sees it, and offers no way
// to see it sooner.
// The first ones go on where libxml2 would have sent them, the rest are
// counted. The first error that makes the document not well-formed ends the
// parse (libxml2 would read on with every callback off), and so do too many
// messages and messages that together cost more than the document: once the
// parse has ended, libxml2 formats none.
void guardMessage(void* context, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    ParseGuard& guard = guardOf(ctxt);
    if (!guard.ended && ++guard.messages <= xml::kMaxReportedMessages) {
        if (xmlStructuredError != nullptr)
            toStructured(*error);
        else
            reportAsLibxml(ctxt, error);
    } else if (xmlGenericError == captureLibxmlMessage && xmlStructuredError == nullptr) {
        ++static_cast<LibxmlErrorCapture*>(xmlGenericErrorContext)->unreported;
    }
    if (guard.ended) return;
    guard.messageText += xml::kMessageCost + lengthOf(error->message) + lengthOf(error->file) +
                         lengthOf(error->str1) + lengthOf(error->str2) + lengthOf(error->str3);
    if (error->level == XML_ERR_FATAL) {
        endFromErrorPath(ctxt);
    } else if (guard.messages >= xml::kMaxMessages) {
        endWithRefusal(ctxt, "Too many errors in document");
    } else if (guard.messageText > xml::kMessageTextFloor + guard.size) {
        endWithRefusal(ctxt, "Too much error text in document");
    }
}

// libxml2's tree builder keeps a text of up to 3 bytes, and blank text of up
// to 59, in the document's name dictionary when the byte after it in the
// input is '<' or a quote; distinct ones make the dictionary slow down as
// distinct names do. Handed a copy that ends in NUL, it keeps them as any
// other text.
constexpr int kDictionaryTextLength = 60;

void textWithoutDictionary(void* context, const xmlChar* text, int length) {
    if (length >= kDictionaryTextLength) {
        xmlSAX2Characters(context, text, length);
        return;
    }
    xmlChar copy[kDictionaryTextLength];
    std::memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = 0;
    xmlSAX2Characters(context, copy, length);
}

// Ends the parse when the name dictionary holds too many of the document's
// names, the name just read given as the reason's.
void refuseForDistinctNames(xmlParserCtxtPtr ctxt, const xmlChar* prefix, const xmlChar* name) {
    const std::string refusal = distinctNameRefusal(ctxt, guardOf(ctxt).dictionaryBaseline, prefix, name);
    if (!refusal.empty()) stopWithRefusal(ctxt, refusal);
}

// The tree builder's start of an element, unless building it would take the
// document's namespace searches past their budget (NamespaceSearchCount) or
// its declarations in scope past their limit (namespaceScopeRefusal); short
// attribute values go in as copies, for the reason above. The names it
// leaves in the dictionary (with the element's xml:id value) count once it
// is built, the tag's last name given as the reason's.
void guardedStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                         const xmlChar** attributes) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
    std::string refusal = guardOf(ctxt).namespaceSearches.refusal(ctxt, localname, prefix, uri, namespaceCount,
                                                                  namespaces, attributeCount, attributes);
    if (refusal.empty()) refusal = namespaceScopeRefusal(ctxt, localname, prefix);
    if (!refusal.empty()) {
        stopWithRefusal(ctxt, refusal);
        return;
    }
    std::vector<const xmlChar*> fields(attributes, attributes + 5 * attributeCount);
    std::vector<std::basic_string<xmlChar>> values;
    values.reserve(static_cast<size_t>(attributeCount));
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* value = fields[5 * i + 3];
        const xmlChar* end = fields[5 * i + 4];
        if (value == nullptr || end - value >= kDictionaryTextLength) continue;
        values.emplace_back(value, end);
        fields[5 * i + 3] = values.back().c_str();
        fields[5 * i + 4] = values.back().c_str() + values.back().size();
    }
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          fields.data());
    // The name libxml2 read last in the tag.
    if (attributeCount > 0)
        refuseForDistinctNames(ctxt, fields[5 * (attributeCount - 1) + 1], fields[5 * (attributeCount - 1)]);
    else
        refuseForDistinctNames(ctxt, prefix, localname);
}

void guardedProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    xmlSAX2ProcessingInstruction(context, target, data);
    refuseForDistinctNames(static_cast<xmlParserCtxtPtr>(context), nullptr, target);
}

// Puts the guards above into the context's own copy of the SAX handler,
// where it builds a tree with libxml2's own callbacks. Every name libxml2
// puts in its dictionary is followed by one of them (or by an error, where
// the parse ends): the dictionary needs no limit of its own.
void guardParse(xmlParserCtxtPtr ctxt, ParseGuard& guard) {
    ctxt->_private = &guard;
    if (ctxt->dict != nullptr) {
        // libxml2 puts these in as the parse starts: they are none of the
        // document's.
        for (const char* own : {"xml", "xmlns", reinterpret_cast<const char*>(XML_XML_NAMESPACE)}) {
            xmlDictLookup(ctxt->dict, X(own), -1);
        }
        guard.dictionaryBaseline = static_cast<int>(xmlDictSize(ctxt->dict));
    }
    xmlSAXHandlerPtr sax = ctxt->sax;
    sax->serror = guardMessage;
    sax->internalSubset = refuseDocumentType;
    if (sax->startElementNs == xmlSAX2StartElementNs) sax->startElementNs = guardedStartElement;
    if (sax->processingInstruction == xmlSAX2ProcessingInstruction) {
        sax->processingInstruction = guardedProcessingInstruction;
    }
    if (sax->characters == xmlSAX2Characters) sax->characters = textWithoutDictionary;
    if (sax->ignorableWhitespace == xmlSAX2Characters) sax->ignorableWhitespace = textWithoutDictionary;
}

// A fresh input over a copy of the caller's bytes in place of ctxt's only
// input, which holds them themselves; the copy lives in own, the file name
// moves over. False when it cannot be made.
bool readFromCopy(xmlParserCtxtPtr ctxt, const ParseGuard& guard, std::string& own) {
    if (ctxt->inputNr != 1 || ctxt->input->cur != ctxt->input->base || guard.size > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    own.assign(guard.bytes, guard.size);
    xmlParserInputPtr input = newMemoryInput(ctxt, own.data(), own.size());
    if (input == nullptr) return false;
    xmlParserInputPtr theirs = inputPop(ctxt);
    if (theirs->filename != nullptr) input->filename = xmlMemStrdup(theirs->filename);
    xmlFreeInputStream(theirs);
    inputPush(ctxt, input);
    return true;
}

}  // namespace

xmlDocPtr parseGuarded(xmlParserCtxtPtr ctxt, const char* bytes, size_t size, const int* options) {
    if (ctxt == nullptr) return nullptr;
    // Refused before libxml2 reads a byte: libxml2 parses a start tag whole,
    // in time growing with the square of its attributes, before it calls
    // back.
    int line = 0;
    const std::string refusal = markupLimitRefusal(bytes, size, &line);
    if (!refusal.empty()) {
        reportRefusal(ctxt, refusal + "\n", line);
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    ParseGuard guard(bytes, size);
    std::string own;  // outlives the context
    if (holdsCallersBytes(guard, ctxt->input) && !readFromCopy(ctxt, guard, own)) {
        xmlFreeParserCtxt(ctxt);
        return nullptr;
    }
    if (options != nullptr) xmlCtxtUseOptions(ctxt, *options);
    guardParse(ctxt, guard);
    xmlParseDocument(ctxt);
    xmlDocPtr parsed = ctxt->myDoc;
    ctxt->myDoc = nullptr;
    if ((!ctxt->wellFormed || guard.ended) && parsed != nullptr) {
        xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return parsed;
}

xmlParserInputPtr newMemoryInput(xmlParserCtxtPtr ctxt, const char* data, size_t size) {
    xmlParserInputBufferPtr buffer = xmlParserInputBufferCreateMem(data, static_cast<int>(size), XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) xmlFreeParserInputBuffer(buffer);
    return input;
}

void reportUnloadableFile(const std::string& nativeName) {
    const std::string message = "failed to load external entity \"" + nativeName + "\"\n";
    if (!toStructuredHandler(nullptr, XML_FROM_IO, XML_IO_LOAD_ERROR, XML_ERR_WARNING, nullptr, 0, message,
                             nativeName.c_str())) {
        xmlGenericError(xmlGenericErrorContext, "I/O warning : failed to load external entity \"%s\"\n",
                        WithVisibleControls(nativeName).c_str());
    }
}

void captureLibxmlMessage(void* capture, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(static_cast<LibxmlErrorCapture*>(capture)->messages, format, args);
    va_end(args);
}

std::string documentTypeRefusal(xmlDocPtr doc) {
    if (doc == nullptr) return std::string();
    xmlDtdPtr declared = doc->intSubset != nullptr ? doc->intSubset : doc->extSubset;
    return declared != nullptr ? doctypeRefusal(declared->name) : std::string();
}
