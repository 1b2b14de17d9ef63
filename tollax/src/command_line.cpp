// SPDX-License-Identifier: MIT
// The program's name in messages, and the messages themselves: ppm_init, pm_usage and
// pm_error.
#include "internal.h"
#include "message_text.h"
#include "tollax/tollax.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What messages call the program until ppm_init has seen its argv[0].
std::string name_in_messages = "tollax";

} // namespace

std::string tollax::program_name() {
    return name_in_messages;
}

void ppm_init(int* argcP, char* argv[]) {
    if (*argcP > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const char* slash = std::strrchr(argv[0], '/');
        name_in_messages = slash != nullptr ? slash + 1 : argv[0];
    }
}

void pm_usage(const char* args) {
    std::fprintf(stderr, "usage: %s %s\n", name_in_messages.c_str(), args);
    std::exit(2);
}

void pm_error(const char* subject, const char* format, ...) {
    std::fprintf(stderr, "%s: %s: ", name_in_messages.c_str(),
                 tollax::printable_name(subject).c_str());
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(EXIT_FAILURE);
}
