// A document loaded from bytes through one of the wrapper's memory loaders,
// as a received one is, with what libxml2 reported meanwhile. Header-only.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"

namespace ravlin_test {

class LoadedXml {
public:
    using Loader = void (xml::XmlDocument::*)(const char*, int);

    explicit LoadedXml(const std::string& text, Loader load = &xml::XmlDocument::ReadMemory) {
        LibxmlErrorCapture capture;
        try {
            (document.*load)(text.data(), static_cast<int>(text.size()));
        } catch (const xml::XmlException& e) {
            code = e.code;
        }
        messages = capture.messages;
        unreported = capture.unreported;
    }

    // True when the loader refused the document (1000) for the reason.
    bool refusedWith(const std::string& reason) const {
        return code == xml::ErrParse && messages.find(reason + "\n") != std::string::npos;
    }

    // For a row of a table: expects the refusal when one is given, and
    // otherwise the document; true when it loaded, for the row to read it.
    bool expectLoadedUnlessRefused(const std::string& refusal) const {
        if (!refusal.empty()) {
            EXPECT_TRUE(refusedWith(refusal)) << messages.substr(0, 500);
            EXPECT_EQ(document.doc, nullptr);
            return false;
        }
        EXPECT_EQ(code, 0) << messages.substr(0, 500);
        return code == 0;
    }

    xml::XmlDocument document;
    int code = 0;  // the loader's XmlException code; 0 when the document loaded
    std::string messages;
    long unreported = 0;  // messages counted past those reported
};

}  // namespace ravlin_test
