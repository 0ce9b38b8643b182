// A document parsed from text for a test, freed when the test ends.
#pragma once

#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

class ParsedXml {
public:
    // Parsed as messages arrive: entity references kept as nodes, CDATA
    // sections and blank text nodes kept.
    explicit ParsedXml(const std::string& text)
        : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0)) {}
    ~ParsedXml() {
        if (doc != nullptr) {
            xmlFreeDoc(doc);
        }
    }
    ParsedXml(const ParsedXml&) = delete;
    ParsedXml& operator=(const ParsedXml&) = delete;

    xmlNodePtr root() const { return xmlDocGetRootElement(doc); }

    xmlDocPtr doc;
};
