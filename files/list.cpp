// ls: each image's file system, its files and its free space, as text
// for a terminal or as one JSON document.

#include "files/files.h"
#include "files/session.h"

#include "analysis/analysis.h"
#include "analysis/report.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace files {

namespace {

// Columns a terminal gives UTF-8 text: two for the wide characters of East
// Asian scripts, one for everything else (half-width katakana included).
std::size_t displayWidth(const std::string& text) {
    // Decodes each UTF-8 sequence from its lead byte and tests the code point against the wide
    // ranges. Example: E3 81 82 gives 3, then 3<<6|01 = 0xC1, then 0xC1<<6|02 = 0x3042, which lies
    // in 0x2E80..0xA4CF and counts 2; EF BD B1 gives 0xFF71, above 0xFF60, and counts 1.
    std::size_t width = 0;
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[k]);
        if (lead < 0x80) {
            ++width;
            ++k;
            continue;
        }
        unsigned code = lead;
        // A stray continuation byte (0x80..0xBF) keeps length 1 and counts one column; a sequence
        // cut off at the end of the text stops decoding there.
        int length = 1;
        if (lead >= 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            code = lead & 0x1F;
        }
        for (int i = 1; i < length && k + i < text.size(); ++i) {
            code = code << 6 | (static_cast<unsigned char>(text[k + i]) & 0x3F);
        }
        k += static_cast<std::size_t>(length);
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || code >= 0x20000;
        width += wide ? 2 : 1;
    }
    return width;
}

void spaces(std::size_t count) {
    for (; count > 0; --count) {
        out.put(' ');
    }
}

// "BASIC, ascii": the type and the attributes in words; "folder" for a
// folder that says nothing more, "-" for a file that says nothing.
std::string typeWords(const fs::Entry& entry) {
    // Example: typeText "BASIC" and attributeText "ascii" give "BASIC, ascii"; attributes alone
    // get no leading comma.
    std::string words = entry.typeText;
    if (!entry.attributeText.empty()) {
        words += words.empty() ? "" : ", ";
        words += entry.attributeText;
    }
    if (words.empty()) {
        return entry.directory ? "folder" : "-";
    }
    return words;
}

std::string sizeWords(const fs::Entry& entry) {
    // A negative size stands for a size the file system does not give.
    if (entry.directory || entry.size < 0) {
        return "-";
    }
    char text[groupedRoom];
    return std::string(text, groupedDecimal(text, entry.size));
}

std::string addressWords(std::int32_t address) {
    if (address < 0) {
        return "-";
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Four hex digits up to 0xFFFF, eight above it: 0x1234 gives "1234", 0x12345 gives "00012345".
    for (int shift = address > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4) {
        text += digits[address >> shift & 15];
    }
    return text;
}

void imageHeading(int index) {
    out.put("image ");
    out.number(index);
    out.put(' ');
    const char* name = reader.imageName();
    inspect::quotedName(out, name, static_cast<int>(std::strlen(name)));
    out.put(": ");
}

// One row of an image's listing: its entry and its words, made once.
struct Row {
    const fs::Entry* entry;
    std::size_t nameWidth;
    std::string size;
    std::string type;
    std::size_t typeWidth;
};
// Each row points into volume.entries of the image being listed, and the vector is cleared at the
// start of every text listing.
std::vector<Row> rows; // kept from image to image

void listImageText(int index, bool all) {
    imageHeading(index);
    if (volume.kind == fs::Kind::none) {
        out.text(volume.reason.c_str());
        out.put('\n');
        return;
    }
    out.text(fs::kindTitle(volume.kind));
    if (!volume.label.empty()) {
        out.put(", label \"");
        out.pathText(volume.label.c_str());
        out.put('"');
    }
    out.put('\n');

    // The columns' widths first: one pass for them, one for the rows. The
    // words of each row are made once, in the first pass.
    std::size_t nameWidth = 4, sizeWidth = 4, typeWidth = 4;
    bool addresses = false;
    rows.clear();
    for (const fs::Entry& entry : volume.entries) {
        if (entry.deleted && !all) {
            continue;
        }
        // A folder's width counts the '/' written after its path.
        rows.push_back(Row{&entry, displayWidth(entry.path) + (entry.directory ? 1 : 0),
                           sizeWords(entry), typeWords(entry), 0});
        Row& row = rows.back();
        row.typeWidth = displayWidth(row.type);
        nameWidth = std::max(nameWidth, row.nameWidth);
        sizeWidth = std::max(sizeWidth, row.size.size());
        typeWidth = std::max(typeWidth, row.typeWidth);
        // The load and exec columns appear for the whole image as soon as any listed entry has
        // either address.
        addresses = addresses || entry.load >= 0 || entry.exec >= 0;
    }
    if (!rows.empty()) {
        out.put("  name");
        // The size column is right-aligned under its heading. Example: nameWidth 10 and sizeWidth
        // 6 give 6 + 2 + 2 = 10 spaces after "  name".
        spaces(nameWidth - 4 + 2 + sizeWidth - 4);
        out.put("size  type");
        if (addresses) {
            spaces(typeWidth - 4);
            out.put("  load  exec");
        }
        out.put('\n');
    }
    for (const Row& row : rows) {
        if (out.failed()) {
            return;
        }
        const fs::Entry& entry = *row.entry;
        out.put("  ");
        out.pathText(entry.path.c_str());
        if (entry.directory) {
            out.put('/');
        }
        // Pads the name to its column, then adds two spaces and the padding that right-aligns the
        // size. Example: a name 7 wide in a column 10 wide, and a size "512" in a column 6 wide,
        // give 3 + 2 + 3 = 8 spaces.
        spaces(nameWidth - row.nameWidth + 2 + sizeWidth - row.size.size());
        out.text(row.size.c_str());
        out.put("  ");
        out.pathText(row.type.c_str());
        const bool notes = entry.deleted || entry.damaged;
        // A row with notes but no addresses still fills the address columns with "-", so its notes
        // line up with the other rows.
        if (addresses && (entry.load >= 0 || entry.exec >= 0 || notes)) {
            spaces(typeWidth - row.typeWidth + 2);
            const std::string load = addressWords(entry.load);
            const std::string exec = addressWords(entry.exec);
            out.text(load.c_str());
            // An address is 4 or 8 characters and "-" is 1, so "-" is padded with 3 spaces to keep
            // the exec column aligned.
            spaces(load.size() < 4 ? 4 - load.size() : 0);
            out.put("  ");
            out.text(exec.c_str());
            spaces(exec.size() < 4 ? 4 - exec.size() : 0);
        }
        if (notes) {
            out.put("  ");
            if (entry.deleted) {
                // Notes read "deleted", "damaged: PROBLEM", or "deleted, damaged: PROBLEM".
                out.text(entry.damaged ? "deleted, " : "deleted");
            }
            if (entry.damaged) {
                out.put("damaged: ");
                out.pathText(entry.problem.c_str());
            }
        }
        out.put('\n');
    }
    const fs::VolumeTotals sums = fs::totals(volume);
    out.put("  ");
    if (sums.files == 0) {
        out.put("no files");
    } else {
        inspect::volumeTotalsText(out, sums);
    }
    out.put("; ");
    out.grouped(volume.freeBytes);
    // Exactly 1 takes the singular.
    out.text(volume.freeBytes == 1 ? " byte free\n" : " bytes free\n");
}

// Negative values stand for absent fields and become JSON null.
void numberOrNull(JsonWriter& json, std::int64_t value) {
    if (value < 0) {
        json.null();
    } else {
        json.number(value);
    }
}

void textOrNull(JsonWriter& json, const std::string& text) {
    if (text.empty()) {
        json.null();
    } else {
        json.text(text.c_str());
    }
}

void listImageJson(JsonWriter& json, int index, bool all) {
    json.open('{', true);
    json.key("index");
    json.number(index);
    json.key("name");
    // Once json.value() has been called for the key, the image name goes out as raw bytes through
    // out.jsonBytes rather than through json.text.
    json.value();
    const char* name = reader.imageName();
    out.jsonBytes(name, std::strlen(name));
    json.key("filesystem");
    json.open('{');
    json.key("kind");
    // Without a file system, the same keys are kept: kind, label and free_bytes are null, and
    // reason says why.
    if (volume.kind == fs::Kind::none) {
        json.null();
        json.key("reason");
        json.text(volume.reason.c_str());
        json.key("label");
        json.null();
        json.key("free_bytes");
        json.null();
    } else {
        json.text(fs::kindName(volume.kind));
        json.key("title");
        json.text(fs::kindTitle(volume.kind));
        json.key("label");
        json.text(volume.label.c_str());
        json.key("free_bytes");
        json.number(volume.freeBytes);
    }
    json.close();
    json.key("files");
    json.open('[', true);
    for (const fs::Entry& entry : volume.entries) {
        // Stops at the first failed write; the closes that follow still end the array and the
        // object.
        if (out.failed()) {
            break;
        }
        if (entry.deleted && !all) {
            continue;
        }
        json.open('{');
        json.key("path");
        json.text(entry.path.c_str());
        json.key("name_bytes");
        // Each raw byte of the name becomes two hex digits, so bytes 41 42 give "4142".
        json.value();
        out.put('"');
        for (const char byte : entry.nameBytes) {
            out.hex(static_cast<unsigned char>(byte), 2);
        }
        out.put('"');
        json.key("size");
        numberOrNull(json, entry.directory ? -1 : entry.size);
        json.key("folder");
        json.boolean(entry.directory);
        json.key("type");
        numberOrNull(json, entry.type);
        json.key("type_text");
        textOrNull(json, entry.typeText);
        json.key("attributes");
        numberOrNull(json, entry.attributes);
        json.key("attribute_text");
        textOrNull(json, entry.attributeText);
        json.key("load");
        numberOrNull(json, entry.load);
        json.key("exec");
        numberOrNull(json, entry.exec);
        json.key("deleted");
        json.boolean(entry.deleted);
        json.key("state");
        // The state is only "damaged" or "complete", and problem is null unless the entry is
        // damaged.
        json.text(entry.damaged ? "damaged" : "complete");
        json.key("problem");
        textOrNull(json, entry.damaged ? entry.problem : std::string());
        json.close();
    }
    json.close();
    json.close();
}

} // namespace

int list(const char* file, int image, bool asJson, bool all) {
    const Selection only{image, nullptr};
    // Any failure to open the input gives status 1, before anything is written.
    if (openInput(file) != 0) {
        return 1;
    }
    int status = 0;
    const bool d88 = isD88();
    // A requested image that does not exist sets status 2; the count below is then 0, so nothing
    // is listed, but the JSON document is still opened and closed.
    if (d88 && only.image >= 0 && !imageExists(file, only.image)) {
        status = 2;
    }
    JsonWriter json(out);
    if (asJson) {
        json.open('{', true);
        json.key("file");
        json.text(file);
        if (!d88) {
            json.key("reason");
            json.text(notD88Words().c_str());
        }
        json.key("images");
        json.open('[', true);
    } else if (!d88) {
        out.pathText(file);
        out.put(": ");
        out.text(notD88Words().c_str());
        out.put('\n');
    }
    // There are no images to walk when the file is not a D88 file or the selected image is
    // missing.
    const int count = d88 && status == 0 ? reader.imageCount() : 0;
    for (int index = 0; index < count && !out.failed(); ++index) {
        if (only.image >= 0 && index != only.image) {
            continue;
        }
        loadImage(index);
        if (asJson) {
            listImageJson(json, index, all);
        } else {
            listImageText(index, all);
        }
    }
    // Closes the images array and the outer object, then ends the document with a newline.
    if (asJson) {
        json.close();
        json.close();
        out.put('\n');
    }
    return status;
}

} // namespace files
