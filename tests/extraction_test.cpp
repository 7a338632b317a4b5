// Tests of the extraction model: the identification, the file tables and
// where each file's sectors lie, walked exhaustively across tracks.

#include "support/d88builder.h"
#include "tests/testutil.h"
#include "diskset/extraction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using d88build::Image;
using diskimage::D88Reader;
using diskimage::SectorRecord;

// Every first byte names a disk exactly when it is A to E or U, and only
// disks A and B have a file table.
TEST(Extraction, FirstByteNamesTheDisk) {
    for (int byte = 0; byte < 256; ++byte) {
        const bool named = (byte >= 'A' && byte <= 'E') || byte == 'U';
        EXPECT_EQ(diskOf(byte), named ? static_cast<char>(byte) : 0) << byte;
        const char disk = static_cast<char>(byte);
        const FileEntry* expected = disk == 'A' ? diskAFiles : disk == 'B' ? diskBFiles : nullptr;
        EXPECT_EQ(fileTable(disk), expected) << byte;
    }
    EXPECT_EQ(diskOf(-1), 0);
    EXPECT_EQ(diskOf(0x141), 0);
}

// The identification sector is track 0's R 16 of size code 1 with C 0 and
// H 0, the first such record, read as one sector.
TEST(Extraction, ReadsTheIdentificationSector) {
    Image image;
    image.tracks[0] = {d88build::sector(0, 0, 16, 0, 'X'), d88build::sector(0, 1, 16, 1, 'Y'),
                       d88build::sector(0, 0, 16, 1, 'B'), d88build::sector(0, 0, 16, 1, 'Z')};
    image.tracks[0][2].data.resize(300, 'B');
    testutil::TempDir dir;
    const std::string path = dir.file("id.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
    D88Reader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.selectImage(0));
    unsigned char buffer[sectorSize + 1] = {};
    EXPECT_EQ(readIdentification(reader, buffer), sectorSize);
    EXPECT_EQ(buffer[0], 'B');
    EXPECT_EQ(buffer[sectorSize], 0) << "no byte past one sector";
}

struct Taken {
    int track;
    diskimage::SectorId id;
    std::string label; // the first bytes of its data

    bool operator==(const Taken& other) const {
        return track == other.track && id.c == other.id.c && id.h == other.id.h &&
               id.r == other.id.r && id.n == other.id.n && label == other.label;
    }
};

// Every record of the selected image, by the file position of its header.
std::map<std::int64_t, SectorRecord> recordsByHeader(D88Reader& reader) {
    static SectorRecord records[diskimage::maxTrackRecords];
    std::map<std::int64_t, SectorRecord> byHeader;
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        const int count = reader.listSectorRecords(track, records, diskimage::maxTrackRecords);
        for (int k = 0; k < count; ++k) {
            byHeader[records[k].header] = records[k];
        }
    }
    return byHeader;
}

// The sectors a run of `row` took, each found again by its header.
std::vector<Taken> takenSectors(D88Reader& reader, const std::map<std::int64_t, SectorRecord>& all,
                                const FileEntry& row, int& delivered) {
    static unsigned char buffer[longestFile * sectorSize];
    diskimage::SectorPlace places[longestFile];
    diskimage::RunReport report;
    report.places = places;
    report.placesRoom = longestFile;
    delivered = readRun(reader, fileRun(row), buffer, &report);
    EXPECT_EQ(report.taken, delivered / sectorSize);
    std::vector<Taken> taken;
    for (int k = 0; k < report.taken && k < longestFile; ++k) {
        const auto found = all.find(places[k].header);
        EXPECT_NE(found, all.end()) << "no record at the header of sector " << k;
        if (found == all.end()) {
            break;
        }
        taken.push_back(
            Taken{places[k].track, found->second.id,
                  std::string(reinterpret_cast<const char*>(buffer) + k * sectorSize, 9)});
    }
    return taken;
}

// A disk of 164 tracks, each holding records 1 to 16 in reverse order, then
// a decoy of each R with other data: a read must find each sector by its
// whole ID and take the first record of it.
Image reversedDisk() {
    Image image;
    for (int track = 0; track < diskimage::trackTableSize; ++track) {
        std::vector<d88build::Record> records = d88build::standardTrack(track);
        std::reverse(records.begin(), records.end());
        const std::vector<d88build::Record> decoys = d88build::standardTrack(track, 16, 0x00);
        for (d88build::Record decoy : decoys) {
            decoy.data[0] = 'x';
            records.push_back(decoy);
        }
        image.tracks[track] = records;
    }
    return image;
}

// Every start R and every length up to three tracks: sector k of
// the run lies on track + (R - 1 + k) / 16 with R (R - 1 + k) % 16 + 1, C
// and H of that track, size code 1, and its data is that record's.
TEST(Extraction, EveryRunTakesTheSectorsOfItsTracksInOrder) {
    testutil::TempDir dir;
    const std::string path = dir.file("reversed.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(reversedDisk())));
    D88Reader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.selectImage(0));
    const std::map<std::int64_t, SectorRecord> all = recordsByHeader(reader);
    int checked = 0;
    // Both heads of four cylinders, and the last tracks of the table.
    for (int track : {0, 1, 2, 3, 4, 5, 6, 7, 157, 158, 159, 160}) {
        for (int r = firstRecord; r <= lastRecord; ++r) {
            for (int count = 1; count <= 48; ++count) {
                const FileEntry row = {track, r, count, "run"};
                int delivered = 0;
                const std::vector<Taken> taken = takenSectors(reader, all, row, delivered);
                std::vector<Taken> expected;
                for (int k = 0; k < count; ++k) {
                    const int onTrack = track + (r - 1 + k) / 16;
                    const int record = (r - 1 + k) % 16 + 1;
                    char label[16];
                    std::snprintf(label, sizeof label, "T%03d R%02d ", onTrack, record);
                    const diskimage::SectorId id = {static_cast<std::uint8_t>(onTrack >> 1),
                                                    static_cast<std::uint8_t>(onTrack & 1),
                                                    static_cast<std::uint8_t>(record), 1};
                    expected.push_back(Taken{onTrack, id, label});
                }
                ASSERT_EQ(delivered, count * sectorSize) << track << " R" << r << " x" << count;
                ASSERT_TRUE(taken == expected) << track << " R" << r << " x" << count;
                checked += count;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// A run that stops keeps the places of the sectors before the gap; a run
// longer than the room counts every sector but keeps the first ones.
TEST(Extraction, RunReportKeepsThePlacesItHasRoomFor) {
    Image image = d88build::standardDisk('B', 8);
    image.tracks[2].erase(image.tracks[2].begin() + 3); // R 4 of track 2
    testutil::TempDir dir;
    const std::string path = dir.file("b.d88");
    ASSERT_TRUE(d88build::writeFile(path, d88build::build(image)));
    D88Reader reader;
    ASSERT_TRUE(reader.open(path.c_str()));
    ASSERT_TRUE(reader.selectImage(0));
    static unsigned char buffer[longestFile * sectorSize];
    diskimage::SectorPlace places[4];
    diskimage::RunReport report;
    report.places = places;
    report.placesRoom = 4;
    EXPECT_EQ(readRun(reader, fileRun(diskBFiles[0]), buffer, &report), 19 * sectorSize);
    EXPECT_EQ(report.taken, 19);
    SectorRecord records[16];
    ASSERT_EQ(reader.listSectorRecords(1, records, 16), 16);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(places[k].track, 1);
        EXPECT_EQ(places[k].header, records[k].header);
    }
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.stopTrack, 2);
    EXPECT_EQ(report.stopR, 4);
}

} // namespace
