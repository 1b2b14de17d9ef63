// SPDX-License-Identifier: MIT
// The memory limit of the process's cgroups: read from small trees laid out as the kernel
// shows cgroup v1 and v2, and obeyed for real by the program in a cgroup of 256 MiB.
// The parser is one of the library's inner pieces, which its public interface does not show:
// the suite builds its source along with the test (tests/CMakeLists.txt).
#include "child_process.h"
#include "memory/cgroup_memory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t mib = 1 << 20;
const std::string v1_no_limit = "9223372036854771712\n";

struct tree_case {
    const char* name;
    std::string membership;                                 // proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files; // under sys/fs/cgroup
    std::optional<std::uint64_t> limit;
};

std::ostream& operator<<(std::ostream& out, const tree_case& c) {
    return out << c.name;
}

const tree_case trees[] = {
    {"V2OwnCgroup",
     "0::/user.slice/app\n",
     {{"user.slice/app/memory.max", "268435456\n"}},
     256 * mib},
    {"V2AncestorLowerThanOwn",
     "0::/a/b/c\n",
     {{"a/b/c/memory.max", "max\n"},
      {"a/b/memory.max", "104857600\n"},
      {"a/memory.max", "209715200\n"}},
     100 * mib},
    {"V2OwnLowerThanAncestor",
     "0::/a/b\n",
     {{"a/b/memory.max", "52428800\n"}, {"a/memory.max", "104857600\n"}},
     50 * mib},
    {"V2MaxEverywhere", "0::/a/b\n", {{"a/b/memory.max", "max\n"}, {"a/memory.max", "max\n"}}, {}},
    {"V2RootCgroup", "0::/\n", {}, {}},
    {"V1MemoryController",
     "5:cpu,cpuacct:/elsewhere\n4:memory:/process_api/d1f4\n1:name=systemd:/\n0::/\n",
     {{"memory/process_api/d1f4/memory.limit_in_bytes", "268435456\n"},
      {"memory/process_api/memory.limit_in_bytes", v1_no_limit},
      {"memory/memory.limit_in_bytes", v1_no_limit},
      {"cpu,cpuacct/elsewhere/memory.limit_in_bytes", "1048576\n"}},
     256 * mib},
    {"V1AncestorLimit",
     "4:memory:/docker/abc\n",
     {{"memory/docker/abc/memory.limit_in_bytes", v1_no_limit},
      {"memory/docker/memory.limit_in_bytes", "536870912\n"},
      {"memory/memory.limit_in_bytes", v1_no_limit}},
     512 * mib},
    {"V1NoLimit",
     "4:memory:/a\n",
     {{"memory/a/memory.limit_in_bytes", v1_no_limit},
      {"memory/memory.limit_in_bytes", v1_no_limit}},
     {}},
    // The largest value below "no limit" on machines of 64 KiB pages and of 4 KiB pages.
    {"V1HugeButSet",
     "4:memory:/a\n",
     {{"memory/a/memory.limit_in_bytes", "9223372036854644736\n"}},
     9223372036854644736u},
    {"V1ControllerSharingAHierarchy",
     "3:cpu,memory:/batch\n",
     {{"cpu,memory/batch/memory.limit_in_bytes", "134217728\n"}},
     128 * mib},
    // A container without a cgroup namespace: the mount shows the container's cgroup as its
    // root, and the path of the process's cgroup is not under it.
    {"V1MountOfASubtree",
     "4:memory:/docker/0123abcd\n",
     {{"memory/memory.limit_in_bytes", "268435456\n"}},
     256 * mib},
    {"V1AndV2TheLowerOfBoth",
     "4:memory:/a\n0::/b\n",
     {{"memory/a/memory.limit_in_bytes", "268435456\n"}, {"b/memory.max", "134217728\n"}},
     128 * mib},
    {"LimitFilesMissing", "4:memory:/a/b\n0::/c\n", {}, {}},
    {"UnreadableValues",
     "0::/a/b/c/d\n",
     {{"a/b/c/d/memory.max", "12abc\n"},
      {"a/b/c/memory.max", ""},
      {"a/b/memory.max", "-1\n"},
      {"a/memory.max", "99999999999999999999999\n"}},
     {}},
    {"PathOutsideTheNamespace", "0::/../../outside\n", {{"memory.max", "1048576\n"}}, {}},
    {"MalformedLines", "garbage\n4memory/a\n\n0::/a\n", {{"a/memory.max", "1048576\n"}}, 1 * mib},
};

class FakeTree : public testing::TestWithParam<tree_case> {};

TEST_P(FakeTree, GivesTheLowestLimit) {
    const tree_case& c = GetParam();
    child::temp_dir root;
    std::filesystem::create_directories(root.path() / "proc/self");
    root.write("proc/self/cgroup", c.membership);
    for (const auto& [file, bytes] : c.files) {
        const auto path = root.path() / "sys/fs/cgroup" / file;
        std::filesystem::create_directories(path.parent_path());
        root.write(std::filesystem::relative(path, root.path()), bytes);
    }
    EXPECT_EQ(tollax::cgroup_memory_limit(root.path()), c.limit);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FakeTree, testing::ValuesIn(trees),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FakeTree, WithoutProcSelfCgroup) {
    child::temp_dir root;
    std::filesystem::create_directories(root.path() / "sys/fs/cgroup/a");
    root.write("sys/fs/cgroup/a/memory.max", "1048576\n");
    EXPECT_EQ(tollax::cgroup_memory_limit(root.path()), std::nullopt);
}

// A memory cgroup made for one test, with a limit, and removed at the end of the scope.
class memory_cgroup {
  public:
    // Made where this machine allows: under the root of the v2 hierarchy (where the memory
    // controller is enabled for children and no process is in the way of that), or in the
    // v1 memory hierarchy under this process's cgroup. why_not() says why it could not be.
    explicit memory_cgroup(std::uint64_t limit) {
        const std::filesystem::path mounts = "/sys/fs/cgroup";
        const std::string name = "ileafconv-test-" + std::to_string(getpid());
        std::string v1_controllers;
        std::string v1_path;
        std::ifstream membership("/proc/self/cgroup");
        for (std::string line; std::getline(membership, line);) {
            const std::size_t first = line.find(':');
            const std::size_t second = line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            if (("," + controllers + ",").find(",memory,") != std::string::npos) {
                v1_controllers = controllers;
                v1_path = line.substr(second + 1);
            }
        }
        const std::string v2_controllers = child::read_file(mounts / "cgroup.subtree_control");
        std::string limit_file;
        if (!v1_controllers.empty()) {
            path_ = mounts / v1_controllers / std::filesystem::path(v1_path).relative_path() / name;
            limit_file = "memory.limit_in_bytes";
        } else if (v2_controllers.find("memory") != std::string::npos) {
            path_ = mounts / name;
            limit_file = "memory.max";
        } else {
            why_not_ = "this machine has no memory controller in /sys/fs/cgroup";
            return;
        }
        if (mkdir(path_.c_str(), 0755) != 0) {
            why_not_ = "cannot make " + path_.string() + ": " + std::strerror(errno);
            path_.clear();
            return;
        }
        std::ofstream(path_ / limit_file) << limit << '\n';
        if (child::read_file(path_ / limit_file) != std::to_string(limit) + "\n")
            why_not_ = "cannot set " + (path_ / limit_file).string();
    }
    memory_cgroup(const memory_cgroup&) = delete;
    memory_cgroup& operator=(const memory_cgroup&) = delete;
    ~memory_cgroup() {
        if (!path_.empty()) rmdir(path_.c_str());
    }

    const std::string& why_not() const { return why_not_; }
    std::filesystem::path procs() const { return path_ / "cgroup.procs"; }

  private:
    std::filesystem::path path_;
    std::string why_not_;
};

// What `docker run --memory=256m` does to the program: on a 48-megapixel image, whose grid
// needs 576 MiB, it refuses at the header in one line instead of being killed.
TEST(Cgroup, ProgramRefusesAGridBeyondTheLimitAtTheHeader) {
    if (geteuid() != 0) GTEST_SKIP() << "making a cgroup needs root";
    const memory_cgroup cgroup(256 * mib);
    if (!cgroup.why_not().empty()) GTEST_SKIP() << cgroup.why_not();
    child::temp_dir dir;
    const auto image = dir.write("image", "P6 8192 6144 255\n" + std::string(3000, '\x40'));
    // The shell moves itself into the cgroup, then becomes the program.
    const auto r = child::run({"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"",
                               cgroup.procs().string(), child::program(), image.string()});
    EXPECT_TRUE(r.exited_with(1)) << r.describe() << "\nstderr: " << r.err;
    EXPECT_EQ(r.out.size(), 0u);
    EXPECT_EQ(r.err, "ileafconv: " + image.string() +
                         ": the image is 8192 x 6144 pixels, which need 576.0 MiB of memory: more "
                         "than the 256.0 MiB this process may use\n");
}

} // namespace
