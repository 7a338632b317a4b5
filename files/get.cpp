// get: the files of the images written under a folder, each through the
// shared writer (writers/outfile.h), with host names by hostComponent, and
// a name taken twice given a suffix.

#include "files/files.h"
#include "files/session.h"

#include "platform/platform.h"
#include "writers/outfile.h"

#include <cerrno>
#include <climits>
#include <unordered_map>

namespace files {

namespace {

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
    const platform::FileId* input = nullptr; // the D88 file, never replaced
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
    const char* damage = readEntry(entry);
    if (damage != nullptr && fileBytes.empty()) {
        // Nothing of it can be read: no file stands for it, and its name
        // stays free. A disk of thousands of entries that all start inside
        // another file's chain would otherwise cost as many empty files.
        damagedEntry(image, entry, damage, false);
        run.status = 2;
        return;
    }
    const std::string component = hostComponent(
        slash == std::string::npos ? entry.path : entry.path.substr(slash + 1), windowsHost);
    bool renamed = false;
    const std::string name = claim(run.names, parentHost, component, false, renamed);
    const std::string path = joined(run.base, name);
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

} // namespace

int get(const char* file, const std::vector<Selection>& selections, const char* folder) {
    if (const int status = openD88(file)) {
        return status;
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
    const std::string directory = folder;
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
    run.input = reader.openedId();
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

} // namespace files
