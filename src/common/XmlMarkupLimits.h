// Limits on the markup of a received document, checked on its bytes before
// libxml2 parses them, and on the tree as libxml2 builds it.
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

#include <libxml/parser.h>

namespace xml {

// Attributes on one element, namespace declarations included.
constexpr int kMaxAttributesPerElement = 256;
// Namespace declarations in the whole document.
constexpr int kMaxNamespaceDeclarations = 256;
// Elements open around a name whose namespace libxml2 has to search for
// through the ancestors, the element itself included (names whose namespace
// is declared on the element or found on its parent are exempt, and so are
// "xml:" and the "xmlns" declarations).
constexpr int kMaxPrefixedNameDepth = 256;
// Distinct names in the whole document: element, attribute, processing
// instruction target and entity reference names, and their prefixes and
// local parts.
constexpr int kMaxDistinctNames = 4096;

}  // namespace xml

// The reason to refuse the document in bytes before libxml2 parses it, or an
// empty text; line, when given, receives the line of the name the reason
// gives (0 for the encoding):
//   "DOCTYPE not accepted: " + the declared root name
//     (a document type declaration anywhere in the document);
//   "Too many attributes in element: " + name
//   "Too many namespace declarations at element: " + name
//   "Too many distinct names in document: " + the name past the limit
//   "Encoding declaration contradicts the document: " + the declared name
//     (a document whose first bytes show UTF-16, UCS-4 or EBCDIC and whose
//     declaration names an encoding that decodes its bytes otherwise:
//     libxml2 would change decoders somewhere in mid-document).
//
// The check does not follow libxml2 through comments, CDATA sections,
// processing instructions, declarations or its recovery from errors: it
// counts, over the whole text that libxml2 may read (decoded to UTF-8
// through libxml2's own decoders where the bytes are not ASCII-compatible,
// and both as the bytes stand and as the declared encoding decodes them),
// every token that COULD be such markup. Its counts are upper bounds of what
// libxml2 can see, whatever it makes of the bytes:
//   - libxml2 ends a start tag at the next '<' at the latest, so the
//     attribute-like tokens (a name, '=' and a quote) between one '<' and
//     the next bound the attributes of an element that starts there;
//   - every "xmlns" or "xmlns:p" token so followed counts as a namespace
//     declaration, wherever it stands;
//   - names count after '<', "</", "<?" and '&', and in the stretch after a
//     "<name" up to its first '>' outside quotes (or the next '<').
// It may therefore refuse markup that only looks like these in a comment, a
// CDATA section or text, in numbers no message carries.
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
