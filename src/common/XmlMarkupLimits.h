// Limits on the markup of a received document, checked on its bytes before
// libxml2 parses them.
//
// libxml2 2.9 does some work per element in time that grows with the square
// of what the element carries: it checks each attribute and namespace
// declaration against all those before it on the element, looks every
// prefix up among all the namespace declarations in scope, and, building the
// tree, searches a prefixed name's namespace through every ancestor up to
// the one that declares it. One element with 50,000 attributes (490 KB)
// takes seconds; 20,000 prefixed names nested 20,000 deep take half a
// minute. No message comes near the limits below: an element carries at
// most two attributes, and messages declare no namespaces at all.
#pragma once

#include <cstddef>
#include <string>

namespace xml {

// Attributes on one element, namespace declarations included.
constexpr int kMaxAttributesPerElement = 256;
// Namespace declarations in the whole document.
constexpr int kMaxNamespaceDeclarations = 256;
// Elements open around a prefixed element or attribute name, the element
// itself included ("xml:" and the "xmlns" declarations are exempt).
constexpr int kMaxPrefixedNameDepth = 256;

}  // namespace xml

// The reason to refuse the document in bytes before libxml2 parses it, or an
// empty text. The reasons, with the qualified name of the element where the
// limit is passed:
//   "Too many attributes in element: " + name
//   "Too many namespace declarations at element: " + name
//   "Prefixed name nested too deeply at element: " + name
//   "Encoding declaration contradicts the document: " + the declared name
//     (a document whose first bytes show UTF-16, UCS-4 or EBCDIC and whose
//     declaration names another encoding: libxml2 would change decoders
//     somewhere in mid-document).
//
// The check reads the document as libxml2 will: in the encoding libxml2
// detects or is told by the declaration (decoded to UTF-8 through libxml2's
// own decoders first), with comments, CDATA sections, processing
// instructions and attribute values passed over, so that markup that only
// looks like attributes there does not count. Where a malformed document
// makes libxml2 read on in another way, the check counts whatever could be
// markup: it may then refuse with one of these reasons a document that
// libxml2 would refuse anyway, never let through one that passes a limit.
//
// Time and memory are linear in size. Any reader of outside input can call
// it before handing the bytes to libxml2.
std::string markupLimitRefusal(const char* bytes, size_t size);
