// SPDX-License-Identifier: MIT
#include "cgroup_memory.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tollax {
namespace {

// cgroup v1 shows "no limit" as the largest signed 64-bit number rounded down to whole pages.
bool means_no_limit(std::uint64_t bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::uint64_t unit = page > 0 ? std::uint64_t(page) : 1;
    return bytes >= std::uint64_t(LLONG_MAX) / unit * unit;
}

// The limit that one file sets: a number of bytes on a line of its own.
std::optional<std::uint64_t> limit_in(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (error != std::errc() || end != text.data() + text.size() || means_no_limit(bytes))
        return std::nullopt;
    return bytes;
}

// The directories of the cgroup at `path` and of its ancestors, in the hierarchy mounted at
// `hierarchy`; nothing for a path that leaves the hierarchy (a cgroup outside the process's
// cgroup namespace). When the mount shows a subtree only, as in a container without a
// cgroup namespace, the directories of the path are missing but the mount itself is among
// them.
std::vector<std::filesystem::path> cgroup_and_ancestors(const std::filesystem::path& hierarchy,
                                                        const std::filesystem::path& path) {
    std::vector<std::filesystem::path> directories{hierarchy};
    for (const auto& part : path.relative_path()) {
        if (part == "..") return {};
        if (part.empty() || part == ".") continue;
        directories.push_back(directories.back() / part);
    }
    return directories;
}

bool has_controller(std::string_view controllers, std::string_view wanted) {
    while (!controllers.empty()) {
        const std::size_t comma = std::min(controllers.find(','), controllers.size());
        if (controllers.substr(0, comma) == wanted) return true;
        controllers.remove_prefix(std::min(comma + 1, controllers.size()));
    }
    return false;
}

} // namespace

std::optional<std::uint64_t> cgroup_memory_limit(const std::filesystem::path& root) {
    const std::filesystem::path mounts = root / "sys/fs/cgroup";
    std::optional<std::uint64_t> lowest;
    std::ifstream membership(root / "proc/self/cgroup");
    // Each line: hierarchy ID, the controllers bound to it (none for v2), the cgroup's path.
    for (std::string line; std::getline(membership, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string_view id = std::string_view(line).substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::filesystem::path hierarchy;
        const char* file = nullptr;
        if (id == "0" && controllers.empty()) {
            hierarchy = mounts;
            file = "memory.max";
        } else if (has_controller(controllers, "memory")) {
            hierarchy = mounts / controllers;
            file = "memory.limit_in_bytes";
        } else {
            continue;
        }
        for (const auto& directory : cgroup_and_ancestors(hierarchy, path))
            if (const auto limit = limit_in(directory / file))
                lowest = std::min(lowest.value_or(*limit), *limit);
    }
    return lowest;
}

} // namespace tollax
