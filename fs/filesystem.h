// The file systems of a disk image: which one an image holds, its
// directory and the bytes of its files, read through the image's sectors.
//
// Each file system is one module (fat12.cpp, n88basic.cpp, hubasic.cpp,
// fbasic.cpp) with one entry point, `mount<Name>`, which says whether the
// image holds that file system and, when it does, fills a Volume with its
// label, its free space and every directory entry (deleted ones too),
// each already checked: a file whose chain loops, leaves the disk, crosses
// another file's or ends early is listed with its problem. `mount` tries
// them in a fixed order and keeps the first that claims the image.
// `readFile` then gives a file's bytes as its DOS would return them.
//
// A module reads only through Disk, which finds sectors by their (C, H, R)
// in the image's own records, whatever the header's media byte says.
// Every module's work is bounded by the disk: listing is linear in the
// image's sectors, reading in the bytes read, whatever the disk holds.

#ifndef FS_FILESYSTEM_H
#define FS_FILESYSTEM_H

#include "diskimage/d88reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fs {

// One sector of the image, as its first record with that (C, H, R) stores
// it: walked in track-table order, then in each track's stored order.
struct Sector {
    int track;           // track index that holds it
    int c, h, r, n;      // its ID
    int dataSize;        // bytes of data the record holds (may differ from 128 << n)
    bool flagged;        // nonzero status byte or deleted-data mark
    std::int64_t header; // file offset of its record's header
};

// A file system uses no more than the first this many records of a track's
// walk: no drive formats more sectors on a track than R has values. The cap
// keeps the index of a hostile image, whose tracks may run to 65,535
// records each, in proportion to what a disk can hold.
constexpr int maxTrackSectors = 256;

// The sectors of the selected image of a reader, found by ID.
class Disk {
  public:
    // Indexes the sectors of the reader's selected image: the first
    // maxTrackSectors records of every track's walk, once. False when no
    // image is selected.
    bool load(diskimage::D88Reader& reader);

    // The same index from records a caller already walks (d88info lists
    // every track's records anyway): begin, then add each track's records
    // in track order, each with its place in the track's walk (0 for the
    // first), then finish.
    void begin(diskimage::D88Reader& reader);
    void add(int track, int place, const diskimage::SectorRecord& record);
    void finish();

    // The sector with ID (c, h, r), any size code; null when the image
    // holds none.
    const Sector* find(int c, int h, int r) const;

    // Reads sector (c, h, r) into dest, at most `capacity` bytes. Returns
    // the bytes stored, 0 when the sector is absent or cannot be read.
    int read(int c, int h, int r, unsigned char* dest, int capacity);

    // Every sector, in ascending (C, H, R) order.
    const std::vector<Sector>& sectors() const { return byId; }

    // The shape the records show: the highest cylinder + 1, the heads seen
    // (1 or 2), and on the track of C 0, H 0 its number of sectors, its
    // lowest record number and its size code (-1 when there is no such
    // track). Real disks' header media bytes are often wrong; these are not.
    int cylinders = 0;
    int heads = 0;
    int sectorsPerTrack = 0;
    int firstRecord = -1;
    int sizeCode = -1;

    diskimage::D88Reader* reader = nullptr;

  private:
    std::vector<Sector> byId;
    // The key of the last sector added, and whether every sector came with
    // a higher key than the one before (then no ID is there twice).
    int lastKey = -1;
    bool inOrder = true;
    std::vector<bool> seen; // by ID, once a sector came out of order
    // Where each track's sectors begin in byId, by (c << 1 | h); the entry
    // after the last is byId's size. A track's sectors usually number on
    // from its first, so find reaches most sectors without a search.
    std::int32_t trackStart[256 * 2 + 1] = {};
};

enum class Kind { none, fat12, n88Basic, huBasic, fBasic };

// The name the JSON and the text listing give each kind: "fat12",
// "n88-basic", "hu-basic", "f-basic"; null for none.
const char* kindName(Kind kind);
// The name people know it by: "FAT12", "N88-BASIC", "Hu-BASIC", "F-BASIC".
const char* kindTitle(Kind kind);

// One directory entry.
struct Entry {
    std::string path;          // UTF-8: folders joined with '/', name, '.' and extension
    std::string nameBytes;     // the name and extension fields, as stored
    std::int64_t size = 0;     // bytes readFile gives for a whole file; for a
                               // deleted entry, what it records (-1 where none)
    int type = -1;             // the type byte as stored, -1 where none
    std::string typeText;      // what the type means ("BASIC", "machine code", ...)
    int attributes = -1;       // the attribute byte as stored, -1 where none
    std::string attributeText; // its flags in words ("read-only", "ascii", ...)
    std::int32_t load = -1;    // load and exec addresses where recorded, else -1
    std::int32_t exec = -1;
    bool deleted = false;
    bool directory = false; // a FAT12 folder: listed, its entries follow it
    bool damaged = false;   // its chain or its entry is faulty
    std::string problem;    // why, when damaged
    // Where its data starts and how it runs, for readFile: the first
    // cluster as the entry stores it.
    std::uint32_t first = 0;
    // For a damaged entry, the bytes of it that lie before the fault (what
    // readFile gives); -1 where the module keeps no such count.
    std::int64_t intact = -1;
};

// A file system found on an image.
struct Volume {
    Kind kind = Kind::none;
    std::string reason;         // why none: "no file system this tool knows"
    std::string label;          // volume label, UTF-8; empty where none
    std::int64_t freeBytes = 0; // bytes the FAT marks free
    std::vector<Entry> entries; // directory order; a folder's entries after it

    // What the module found of the layout, for readFile.
    int sectorSize = 0;
    int sectorsPerCluster = 0;
    int clusterCount = 0;
    std::vector<std::uint32_t> fat; // the FAT, decoded: one value per cluster
    // Module-defined layout values (first data sector, root directory
    // sector, and the like).
    int layout[8] = {};
};

// What a volume holds: its files (entries in use that are not folders),
// their bytes, and how many of them are damaged.
struct VolumeTotals {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t damaged = 0;
};
VolumeTotals totals(const Volume& volume);

// Says whether the disk holds a file system this code knows; fills
// `volume` with the first that claims it (kind none, with the reason,
// when none does).
void mount(Disk& disk, Volume& volume);

// Appends the bytes of `entry` to `out`: exactly its recorded size where
// the file system records one, else every sector of its chain. Returns
// null when the file was read whole, else why it stopped (the bytes up to
// the fault are in `out`, never more than the entry's own chain).
const char* readFile(Disk& disk, const Volume& volume, const Entry& entry,
                     std::vector<unsigned char>& out);

// The modules, in the order mount tries them. Each returns false, leaving
// the volume untouched, when the disk does not hold its file system.
bool mountFat12(Disk& disk, Volume& volume);
bool mountN88Basic(Disk& disk, Volume& volume);
bool mountHuBasic(Disk& disk, Volume& volume);
bool mountFBasic(Disk& disk, Volume& volume);
const char* readFat12(Disk& disk, const Volume& volume, const Entry& entry,
                      std::vector<unsigned char>& out);
const char* readN88Basic(Disk& disk, const Volume& volume, const Entry& entry,
                         std::vector<unsigned char>& out);
const char* readHuBasic(Disk& disk, const Volume& volume, const Entry& entry,
                        std::vector<unsigned char>& out);
const char* readFBasic(Disk& disk, const Volume& volume, const Entry& entry,
                       std::vector<unsigned char>& out);

} // namespace fs

#endif
