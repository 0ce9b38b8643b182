/* Preloaded into a ravlin process to make its start slow: libxml2's look-up
 * of XML_MEM_BREAKPOINT, as it readies itself for the installation's first
 * XML file (after main has begun, before the store is opened), sleeps
 * RAVLIN_SLOW_START_SECONDS first (using no processor time), as a run whose
 * installation files take long to read would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef char* (*GetEnv)(const char*);

char* getenv(const char* name)
{
    static int slept = 0;
    const GetEnv real = (GetEnv)dlsym(RTLD_NEXT, "getenv");
    if (real == NULL)
        return NULL;
    if (!slept && strcmp(name, "XML_MEM_BREAKPOINT") == 0) {
        slept = 1;
        const char* seconds = real("RAVLIN_SLOW_START_SECONDS");
        unsigned left = seconds != NULL ? (unsigned)atoi(seconds) : 0;
        while (left > 0)
            left = sleep(left);
    }
    return real(name);
}
