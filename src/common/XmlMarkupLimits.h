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

#include <libxml/parser.h>

namespace xml {

// Attributes on one start tag, namespace declarations included.
constexpr int kMaxAttributesPerElement = 256;
// Namespace declarations in scope at an element: its own and its
// ancestors', which libxml2 searches for each prefix the element uses.
constexpr int kMaxNamespacesInScope = 256;
// Elements open around a name whose namespace libxml2 has to search for
// through the ancestors, the element itself included (names whose namespace
// is declared on the element or found on its parent are exempt, and so are
// "xml:" and the "xmlns" declarations). libxml2 searches once for every such
// name: a document of prefixed names, the prefix declared on the root and
// 250 elements down, took 6 to 7 times what libxml2 takes for an ordinary
// document of its size, 2.2 times (at worst 2.4) at 32 and 1.85 at 16,
// read through the wrapper.
constexpr int kMaxPrefixedNameDepth = 16;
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

// Called for each element as libxml2's tree builder is about to build it
// (the arguments of the startElementNs callback, ctxt's node being the
// parent): the reason to refuse the document when building the element
// would search a namespace through more than kMaxPrefixedNameDepth
// ancestors, "Prefixed name nested too deeply at element: " + the qualified
// name, or an empty text. Searches happen only while libxml2 builds the
// tree, which it stops at its first error: the limit holds for every
// element it builds.
std::string namespaceSearchRefusal(xmlParserCtxtPtr ctxt, const xmlChar* localname, const xmlChar* prefix,
                                   const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                                   int attributeCount, const xmlChar** attributes);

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
