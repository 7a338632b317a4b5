#include "support/other_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

namespace d88build {

namespace {

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void putLe(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int k = 0; k < size; ++k) {
        bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
}

Bytes pseudoRandom(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

// Two seconds of a 440 Hz tone, 16-bit stereo at 44,100 Hz: read as a D88
// header, its byte rate is a size field the file holds.
Bytes wav() {
    constexpr int rate = 44100;
    constexpr int frames = 2 * rate;
    Bytes bytes(44 + 4 * frames, 0);
    const Bytes riff = bytesOf("RIFF....WAVEfmt ");
    std::copy(riff.begin(), riff.end(), bytes.begin());
    putLe(bytes, 4, bytes.size() - 8, 4);
    putLe(bytes, 16, 16, 4);       // format chunk size
    putLe(bytes, 20, 1, 2);        // PCM
    putLe(bytes, 22, 2, 2);        // channels
    putLe(bytes, 24, rate, 4);     // frames a second
    putLe(bytes, 28, 4 * rate, 4); // bytes a second
    putLe(bytes, 32, 4, 2);        // bytes a frame
    putLe(bytes, 34, 16, 2);       // bits a sample
    const Bytes data = bytesOf("data");
    std::copy(data.begin(), data.end(), bytes.begin() + 36);
    putLe(bytes, 40, 4 * frames, 4);
    for (int k = 0; k < frames; ++k) {
        const auto sample =
            static_cast<std::int16_t>(8000 * std::sin(k * 2 * 3.14159265358979 * 440 / rate));
        putLe(bytes, 44 + 4 * k, static_cast<std::uint16_t>(sample), 2);
        putLe(bytes, 46 + 4 * k, static_cast<std::uint16_t>(sample), 2);
    }
    return bytes;
}

// A 256 x 192 picture of 32-bit pixels with bitfields (a BITMAPV5HEADER):
// read as a D88 header, bits a pixel and the compression make a size field
// the file holds.
Bytes bmp() {
    constexpr int width = 256;
    constexpr int height = 192;
    constexpr int pixels = 14 + 124;
    Bytes bytes(pixels + 4 * width * height, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe(bytes, 2, bytes.size(), 4);
    putLe(bytes, 10, pixels, 4);
    putLe(bytes, 14, 124, 4); // header size
    putLe(bytes, 18, width, 4);
    putLe(bytes, 22, height, 4);
    putLe(bytes, 26, 1, 2);  // planes
    putLe(bytes, 28, 32, 2); // bits a pixel
    putLe(bytes, 30, 3, 4);  // bitfields
    putLe(bytes, 34, 4 * width * height, 4);
    putLe(bytes, 38, 2835, 4); // 72 dots an inch
    putLe(bytes, 42, 2835, 4);
    putLe(bytes, 54, 0x00FF0000, 4); // red, green, blue, alpha masks
    putLe(bytes, 58, 0x0000FF00, 4);
    putLe(bytes, 62, 0x000000FF, 4);
    putLe(bytes, 66, 0xFF000000, 4);
    putLe(bytes, 70, 0x73524742, 4); // sRGB
    for (int k = 0; k < width * height; ++k) {
        putLe(bytes, pixels + 4 * k, 0xFF000000u | (k % width) << 16 | (k / width) << 8, 4);
    }
    return bytes;
}

Bytes lines(const char* end) {
    std::string text;
    for (int k = 0; k < 400; ++k) {
        text += "2026-12-14 10:" + std::to_string(10 + k % 50) + ": disk " + std::to_string(k % 7) +
                " read, 16 sectors of 256 bytes" + end;
    }
    return bytesOf(text);
}

Bytes png() {
    Bytes bytes =
        bytesOf(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x01\x00\0\0\0\xC0\x08\x06"
                            "\0\0\0\x5C\x72\xA8\x66\0\0\x08\0IDAT",
                            41));
    const Bytes data = pseudoRandom(2048, 7);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes zip() {
    const std::string content =
        "Stored text of an archive member, long enough to pass a D88 header.\n";
    std::string body;
    for (int k = 0; k < 20; ++k) {
        body += content;
    }
    Bytes bytes(30, 0);
    putLe(bytes, 0, 0x04034B50, 4); // local file header
    putLe(bytes, 4, 10, 2);         // version
    putLe(bytes, 14, 0x3610A2C4, 4);
    putLe(bytes, 18, body.size(), 4);
    putLe(bytes, 22, body.size(), 4);
    putLe(bytes, 26, 10, 2); // name length
    const Bytes name = bytesOf("readme.txt");
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// An x86-64 executable's header and four program headers.
Bytes elf() {
    Bytes bytes(4096, 0);
    const Bytes ident = bytesOf(std::string("\x7F"
                                            "ELF\x02\x01\x01",
                                            7));
    std::copy(ident.begin(), ident.end(), bytes.begin());
    putLe(bytes, 16, 2, 2);        // executable
    putLe(bytes, 18, 0x3E, 2);     // x86-64
    putLe(bytes, 20, 1, 4);        // version
    putLe(bytes, 24, 0x401BC0, 8); // entry
    putLe(bytes, 32, 64, 8);       // program headers
    putLe(bytes, 40, 0xE1A8, 8);   // section headers
    putLe(bytes, 52, 64, 2);       // header size
    putLe(bytes, 54, 56, 2);       // program header size
    putLe(bytes, 56, 4, 2);        // program headers
    putLe(bytes, 58, 64, 2);       // section header size
    putLe(bytes, 60, 30, 2);       // section headers
    putLe(bytes, 62, 29, 2);       // names section
    const std::uint64_t headers[4][7] = {
        {0x400000004ULL, 0, 0x400000, 0x400000, 0x518, 0x518, 0x1000},
        {0x500000001ULL, 0x1000, 0x401000, 0x401000, 0x9A5D, 0x9A5D, 0x1000},
        {0x400000001ULL, 0xB000, 0x40B000, 0x40B000, 0x2A10, 0x2A10, 0x1000},
        {0x600000001ULL, 0xE000, 0x40F000, 0x40F000, 0x1A0, 0x2C8, 0x1000},
    };
    for (int k = 0; k < 4; ++k) {
        for (int field = 0; field < 7; ++field) {
            putLe(bytes, 64 + 56 * k + 8 * field, headers[k][field], 8);
        }
    }
    return bytes;
}

Bytes pdf() {
    return bytesOf(std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") +
                   "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                   "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                   "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                   "/Contents 4 0 R >>\nendobj\n"
                   "4 0 obj\n<< /Length 440 >>\nstream\n" +
                   std::string(10 * 44, ' ') +
                   "\nendstream\nendobj\n"
                   "xref\n0 5\n0000000000 65535 f \n0000000015 00000 n \n0000000066 00000 n \n"
                   "0000000125 00000 n \n0000000226 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R "
                   ">>\nstartxref\n320\n%%EOF\n");
}

// An archive of one file: a name short enough to leave zeros where a D88
// header keeps them, then its mode, owner and size as octal text.
Bytes tar() {
    Bytes bytes(1024 + 512, 0);
    auto put = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0, "notes.txt");
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    put(124, "00000000310");
    put(136, "15137234410");
    put(148, "        ");
    bytes[156] = '0';
    put(257, "ustar");
    put(263, "00");
    put(265, "user");
    put(297, "user");
    unsigned sum = 0;
    for (int k = 0; k < 512; ++k) {
        sum += bytes[k];
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    put(148, checksum);
    put(512, "Notes on the disks of the set.\n");
    return bytes;
}

} // namespace

std::vector<OtherFile> otherKinds() {
    const Bytes d88 = build(standardDisk('A', 2));
    return {
        {"wav", wav()},
        {"bmp", bmp()},
        {"crlf-text", lines("\r\n")},
        {"text", lines("\n")},
        {"png", png()},
        {"zip", zip()},
        {"elf", elf()},
        {"pdf", pdf()},
        {"tar", tar()},
        {"random", pseudoRandom(100 * 1024, 88)},
        {"zeros", Bytes(1 << 20, 0)},
        {"empty", Bytes()},
        {"1-byte", Bytes(1, 0)},
        {"6-bytes", bytesOf(std::string("D88\0\0\0", 6))},
        {"42-bytes", pseudoRandom(42, 42)},
        {"d88-header-less-1", Bytes(d88.begin(), d88.begin() + 687)},
    };
}

} // namespace d88build
