// Real console back end (GP2X, Linux 2.4): the time of day and sleeping over
// the C library. Compiled only for 32-bit ARM.
#include <sys/time.h>
#include <time.h>

#include "platform/console.h"

namespace console {

int time_of_day(struct timeval* tv) { return ::gettimeofday(tv, nullptr); }

int sleep_for(const struct timespec* request, struct timespec* remain) { return ::nanosleep(request, remain); }

}  // namespace console
