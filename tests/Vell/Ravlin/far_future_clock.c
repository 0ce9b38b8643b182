/* Preloaded into a ravlin process to make its clock read a time in the year
 * 3015, past the last time the runtime's 64-bit time functions accept. */
#include <time.h>

time_t time(time_t* out)
{
    const time_t farFuture = (time_t)33000000000LL;
    if (out != NULL)
        *out = farFuture;
    return farFuture;
}
