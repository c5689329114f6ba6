#pragma once
// printf-style formatting into a std::string, for the command trace and the drive list's names.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace burner {

__attribute__((format(printf, 1, 2))) inline std::string FormatText(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

} // namespace burner
