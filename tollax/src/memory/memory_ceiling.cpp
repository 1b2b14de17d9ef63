// SPDX-License-Identifier: MIT
// The most memory this process may take: physical memory plus swap, within RLIMIT_AS and
// RLIMIT_DATA where they are set, within the memory limit of its cgroups (a container's or
// a service's, which the kernel enforces by killing the process), and within the address
// space. In WebAssembly: the most that its memory may grow to (4 GiB, less a page).
#include "cgroup_memory.h"
#include "internal.h"

#include <algorithm>
#include <limits>
#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#else
#include <sys/resource.h>
#include <sys/sysinfo.h>
#endif

std::uint64_t tollax::memory_ceiling() {
#ifdef __EMSCRIPTEN__
    return emscripten_get_heap_max();
#else
    std::uint64_t ceiling = std::numeric_limits<std::size_t>::max();
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        const std::uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
        ceiling = std::min(ceiling, (std::uint64_t(info.totalram) + info.totalswap) * unit);
    }
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            ceiling = std::min(ceiling, std::uint64_t(limit.rlim_cur));
    }
    // Read once per process, which seldom moves to another cgroup: reading the files costs
    // more than all the rest of this, and a fuzzer comes here for every input.
    static const std::optional<std::uint64_t> cgroup_limit = cgroup_memory_limit("/");
    if (cgroup_limit) ceiling = std::min(ceiling, *cgroup_limit);
    return ceiling;
#endif
}
