// bench/xml_shapes <shape> <runs> [bytes] [memory]: reads a worst-shape
// document of about the given size (default 2 MiB) the way a received one is
// read, through the document wrapper's ReadMemory and, when it loads, the
// request factory; and, taking turns with it, has libxml2 parse an ordinary
// document of the same size (xmlReadMemory, no check). Prints one line per
// run: the two times in microseconds, "<wrapper> <libxml2>", or with "memory"
// the two reads' peak heap bytes; then on standard error the shape's size and
// what the wrapper did with it (read or the refusal).
//
// Shapes:
//   attributes     one element with attributes until the size is reached
//   namespaces     one element with namespace declarations, each with an attribute
//   deep-prefixed  a namespace on the root, unprefixed elements nested half the
//                  size deep, prefixed elements at the bottom
//   deep-prefixed-250  prefixed names 250 deep, their prefix declared on the root
//   last-ns-elements   255 namespace declarations on the root, elements named in
//                  the one declared last
//   last-ns-attributes 255 namespace declarations on the root, elements with 255
//                  attributes each in the one declared last
//   within-budget  prefixed names 39 below the root, their ancestors named in
//                  another prefix, both declared on the root: of the searches the
//                  budget reads whole, those that cost most for their units
//   soap-envelope  an answer as a gSOAP-style stack sends it: 37 namespace
//                  declarations on the Envelope (the service's last), containers in
//                  one namespace, fields in another 30 below the Envelope, half of
//                  them xsi:nil (it reads)
//   soap-records   the same with records of six fields, all nil, 27 below the
//                  Envelope (it reads)
//   xsi-nil-deep   a default-namespace document declaring xsi on the root, elements
//                  with xsi:nil="true" 250 below it
//   xsi-nil-records  the same with records of an answer's shape 20 below the root,
//                  two of their fields nil (an ordinary document: it reads)
//   at-limit       elements with 256 attributes each (the most that reads)
//   utf16          the attributes shape in UTF-16
//   text-nodes     a request field whose text comments split into one-byte nodes
// and the shapes that got past the check when it followed libxml2 through
// comments, CDATA sections and processing instructions:
//   pi-cdata       the attributes shape after "<?\u00e9 <![CDATA[ ?>" (a processing
//                  instruction with a non-ASCII target)
//   not-utf8       the attributes shape after a value holding a byte that is no UTF-8
//   control-decl   the attributes shape after an XML declaration holding a control
//                  character and "<![CDATA["
//   pi-end-tags    the deep-prefixed shape with as many end tags in a processing
//                  instruction before the prefixed names
//   late-doctype   a document type declaration after an error, declaring 2,000
//                  attribute defaults for the elements that follow
//   distinct-names one distinct element name per element
//   distinct-attrs one element per distinct attribute name
//   short-values   distinct 3-byte attribute values (libxml2 keeps them in its name
//                  dictionary)
// and the shapes that cost more than their size once the check let libxml2
// see what texts hold:
//   colon-name     one element whose name is made of colons ("<a:a:a:...")
//   distinct-ids   one distinct xml:id value per element
//   entity-flood   undeclared entity references (one error each)
//   prefix-flood   elements with an undefined prefix (one namespace error each)
//   attr-prefix-flood  attributes with an undefined prefix
//   space-flood    invalid xml:space values (one warning each)
//   dup-id-flood   one xml:id value over and over (one validity error each)
//   cdata-page     the request as the writer writes it, its user name an HTML page of
//                  lines each with a document type declaration, distinct addresses,
//                  inline SVG declaring namespaces and 300 attributes in a CDATA
//                  section
//   xmlns-items    items that each declare the default namespace
// and the shapes whose messages quote long texts or whose names libxml2
// searches far:
//   ns-redefined   one 16 KiB namespace URI declared under two prefixes on the
//                  root, short elements each with an attribute of that namespace
//                  under both ("Namespaced Attribute x in '<URI>' redefined")
//   long-name-prefixes  elements with a 49,000-byte name, each with 256
//                  attributes of undeclared prefixes (each message quotes the name)
//   deep-prefixed-limit  prefixed names 16 deep (the depth limit that the
//                  namespace search budget replaced), their prefix declared on the root
// and the shapes whose messages quote a long name and then a namespace URI
// holding a line end, which the guard makes visible wherever the message
// holds it:
//   uri-line-end   elements each declaring a 42,800-byte prefix for a URI of
//                  21,000 bytes and a line end ("xmlns:<prefix>: '<URI>' is not a
//                  valid URI"; one message at 64 KiB)
//   redefined-line-end  that URI declared under two prefixes on the root,
//                  elements each with an attribute of the 42,800-byte name under
//                  both ("Namespaced Attribute <name> in '<URI>' redefined")
// and the shape whose messages each copy a long file name:
//   long-file-name the space-flood shape read as an installation file's bytes
//                  are (parseXmlFileBytes) under a 256 KiB name
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include "common/XmlDocument.h"
#include "messages/families/RequestFactory.h"

namespace {

const char kRoot[] = "YelAddUserRequest";

std::string attribute(size_t i) { return " a" + std::to_string(i) + "=\"\""; }

std::string shapeDocument(const std::string& shape, size_t bytes) {
    std::string out;
    if (shape == "attributes" || shape == "utf16") {
        out = std::string("<") + kRoot;
        for (size_t i = 0; out.size() < bytes; ++i) out += attribute(i);
        out += "/>";
        if (shape == "attributes") return out;
        std::string wide = "\xFF\xFE";
        for (char c : out) {
            wide += c;
            wide += '\0';
        }
        return wide;
    }
    if (shape == "namespaces") {
        out = std::string("<") + kRoot;
        for (size_t i = 0; out.size() < bytes; ++i) {
            const std::string prefix = "p" + std::to_string(i);
            out += " xmlns:" + prefix + "=\"urn:" + prefix + "\" " + prefix + ":a=\"\"";
        }
        return out + "/>";
    }
    if (shape == "deep-prefixed") {
        const size_t depth = bytes / 14;  // "<x>" and "</x>" per level, "<p:b/>" per name
        out = std::string("<p:") + kRoot + " xmlns:p=\"urn:p\">";
        for (size_t i = 0; i < depth; ++i) out += "<x>";
        for (size_t i = 0; i < depth; ++i) out += "<p:b/>";
        for (size_t i = 0; i < depth; ++i) out += "</x>";
        return out + "</p:" + kRoot + ">";
    }
    if (shape == "pi-cdata" || shape == "not-utf8" || shape == "control-decl") {
        out = shape == "pi-cdata"   ? std::string("<?\xC3\xA9 <![CDATA[ ?><") + kRoot
              : shape == "not-utf8" ? std::string("<") + kRoot + " v=\"\xFF\""
                                    : std::string("<?xml version=\"1.0\" \x01 <![CDATA[ ?><") + kRoot;
        for (size_t i = 0; out.size() < bytes; ++i) out += attribute(i);
        return out + (shape == "pi-cdata" ? " z=\"]]>\"/>" : "/>");
    }
    if (shape == "pi-end-tags") {
        const size_t depth = bytes / 18;  // "<x>", "</x>" twice and "<p:b/>" per level
        out = std::string("<p:") + kRoot + " xmlns:p=\"urn:p\">";
        for (size_t i = 0; i < depth; ++i) out += "<x>";
        out += "<?\xC3\xA9 ";
        for (size_t i = 0; i < depth; ++i) out += "</x>";
        out += "?>";
        for (size_t i = 0; i < depth; ++i) out += "<p:b/>";
        for (size_t i = 0; i < depth; ++i) out += "</x>";
        return out + "</p:" + kRoot + ">";
    }
    if (shape == "late-doctype") {
        out = std::string("<!-- a -- b --><!DOCTYPE ") + kRoot + " [<!ATTLIST e";
        for (size_t i = 0; i < 2000; ++i) out += " d" + std::to_string(i) + " CDATA \"v\"";
        out += std::string(">]><") + kRoot + ">";
        while (out.size() < bytes) out += "<e/>";
        return out + "</" + kRoot + ">";
    }
    if (shape == "distinct-names" || shape == "distinct-attrs" || shape == "short-values") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName>alice</userName>";
        for (size_t i = 0; out.size() < bytes; ++i) {
            if (shape == "distinct-names") {
                out += "<e" + std::to_string(i) + "/>";
            } else if (shape == "distinct-attrs") {
                out += "<e" + attribute(i) + "/>";
            } else {
                out += "<e a=\"";
                // Three of the printable characters from '(' on ('<' read as '~').
                for (size_t k = 0, v = i; k < 3; ++k, v /= 85) {
                    const char c = static_cast<char>('(' + v % 85);
                    out += c == '<' ? '~' : c;
                }
                out += "\"/>";
            }
        }
        return out + "</" + kRoot + ">";
    }
    if (shape == "colon-name") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName>alice</userName><a";
        while (out.size() < bytes) out += ":a";
        return out + "/></" + kRoot + ">";
    }
    if (shape == "distinct-ids" || shape == "entity-flood" || shape == "prefix-flood" ||
        shape == "attr-prefix-flood" || shape == "space-flood" || shape == "long-file-name" ||
        shape == "dup-id-flood" || shape == "xmlns-items") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName>alice</userName>";
        for (size_t i = 0; out.size() < bytes; ++i) {
            if (shape == "distinct-ids") out += "<e xml:id=\"i" + std::to_string(i) + "\"/>";
            else if (shape == "entity-flood") out += "&e;";
            else if (shape == "prefix-flood") out += "<p:e/>";
            else if (shape == "attr-prefix-flood") out += "<e p:a=\"\"/>";
            else if (shape == "space-flood" || shape == "long-file-name") out += "<e xml:space=\"x\"/>";
            else if (shape == "dup-id-flood") out += "<e xml:id=\"i\"/>";
            else out += "<item xmlns=\"urn:vendor:item\"><n>" + std::to_string(i) + "</n></item>";
        }
        return out + "</" + kRoot + ">";
    }
    if (shape == "cdata-page") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName><![CDATA[<!DOCTYPE html><p";
        for (size_t i = 0; i < 300; ++i) out += attribute(i);
        out += ">";
        for (size_t i = 0; out.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            out += "<!DOCTYPE x><li id=x" + n + "><address" + n + "@vendor.example> <svg xmlns=\"urn:svg\" xmlns:v" + n +
                   "=\"urn:v\"/></li>\n";
        }
        return out + "]]></userName></" + kRoot + ">";
    }
    if (shape == "ns-redefined") {
        const std::string uri = "urn:" + std::string(16 * 1024, 'u');
        out = std::string("<") + kRoot + " xmlns:a=\"" + uri + "\" xmlns:b=\"" + uri + "\">";
        while (out.size() < bytes) out += "<e a:x=\"\" b:x=\"\"/>";
        return out + "</" + kRoot + ">";
    }
    if (shape == "long-name-prefixes") {
        const std::string name(49000, 'n');
        out = std::string("<") + kRoot + ">";
        while (out.size() < bytes) {
            out += "<" + name;
            for (size_t i = 0; i < 256; ++i) out += " p" + std::to_string(i) + ":a=\"\"";
            out += "/>";
        }
        return out + "</" + kRoot + ">";
    }
    if (shape == "deep-prefixed-limit" || shape == "deep-prefixed-250") {
        // The root, the open elements and the prefixed name.
        const size_t open = shape == "deep-prefixed-limit" ? 14 : 248;
        out = std::string("<p:") + kRoot + " xmlns:p=\"urn:p\">";
        for (size_t i = 0; i < open; ++i) out += "<x>";
        while (out.size() < bytes) out += "<p:b/>";
        for (size_t i = 0; i < open; ++i) out += "</x>";
        return out + "</p:" + kRoot + ">";
    }
    if (shape == "uri-line-end" || shape == "redefined-line-end") {
        const std::string name(42800, 'a');
        const std::string uri = std::string(21000, 'a') + "&#10;b";
        const std::string element = shape == "uri-line-end" ? "<e xmlns:" + name + "=\"" + uri + "\"/>"
                                                            : "<e p:" + name + "=\"\" q:" + name + "=\"\"/>";
        out = std::string("<") + kRoot +
              (shape == "uri-line-end" ? ">" : " xmlns:p=\"" + uri + "\" xmlns:q=\"" + uri + "\">");
        do {
            out += element;
        } while (out.size() + element.size() < bytes);
        return out + "</" + kRoot + ">";
    }
    if (shape == "last-ns-elements" || shape == "last-ns-attributes") {
        out = std::string("<") + kRoot;
        for (size_t i = 0; i < 255; ++i) out += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
        out += ">";
        while (out.size() < bytes) {
            if (shape == "last-ns-elements") {
                out += "<p254:e/>";
                continue;
            }
            out += "<e";
            for (size_t i = 0; i < 255; ++i) out += " p254:a" + std::to_string(i) + "=\"\"";
            out += "/>";
        }
        return out + "</" + kRoot + ">";
    }
    if (shape == "within-budget") {
        out = std::string("<p:") + kRoot + " xmlns:p=\"urn:p\" xmlns:q=\"urn:q\">";
        for (size_t i = 0; i < 38; ++i) out += "<q:x>";
        while (out.size() < bytes) out += "<p:b/>";
        for (size_t i = 0; i < 38; ++i) out += "</q:x>";
        return out + "</p:" + kRoot + ">";
    }
    if (shape == "xsi-nil-deep" || shape == "xsi-nil-records") {
        const size_t open = shape == "xsi-nil-deep" ? 249 : 18;
        out = std::string("<") + kRoot + " xmlns=\"urn:r\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
        for (size_t i = 0; i < open; ++i) out += "<x>";
        for (size_t i = 0; out.size() < bytes; ++i) {
            if (shape == "xsi-nil-deep") {
                out += "<v xsi:nil=\"true\"/>";
                continue;
            }
            out += "<record><id>" + std::to_string(i) + "</id><name>entry " + std::to_string(i) +
                   "</name><note xsi:nil=\"true\"/><amount xsi:nil=\"true\"/></record>";
        }
        for (size_t i = 0; i < open; ++i) out += "</x>";
        return out + "</" + kRoot + ">";
    }
    if (shape == "soap-envelope" || shape == "soap-records") {
        out = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
        for (size_t i = 0; i < 31; ++i) out += " xmlns:ws" + std::to_string(i) + "=\"urn:ws:" + std::to_string(i) + "\"";
        out += " xmlns:ns2=\"urn:vendor:fields\" xmlns:ns1=\"urn:vendor:service\"><SOAP-ENV:Body>";
        // The records' depth below the Envelope, less the Body and the records.
        const size_t wrappers = shape == "soap-envelope" ? 27 : 25;
        for (size_t i = 0; i < wrappers; ++i) out += "<ns1:part" + std::to_string(i) + ">";
        static const char* const fields[] = {"productName", "edition", "qoDate", "licenseType", "serialNo", "vendorString"};
        for (size_t i = 0; out.size() < bytes; ++i) {
            out += "<ns1:YelInventory>";
            for (size_t k = 0; k < 6; ++k) {
                const std::string name = std::string("ns2:") + fields[k];
                if (shape == "soap-records" || k % 2 == 1) out += "<" + name + " xsi:nil=\"true\"/>";
                else out += "<" + name + ">v" + std::to_string(i) + "</" + name + ">";
            }
            out += "</ns1:YelInventory>";
        }
        for (size_t i = wrappers; i-- > 0;) out += "</ns1:part" + std::to_string(i) + ">";
        return out + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    }
    if (shape == "at-limit") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName>alice</userName>";
        while (out.size() < bytes) {
            out += "<e";
            for (size_t i = 0; i < 256; ++i) out += attribute(i);
            out += "/>";
        }
        return out + "</" + kRoot + ">";
    }
    if (shape == "text-nodes") {
        out = std::string("<") + kRoot + "><firstName>Alice</firstName><userName>";
        while (out.size() < bytes) out += "a<!---->";
        return out + "</userName></" + kRoot + ">";
    }
    std::fprintf(stderr, "unknown shape: %s\n", shape.c_str());
    std::exit(2);
}

// Elements with two attributes and some text, as answers look.
std::string ordinaryDocument(size_t bytes) {
    std::string out = std::string("<") + kRoot + ">";
    for (size_t i = 0; out.size() < bytes; ++i) {
        out += "<item id=\"" + std::to_string(i) + "\" kind=\"plain\"><name>entry " + std::to_string(i) +
               "</name><count>42</count></item>";
    }
    return out + "</" + kRoot + ">";
}

void quiet(void*, const char*, ...) {}

// The file name the shape is read under, as an installation file's bytes
// are; empty: read as a received document.
std::string fileName;

// The wrapper's read: what happened, for the report.
std::string readThroughWrapper(const std::string& text) {
    if (!fileName.empty()) {
        xmlDocPtr doc = parseXmlFileBytes(text, fileName, 0);
        const bool read = doc != nullptr;
        xmlFreeDoc(doc);
        return read ? "read as a file" : "refused as a file";
    }
    xml::XmlDocument doc;
    try {
        doc.ReadMemory(text.data(), static_cast<int>(text.size()));
    } catch (const xml::XmlException& e) {
        return std::string("refused (") + std::to_string(e.code) + ")";
    }
    std::string error;
    const std::unique_ptr<YelRequest> request = createRequest(doc.doc, doc.GetRoot().node, error);
    return request != nullptr ? "read and created" : "read, not created: " + error;
}

void parseOrdinary(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    if (doc == nullptr) {
        std::fprintf(stderr, "the ordinary document does not parse\n");
        std::exit(1);
    }
    xmlFreeDoc(doc);
}

// Peak memory is counted, not sampled: libxml2 allocates through hooks
// (xmlMemSetup) and the wrapper's C++ through the operator new below, both
// adding what the C library reserved for each block (malloc_usable_size) to the
// live bytes. The figure is the same run after run and machine to machine, and
// holds nothing but the read: a child's peak RSS would also hold the two
// documents' text, the libraries and what the allocator kept from earlier
// reads, page by page, and so would bring small documents' ratios towards 1.
// One thread reads, so the counts need no atomics; counting starts in main,
// and a block from before it freed during a read only lowers that read's peak.
struct HeapCount {
    bool on = false;
    long long live = 0;
    long long peak = 0;
};
HeapCount heap;

void* counted(void* block) {
    if (block != nullptr && heap.on) {
        heap.live += static_cast<long long>(malloc_usable_size(block));
        if (heap.live > heap.peak) heap.peak = heap.live;
    }
    return block;
}

void uncount(void* block) {
    if (block != nullptr && heap.on) heap.live -= static_cast<long long>(malloc_usable_size(block));
}

void countedFree(void* block) {
    uncount(block);
    std::free(block);
}

void* countedMalloc(size_t size) { return counted(std::malloc(size)); }

void* countedRealloc(void* block, size_t size) {
    // The old block's bytes stay counted until the new one is there, as both
    // may be live at once while realloc copies.
    const long long before = block != nullptr && heap.on ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = std::realloc(block, size);
    if (moved == nullptr) return nullptr;
    counted(moved);
    heap.live -= before;
    return moved;
}

char* countedStrdup(const char* text) { return static_cast<char*>(counted(strdup(text))); }

// The peak bytes live while the call runs, above those live when it starts.
template <typename Call>
long long peakBytes(Call call) {
    heap.peak = heap.live;
    const long long start = heap.live;
    call();
    return heap.peak - start;
}

template <typename Call>
long long microseconds(Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
}

}  // namespace

// The wrapper's own allocations count with libxml2's. The aligned forms are
// left to the library: nothing the reads use asks for more than malloc gives.
void* operator new(size_t size) {
    void* block = counted(std::malloc(size == 0 ? 1 : size));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { countedFree(block); }
void operator delete[](void* block) noexcept { countedFree(block); }
void operator delete(void* block, size_t) noexcept { countedFree(block); }
void operator delete[](void* block, size_t) noexcept { countedFree(block); }

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: xml_shapes <shape> <runs> [bytes] [memory]\n");
        return 2;
    }
    // Before libxml2 allocates anything, so that all its blocks pass the hooks;
    // timed runs go without them.
    const bool memory = argc > 4 && std::strcmp(argv[4], "memory") == 0;
    if (memory) {
        xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
        heap.on = true;
    }
    const size_t bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2u << 20;
    const int runs = std::atoi(argv[2]);
    const std::string shape = shapeDocument(argv[1], bytes);
    if (std::strcmp(argv[1], "long-file-name") == 0) fileName = "/srv/" + std::string(256 * 1024, 'n') + ".xml";
    const std::string ordinary = ordinaryDocument(shape.size());
    // The refusal goes to libxml2's error handler; its text is not timed.
    xmlSetGenericErrorFunc(nullptr, quiet);
    std::fprintf(stderr, "%s: %zu bytes, ordinary %zu bytes, %s\n", argv[1], shape.size(), ordinary.size(),
                 readThroughWrapper(shape).c_str());
    const auto measure = [memory](auto call) { return memory ? peakBytes(call) : microseconds(call); };
    for (int i = 0; i < runs; ++i) {
        long long wrapper = 0;
        long long plain = 0;
        // Which goes first alternates, so neither always runs on the other's heels.
        if (i % 2 == 0) {
            wrapper = measure([&] { readThroughWrapper(shape); });
            plain = measure([&] { parseOrdinary(ordinary); });
        } else {
            plain = measure([&] { parseOrdinary(ordinary); });
            wrapper = measure([&] { readThroughWrapper(shape); });
        }
        std::printf("%lld %lld\n", wrapper, plain);
    }
    return 0;
}
