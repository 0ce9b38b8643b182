// Owner of one parsed libxml2 document, for the readers of the installation's
// XML files.
#pragma once

#include <libxml/tree.h>

#include <string>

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

// "Error parsing "<path>"": the start of every problem line about one of the
// installation's XML files. The path comes from the registry or the program's
// own location: it is shown as standard error shows text from outside.
std::string parseErrorPrefix(const std::string& path);

// Parses the file at path (Windows form) into doc (readXmlFile: only a
// regular file, no document type declaration) and returns its root element
// when that is an element named rootName. Otherwise appends the problem line
// (the prefix, then nothing, ": null root node" or ": unexpected root node",
// and "\n") to problems and returns null.
xmlNodePtr parseRoot(OwnedXmlDoc& doc, const std::string& path, const char* rootName, std::string& problems);
