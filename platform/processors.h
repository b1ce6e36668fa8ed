// The processors this process may run on, for the jobs that spread work over threads.
//
// Promises: AvailableCores() counts the processors of the process's affinity mask (so that
// taskset and cgroup cpusets are honoured), falling back to what the C++ runtime reports; it is
// always at least 1.
// Needs: Linux (sched_getaffinity).
#pragma once

namespace tarnel {

unsigned AvailableCores();

}  // namespace tarnel
