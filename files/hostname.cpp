// The one rule for host file names of get: a disk's name component as a
// file name the host takes as it is.

#include "files/files.h"

#include <cstring>

namespace files {

namespace {

// Whether a component, case ignored, is a name Windows keeps for a device
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9; the
// digits ¹ ² ³ count as digits there too), as the platform layer refuses.
bool reservedOnWindows(const std::string& stem) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    std::string name;
    for (const char c : stem) {
        name += upper(c);
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
        name == "CONOUT$") {
        return true;
    }
    if (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0) {
        return false;
    }
    const std::string digit = name.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

} // namespace

std::string hostComponent(const std::string& component, bool windows) {
    if (component.empty()) {
        return "%20";
    }
    if (!windows) {
        return component;
    }
    static const char hex[] = "0123456789ABCDEF";
    auto escape = [](std::string& text, unsigned char byte) {
        text += '%';
        text += hex[byte >> 4];
        text += hex[byte & 15];
    };
    // Dots and spaces at the end, which Windows drops.
    std::size_t end = component.size();
    while (end > 0 && (component[end - 1] == '.' || component[end - 1] == ' ')) {
        --end;
    }
    const std::size_t dot = component.find('.');
    std::string stem = component.substr(0, dot);
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    const bool reserved = reservedOnWindows(stem);
    std::string name;
    for (std::size_t k = 0; k < component.size(); ++k) {
        const unsigned char byte = static_cast<unsigned char>(component[k]);
        if ((k == 0 && reserved) || k >= end ||
            (byte != 0 && std::strchr("<>:\"\\|?*", byte) != nullptr)) {
            escape(name, byte);
        } else {
            name += static_cast<char>(byte);
        }
    }
    return name;
}

} // namespace files
