// SPDX-License-Identifier: MIT
#include "cgroup_memory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tollax {
namespace {

// The whole of a small file, or nothing when it cannot be read. Read with open and read, not
// through iostreams: a program converting a small image pays for every step of its start-up,
// and the first file stream of a process costs more than all these reads together.
std::optional<std::string> contents(const std::string& file) {
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(descriptor);
            if (got < 0) return std::nullopt;
            return text;
        }
        text.append(chunk, std::size_t(got));
    }
}

// The text up to the first line end, or all of it.
std::string_view first_line(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// `directory`/`name`, with one slash between them; `name` alone after an empty directory.
std::string joined(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    return path.append(name);
}

// cgroup v1 shows "no limit" as the largest signed 64-bit number rounded down to whole pages.
bool means_no_limit(std::uint64_t bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::uint64_t unit = page > 0 ? std::uint64_t(page) : 1;
    return bytes >= std::uint64_t(LLONG_MAX) / unit * unit;
}

// The limit that one file sets: a number of bytes on a line of its own.
std::optional<std::uint64_t> limit_in(const std::string& file) {
    const std::optional<std::string> text = contents(file);
    if (!text || text->empty()) return std::nullopt;
    const std::string_view line = first_line(*text);
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), bytes);
    if (error != std::errc() || end != line.data() + line.size() || means_no_limit(bytes))
        return std::nullopt;
    return bytes;
}

// The directories of the cgroup at `path` and of its ancestors, in the hierarchy mounted at
// `hierarchy`; nothing for a path that leaves the hierarchy (a cgroup outside the process's
// cgroup namespace). When the mount shows a subtree only, as in a container without a
// cgroup namespace, the directories of the path are missing but the mount itself is among
// them.
std::vector<std::string> cgroup_and_ancestors(const std::string& hierarchy, std::string_view path) {
    std::vector<std::string> directories{hierarchy};
    while (!path.empty()) {
        const std::size_t slash = std::min(path.find('/'), path.size());
        const std::string_view part = path.substr(0, slash);
        path.remove_prefix(std::min(slash + 1, path.size()));
        if (part == "..") return {};
        if (part.empty() || part == ".") continue;
        directories.push_back(joined(directories.back(), part));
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
    const std::string mounts = joined(root.native(), "sys/fs/cgroup");
    std::optional<std::uint64_t> lowest;
    const std::optional<std::string> membership =
        contents(joined(root.native(), "proc/self/cgroup"));
    std::string_view lines = membership ? std::string_view(*membership) : std::string_view();
    // Each line: hierarchy ID, the controllers bound to it (none for v2), the cgroup's path.
    while (!lines.empty()) {
        const std::string_view line = first_line(lines);
        lines.remove_prefix(std::min(line.size() + 1, lines.size()));
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        std::string hierarchy;
        const char* file = nullptr;
        if (id == "0" && controllers.empty()) {
            hierarchy = mounts;
            file = "memory.max";
        } else if (has_controller(controllers, "memory")) {
            hierarchy = joined(mounts, controllers);
            file = "memory.limit_in_bytes";
        } else {
            continue;
        }
        for (const std::string& directory : cgroup_and_ancestors(hierarchy, path))
            if (const auto limit = limit_in(joined(directory, file)))
                lowest = std::min(lowest.value_or(*limit), *limit);
    }
    return lowest;
}

} // namespace tollax
