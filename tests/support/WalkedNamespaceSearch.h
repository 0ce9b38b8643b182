// What libxml2's tree builder spends finding namespaces, walked on the built
// tree step by step as its search (xmlSearchNs) walks it: the reference the
// parse's own count, which never walks, is held to.
#pragma once

#include <cstddef>

#include <libxml/tree.h>

#include "common/XmlMarkupLimits.h"

namespace ravlin_test {

inline bool isNamedIn(const xmlNs* ns, const xmlChar* prefix) {
    return ns != nullptr && ns->href != nullptr && xmlStrEqual(ns->prefix, prefix) == 1;
}

inline bool declaresPrefix(const xmlNode* node, const xmlChar* prefix) {
    for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next) {
        if (isNamedIn(ns, prefix)) return true;
    }
    return false;
}

inline bool isXmlPrefix(const xmlChar* prefix) {
    return prefix != nullptr && xmlStrEqual(prefix, BAD_CAST "xml");
}

// The search for the prefix's namespace from start up through the
// ancestors: each element's declarations up to the prefix's, and the
// namespace of each but start.
inline size_t walkedSearchCost(const xmlNode* start, const xmlChar* prefix) {
    size_t elements = 0;
    size_t declarations = 0;
    for (const xmlNode* node = start; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
        ++elements;
        bool found = false;
        for (const xmlNs* ns = node->nsDef; ns != nullptr && !found; ns = ns->next) {
            ++declarations;
            found = isNamedIn(ns, prefix);
        }
        if (found || (node != start && isNamedIn(node->ns, prefix))) break;
    }
    return xml::namespaceSearchCost(elements, declarations, prefix);
}

// The searches for the namespaces of node's element and its attributes: an
// element's from its parent unless it declares it, an attribute's from its
// element; none for "xml:".
inline size_t walkedElementSearchCost(const xmlNode* node) {
    size_t cost = 0;
    if (node->ns != nullptr && !isXmlPrefix(node->ns->prefix) && !declaresPrefix(node, node->ns->prefix)) {
        cost += walkedSearchCost(node->parent, node->ns->prefix);
    }
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->ns != nullptr && !isXmlPrefix(attribute->ns->prefix)) {
            cost += walkedSearchCost(node, attribute->ns->prefix);
        }
    }
    return cost;
}

}  // namespace ravlin_test
