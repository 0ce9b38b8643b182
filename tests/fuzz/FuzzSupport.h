// What every fuzz target checks besides survival: a reader never lets an
// exception out, a failed read says why, a writer's output is well-formed
// XML. A failed check prints what was seen and aborts, so that the fuzzer
// keeps the input and the replay of a seed corpus fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

// The fuzzer's entry, defined once by every target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Prints "<what>: <detail>" to standard error and aborts.
[[noreturn]] void failure(const std::string& what, const std::string& detail);

// failure(what, detail) unless condition holds.
inline void require(bool condition, const std::string& what, const std::string& detail = "") {
    if (!condition) failure(what, detail);
}

// Runs call(): whatever it throws ends the run with the label and the
// exception's text. Readers and writers report through their results, never
// by throwing.
template <typename Call>
auto noThrow(const char* label, Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        failure(std::string(label) + " threw std::exception", e.what());
    } catch (const char* text) {
        failure(std::string(label) + " threw const char*", text != nullptr ? text : "(null)");
    } catch (const std::string& text) {
        failure(std::string(label) + " threw std::string", text);
    } catch (...) {
        failure(std::string(label) + " threw", "an exception of another type");
    }
}

// Silences libxml2's error output for the rest of the run: a fuzzer feeds it
// malformed text all the time. Cheap; targets call it on every input, since
// readers under test may install and reset handlers of their own.
void quietLibxml();

// A document parsed from bytes as messages arrive, through the memory
// loaders' route (readXmlMemory, by default with no options: entity
// references kept as nodes, CDATA sections and blank text kept); freed with
// the object. doc is
// null when the bytes are no well-formed document, or one that the loaders
// refuse (XmlMarkupLimits.h). Every tree built is held to the limits
// (requireWithinMarkupLimits).
class Parsed {
public:
    Parsed(const char* bytes, size_t size, int options = 0);
    explicit Parsed(const std::string& text) : Parsed(text.data(), text.size()) {}
    ~Parsed();
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    xmlNodePtr root() const { return doc != nullptr ? xmlDocGetRootElement(doc) : nullptr; }

    xmlDocPtr doc;
};

// failure unless every element of the tree parsed from size bytes is within
// the markup limits (attributes and namespace declarations, the declarations
// in scope), the searches for its names' namespaces within their budget, and
// the name dictionary
// holds no more than the distinct names allowed and libxml2's own few: what
// the check passed, libxml2 built within the limits.
void requireWithinMarkupLimits(xmlDocPtr doc, size_t size);

// True when text is one well-formed XML document.
bool isWellFormed(const std::string& text);

// failure unless text, written by label, passes the markup check and is one
// well-formed document.
void requireWellFormed(const char* label, const std::string& text);

// True when the subtree below node holds an element whose only children are
// empty CDATA sections.
bool holdsEmptyCdataElement(xmlNodePtr node);

// True when text is UTF-8 in its shortest forms, without surrogates or code
// points above U+10FFFF.
bool isValidUtf8(const std::string& text);

// True when text is valid UTF-8 of characters that XML allows (TAB, LF, CR,
// U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF): text that a document can
// carry at all.
bool isXmlText(const std::string& text);

// True when the subtree below node holds a CDATA section whose content
// begins or ends with TAB, LF, CR or blank.
bool holdsCdataWithOuterWhiteSpace(xmlNodePtr node);

// A printable excerpt of bytes for a failure message (at most 2000 bytes).
std::string excerpt(const std::string& bytes);

}  // namespace fuzz
