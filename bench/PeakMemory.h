#pragma once
// The peak resident memory of this process, as the benchmarks print it.

#include <sys/resource.h>

namespace bench {

// In kilobytes.
inline long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace bench
