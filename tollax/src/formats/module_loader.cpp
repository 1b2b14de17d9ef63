// SPDX-License-Identifier: MIT
#include "module_loader.h"
#include "internal.h"
#include "message_text.h"

#include <array>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace tollax {
namespace {

const std::string module_directory_name = "tollax" + std::to_string(TOLLAX_VERSION_MAJOR);
const std::string module_package = "libtollax" + std::to_string(TOLLAX_VERSION_MAJOR) + "-formats";

// What loading a module came to: its decoder, or why there is none.
struct loaded_module {
    codec::open_decoder_function open = nullptr;
    std::string failure;
};

#ifdef __EMSCRIPTEN__
// WebAssembly loads no code at run time: the formats of the modules are not read there (a page
// has the browser decode them).
loaded_module load(module_format format) {
    const char* shown = names_of(format).shown;
    return {nullptr, std::string("cannot read ") + shown +
                         " images: tollax in WebAssembly has no format modules"};
}
#else
// The directory of the file that holds this code: libtollax.so's, or the program's when the
// library's objects are linked into it (the fuzz targets).
std::string library_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&decoder_of), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

loaded_module load(module_format format) {
    const module_format_names names = names_of(format);
    const std::string file = std::string(names.file) + ".so";
    const std::string path = library_directory() + "/" + module_directory_name + "/" + file;
    const std::string cannot = std::string("cannot read ") + names.shown + " images: the " +
                               names.shown + " decoder (" + file + " of the package " +
                               module_package + ")";
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {nullptr, cannot + " is not installed"};
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return {nullptr, cannot + " cannot be loaded: " + printable(dlerror())};
    void* open = dlsym(module, codec::open_decoder_symbol);
    if (open == nullptr) {
        dlclose(module);
        return {nullptr, cannot + " lacks " + codec::open_decoder_symbol};
    }
    return {reinterpret_cast<codec::open_decoder_function>(open), {}};
}
#endif

} // namespace

codec::open_decoder_function decoder_of(module_format format) {
    static std::array<std::once_flag, module_format_count> once;
    static std::array<loaded_module, module_format_count> modules;
    const std::size_t index = std::size_t(format);
    std::call_once(once[index], [&] { modules[index] = load(format); });
    if (modules[index].open == nullptr) throw refused(modules[index].failure);
    return modules[index].open;
}

} // namespace tollax
