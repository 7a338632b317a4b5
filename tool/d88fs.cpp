// d88fs ls | get | cat | flat: the files of any disk's file system.
//
// The file systems themselves are read by fs/ (one module each); this file
// reads the command line, opens the D88 file, runs the images through
// fs::mount and fs::readFile, writes the listings, the files under the
// output folder through the shared writer (writers/outfile.h) and maps
// failures to the exit status.

#include "tool/d88fs.h"

#include "diskimage/verdict.h"

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "diskimage/d88reader.h"
#include "fs/filesystem.h"
#include "fs/names.h"
#include "platform/platform.h"
#include "tool/d88info.h"
#include "writers/outfile.h"
#include "writers/output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr char programName[] = "d88fs";
constexpr char versionText[] = "d88fs (d88extract) ";
// After "Usage: " or its indent and the program's name, one line each.
const char* const usageLines[] = {
    " ls   [--json] [--all] FILE.d88 [IMAGE]\n",
    " get  [-C DIR] FILE.d88 [IMAGE[:PATH]...]\n",
    " cat  FILE.d88 IMAGE:PATH\n",
    " flat FILE.d88 IMAGE\n",
};
constexpr char helpText[] =
    "Lists and copies out the files of the file systems on the images of a D88\n"
    "file: FAT12 (MS-DOS, FM TOWNS, MSX-DOS), N88-BASIC, Hu-BASIC and F-BASIC.\n"
    "\n"
    "  ls     each image: its file system, its files and its free space\n"
    "         --all  deleted files too     --json  as one JSON document\n"
    "  get    writes the files (all, by default) under DIR (default .); with\n"
    "         several images, each image's files in a folder named by its index\n"
    "  cat    one file's bytes on standard output\n"
    "  flat   the image's sectors in C, H, R order on standard output\n"
    "  --help this text      --version the version\n"
    "\n"
    "IMAGE is the image's index as ls and d88info show it, PATH a file's path as\n"
    "ls shows it. Input that cannot seek (a pipe) is copied to a temporary file\n"
    "first. A path that starts with '-' is given after \"--\" or as ./-NAME.\n"
    "\n"
    "Exit status: 0 every file asked for was read whole; 1 usage error or a file\n"
    "that cannot be opened; 2 a file damaged or not found, or an output that\n"
    "cannot be written.\n";

#ifdef _WIN32
constexpr bool windowsHost = true;
#else
constexpr bool windowsHost = false;
#endif

constexpr int readAhead = 128 * 1024;

diskimage::D88Reader reader;
fs::Disk disk;
fs::Volume volume;
Output out;
Output err;
// The bytes of the file being read, kept from file to file.
std::vector<unsigned char> fileBytes;

// --- Messages ------------------------------------------------------------

// Standard error, one line at a time, after standard output so far.
Output& errBegin() {
    out.finish();
    err.begin(stderr);
    err.text(programName);
    err.put(": ");
    return err;
}

void errEnd() {
    err.put('\n');
    err.finish();
}

void usage(Output& to, const char* name) {
    for (int k = 0; k < 4; ++k) {
        to.text(k == 0 ? "Usage: " : "       ");
        to.pathText(name);
        to.text(usageLines[k]);
    }
}

// "d88fs: WHAT" and the usage on standard error; status 1.
int usageError(const char* name, const char* what, const char* argument = nullptr) {
    Output& line = errBegin();
    line.text(what);
    if (argument != nullptr) {
        line.pathText(argument);
    }
    line.put('\n');
    usage(line, name);
    line.finish();
    return 1;
}

// "d88fs: FILE: WHAT" on standard error.
void fileProblem(const char* file, const char* what) {
    Output& line = errBegin();
    line.pathText(file);
    line.put(": ");
    line.text(what);
    errEnd();
}

// "d88fs: IMAGE:PATH: REASON" on standard error.
void entryProblem(int image, const std::string& path, const char* reason) {
    Output& line = errBegin();
    line.number(image);
    line.put(':');
    line.pathText(path.c_str());
    line.put(": ");
    line.text(reason);
    errEnd();
}

void cannotWrite(const std::string& path, const char* reason) {
    Output& line = errBegin();
    line.text("cannot write ");
    line.pathText(path.c_str());
    line.put(": ");
    line.text(reason);
    errEnd();
}

// --- The command line -------------------------------------------------------

enum class Command { none, ls, get, cat, flat };

struct Selection {
    int image;
    const char* path; // null: the whole image
};

struct Options {
    Command command = Command::none;
    bool json = false;
    bool all = false;
    const char* directory = ".";
    bool help = false;
    bool version = false;
    std::vector<const char*> operands; // the file, then images and paths
};

// IMAGE or IMAGE:PATH: a decimal index of at most three digits, and the
// path after the first ':' (null without one). False when it is neither.
bool parseSelection(const char* text, Selection& selection) {
    int index = 0;
    int digits = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        if (++digits > 3) {
            return false;
        }
        index = index * 10 + (*at - '0');
    }
    if (digits == 0 || (*at != '\0' && *at != ':')) {
        return false;
    }
    selection.image = index;
    selection.path = *at == ':' ? at + 1 : nullptr;
    return selection.path == nullptr || *selection.path != '\0';
}

// Reads the command and its options; null when they are fine, else what
// is wrong, with the argument at fault in `bad`.
const char* parseCommandLine(int argc, char** argv, Options& options, const char*& bad) {
    bool optionsEnd = false;
    for (int k = 1; k < argc; ++k) {
        const char* arg = argv[k];
        if (optionsEnd || arg[0] != '-' || arg[1] == '\0') {
            if (options.command != Command::none) {
                options.operands.push_back(arg);
                continue;
            }
            static const struct {
                const char* name;
                Command command;
            } commands[] = {{"ls", Command::ls},
                            {"get", Command::get},
                            {"cat", Command::cat},
                            {"flat", Command::flat}};
            for (const auto& known : commands) {
                if (std::strcmp(arg, known.name) == 0) {
                    options.command = known.command;
                }
            }
            if (options.command == Command::none) {
                bad = arg;
                return "unknown command ";
            }
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnd = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version = true;
        } else if (options.command == Command::ls && std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (options.command == Command::ls && std::strcmp(arg, "--all") == 0) {
            options.all = true;
        } else if (options.command == Command::get && std::strncmp(arg, "-C", 2) == 0) {
            if (arg[2] != '\0') {
                options.directory = arg + 2;
            } else if (k + 1 < argc) {
                options.directory = argv[++k];
            } else {
                return "-C needs a folder";
            }
            if (options.directory[0] == '\0') {
                return "-C needs a folder";
            }
        } else {
            bad = arg;
            return "unknown option ";
        }
    }
    return nullptr;
}

// --- The input ---------------------------------------------------------------

// Opens the D88 file; 0 when done, 1 when it cannot be opened (said on
// standard error).
int openInput(const char* path) {
    errno = 0;
    if (!reader.open(path)) {
        const int error = errno;
        Output& line = errBegin();
        line.text("cannot open ");
        line.pathText(path);
        line.put(": ");
        line.text(error != 0 ? platform::errorText(error) : "cannot be read");
        errEnd();
        return 1;
    }
    return 0;
}

// What the open file is, as every tool judges it.
diskimage::FileVerdict verdict;

// "not a D88 file: REASON" for the open file.
std::string notD88Words() {
    return std::string("not a D88 file: ") + verdict.reason;
}

// Whether the open file holds D88 images at all.
bool isD88() {
    verdict = diskimage::judgeFile(reader);
    return verdict.d88 && reader.imageCount() > 0;
}

// Selects image `index` and indexes its sectors. The index walks every
// track of the image, and flat reads them in much the same order: large
// reads ahead make that a few system calls per megabyte. The reads of a
// file system's directory and files jump about the image: small reads.
void loadSectors(int index, bool sequential) {
    reader.selectImage(index);
    reader.setReadAhead(readAhead);
    disk.load(reader);
    if (!sequential) {
        reader.setReadAhead(0);
    }
}

// Selects image `index`, indexes its sectors and mounts its file system.
void loadImage(int index) {
    loadSectors(index, false);
    fs::mount(disk, volume);
}

// Checks an image index against the file; says what is wrong when false.
bool imageExists(const char* file, int index) {
    if (index < reader.imageCount()) {
        return true;
    }
    Output& line = errBegin();
    line.pathText(file);
    line.text(": no image ");
    line.number(index);
    line.text(reader.imageCount() == 1 ? " (the file holds 1 image)" : " (the file holds ");
    if (reader.imageCount() != 1) {
        line.number(reader.imageCount());
        line.text(" images)");
    }
    errEnd();
    return false;
}

// A file's bytes through its file system; null when read whole, else why
// not (and the bytes up to the fault are in fileBytes).
const char* readEntry(const fs::Entry& entry) {
    fileBytes.clear();
    const char* failure = fs::readFile(disk, volume, entry, fileBytes);
    if (failure == nullptr && entry.damaged) {
        failure = entry.problem.empty() ? "damaged" : entry.problem.c_str();
    }
    return failure;
}

// "REASON; N bytes read" for a damaged file.
void damagedEntry(int image, const fs::Entry& entry, const char* reason) {
    Output& line = errBegin();
    line.number(image);
    line.put(':');
    line.pathText(entry.path.c_str());
    line.put(": ");
    line.text(reason);
    line.put("; ");
    line.grouped(static_cast<std::int64_t>(fileBytes.size()));
    line.text(fileBytes.size() == 1 ? " byte read" : " bytes read");
    errEnd();
}

// The entries in use with exactly this path (or, typed with %XX escapes
// undone, these bytes), in directory order.
std::vector<std::size_t> entriesAt(const char* path) {
    std::vector<std::size_t> found;
    const std::string wanted = path;
    const std::string bytes = fs::unescape(wanted);
    for (std::size_t k = 0; k < volume.entries.size(); ++k) {
        const fs::Entry& entry = volume.entries[k];
        if (!entry.deleted && entry.path == wanted) {
            found.push_back(k);
        }
    }
    if (found.empty()) {
        for (std::size_t k = 0; k < volume.entries.size(); ++k) {
            const fs::Entry& entry = volume.entries[k];
            if (!entry.deleted && fs::unescape(entry.path) == bytes) {
                found.push_back(k);
            }
        }
    }
    return found;
}

// --- ls ------------------------------------------------------------------------

// Columns a terminal gives UTF-8 text: two for the wide characters of East
// Asian scripts, one for everything else (half-width katakana included).
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t k = 0; k < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[k]);
        if (lead < 0x80) {
            ++width;
            ++k;
            continue;
        }
        unsigned code = lead;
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
        rows.push_back(Row{&entry, displayWidth(entry.path) + (entry.directory ? 1 : 0),
                           sizeWords(entry), typeWords(entry), 0});
        Row& row = rows.back();
        row.typeWidth = displayWidth(row.type);
        nameWidth = std::max(nameWidth, row.nameWidth);
        sizeWidth = std::max(sizeWidth, row.size.size());
        typeWidth = std::max(typeWidth, row.typeWidth);
        addresses = addresses || entry.load >= 0 || entry.exec >= 0;
    }
    if (!rows.empty()) {
        out.put("  name");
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
        spaces(nameWidth - row.nameWidth + 2 + sizeWidth - row.size.size());
        out.text(row.size.c_str());
        out.put("  ");
        out.pathText(row.type.c_str());
        const bool notes = entry.deleted || entry.damaged;
        if (addresses && (entry.load >= 0 || entry.exec >= 0 || notes)) {
            spaces(typeWidth - row.typeWidth + 2);
            const std::string load = addressWords(entry.load);
            const std::string exec = addressWords(entry.exec);
            out.text(load.c_str());
            spaces(load.size() < 4 ? 4 - load.size() : 0);
            out.put("  ");
            out.text(exec.c_str());
            spaces(exec.size() < 4 ? 4 - exec.size() : 0);
        }
        if (notes) {
            out.put("  ");
            if (entry.deleted) {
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
        out.grouped(sums.files);
        out.text(sums.files == 1 ? " file, " : " files, ");
        out.grouped(sums.bytes);
        out.text(sums.bytes == 1 ? " byte" : " bytes");
    }
    if (sums.damaged > 0) {
        out.put(", ");
        out.grouped(sums.damaged);
        out.put(" damaged");
    }
    out.put("; ");
    out.grouped(volume.freeBytes);
    out.text(volume.freeBytes == 1 ? " byte free\n" : " bytes free\n");
}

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
    json.value();
    const char* name = reader.imageName();
    out.jsonBytes(name, std::strlen(name));
    json.key("filesystem");
    json.open('{');
    json.key("kind");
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
        json.text(entry.damaged ? "damaged" : "complete");
        json.key("problem");
        textOrNull(json, entry.damaged ? entry.problem : std::string());
        json.close();
    }
    json.close();
    json.close();
}

int runLs(const Options& options, const char* shownName) {
    const std::size_t operands = options.operands.size();
    Selection only{-1, nullptr};
    if (operands < 1 || operands > 2 ||
        (operands == 2 && (!parseSelection(options.operands[1], only) || only.path != nullptr))) {
        return operands == 2 ? usageError(shownName, "not an image index: ", options.operands[1])
                             : usageError(shownName, "ls takes a file and at most one image");
    }
    const char* file = options.operands[0];
    if (openInput(file) != 0) {
        return 1;
    }
    int status = 0;
    const bool d88 = isD88();
    if (d88 && only.image >= 0 && !imageExists(file, only.image)) {
        status = 2;
    }
    JsonWriter json(out);
    if (options.json) {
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
    const int count = d88 && status == 0 ? reader.imageCount() : 0;
    for (int index = 0; index < count && !out.failed(); ++index) {
        if (only.image >= 0 && index != only.image) {
            continue;
        }
        loadImage(index);
        if (options.json) {
            listImageJson(json, index, options.all);
        } else {
            listImageText(index, options.all);
        }
    }
    if (options.json) {
        json.close();
        json.close();
        out.put('\n');
    }
    return status;
}

// --- get -------------------------------------------------------------------------

// What get has written under one image's folder: the host names taken
// (folded as the host compares them), and the host folder of each folder
// path of the disk.
struct Names {
    enum class Kind : char { file, folder };
    struct Folder {
        std::string host; // relative to the image's folder
        bool ready;       // exists as a folder
    };
    std::unordered_map<std::string, Kind> taken;
    std::unordered_map<std::string, int> nextSuffix;
    std::unordered_map<std::string, Folder> folders;
};

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// How the host compares names: Windows ignores the case of letters.
std::string folded(const std::string& path) {
    if (!windowsHost) {
        return path;
    }
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// A name in `parent` (relative to the image's folder) that nothing written
// in this run holds: `name`, else `name~2`, `name~3`, ... A folder may
// share the name of a folder. `renamed` says whether a suffix was needed.
std::string claim(Names& names, const std::string& parent, const std::string& name, bool folder,
                  bool& renamed) {
    const std::string wanted = joined(parent, name);
    const std::string key = folded(wanted);
    renamed = false;
    auto at = names.taken.find(key);
    if (at == names.taken.end()) {
        names.taken.emplace(key, folder ? Names::Kind::folder : Names::Kind::file);
        return wanted;
    }
    if (folder && at->second == Names::Kind::folder) {
        return wanted;
    }
    renamed = true;
    int& suffix = names.nextSuffix[key];
    if (suffix < 2) {
        suffix = 2;
    }
    while (true) {
        const std::string candidate = joined(parent, name + "~" + std::to_string(suffix++));
        if (names.taken.emplace(folded(candidate), folder ? Names::Kind::folder : Names::Kind::file)
                .second) {
            return candidate;
        }
    }
}

// Makes `path` a folder: one already there is kept, a link there is
// replaced (never followed), anything else is in the way. Null when done,
// else why not.
const char* makeFolder(const std::string& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::Entry entry;
        const int found = platform::examine(path.c_str(), entry);
        if (found == 0 && entry.kind == platform::Entry::Kind::directory) {
            return nullptr;
        }
        if (found == 0 && entry.kind != platform::Entry::Kind::link) {
            return platform::errorText(ENOTDIR);
        }
        if (found == 0) {
            const int removed = platform::removeLink(path.c_str());
            if (removed != 0 && removed != ENOENT) {
                return platform::errorText(removed);
            }
        } else if (found != ENOENT) {
            return platform::errorText(found);
        }
        const int made = platform::makeFolder(path.c_str());
        if (made == 0) {
            return nullptr;
        }
        // Something took the name meanwhile: look again.
        if (made != EEXIST) {
            return platform::errorText(made);
        }
    }
    return platform::errorText(EEXIST);
}

struct GetRun {
    const char* file;
    std::string base; // the image's folder: DIR or DIR/INDEX
    bool baseReady = false;
    bool baseFailed = false;
    Names names;
    outfile::Identity input;
    int status = 0;
};

bool readyBase(GetRun& run) {
    if (!run.baseReady && !run.baseFailed) {
        const char* failure = makeFolder(run.base);
        if (failure != nullptr) {
            cannotWrite(run.base, failure);
            run.baseFailed = true;
            run.status = 2;
        }
        run.baseReady = failure == nullptr;
    }
    return run.baseReady;
}

// The host folder, relative to the image's folder, of the disk's folder
// `folder` ("" for the root), made when it is not there yet; false when it
// cannot be made (said once, on standard error).
bool hostFolder(GetRun& run, const std::string& folder, std::string& host, bool listed) {
    if (!readyBase(run)) {
        return false;
    }
    if (folder.empty()) {
        host.clear();
        return true;
    }
    auto known = run.names.folders.find(folder);
    if (known != run.names.folders.end()) {
        host = known->second.host;
        return known->second.ready;
    }
    // Each folder of the path that has no host folder yet gets one, from
    // the outermost in.
    std::size_t start = 0;
    std::string parentHost;
    while (true) {
        const std::size_t slash = folder.find('/', start);
        const std::string prefix = folder.substr(0, slash);
        const std::string component =
            folder.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        auto at = run.names.folders.find(prefix);
        if (at == run.names.folders.end()) {
            bool renamed = false;
            const std::string name =
                claim(run.names, parentHost, hostComponent(component, windowsHost), true, renamed);
            const std::string path = joined(run.base, name);
            const char* failure = makeFolder(path);
            if (failure != nullptr) {
                cannotWrite(path, failure);
                run.status = 2;
            } else if (listed && slash == std::string::npos) {
                out.pathText(path.c_str());
                out.put('/');
                if (renamed) {
                    out.put(" (renamed: ");
                    out.pathText(
                        joined(run.base, joined(parentHost, hostComponent(component, windowsHost)))
                            .c_str());
                    out.put(" is taken)");
                }
                out.put('\n');
            }
            at = run.names.folders.emplace(prefix, Names::Folder{name, failure == nullptr}).first;
        }
        if (!at->second.ready) {
            return false;
        }
        parentHost = at->second.host;
        if (slash == std::string::npos) {
            host = parentHost;
            return true;
        }
        start = slash + 1;
    }
}

// Writes one file of the mounted image under the image's folder.
void getEntry(GetRun& run, int image, const fs::Entry& entry) {
    const std::size_t slash = entry.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
    std::string parentHost;
    if (entry.directory) {
        hostFolder(run, entry.path, parentHost, true);
        return;
    }
    if (!hostFolder(run, folder, parentHost, false)) {
        return;
    }
    const std::string component = hostComponent(
        slash == std::string::npos ? entry.path : entry.path.substr(slash + 1), windowsHost);
    bool renamed = false;
    const std::string name = claim(run.names, parentHost, component, false, renamed);
    const std::string path = joined(run.base, name);
    const char* damage = readEntry(entry);
    if (fileBytes.size() > static_cast<std::size_t>(INT_MAX)) {
        fileBytes.resize(INT_MAX);
    }
    const char* failure = outfile::writeFile(path.c_str(), run.input, fileBytes.data(),
                                             static_cast<int>(fileBytes.size()));
    if (failure == nullptr) {
        out.pathText(path.c_str());
        if (renamed) {
            out.put(" (renamed: ");
            out.pathText(joined(run.base, joined(parentHost, component)).c_str());
            out.put(" is taken)");
        }
        out.put('\n');
    } else {
        cannotWrite(path, failure);
        run.status = 2;
    }
    if (damage != nullptr) {
        damagedEntry(image, entry, damage);
        run.status = 2;
    }
}

int runGet(const Options& options, const char* shownName) {
    if (options.operands.empty()) {
        return usageError(shownName, "get needs a file");
    }
    std::vector<Selection> selections;
    for (std::size_t k = 1; k < options.operands.size(); ++k) {
        Selection selection{};
        if (!parseSelection(options.operands[k], selection)) {
            return usageError(shownName, "not IMAGE or IMAGE:PATH: ", options.operands[k]);
        }
        selections.push_back(selection);
    }
    const char* file = options.operands[0];
    if (openInput(file) != 0) {
        return 1;
    }
    if (!isD88()) {
        fileProblem(file, notD88Words().c_str());
        return 2;
    }
    const int count = reader.imageCount();
    // Which images, and for each whether all its files or which paths.
    std::vector<char> whole(static_cast<std::size_t>(count), selections.empty() ? 1 : 0);
    std::vector<char> named(static_cast<std::size_t>(count), 0);
    std::vector<std::vector<const char*>> paths(static_cast<std::size_t>(count));
    int status = 0;
    for (const Selection& selection : selections) {
        if (!imageExists(file, selection.image)) {
            status = 2;
            continue;
        }
        named[static_cast<std::size_t>(selection.image)] = 1;
        if (selection.path == nullptr) {
            whole[static_cast<std::size_t>(selection.image)] = 1;
        } else {
            paths[static_cast<std::size_t>(selection.image)].push_back(selection.path);
        }
    }
    int images = 0;
    for (int index = 0; index < count; ++index) {
        images += whole[static_cast<std::size_t>(index)] != 0 ||
                          !paths[static_cast<std::size_t>(index)].empty()
                      ? 1
                      : 0;
    }
    const bool imageFolders = selections.empty() ? count > 1 : images > 1;

    // The output folder itself is the user's: it is made when missing, and
    // a link there is followed.
    const std::string directory = options.directory;
    {
        platform::Entry entry;
        const int found = platform::examine(directory.c_str(), entry);
        const int made = found == ENOENT ? platform::makeFolder(directory.c_str()) : found;
        if (made != 0) {
            cannotWrite(directory, platform::errorText(made));
            return 2;
        }
    }

    GetRun run;
    run.file = file;
    run.input.known = reader.openedIdentity(run.input.device, run.input.inode);
    for (int index = 0; index < count; ++index) {
        const std::size_t at = static_cast<std::size_t>(index);
        if (whole[at] == 0 && paths[at].empty()) {
            continue;
        }
        loadImage(index);
        if (volume.kind == fs::Kind::none) {
            if (named[at] != 0) {
                Output& line = errBegin();
                line.pathText(file);
                line.put(": image ");
                line.number(index);
                line.put(": ");
                line.text(volume.reason.c_str());
                errEnd();
                status = 2;
            } else {
                out.put("image ");
                out.number(index);
                out.put(": ");
                out.text(volume.reason.c_str());
                out.put('\n');
            }
            continue;
        }
        run.base = imageFolders ? joined(directory, std::to_string(index)) : directory;
        run.baseReady = !imageFolders;
        run.baseFailed = false;
        run.names = Names();
        std::vector<char> chosen(volume.entries.size(), whole[at]);
        for (const char* path : paths[at]) {
            const std::vector<std::size_t> found = entriesAt(path);
            if (found.empty()) {
                entryProblem(index, path, "no such file");
                status = 2;
            }
            for (const std::size_t k : found) {
                chosen[k] = 1;
                if (!volume.entries[k].directory) {
                    continue;
                }
                // A folder: everything in it.
                const std::string prefix = volume.entries[k].path + "/";
                for (std::size_t inner = 0; inner < volume.entries.size(); ++inner) {
                    if (volume.entries[inner].path.compare(0, prefix.size(), prefix) == 0) {
                        chosen[inner] = 1;
                    }
                }
            }
        }
        for (std::size_t k = 0; k < volume.entries.size(); ++k) {
            if (chosen[k] != 0 && !volume.entries[k].deleted) {
                getEntry(run, index, volume.entries[k]);
            }
        }
        if (run.status != 0) {
            status = run.status;
        }
    }
    return status;
}

// --- cat and flat -----------------------------------------------------------------

int runCat(const Options& options, const char* shownName) {
    Selection selection{};
    if (options.operands.size() != 2 || !parseSelection(options.operands[1], selection) ||
        selection.path == nullptr) {
        return usageError(shownName, "cat takes a file and one IMAGE:PATH");
    }
    const char* file = options.operands[0];
    if (openInput(file) != 0) {
        return 1;
    }
    if (!isD88()) {
        fileProblem(file, notD88Words().c_str());
        return 2;
    }
    if (!imageExists(file, selection.image)) {
        return 2;
    }
    loadImage(selection.image);
    if (volume.kind == fs::Kind::none) {
        entryProblem(selection.image, selection.path, volume.reason.c_str());
        return 2;
    }
    const std::vector<std::size_t> found = entriesAt(selection.path);
    if (found.empty()) {
        entryProblem(selection.image, selection.path, "no such file");
        return 2;
    }
    const fs::Entry& entry = volume.entries[found.front()];
    if (entry.directory) {
        entryProblem(selection.image, selection.path, "is a folder");
        return 2;
    }
    const char* damage = readEntry(entry);
    out.put(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size());
    if (damage != nullptr) {
        damagedEntry(selection.image, entry, damage);
        return 2;
    }
    return 0;
}

// Every sector of an image, by (C, H, R), as stored.
int runFlat(const Options& options, const char* shownName) {
    Selection selection{};
    if (options.operands.size() != 2 || !parseSelection(options.operands[1], selection) ||
        selection.path != nullptr) {
        return usageError(shownName, "flat takes a file and one image");
    }
    const char* file = options.operands[0];
    if (openInput(file) != 0) {
        return 1;
    }
    if (!isD88()) {
        fileProblem(file, notD88Words().c_str());
        return 2;
    }
    if (!imageExists(file, selection.image)) {
        return 2;
    }
    loadSectors(selection.image, true);
    static unsigned char data[65536];
    int status = 0;
    for (const fs::Sector& sector : disk.sectors()) {
        if (out.failed()) {
            break;
        }
        const int got = disk.read(sector.c, sector.h, sector.r, data, sizeof data);
        out.put(reinterpret_cast<const char*>(data), static_cast<std::size_t>(got));
        if (got < sector.dataSize) {
            Output& line = errBegin();
            line.pathText(file);
            line.put(": image ");
            line.number(selection.image);
            line.format(": sector %02X-%02X-%02X holds %d of its %d bytes", sector.c, sector.h,
                        sector.r, got, sector.dataSize);
            errEnd();
            status = 2;
        }
    }
    return status;
}

int runCommand(int argc, char** argv) {
    const char* shownName =
        argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : programName;
    Options options;
    const char* bad = nullptr;
    const char* problem = parseCommandLine(argc, argv, options, bad);
    if (problem != nullptr) {
        return usageError(shownName, problem, bad);
    }
    if (options.help || options.version) {
        if (options.help) {
            usage(out, shownName);
            out.put('\n');
            out.text(helpText);
        } else {
            out.text(versionText);
            out.text(toolVersion);
            out.put('\n');
        }
        return 0;
    }
    switch (options.command) {
    case Command::ls:
        return runLs(options, shownName);
    case Command::get:
        return runGet(options, shownName);
    case Command::cat:
        return runCat(options, shownName);
    case Command::flat:
        return runFlat(options, shownName);
    case Command::none:
        break;
    }
    out.finish();
    err.begin(stderr);
    usage(err, shownName);
    err.finish();
    return 1;
}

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

int runD88Fs(int argc, char** argv) {
    outfile::fillStandardDescriptors();
    // An interrupt removes the temporary file being written.
    outfile::InterruptCleanup interrupts;
    interrupts.install();
    // A reader of standard output that goes away, or a file-size limit met,
    // is a failed write that the run reports, not the end of it.
    platform::ignoreWriteSignals();
    // A failure of an earlier run in this process is not this run's.
    std::clearerr(stdout);
    out.begin(stdout);

    int status = runCommand(argc, argv);
    if (!out.finish()) {
        Output& line = errBegin();
        line.text("cannot write standard output: ");
        line.text(platform::errorText(out.error()));
        errEnd();
        if (status == 0) {
            status = 2;
        }
    }
    reader.close();
    disk = fs::Disk();
    volume = fs::Volume();
    fileBytes = std::vector<unsigned char>();

    platform::restoreWriteSignals();
    interrupts.restore();
    return status;
}
