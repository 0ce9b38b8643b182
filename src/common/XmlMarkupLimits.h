// Limits on the markup of a received document: on what libxml2 parses as
// markup, never on what a text, a CDATA section, a comment or a processing
// instruction holds. Where libxml2 calls back before the cost is spent, the
// tree builder's callbacks hold it to them (XmlParseGuard.h); a start tag's
// attributes, which libxml2 parses whole before any callback, are counted
// on the bytes first.
//
// libxml2 2.9 does some work in time that grows with the square of what a
// document carries: it checks each attribute and namespace declaration
// against all those before it on the element, looks every prefix up among
// all the namespace declarations in scope, searches a name's namespace
// through the ancestors up to the one that declares it, and its name
// dictionary slows down with every distinct name it holds. One element with
// 50,000 attributes (490 KB) takes seconds; 20,000 prefixed names nested
// 20,000 deep take half a minute; 400,000 distinct element names (3.9 MB)
// five seconds. No message comes near the limits below: an element carries
// at most two attributes, messages declare no namespaces at all, and they
// come from a vocabulary of a few hundred names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>

namespace xml {

// Attributes on one start tag, namespace declarations included.
constexpr int kMaxAttributesPerElement = 256;
// Namespace declarations in scope at an element: its own and its
// ancestors', which libxml2 searches for each prefix the element uses.
constexpr int kMaxNamespacesInScope = 256;
// The work libxml2's tree builder may do to find the namespaces of a
// document's names. For an element named with a prefix (or in a default
// namespace) that it does not declare itself, and for each prefixed
// attribute ("xml:" ones and undeclared prefixes aside), libxml2 2.9 searches
// the declarations of the node it starts from (an element's parent, an
// attribute's element), then of each ancestor in turn together with the
// ancestor's own namespace, until one has the prefix (xmlSearchNs). It
// compares the prefix byte by byte with every declaration's and namespace's
// on the way, up to the first byte that differs. A search costs
// (kNearAncestorCost units for each element it visits, the first
// kNearAncestors, and kFarAncestorCost for each further one, + 1 for each
// declaration it reads) x (kNamespaceSearchStep + the prefix's length); a
// document's searches together may cost kNamespaceSearchFloor units and
// kNamespaceSearchPerByte units a byte of the document.
//
// Measured with libxml2 2.9.14 alone on shapes that vary one of these at a
// time (2 MiB documents against an ordinary one of the same size, about 15 ns
// a byte), visiting an ancestor costs what reading a declaration does: about 2
// ns, and 0.35 ns more for each byte of a prefix compared (an ancestor in no
// namespace compares none); an ancestor 150,000 elements up, whose node has
// left the processor's cache, 22 ns. So a unit costs libxml2 0.25 to 0.35 ns
// wherever it is spent, and the allowance lets a document's searches add at
// most about 14 ns a byte, about what parsing an ordinary document costs.
// Envelopes as SOAP stacks write them spend 12 to 23 units a byte (a table of
// 37 declarations on the Envelope, containers in one namespace and fields in
// another 30 elements below it, empty fields xsi:nil) and cost libxml2 1.0 to
// 1.4 times an ordinary document; names in the last of 255 declarations spend
// 220 to 250 units a byte (6 to 7.5 times), prefixed names 250 elements below
// their declaration 250 (7 to 10 times), xsi:nil 250 elements below its
// declaration 106 (2.5 times): those are refused after a fifth to two fifths
// of their size. The searches that cost most for their units, names in one
// prefix below ancestors named in another, up to 40 elements deep, read whole.
constexpr size_t kNamespaceSearchStep = 5;
constexpr size_t kNearAncestorCost = 1;
constexpr size_t kNearAncestors = 4096;
constexpr size_t kFarAncestorCost = 16;
constexpr size_t kNamespaceSearchFloor = 256 * 1024;
constexpr size_t kNamespaceSearchPerByte = 40;

// The cost of one namespace search for the prefix (null: the default
// namespace) that visits the elements and reads the declarations.
size_t namespaceSearchCost(size_t elements, size_t declarations, const xmlChar* prefix);

// Distinct entries a document adds to libxml2's name dictionary: element,
// attribute, processing-instruction target and entity-reference names (their
// prefixes and local parts), namespace names and xml:id values.
constexpr int kMaxDistinctNames = 4096;
// Messages of one parse handed on to libxml2's error handlers; those past it
// are counted (LibxmlErrorCapture::unreported) and neither reported nor
// kept. libxml2 has formatted each of them all the same: it formats a
// message, copying the texts it quotes, before any handler sees it.
constexpr int kMaxReportedMessages = 100;
// Messages after which a parse ends and its document is refused ("Too many
// errors in document").
constexpr int kMaxMessages = 10000;
// What a parse's messages may cost before it ends and its document is
// refused ("Too much error text in document"): each message counts
// kMessageCost bytes and the bytes of its text, of the texts it quotes and of
// the file name (which libxml2 copies), and together they may count
// kMessageTextFloor bytes and the document's size. libxml2 formats every
// message it raises until the parse ends, and one that quotes a long name or
// URI costs many times what reading that text did: 10,000 messages quoting
// 16 KiB each, from a 213 KB document, took 0.5 s. Formatting and copying a
// quoted byte costs about a third of what parsing a byte of an ordinary
// document does, a message's fixed part about what parsing 40 bytes does.
constexpr size_t kMessageCost = 64;
constexpr size_t kMessageTextFloor = 16 * 1024;
// A refusal quotes at most this many bytes of a name.
constexpr int kQuotedNameBytes = 64;

// The name as a refusal quotes it: whole up to kQuotedNameBytes bytes, else
// as many as fit without cutting a UTF-8 sequence, followed by "...".
std::string quotedName(std::string_view name);

}  // namespace xml

// The reason to refuse the document in bytes before libxml2 parses it, or an
// empty text; line, when given, receives the line of the name the reason
// gives (0 for the encoding):
//   "Too many attributes in element: " + the element's name
//     (a start tag with more than kMaxAttributesPerElement attributes);
//   "Encoding declaration contradicts the document: " + the declared name
//     (a document whose first bytes show UTF-16, UCS-4 or EBCDIC and whose
//     declaration names an encoding that decodes its bytes otherwise where
//     it matters to the markup: libxml2 changes decoders somewhere in
//     mid-document; code pages that differ only in characters that open or
//     close nothing there, as the EBCDIC ones do in '!', '[', ']', '^' and
//     '|', are alike).
//
// The scan reads the text as libxml2 does (decoded to UTF-8 through libxml2's
// own decoders where the bytes are not ASCII-compatible, and both as the
// bytes stand and as a declared encoding decodes them), passing over
// comments, CDATA sections and processing instructions up to the first
// "-->", "]]>" and "?>", where libxml2 ends them in a document it reads on
// through (the parse ends at the first error: XmlParseGuard.h). It stops at a
// document type declaration, where the parse ends too. Elsewhere every '<'
// followed by a name counts as a start tag, and every name followed by '='
// and a quote up to its first '>' outside quotes (or the next '<') as one of
// its attributes: no more than libxml2 can parse there. So a document that
// XmlWriter or the renderers of XmlDocument.h write is never refused,
// whatever its texts hold.
//
// Time and memory are linear in size. Every reader of outside input calls it
// before handing the bytes to libxml2.
std::string markupLimitRefusal(const char* bytes, size_t size, int* line = nullptr);

// What a document's namespace searches may cost (xml::kNamespaceSearchStep),
// for a document of documentSize bytes.
size_t namespaceSearchBudget(size_t documentSize);

// The cost of libxml2's namespace searches in one parse, counted element by
// element as the tree builder is about to build each, in constant time a
// search: it keeps, for each prefix, the open elements that declare it or
// are named in it, and for each depth the declarations on the open elements
// down to it, so that where a search ends, and what it reads on the way,
// are known without walking the ancestors.
class NamespaceSearchCount {
public:
    explicit NamespaceSearchCount(size_t documentSize) : budget_(namespaceSearchBudget(documentSize)) {}

    // Called with the arguments of the startElementNs callback, ctxt's node
    // being the parent: counts the searches for the element's and its
    // attributes' namespaces, and gives the reason to refuse the document
    // when its searches together cost more than its budget, "Namespace
    // search too costly at element: " + the qualified name, or an empty text.
    // Searches happen only while libxml2 builds the tree, which it stops at
    // its first error: the budget holds for every element it builds.
    std::string refusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int namespaceCount, const xmlChar** namespaces, int attributeCount,
                        const xmlChar** attributes);

    size_t spent() const { return spent_; }

private:
    // An open element that declares a prefix (at a position among its
    // declarations) or is named in it (with the depth of the nearest
    // ancestor named in it, 0 for none). Elements that have since closed
    // stay behind until a lookup finds them closed.
    struct Scope {
        int depth;
        unsigned long long serial;  // which element it was at that depth
        int detail;
    };
    struct PrefixScopes {
        std::vector<Scope> declaring, named;
    };

    void open(int depth, int namespaceCount);
    // The innermost element of scopes open around (or at) depth, or null;
    // those that closed are dropped.
    const Scope* innermost(std::vector<Scope>& scopes, int depth);
    void declare(const xmlChar* prefix, int depth, int position);
    void name(const xmlChar* prefix, int depth);
    // The cost of the search for the prefix's namespace from the open
    // element at from, when the element being built is at depth.
    size_t searchCost(const xmlChar* prefix, int from, int depth);

    size_t budget_;
    size_t spent_ = 0;
    unsigned long long elements_ = 0;
    std::unordered_map<const xmlChar*, PrefixScopes> prefixes_;  // by libxml2's dictionary entry
    std::vector<unsigned long long> serials_{0};  // by depth, the root's at 1
    std::vector<size_t> declarationsThrough_{0};  // by depth: on the open elements down to it
};

// Called for each element as libxml2's tree builder is about to build it,
// after libxml2 pushed the element's namespace declarations: the reason to
// refuse the document when more than kMaxNamespacesInScope declarations are
// in scope, "Too many namespace declarations at element: " + the qualified
// name, or an empty text.
std::string namespaceScopeRefusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix);

// The reason to refuse the document when its parse has added more than
// kMaxDistinctNames entries to the context's name dictionary since it held
// baseline entries: "Too many distinct names in document: " + prefix:name
// (the name just read), or an empty text.
std::string distinctNameRefusal(xmlParserCtxtPtr ctxt, int baseline, const xmlChar* prefix, const xmlChar* name);
