// Owner of one parsed libxml2 document, for the readers of the installation's
// XML files.
#pragma once

#include <libxml/tree.h>

class OwnedXmlDoc {
public:
    explicit OwnedXmlDoc(xmlDocPtr document = nullptr) : document(document), owns(true) {}
    ~OwnedXmlDoc() { reset(); }
    OwnedXmlDoc(const OwnedXmlDoc&) = delete;
    OwnedXmlDoc& operator=(const OwnedXmlDoc&) = delete;

    // Frees the document when it is owned; afterwards nothing is held.
    void reset()
    {
        if (owns && document != nullptr)
            xmlFreeDoc(document);
        document = nullptr;
        owns = false;
    }

    xmlDocPtr get() const { return document; }

    xmlDocPtr document;
    bool owns;
};
