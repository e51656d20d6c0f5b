#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The full name of `program` in a folder of PATH, where it can be run; empty when none has it.
inline std::string onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string all = path;
    for (size_t start = 0; start <= all.size();) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}
