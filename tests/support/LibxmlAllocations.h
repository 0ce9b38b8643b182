// Counts the bytes that libxml2 allocates while an object lives: a measure of
// the work a call does inside libxml2 that does not depend on the machine's
// speed. The counting functions forward to the C library's, which libxml2
// uses by default, so memory allocated before or after is freed as ever.
// Header-only; one object at a time, on one thread.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <libxml/xmlmemory.h>

namespace ravlin_test {

class LibxmlAllocations {
public:
    LibxmlAllocations() {
        xmlMemGet(&freeBefore, &mallocBefore, &reallocBefore, &strdupBefore);
        bytes() = 0;
        xmlMemSetup(std::free, countMalloc, countRealloc, countStrdup);
    }
    ~LibxmlAllocations() { xmlMemSetup(freeBefore, mallocBefore, reallocBefore, strdupBefore); }
    LibxmlAllocations(const LibxmlAllocations&) = delete;
    LibxmlAllocations& operator=(const LibxmlAllocations&) = delete;

    // Bytes asked for through malloc, realloc (the new size) and strdup.
    static size_t& bytes() {
        static size_t counted = 0;
        return counted;
    }

private:
    static void* countMalloc(size_t size) {
        bytes() += size;
        return std::malloc(size);
    }
    static void* countRealloc(void* memory, size_t size) {
        bytes() += size;
        return std::realloc(memory, size);
    }
    static char* countStrdup(const char* text) {
        bytes() += std::strlen(text) + 1;
        return strdup(text);
    }

    xmlFreeFunc freeBefore;
    xmlMallocFunc mallocBefore;
    xmlReallocFunc reallocBefore;
    xmlStrdupFunc strdupBefore;
};

}  // namespace ravlin_test
