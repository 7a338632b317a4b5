// d88info's run over its files (analysis/driver.h).

#include "analysis/driver.h"

#include "analysis/analysis.h"
#include "analysis/report.h"
#include "diskimage/d88reader.h"
#include "diskimage/verdict.h"
#include "fs/filesystem.h"
#include "platform/platform.h"
#include "writers/outfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace inspect {

namespace {

constexpr char programName[] = "d88info";

constexpr int readAhead = 128 * 1024;

diskimage::D88Reader reader;
Output out;
Output mapOut;
// What a run keeps from file to file.
Pass pass;

// Room for the most records a track scan visits.
unsigned char idBuffer[diskimage::maxTrackRecords * 4];

// The listing of the first d88info: image lines and their tracks' IDs.
void listIds() {
    for (int index = 0; index < reader.imageCount() && !out.failed(); ++index) {
        reader.selectImage(index);
        out.put("image ");
        out.number(reader.selectedImage());
        out.put(": name ");
        const char* name = reader.imageName();
        inspect::quotedName(out, name, static_cast<int>(std::strlen(name)));
        out.put(" media 0x");
        out.hex(static_cast<unsigned>(reader.mediaType()), 2);
        out.put('\n');
        for (int track = 0; track < diskimage::trackTableSize; ++track) {
            const int bytes = reader.listSectorIds(track, idBuffer, sizeof idBuffer);
            if (bytes == 0) {
                continue;
            }
            out.put("  track ");
            if (track < 100) {
                out.text(track < 10 ? "  " : " ");
            }
            out.number(track);
            out.put(':');
            for (int at = 0; at < bytes; at += 4) {
                out.put(' ');
                out.hex(idBuffer[at], 2);
                out.put('-');
                out.hex(idBuffer[at + 1], 2);
                out.put('-');
                out.hex(idBuffer[at + 2], 2);
                out.put('-');
                out.hex(idBuffer[at + 3], 2);
            }
            out.put('\n');
        }
    }
}

// Whether the entry at `path`, examined as `entry`, may be replaced by a
// map: a map d88info drew (or an empty file), or not a regular file (a
// link is replaced, never followed; check refuses a directory). Another
// file given by mistake where the map's name goes is kept.
bool replacesAMap(const char* path, const outfile::Entry& entry) {
    if (entry.kind != outfile::Entry::Kind::regular || entry.size == 0) {
        return true;
    }
    const int fd = platform::openSameFile(path, entry);
    if (fd < 0) {
        return false;
    }
    unsigned char start[512];
    int held = 0;
    while (held < static_cast<int>(sizeof start)) {
        const int got = platform::readFrom(fd, start + held, static_cast<int>(sizeof start) - held);
        if (got <= 0) {
            break;
        }
        held += got;
    }
    platform::closeFile(fd);
    return inspect::isSvgMap(start, held);
}

// Standard error, for the messages that hold a path or an argument.
Output err;

// "d88info: BEFORE PATH: REASON" and a newline on standard error (without
// PATH or REASON when null), the path shown as pathText shows it.
void complain(const char* before, const char* path, const char* reason) {
    inspect::beginComplaint(before, path, reason).finish();
}

// "d88info: cannot open PATH: cannot copy it into FOLDER (TMPDIR): REASON":
// input that cannot seek whose temporary copy could not be made, the
// folder named with the setting that chose it.
void complainCopy(const char* path, const char* reason) {
    const platform::TemporaryFolder folder = platform::temporaryFolder();
    out.finish();
    err.begin(stderr);
    err.text(programName);
    err.put(": cannot open ");
    err.pathText(path);
    err.put(": cannot copy it into ");
    err.pathText(folder.path);
    if (folder.setting != nullptr) {
        err.put(" (");
        err.text(folder.setting);
        err.put(')');
    }
    err.put(": ");
    err.text(reason);
    err.put('\n');
    err.finish();
}

void reportStdoutFailure() {
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", programName,
                 std::strerror(out.error()));
}

} // namespace

int inspectFile(diskimage::D88Reader& reader, const char* path, const Reports& reports,
                Pass& pass) {
    FileFacts& file = pass.file;
    ImageFacts& image = pass.image;
    fs::Disk& disk = pass.disk;
    const bool map = reports.map != nullptr;
    // The map is drawn whole whatever becomes of standard output: a reader
    // that goes away ends the reports, never the map.
    auto going = [&reports, map] {
        return map || reports.stopOnFailure == nullptr || !reports.stopOnFailure->failed();
    };
    TextImage textImage;
    beginFile(reader, path, file, readAhead);
    int problems = 0;
    if (reports.text != nullptr) {
        if (!reports.firstFile) {
            reports.text->put('\n');
        }
        textFileHeading(*reports.text, file);
    }
    if (reports.json != nullptr) {
        jsonFileBegin(*reports.json, file);
        pass.written.clear();
    }
    if (map) {
        svgBegin(*reports.map, *reports.svg, file);
    }
    for (int index = 0; index < file.images && going(); ++index) {
        // The identification and the file plan are read as d88extract reads
        // them, with its small window: then far-apart records that the
        // track 0 of many images leads to come from the reader's header
        // cache rather than from a large read each time. The walks read
        // ahead.
        reader.setReadAhead(0);
        beginImage(reader, file, index, image);
        reader.setReadAhead(readAhead);
        // An image at the offset of an earlier one is that image again:
        // only the JSON lists it in full, and walks it for that.
        const bool same = image.sameAs >= 0;
        if (same && reports.text != nullptr) {
            textSameImage(*reports.text, image);
        }
        if (same && reports.json == nullptr) {
            if (map) {
                svgImageBegin(*reports.map, *reports.svg, image);
            }
            continue;
        }
        // Every report takes the image's facts when it begins, each track's
        // records as the analysis walks them, and the rest when it ends.
        if (reports.json != nullptr) {
            jsonImageBegin(*reports.json, image);
        }
        if (reports.text != nullptr && !same) {
            textImageBegin(*reports.text, image, textImage);
        }
        if (map) {
            svgImageBegin(*reports.map, *reports.svg, image);
        }
        // The file system is found on the records the walks list. Where a
        // track's walk runs into records another track lists, the image's
        // records are walked again for it.
        disk.begin(reader);
        std::int64_t listedRecords = 0;
        std::int64_t walkedRecords = 0;
        for (int track = 0; track < diskimage::trackTableSize && going(); ++track) {
            const TrackRecords listed = walkTrack(reader, image, track);
            for (int k = 0; k < listed.count; ++k) {
                disk.add(track, listed.places[k], listed.records[k]);
            }
            listedRecords += listed.count;
            walkedRecords += image.tracks[track].walkRecords;
            if (reports.trackWalked != nullptr) {
                reports.trackWalked(reports.context, image, track, listed);
            }
            if (reports.json != nullptr && image.tracks[track].entry != 0) {
                jsonTrack(*reports.json, image, track, listed.records, listed.count,
                          reports.jsonRecords);
            }
            if (reports.text != nullptr && !same) {
                textTrack(*reports.text, image, track, listed, textImage);
            }
            if (map) {
                svgTrack(*reports.map, *reports.svg, image, track, listed);
            }
        }
        finishImage(reader, image);
        // Mounting reads a few sectors, and a walk again only where tracks
        // share records: large reads ahead would cost 128 KiB for each
        // sector (24 MB more than the file on set64).
        reader.setReadAhead(0);
        if (listedRecords == walkedRecords) {
            disk.finish();
        } else {
            disk.load(reader);
        }
        fs::mount(disk, image.volume);
        if (reports.imageDone != nullptr) {
            reports.imageDone(reports.context, image);
        }
        if (reports.json != nullptr) {
            jsonImageEnd(*reports.json, image);
            pass.written.note(image);
        }
        if (reports.text != nullptr && !same) {
            textImageEnd(*reports.text, image, textImage);
        }
        if (reports.check != nullptr && !same) {
            problems += checkImage(*reports.check, file, image);
        }
        if (map) {
            svgImageEnd(*reports.map, *reports.svg, image);
        }
    }
    finishFile(reader, file);
    if (reports.json != nullptr) {
        jsonFileEnd(*reports.json, file, pass.written);
    }
    if (reports.text != nullptr) {
        textFileEnd(*reports.text, file);
    }
    if (reports.check != nullptr) {
        problems += checkFile(*reports.check, file);
    }
    if (map) {
        svgEnd(*reports.map);
    }
    return problems;
}

int inspectFiles(const Request& options) {
    bool unreadable = false;
    bool mapFailed = false;
    int problems = 0;
    JsonWriter json(out);
    inspect::SvgMap svgMap;
    if (options.mode == Mode::json) {
        inspect::jsonBegin(json);
    }
    bool firstFile = true;
    // Every record of every file is walked: large reads ahead make that a
    // few system calls per megabyte. Without the memory the walk is the same,
    // only slower.
    reader.setReadAhead(readAhead);
    for (std::size_t k = 0; k < options.paths.size() && !out.failed(); ++k) {
        const char* path = options.paths[k];
        errno = 0;
        if (!reader.open(path)) {
            const int error = errno;
            const char* reason = error != 0 ? platform::errorText(error) : "cannot be read";
            if (reader.copyFailed()) {
                complainCopy(path, reason);
            } else {
                complain("cannot open ", path, reason);
            }
            unreadable = true;
            continue;
        }
        std::FILE* mapFile = nullptr;
        outfile::Replacement mapReplacement;
        if (options.mapPath != nullptr) {
            // Written as d88extract writes its files: a new file renamed
            // over the old one at the end, never the input.
            outfile::Entry entry;
            bool exists = false;
            const char* failure = outfile::check(options.mapPath, reader.openedId(), entry, exists);
            if (failure == nullptr && exists && !replacesAMap(options.mapPath, entry)) {
                complain("will not replace ", options.mapPath, "not an SVG map");
                reader.close();
                return 1;
            }
            if (failure == nullptr) {
                failure = outfile::create(mapReplacement, options.mapPath);
            }
            if (failure == nullptr) {
                mapFile = platform::writingStream(mapReplacement.fd);
                if (mapFile == nullptr) {
                    failure = std::strerror(errno);
                    outfile::abandon(mapReplacement);
                }
            }
            if (failure != nullptr) {
                complain("cannot write map ", options.mapPath, failure);
                reader.close();
                return 1;
            }
            mapOut.begin(mapFile);
        }
        if (options.mode == Mode::ids) {
            if (options.paths.size() > 1) {
                out.put("file ");
                out.pathText(path);
                out.put('\n');
            }
            // What is not a D88 file has no image to list: the reason
            // stands in for them, as in every other output.
            const diskimage::FileVerdict verdict = diskimage::judgeFile(reader);
            if (verdict.d88) {
                listIds();
            } else {
                out.put("not a D88 file: ");
                out.text(verdict.reason);
                out.put('\n');
            }
        }
        // With --ids only the map needs the analysis.
        if (options.mode != Mode::ids || mapFile != nullptr) {
            Reports reports;
            reports.stopOnFailure = &out;
            reports.text = options.mode == Mode::text ? &out : nullptr;
            reports.firstFile = firstFile;
            reports.json = options.mode == Mode::json ? &json : nullptr;
            reports.jsonRecords = !options.noSectors;
            reports.check = options.mode == Mode::check ? &out : nullptr;
            if (mapFile != nullptr) {
                reports.map = &mapOut;
                reports.svg = &svgMap;
            }
            problems += inspectFile(reader, path, reports, pass);
        }
        firstFile = false;
        reader.close();
        if (mapFile != nullptr) {
            // The descriptor goes with the stream; the rename needs none.
            int error = mapOut.finish() ? 0 : mapOut.error();
            if (std::fclose(mapFile) != 0 && error == 0) {
                error = errno;
            }
            mapReplacement.fd = -1;
            const char* failure = outfile::commit(mapReplacement, error);
            if (failure != nullptr) {
                complain("cannot write map ", options.mapPath, failure);
                mapFailed = true;
            }
        }
    }
    if (options.mode == Mode::json) {
        inspect::jsonEnd(json);
    }
    if (!out.finish()) {
        reportStdoutFailure();
        return 1;
    }
    if (unreadable || mapFailed) {
        return 1;
    }
    return options.mode == Mode::check && problems > 0 ? 2 : 0;
}

Output& standardOutput() {
    return out;
}

Output& standardError() {
    return err;
}

Output& beginComplaint(const char* before, const char* path, const char* reason) {
    out.finish();
    err.begin(stderr);
    err.text(programName);
    err.put(": ");
    err.text(before);
    if (path != nullptr) {
        err.pathText(path);
    }
    if (reason != nullptr) {
        err.put(": ");
        err.text(reason);
    }
    err.put('\n');
    return err;
}

} // namespace inspect
