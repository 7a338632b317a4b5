// The records that a walk of a track passes, rebuilt from d88info's JSON,
// which lists each record of a file once: a track's own "sectors", then,
// where it has "same_records_as" or "continues_as", the records of the
// track named there from the record named there on.

#ifndef TESTS_JSON_WALK_H
#define TESTS_JSON_WALK_H

#include <nlohmann/json.hpp>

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

// Every record the walk of `track` passes, in walk order.
inline std::vector<const nlohmann::json*> walkedRecords(const nlohmann::json& file,
                                                        const nlohmann::json& track) {
    std::vector<const nlohmann::json*> records;
    const nlohmann::json* at = &track;
    std::size_t from = 0;
    // A reference always points at a record listed earlier, so the chain
    // ends; the bound only keeps a faulty listing from hanging the test.
    for (int step = 0; step < 100000 && at->is_object(); ++step) {
        const nlohmann::json& sectors = at->at("sectors");
        for (std::size_t k = from; k < sectors.size(); ++k) {
            records.push_back(&sectors[k]);
        }
        const char* key = at->contains("same_records_as") ? "same_records_as"
                          : at->contains("continues_as")  ? "continues_as"
                                                          : nullptr;
        if (key == nullptr) {
            break;
        }
        const nlohmann::json& ref = at->at(key);
        at = &jsonTrack(file, ref.at("image").get<int>(), ref.at("track").get<int>());
        from = ref.at("record").get<std::size_t>();
    }
    return records;
}

} // namespace testutil

#endif
