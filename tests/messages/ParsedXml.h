// A document parsed from text for a test, freed when the test ends.
#pragma once

#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

class ParsedXml {
public:
    // Parsed as messages arrive: entity references kept as nodes, CDATA
    // sections and blank text nodes kept. options adds libxml2 parser options
    // (XML_PARSE_HUGE for documents beyond libxml2's own limits).
    explicit ParsedXml(const std::string& text, int options = 0)
        : doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options)) {}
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
