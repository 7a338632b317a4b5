// Builds disks of one file system for tests, samples and benchmarks:
// F-BASIC (see fbasic_disk.h).

#include "support/fbasic_disk.h"

#include "support/n88basic_disk.h"

#include <algorithm>

namespace d88build {
namespace fbasic {

namespace {

constexpr int sectorSize = 256;
constexpr int sectorsPerTrack = 16;
constexpr int cylinders = 40;
// Track numbers count cylinder * 2 + head, so track 4 is cylinder 2 head 0, and clusters start
// after cylinders 0 and 1.
constexpr int firstTrack = 4; // cluster 0: cylinder 2, head 0

// Maps a cluster and a sector index within it to C, H and R by counting sectors linearly from
// track 4, 16 to a track: cluster 2, index 3 is linear 19, track 5, so cylinder 2, head 1, R 4.
void locate(int cluster, int index, int& c, int& h, int& r) {
    const int linear = cluster * sectorsPerCluster + index;
    const int track = firstTrack + linear / sectorsPerTrack;
    r = linear % sectorsPerTrack + 1;
    c = track / 2;
    h = track % 2;
}

} // namespace

// Fills every sector first, reserves the clusters files name, then places each file in directory
// order: allocating, copying sectors, linking the FAT and writing its entry. The raw FAT and
// directory overrides come next, and the system sectors on cylinder 1 are written last so they
// replace the fill.
Built make(const Plan& plan) {
    Built built;
    Image& image = built.image;
    image.name = plan.name;
    // Every track of 40 cylinders and 2 heads gets records R 1 to 16 with size code 1 and the
    // plan's fill, so unused sectors are present too.
    for (int track = 0; track < cylinders * 2; ++track) {
        std::vector<Record>& records = image.tracks[track];
        for (int r = 1; r <= sectorsPerTrack; ++r) {
            records.push_back(sector(track / 2, track % 2, r, 1, plan.fill));
        }
    }
    // R is 1-based, hence r - 1 as the record index on track c * 2 + h.
    auto data = [&image](int c, int h, int r) -> Bytes& {
        return image.tracks[c * 2 + h][static_cast<std::size_t>(r - 1)].data;
    };

    // 0xFF marks a free cluster. Clusters named by non-deleted files are reserved up front, so a
    // file placed earlier never takes a cluster a later file asks for; out-of-range numbers
    // reserve nothing.
    Bytes fat(clusterCount, 0xFF);
    std::vector<bool> taken(clusterCount, false);
    for (const File& file : plan.files) {
        for (int cluster : file.clusters) {
            if (!file.deleted && cluster >= 0 && cluster < clusterCount) {
                taken[static_cast<std::size_t>(cluster)] = true;
            }
        }
    }
    // 232 entries of 32 bytes; with more files than that nothing is built and the result has no
    // tracks.
    Bytes directory(static_cast<std::size_t>(directoryEntries) * 32, 0xFF);
    if (plan.files.size() > static_cast<std::size_t>(directoryEntries)) {
        return Built();
    }
    int nextFree = 0;
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        const File& file = plan.files[index];
        const Bytes contents = n88basic::padded(file.data);
        const int sectors = static_cast<int>(contents.size() / sectorSize);
        // Clusters needed, rounded up: 300 bytes pad to 2 sectors, one cluster; 17 sectors need 3.
        const int count = (sectors + sectorsPerCluster - 1) / sectorsPerCluster;
        std::vector<int> chain = file.clusters;
        if (file.deleted) {
            // Only its entry: the clusters it had are free and hold other data.
            if (chain.empty()) {
                // Gives chain.front() a value for the entry's start byte.
                chain.push_back(0);
            }
        }
        // Tops up a listed chain that is too short with the lowest free clusters. nextFree only
        // moves forward, because reservations are never released. Running out returns an empty
        // Built.
        while (!file.deleted && static_cast<int>(chain.size()) < count) {
            while (nextFree < clusterCount && taken[static_cast<std::size_t>(nextFree)]) {
                ++nextFree;
            }
            if (nextFree >= clusterCount) {
                return Built();
            }
            taken[static_cast<std::size_t>(nextFree)] = true;
            chain.push_back(nextFree);
        }
        for (int sector = 0; sector < sectors && !file.deleted; ++sector) {
            const int cluster = chain[static_cast<std::size_t>(sector / sectorsPerCluster)];
            // A listed cluster outside the disk stays linked in the chain, but its sectors are
            // written nowhere.
            if (cluster < 0 || cluster >= clusterCount) {
                continue;
            }
            int c = 0, h = 0, r = 0;
            locate(cluster, sector % sectorsPerCluster, c, h, r);
            std::copy(contents.begin() + sector * sectorSize,
                      contents.begin() + (sector + 1) * sectorSize, data(c, h, r).begin());
        }
        if (!file.deleted) {
            // Each cluster's FAT byte holds the next cluster's number; the last one gets the end
            // mark.
            for (std::size_t link = 0; link + 1 < chain.size(); ++link) {
                if (chain[link] >= 0 && chain[link] < clusterCount) {
                    fat[static_cast<std::size_t>(chain[link])] =
                        static_cast<std::uint8_t>(chain[link + 1]);
                }
            }
            // Sectors used in the last needed cluster: 17 sectors in 3 clusters give 17 - 16 = 1,
            // mark 0xC0; 2 sectors give 0xC1. It comes from the needed count, not from the chain's
            // length.
            const int lastUsed = sectors - (count - 1) * sectorsPerCluster;
            if (chain.back() >= 0 && chain.back() < clusterCount) {
                fat[static_cast<std::size_t>(chain.back())] =
                    static_cast<std::uint8_t>(0xC0 + lastUsed - 1);
            }
        }
        // Name in bytes 0-7, space-padded; bytes 8-15 zeroed, then type, ascii and random at 11-13
        // and the start cluster at 14; bytes 16-31 keep 0xFF.
        std::uint8_t* entry = &directory[index * 32];
        for (int i = 0; i < 8; ++i) {
            entry[i] = i < static_cast<int>(file.name.size())
                           ? static_cast<std::uint8_t>(file.name[static_cast<std::size_t>(i)])
                           : ' ';
        }
        std::fill(entry + 8, entry + 16, 0x00);
        entry[11] = file.type;
        entry[12] = file.ascii;
        entry[13] = file.random;
        entry[14] = static_cast<std::uint8_t>(chain.front());
        if (file.deleted) {
            entry[0] = 0x00;
        }
        // One chain and one contents per file, deleted ones included, in plan order.
        built.clusters.push_back(chain);
        built.contents.push_back(contents);
    }
    // Applied after every file, so these raw values replace computed links and end marks.
    for (const auto& [cluster, value] : plan.fat) {
        if (cluster >= 0 && cluster < clusterCount) {
            fat[static_cast<std::size_t>(cluster)] = value;
        }
    }
    for (const auto& [offset, value] : plan.entry) {
        if (offset >= 0 && static_cast<std::size_t>(offset) < directory.size()) {
            directory[static_cast<std::size_t>(offset)] = value;
        }
    }
    // Byte 0 is 0x00, bytes 1-4 0xFF, and the 152 cluster bytes follow from byte 5; sectors 2 and
    // 3 are all 0xFF.
    Bytes& fatSector = data(1, 0, 1);
    std::fill(fatSector.begin(), fatSector.end(), 0xFF);
    fatSector[0] = 0x00;
    std::copy(fat.begin(), fat.end(), fatSector.begin() + 5);
    data(1, 0, 2).assign(sectorSize, 0xFF);
    data(1, 0, 3).assign(sectorSize, 0xFF);
    // The first 13 directory sectors go to head 0 R 4-16 and the other 16 to head 1 R 1-16, so
    // sector 13 lands at head 1 R 1.
    for (int sector = 0; sector < 29; ++sector) {
        const int head = sector < 13 ? 0 : 1;
        const int r = sector < 13 ? sector + 4 : sector - 12;
        std::copy(directory.begin() + sector * sectorSize,
                  directory.begin() + (sector + 1) * sectorSize, data(1, head, r).begin());
    }
    return built;
}

} // namespace fbasic
} // namespace d88build
