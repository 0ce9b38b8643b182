// The guard around every parse of the document wrapper's loaders: it holds
// libxml2 to the markup limits of XmlMarkupLimits.h, ends the parse at its
// first error that makes the document not well-formed and when its messages
// cost more than the document does, and hands libxml2's messages on with
// their control characters made visible (WithVisibleControls): a document
// quoted in a message can neither start a line of its own nor steer the
// terminal that shows it.
#pragma once

#include <cstddef>
#include <string>

#include <libxml/parser.h>

// What libxml2 gives for the parse of ctxt's input, the size bytes at bytes,
// with the options (none: as xmlParseMemory, which sets none), except that a
// document past the markup limits (a document type declaration included)
// gives null, and so does one whose parse the guard ended. Frees ctxt (a
// null ctxt gives null).
//
// The guard ends a parse by blanking what libxml2 has not yet read of its
// input, which must therefore be a copy that nothing else reads: when ctxt's
// input holds the caller's bytes themselves (a context made by an API that
// does not copy), they are copied first, and when that fails the document is
// refused. The caller's bytes are never written.
xmlDocPtr parseGuarded(xmlParserCtxtPtr ctxt, const char* bytes, size_t size, const int* options);

// A new input for ctxt over the size bytes at data, not yet pushed; null
// when it cannot be made. REQUIRES: size <= INT_MAX.
xmlParserInputPtr newMemoryInput(xmlParserCtxtPtr ctxt, const char* data, size_t size);

// Reports the file with the native name as libxml2 reports a file that it
// cannot open ("I/O warning : failed to load external entity "<name>"").
void reportUnloadableFile(const std::string& nativeName);

// LibxmlErrorCapture's generic handler: appends the formatted text to the
// capture (the context).
void captureLibxmlMessage(void* capture, const char* format, ...);
