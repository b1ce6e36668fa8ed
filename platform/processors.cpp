#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace tarnel {

unsigned AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        const unsigned reported = std::thread::hardware_concurrency();
        return reported > 0 ? reported : 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace tarnel
