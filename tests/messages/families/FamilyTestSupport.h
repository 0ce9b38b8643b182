// Reading texts into messages, round trips and reader-failure tables, as the
// tests of the message families use them.
//
// Every reader here starts error out as "stale", so a test that checks it
// after a read also sees that the reader replaced it. A text that is not
// well-formed fails the test: the tests hand readers documents, never
// broken text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"
#include "messages/YelSerializable.h"

namespace family_test_detail {

template <typename T>
int readNode(T& message, const ParsedXml& parsed, xmlNodePtr node, const std::string& xml, std::string& error) {
    error = "stale";
    if (parsed.doc == nullptr) {
        ADD_FAILURE() << "not well-formed: " << xml;
        error = "not well-formed";
        return -1;
    }
    return message.fromXML(parsed.doc, node, error);
}

}  // namespace family_test_detail

// Parses xml and reads its root element into message: the reader's result,
// with its reason in error.
template <typename T>
int readInto(T& message, const std::string& xml, std::string& error) {
    ParsedXml parsed(xml);
    return family_test_detail::readNode(message, parsed, parsed.root(), xml, error);
}

// The same for an answer that may travel as sibling elements (a list and its
// session): wrapped into one document, read from its first node.
template <typename T>
int readSiblingsInto(T& message, const std::string& xml, std::string& error) {
    ParsedXml parsed("<answer>" + xml + "</answer>");
    return family_test_detail::readNode(message, parsed, parsed.root() ? parsed.root()->children : nullptr, xml,
                                        error);
}

// How a test reads a text into a message: readInto or readSiblingsInto.
template <typename T>
using ReadInto = int (*)(T&, const std::string&, std::string&);

// xml reads into blank without an error, and blank writes xml again: as the
// writers write every field, every field came back.
template <typename T>
void expectReadsBack(const std::string& xml, T& blank, ReadInto<T> read = readInto<T>) {
    std::string error;
    ASSERT_EQ(read(blank, xml, error), 0) << error << "\n" << xml;
    EXPECT_EQ(error, "");
    EXPECT_EQ(blank.toXML(), xml);
}

// original, written and read back into a fresh T, writes the same again.
template <typename T>
void expectRoundTrip(const T& original, ReadInto<T> read = readInto<T>) {
    T copy;
    expectReadsBack(original.toXML(), copy, read);
}

// written gives exactly the bytes expected, and these read back into a fresh
// Message that writes them again.
template <typename Message>
void expectWrittenAndReadBack(const Message& written, const std::string& expected) {
    EXPECT_EQ(written.toXML(), expected);
    Message read;
    expectReadsBack(expected, read);
}

// Reading xml into message gives result, and leaves error.
template <typename T>
void expectRead(T& message, const std::string& xml, int result, const std::string& error) {
    std::string actual;
    EXPECT_EQ(readInto(message, xml, actual), result);
    EXPECT_EQ(actual, error);
}

// ---- Tables ----------------------------------------------------------------------

using MessageFactory = std::function<std::unique_ptr<YelSerializable>()>;

// Makes a message of class T as constructed.
template <typename T>
MessageFactory blankOf() {
    return [] { return std::make_unique<T>(); };
}

// A message with its fields set, and a blank one of its class to read it into.
struct RoundTripRow {
    const char* label;
    MessageFactory filled;
    MessageFactory blank;
};

// Every filled message reads back into its blank one.
inline void expectRoundTrips(const std::vector<RoundTripRow>& rows) {
    for (const RoundTripRow& row : rows) {
        SCOPED_TRACE(row.label);
        expectReadsBack(row.filled()->toXML(), *row.blank());
    }
}

// Compares fields of a written message and of the one read back from it.
using FieldCheck = std::function<void(const YelSerializable& written, const YelSerializable& read)>;

// A FieldCheck of two messages of class T: check(const T& written, const T& read).
template <typename T, typename Check>
FieldCheck fieldsOf(Check check) {
    return [check](const YelSerializable& written, const YelSerializable& read) {
        check(static_cast<const T&>(written), static_cast<const T&>(read));
    };
}

// A round trip whose fields are compared as well.
struct CheckedRoundTripRow {
    const char* label;
    MessageFactory filled;
    MessageFactory blank;
    FieldCheck check;
};

// Every filled message reads back into its blank one, with the fields the
// row's check compares equal.
inline void expectCheckedRoundTrips(const std::vector<CheckedRoundTripRow>& rows) {
    for (const CheckedRoundTripRow& row : rows) {
        SCOPED_TRACE(row.label);
        const std::unique_ptr<YelSerializable> written = row.filled();
        const std::unique_ptr<YelSerializable> read = row.blank();
        ASSERT_NO_FATAL_FAILURE(expectReadsBack(written->toXML(), *read));
        row.check(*written, *read);
    }
}

// Reads a text into a message of its own: the reader's result, with its
// reason in error.
using TextReader = std::function<int(const std::string& xml, std::string& error)>;

// Reads into a fresh T each time.
template <typename T>
TextReader readerOf() {
    return [](const std::string& xml, std::string& error) {
        T message;
        return readInto(message, xml, error);
    };
}

// A text that a reader refuses, and the reason it gives.
struct ReadFailureRow {
    const char* label;
    TextReader read;
    std::string xml;
    std::string error;
};

// Every row's text fails to read, with the row's reason.
inline void expectReadFailures(const std::vector<ReadFailureRow>& rows) {
    for (const ReadFailureRow& row : rows) {
        SCOPED_TRACE(row.label);
        std::string error;
        EXPECT_EQ(row.read(row.xml, error), 1);
        EXPECT_EQ(error, row.error);
    }
}
