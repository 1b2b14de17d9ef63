// SPDX-License-Identifier: MIT
// The memory limit that a container or a service manager sets through the process's control
// groups, which the kernel enforces by killing the process rather than by failing an
// allocation.
#ifndef TOLLAX_CGROUP_MEMORY_H
#define TOLLAX_CGROUP_MEMORY_H

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tollax {

// The smallest memory limit among the cgroups of this process and their ancestors, read from
// the files under `root` ("/" for this process): the cgroup paths in root/proc/self/cgroup,
// then memory.max in root/sys/fs/cgroup/PATH (cgroup v2, the "0::PATH" line) and
// memory.limit_in_bytes in root/sys/fs/cgroup/CONTROLLERS/PATH (cgroup v1, the line whose
// controllers include memory), for PATH and each of its ancestors. "max", v1's value for no
// limit, and files that are missing or unreadable set none. Nothing when no limit is set.
std::optional<std::uint64_t> cgroup_memory_limit(const std::filesystem::path& root);

} // namespace tollax

#endif
