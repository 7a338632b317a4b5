// Builds disks of one file system for tests, samples and benchmarks: the
// N88-BASIC family (see n88basic_disk.h).

#include "support/n88basic_disk.h"

#include <algorithm>

namespace d88build {
namespace n88basic {

namespace {

constexpr int sectorSize = 256;

// Linear track index: pc8801_2d's directory at cylinder 18 side 1 is track 37.
int directoryTrack(const Layout& shape) {
    return shape.directoryCylinder * shape.heads + shape.directoryHead;
}

// Sector `index` of `cluster` as (c, h, r): clusters follow each other in
// track order from cylinder 0.
void locate(const Layout& shape, int cluster, int index, int& c, int& h, int& r) {
    // On pc8801_2d (8 sectors a cluster, 16 a track), cluster 5, index 3 is linear sector 43 on
    // track 2, giving C1 H0 R12.
    const int linear = cluster * shape.sectorsPerCluster + index;
    const int track = linear / shape.sectorsPerTrack;
    r = linear % shape.sectorsPerTrack + 1;
    c = track / shape.heads;
    h = track % shape.heads;
}

} // namespace

// Fields in order: cylinders, heads, sectors a track, directory cylinder and head, sectors a
// cluster, clusters, directory sectors. Clusters cover each disk exactly: 640/8 = 80, 1280/8 =
// 160, 2560/16 = 160, 4004/26 = 154.
Layout layout(Geometry geometry) {
    switch (geometry) {
    case Geometry::pc6001_1d:
        return {40, 1, 16, 18, 0, 8, 80, 12};
    case Geometry::pc8801_2d:
        return {40, 2, 16, 18, 1, 8, 160, 12};
    case Geometry::pc9801_2dd:
        return {80, 2, 16, 40, 0, 16, 160, 12};
    case Geometry::pc98_2hd:
        break;
    }
    return {77, 2, 26, 35, 0, 26, 154, 22};
}

// Rounds up to whole sectors, with at least one: 0 bytes give 256 zeros, 300 give 512.
Bytes padded(const Bytes& data) {
    const std::size_t sectors =
        std::max<std::size_t>(1, (data.size() + sectorSize - 1) / sectorSize);
    Bytes bytes = data;
    bytes.resize(sectors * sectorSize, 0);
    return bytes;
}

Built make(const Plan& plan) {
    const Layout shape = layout(plan.geometry);
    Built built;
    Image& image = built.image;
    image.name = plan.name;
    image.media = plan.geometry == Geometry::pc98_2hd     ? 0x20
                  : plan.geometry == Geometry::pc9801_2dd ? 0x10
                                                          : 0x00;
    for (int c = 0; c < shape.cylinders; ++c) {
        for (int h = 0; h < shape.heads; ++h) {
            // Tracks are indexed c * 2 + h even with one head, so pc6001_1d uses only even track
            // numbers.
            std::vector<Record>& records = image.tracks[c * 2 + h];
            // 2HD disks have an index track of 128-byte FM sectors.
            const bool fm = plan.geometry == Geometry::pc98_2hd && c == 0 && h == 0;
            for (int r = 1; r <= shape.sectorsPerTrack; ++r) {
                records.push_back(sector(c, h, r, fm ? 0 : 1, plan.fill));
                records.back().density = fm ? 0x40 : 0x00;
            }
        }
    }
    // Every track was written whole, so record r sits at position r - 1.
    auto data = [&image](int c, int h, int r) -> Bytes& {
        return image.tracks[c * 2 + h][static_cast<std::size_t>(r - 1)].data;
    };

    Bytes fat(sectorSize, 0xFF);
    std::vector<bool> taken(static_cast<std::size_t>(shape.clusterCount), false);
    // Reserves the clusters of the directory track: 74 and 75 on pc8801_2d (track 37); on 2HD,
    // where a cluster is a track, cluster 70 and, for the FM track, cluster 0.
    for (int cluster = 0; cluster < shape.clusterCount; ++cluster) {
        const int track = cluster * shape.sectorsPerCluster / shape.sectorsPerTrack;
        if (track == directoryTrack(shape) || (plan.geometry == Geometry::pc98_2hd && track == 0)) {
            fat[cluster] = 0xFE;
            taken[cluster] = true;
        }
    }
    // Listed clusters of every kept file are taken before any allocation, so no earlier file is
    // given a later file's listed cluster.
    for (const File& file : plan.files) {
        for (int cluster : file.clusters) {
            if (!file.deleted && cluster >= 0 && cluster < shape.clusterCount) {
                taken[cluster] = true;
            }
        }
    }
    Bytes directory(static_cast<std::size_t>(shape.directorySectors) * sectorSize, 0xFF);
    // At 16 bytes an entry, 12 directory sectors hold 192 entries and 22 hold 352; more files give
    // an empty Built.
    if (plan.files.size() * 16 > directory.size()) {
        return Built();
    }
    int nextFree = 0;
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        const File& file = plan.files[index];
        const Bytes contents = padded(file.data);
        const int sectors = static_cast<int>(contents.size() / sectorSize);
        const int count = (sectors + shape.sectorsPerCluster - 1) / shape.sectorsPerCluster;
        std::vector<int> chain = file.clusters;
        if (file.deleted) {
            // Only its entry: the clusters it had are free and hold other data.
            if (chain.empty()) {
                chain.push_back(0);
            }
        }
        // A listed chain shorter than the padded data needs is extended with free clusters;
        // running out of clusters gives an empty Built.
        while (!file.deleted && static_cast<int>(chain.size()) < count) {
            while (nextFree < shape.clusterCount && taken[nextFree]) {
                ++nextFree;
            }
            if (nextFree >= shape.clusterCount) {
                return Built();
            }
            taken[nextFree] = true;
            chain.push_back(nextFree);
        }
        for (int sector = 0; sector < sectors && !file.deleted; ++sector) {
            const int cluster = chain[static_cast<std::size_t>(sector / shape.sectorsPerCluster)];
            // Sectors of an out-of-range cluster are skipped; later sectors still go to their own
            // clusters.
            if (cluster < 0 || cluster >= shape.clusterCount) {
                continue;
            }
            int c = 0, h = 0, r = 0;
            locate(shape, cluster, sector % shape.sectorsPerCluster, c, h, r);
            Bytes& target = data(c, h, r);
            std::copy(contents.begin() + sector * sectorSize,
                      contents.begin() + (sector + 1) * sectorSize, target.begin());
        }
        if (!file.deleted) {
            for (std::size_t link = 0; link + 1 < chain.size(); ++link) {
                fat[static_cast<std::size_t>(chain[link]) & 0xFF] =
                    static_cast<std::uint8_t>(chain[link + 1]);
            }
            // The end mark is 0xC0 plus the sectors used in the last cluster: 300 bytes pad to 2
            // sectors in one cluster, giving 0xC2.
            const int lastUsed = sectors - (count - 1) * shape.sectorsPerCluster;
            fat[static_cast<std::size_t>(chain.back()) & 0xFF] =
                static_cast<std::uint8_t>(0xC0 + lastUsed);
        }
        std::uint8_t* entry = &directory[index * 16];
        for (int i = 0; i < 6; ++i) {
            entry[i] = i < static_cast<int>(file.name.size())
                           ? static_cast<std::uint8_t>(file.name[static_cast<std::size_t>(i)])
                           : ' ';
        }
        for (int i = 0; i < 3; ++i) {
            entry[6 + i] = i < static_cast<int>(file.ext.size())
                               ? static_cast<std::uint8_t>(file.ext[static_cast<std::size_t>(i)])
                               : ' ';
        }
        entry[9] = file.attributes;
        // A deleted file with no list records cluster 0; bytes 11-15 keep the 0xFF fill.
        entry[10] = static_cast<std::uint8_t>(chain.front());
        if (file.deleted) {
            entry[0] = 0x00;
        }
        // Pushed for deleted files too, so clusters and contents stay indexed like plan.files.
        built.clusters.push_back(chain);
        built.contents.push_back(contents);
    }
    for (const auto& [cluster, value] : plan.fat) {
        if (cluster >= 0 && cluster < sectorSize) {
            fat[static_cast<std::size_t>(cluster)] = value;
        }
    }
    for (const auto& [offset, value] : plan.entry) {
        if (offset >= 0 && static_cast<std::size_t>(offset) < directory.size()) {
            directory[static_cast<std::size_t>(offset)] = value;
        }
    }
    const int c = shape.directoryCylinder, h = shape.directoryHead;
    for (int sector = 0; sector < shape.directorySectors; ++sector) {
        Bytes& target = data(c, h, sector + 1);
        std::copy(directory.begin() + sector * sectorSize,
                  directory.begin() + (sector + 1) * sectorSize, target.begin());
    }
    // After the directory come a zeroed ID sector and three FAT copies: with 12 directory sectors,
    // R13 and R14-R16; with 22 on 2HD, R23 and R24-R26, the track's last.
    data(c, h, shape.directorySectors + 1).assign(sectorSize, 0x00);
    for (int copy = 0; copy < 3; ++copy) {
        data(c, h, shape.directorySectors + 2 + copy) = fat;
    }
    return built;
}

} // namespace n88basic
} // namespace d88build
