// Documents built to hurt an XML reader: entity declarations that expand a
// small text into hundreds of megabytes, and nesting deeper than any call
// stack. Generated here rather than stored, since the deep one is large.
// Header-only.
#pragma once

#include <cstddef>
#include <string>

namespace ravlin_test {

// count copies of text.
inline std::string repeated(const std::string& text, size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// "<!DOCTYPE root [...]><root><field>" + references + "</field></root>"
// around the given entity declarations and references.
inline std::string withDeclaredEntities(const std::string& root, const std::string& field,
                                        const std::string& declarations, const std::string& references) {
    return "<!DOCTYPE " + root + " [" + declarations + "]><" + root + "><" + field + ">" + references + "</" +
           field + "></" + root + ">";
}

// One 64 KiB entity referenced 8,000 times: about 100 KB that expand to
// 500 MB.
inline std::string wideEntityDocument(const std::string& root, const std::string& field) {
    std::string references;
    for (int i = 0; i < 8000; ++i) references += "&wide;";
    return withDeclaredEntities(root, field, "<!ENTITY wide \"" + std::string(64 * 1024, 'w') + "\">", references);
}

// Nine levels of entities, each referencing the one below ten times (the
// "billion laughs"): under 1 KB that expand to 3 GB.
inline std::string nestedEntityDocument(const std::string& root, const std::string& field) {
    std::string declarations = "<!ENTITY lol0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        declarations += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) declarations += "&lol" + std::to_string(level - 1) + ";";
        declarations += "\">";
    }
    return withDeclaredEntities(root, field, declarations, "&lol9;");
}

// depth elements named name, each inside the one before, the innermost
// holding inner.
inline std::string nestedElements(int depth, const std::string& name, const std::string& inner) {
    const std::string start = "<" + name + ">";
    const std::string end = "</" + name + ">";
    std::string out;
    out.reserve(depth * (start.size() + end.size()) + inner.size());
    for (int i = 0; i < depth; ++i) out += start;
    out += inner;
    for (int i = 0; i < depth; ++i) out += end;
    return out;
}

// " a0=\"\" a1=\"\" ...", count attributes.
inline std::string attributeList(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

// An empty element with count attributes: libxml2 checks each attribute
// against all before it.
inline std::string manyAttributes(const std::string& name, int count) {
    return "<" + name + attributeList(count) + "/>";
}

// An element declaring count namespaces, each with an attribute in it.
inline std::string manyNamespaces(const std::string& name, int count) {
    std::string out = "<" + name;
    for (int i = 0; i < count; ++i) {
        const std::string prefix = "p" + std::to_string(i);
        out += " xmlns:" + prefix + "=\"urn:" + prefix + "\" " + prefix + ":a=\"\"";
    }
    return out + "/>";
}

// A namespace declared on the root, depth unprefixed elements inside it and,
// at the bottom, count elements named in the namespace: libxml2 searches
// each one's namespace through all the ancestors.
inline std::string deepPrefixedNames(int depth, int count) {
    std::string inner;
    for (int i = 0; i < count; ++i) inner += "<p:b/>";
    return "<p:r xmlns:p=\"urn:p\">" + nestedElements(depth, "x", inner) + "</p:r>";
}

// Deeper than libxml2's own limit without XML_PARSE_HUGE (256), and deep
// enough that a renderer recursing once per level overflows its stack.
constexpr int kHostileDepth = 100000;

}  // namespace ravlin_test
