/*
 * Implements the shared test helpers that need no process control: a private temporary folder
 * removed with its contents, whole-file reading, existence checks that do not follow links, sorted
 * directory listings, hex-pair parsing, and byte comparisons whose failure message gives the first
 * differing offset and hex dumps of both strings' first 512 bytes.
 */
#include "tests/testutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace testutil {

// Uses TMPDIR when it is set and not empty, else the system's temporary directory.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::error_code error;
    const std::filesystem::path folder = base != nullptr && *base != '\0'
                                             ? std::filesystem::path(base)
                                             : std::filesystem::temp_directory_path(error);
    // A new folder of this process's own: created, not found.
    std::random_device random;
    static const char letters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Up to 100 random six-character names are tried; create_directory returns false with no error
    // when the name exists, so only a clash leads to another try, while a real error ends the loop
    // and aborts.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "d88test.";
        for (int k = 0; k < 6; ++k) {
            name += letters[random() % 62];
        }
        const std::filesystem::path candidate = folder / name;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.generic_string();
            return;
        }
        if (error) {
            break;
        }
    }
    std::fprintf(stderr, "cannot make a folder under %s\n", folder.generic_string().c_str());
    std::abort();
}

TempDir::~TempDir() {
    // Links are removed, never followed.
    std::error_code error;
    // Errors are ignored, as a destructor has no way to report them.
    std::filesystem::remove_all(path_, error);
}

std::string readFile(const std::string& path) {
    std::string data;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return data;
    }
    char buffer[65536];
    std::size_t got;
    // Reads in 64 KiB pieces until fread returns 0; a file that cannot be opened gives an empty
    // string, as an empty file does.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        data.append(buffer, got);
    }
    std::fclose(file);
    return data;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    // symlink_status makes a dangling link count as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // Stops quietly at the first error, so a folder that cannot be read lists as empty.
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string hex(const char* pairs) {
    std::string out;
    const std::string text = pairs;
    // Each non-space character starts a two-digit pair and the extra ++i skips its second digit,
    // e.g. "44 69" gives bytes 0x44 and 0x69.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') {
            out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
            ++i;
        }
    }
    return out;
}

std::string bytes(const std::vector<std::uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

namespace {

std::string dump(const std::string& data) {
    std::string out;
    char cell[32];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) {
            // Each 16-byte row starts on a new line with its offset in hex.
            std::snprintf(cell, sizeof cell, "\n%04zx:", i);
            out += cell;
        }
        std::snprintf(cell, sizeof cell, " %02X", static_cast<unsigned char>(data[i]));
        out += cell;
    }
    return out;
}

} // namespace

::testing::AssertionResult sameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    // first is the first differing offset, or the shorter length when one string begins the other.
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
        ++first;
    }
    return ::testing::AssertionFailure()
           << "bytes differ from offset " << first << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\nexpected:" << dump(expected.substr(0, 512))
           << "\nactual:" << dump(actual.substr(0, 512));
}

} // namespace testutil
