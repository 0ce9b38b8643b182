// Fuzzing the message classes: each family's target holds a table of its
// classes, the first input byte picks one (modulo the table's size) and the
// rest is parsed as the document the class reads.
//
// Properties checked for every class:
//  - fromXML lets no exception out and returns 0, or 1 with a reason;
//  - toXML writes one well-formed document, whatever a read left behind;
//  - a message that read without an error reads its own writing back
//    without an error, and writes the same bytes again (fromXML, toXML,
//    fromXML, toXML: the second writing equals the first).
// The two exceptions to the last property are behaviours that peers rely
// on; requireWritesSameAgain states them where it excuses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

#include "fuzz/FuzzSupport.h"

namespace fuzz {

// How a class's writing travels.
enum class Form {
    // One element: the document's root is read.
    Element,
    // An element that may come with siblings (a result and its session):
    // peers wrap the fragment into an element of their own, so the first
    // child node of the document's root is read, and a writing is checked
    // and read back inside "<answer>...</answer>".
    Siblings,
    // A record's fields, which its container writes inside its own element
    // (a fragment of sibling elements: the container's writer supplies the
    // element, the record's reader is handed it). A writing is checked and
    // read back inside the element the class names as its root.
    Fields,
    // An element that its container may write several times or not at all
    // (a chunk's Header holds one LicensePool element per licence detail):
    // read like Element, but a message that holds nothing writes nothing,
    // which is checked as the empty element <nothing/>.
    ElementOrNothing,
};

// The node a reader of the form is handed.
inline xmlNodePtr readerNode(const Parsed& parsed, Form form) {
    xmlNodePtr root = parsed.root();
    return form == Form::Siblings && root != nullptr ? root->children : root;
}

// A writing as the document in which it is read back; container is the
// element of a Fields record.
inline std::string asDocument(const std::string& written, Form form, const char* container) {
    if (form == Form::Siblings) return "<answer>" + written + "</answer>";
    if (form == Form::Fields) return std::string("<") + container + ">" + written + "</" + container + ">";
    if (form == Form::ElementOrNothing && written.empty()) return "<nothing/>";
    return written;
}

// What a class's second writing is, given its first, when that is not the
// same bytes (a behaviour the class's target states); null: the same bytes.
using ExpectedAgain = std::string (*)(const std::string& first);

// rewrite(first) must equal first (or expectedAgain(first)): rewrite parses
// a writing, reads it back into a fresh message (failing the run when that
// read fails) and writes it again. input is the document the first reading
// came from.
void requireWritesSameAgain(const char* label, const std::string& first,
                            const std::function<std::string(const std::string&)>& rewrite, xmlDocPtr input,
                            ExpectedAgain expectedAgain = nullptr);

// Reads node into message; failure unless the reader returns 0, or 1 with a
// reason. The reader's result.
template <typename Message>
int readChecked(const char* label, Message& message, xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    error.clear();
    const int result = noThrow(label, [&] { return message.fromXML(doc, node, error); });
    require(result == 0 || result == 1, std::string(label) + ": fromXML returned " + std::to_string(result));
    if (result == 1) require(!error.empty(), std::string(label) + ": a failed read gives no reason");
    return result;
}

// toXML of message; failure unless it is well-formed in its form.
template <typename Message>
std::string writeChecked(const char* label, const Message& message, Form form, const char* container) {
    std::string written = noThrow(label, [&] { return message.toXML(); });
    requireWellFormed(label, asDocument(written, form, container));
    return written;
}

struct MessageClass;

template <typename Message, Form form>
void checkMessage(const MessageClass& picked, const Parsed& input);

template <typename Record, Form form>
void checkReader(const MessageClass& picked, const Parsed& input);

template <typename Message>
std::string blankWriting() {
    return Message().toXML();
}

inline std::string noWriting() { return std::string(); }

// One entry of a family's table.
struct MessageClass {
    const char* name;
    void (*check)(const MessageClass& picked, const Parsed& input);
    std::string (*blank)();  // the writing of a message as constructed
    Form form;
    const char* root;  // the root element read (the container of Fields); null: that of the blank writing
    ExpectedAgain expectedAgain;
};

template <typename Message, Form form>
void checkMessage(const MessageClass& picked, const Parsed& input) {
    const char* label = picked.name;
    Message message;
    std::string error;
    const int result = readChecked(label, message, input.doc, readerNode(input, form), error);
    const char* container = picked.root;
    const std::string first = writeChecked(label, message, form, container);
    if (result != 0) return;
    requireWritesSameAgain(
        label, first,
        [label, container](const std::string& written) {
            Parsed parsed(asDocument(written, form, container));
            Message again;
            std::string againError;
            require(readChecked(label, again, parsed.doc, readerNode(parsed, form), againError) == 0,
                    std::string(label) + " does not read its own writing: " + againError, written);
            return writeChecked(label, again, form, container);
        },
        input.doc, picked.expectedAgain);
}

// A class that is only ever read (its writing belongs to its container).
template <typename Record, Form form>
void checkReader(const MessageClass& picked, const Parsed& input) {
    Record record;
    std::string error;
    readChecked(picked.name, record, input.doc, readerNode(input, form), error);
}

template <typename Message, Form form = Form::Element>
MessageClass message(const char* name, ExpectedAgain expectedAgain = nullptr) {
    return {name, &checkMessage<Message, form>, &blankWriting<Message>, form, nullptr, expectedAgain};
}

// A record of Form::Fields, read from and written into container.
template <typename Record>
MessageClass fields(const char* name, const char* container) {
    return {name, &checkMessage<Record, Form::Fields>, &blankWriting<Record>, Form::Fields, container, nullptr};
}

template <typename Record, Form form = Form::Element>
MessageClass readOnly(const char* name, const char* root) {
    return {name, &checkReader<Record, form>, &noWriting, form, root, nullptr};
}

// The target's run: the class the first byte picks, on the rest.
int runFamily(const MessageClass* classes, size_t count, const uint8_t* data, size_t size);

// For the seed maker: one line per class, "<index>\t<name>\t<form>\t<root>",
// root being the first element name of the class's blank writing.
void listFamily(const MessageClass* classes, size_t count);

}  // namespace fuzz

// Defines the target's entry over a table of fuzz::MessageClass, and the
// listing that the replay program prints for "--list-classes".
#define RAVLIN_FUZZ_MESSAGE_FAMILY(table)                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                 \
        return fuzz::runFamily(table, std::size(table), data, size);                          \
    }                                                                                         \
    extern "C" void ravlinFuzzListClasses() { fuzz::listFamily(table, std::size(table)); }
