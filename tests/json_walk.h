// The records that a walk of a track passes, rebuilt from d88info's JSON,
// which lists each record of a file once, with the first track whose walk
// passes it: from the track's "start", the record listed at each header
// position (its "data" less the 16 header bytes), the next header lying at
// that record's "data" + "size", for the track's "records" records.

#ifndef TESTS_JSON_WALK_H
#define TESTS_JSON_WALK_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace testutil {

// Track `track` of image `image` of one file's JSON, or null.
inline const nlohmann::json& jsonTrack(const nlohmann::json& file, int image, int track) {
    for (const nlohmann::json& entry : file.at("images").at(image).at("tracks")) {
        if (entry.at("track") == track) {
            return entry;
        }
    }
    static const nlohmann::json none;
    return none;
}

// Every record listed in the file's JSON, by the position of its header.
inline std::map<std::int64_t, const nlohmann::json*> listedRecords(const nlohmann::json& file) {
    std::map<std::int64_t, const nlohmann::json*> listed;
    for (const nlohmann::json& image : file.at("images")) {
        for (const nlohmann::json& track : image.at("tracks")) {
            for (const nlohmann::json& record : track.at("sectors")) {
                listed.emplace(record.at("data").get<std::int64_t>() - 16, &record);
            }
        }
    }
    return listed;
}

// Every record the walk of `track` passes, in walk order; it stops short
// where a record it needs is not listed.
inline std::vector<const nlohmann::json*> walkedRecords(const nlohmann::json& file,
                                                        const nlohmann::json& track) {
    std::vector<const nlohmann::json*> records;
    if (track.at("start").is_null()) {
        return records;
    }
    const std::map<std::int64_t, const nlohmann::json*> listed = listedRecords(file);
    std::int64_t header = track.at("start").get<std::int64_t>();
    const int count = track.at("records").get<int>();
    for (int k = 0; k < count; ++k) {
        const auto found = listed.find(header);
        if (found == listed.end()) {
            break;
        }
        records.push_back(found->second);
        header = found->second->at("data").get<std::int64_t>() +
                 found->second->at("size").get<std::int64_t>();
    }
    return records;
}

} // namespace testutil

#endif
