#pragma once

// A history that gives every step of the maintenance pass work: clips past the age, count and
// size limits, pinned and protected ones, expired and not yet expired ones, trash old and new,
// clips used at the same moment, collection memberships and asset files that deleted and kept
// clips share. The same rows for the same arguments, so two stores can be compared.

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelStore/ClipStore.h"
#include "StoreTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvel::test {

struct MaintenanceFixture {
    static constexpr double day = 86'400;
    static constexpr std::int64_t trashDays = 30;

    // Limits that each expire a part of the history.
    static RetentionPolicy policy(int clips) {
        RetentionPolicy policy;
        policy.maxAgeDays = 100;
        policy.maxCount = clips / 2;
        policy.maxBytes = std::int64_t(clips) * 1'000;
        return policy;
    }

    static void fill(Database& db, const AssetStore& assets, int clips, Date now) {
        std::vector<std::string> shared;
        for (int k = 0; k < 4; ++k) {
            shared.push_back(assets.write(asBytes("shared payload " + std::to_string(k)), "bin").value());
        }
        exec(db, "BEGIN");
        exec(db, "INSERT INTO collection (name, created_at) VALUES ('kept together', 0)");
        for (int i = 0; i < clips; ++i) {
            ClipRow row;
            row.title = "clip " + std::to_string(i);
            // Pairs used at the same moment, spread over 150 days, the newest first.
            row.lastUsedAt = now.secondsSinceReferenceDate - 150 * day * (i / 2 * 2) / clips;
            row.createdAt = row.lastUsedAt;
            row.pinned = i % 53 == 0;
            row.pinnedOrder = row.pinned ? std::optional<double>(i) : std::nullopt;
            row.isProtected = i % 61 == 0;
            if (i % 11 == 0) {
                row.expiresAt = now.secondsSinceReferenceDate + (i % 22 == 0 ? -10 : 1'000);
            }
            if (i % 19 == 0) {
                row.deletedAt = now.secondsSinceReferenceDate - (i % 38 == 0 ? 40 : 5) * day;
            }
            row.ftsBody = row.title;
            const std::int64_t id = insertClip(db, row);
            const std::string sid = std::to_string(id);
            exec(db, "UPDATE clip SET byte_size = " + std::to_string(i % 7 == 0 ? 9'000 : 1'000) +
                         " WHERE id = " + sid);
            if (i % 5 == 0) {
                std::string asset = shared[static_cast<std::size_t>(i / 5 % shared.size())];
                if (i % 97 == 0) {
                    asset = assets.write(asBytes("only clip " + std::to_string(i)), "bin").value();
                }
                exec(db, "INSERT INTO clip_rep VALUES (" + sid + ", 0, 0, 'public.data', NULL, '" + asset +
                             "', 20)");
            } else {
                exec(db, "INSERT INTO clip_rep VALUES (" + sid +
                             ", 0, 0, 'public.utf8-plain-text', x'41', NULL, 1)");
            }
            if (i % 9 == 0) {
                exec(db, "INSERT INTO clip_collection VALUES (" + sid + ", 1, 0)");
            }
        }
        exec(db, "COMMIT");
        // Old enough to be collected as orphans once no clip names them.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets.root())) {
            if (entry.is_regular_file()) {
                std::filesystem::last_write_time(entry.path(), std::filesystem::file_time_type::clock::now() -
                                                                   std::chrono::hours(1));
            }
        }
    }

    static Date trashedBefore(Date now) { return now.addingSeconds(-double(trashDays) * day); }

    // The pass as one job did it: each step deleting all it finds at once.
    static void maintainInOneStep(ClipStore& store, const RetentionPolicy& policy, Date now) {
        ASSERT_TRUE(store.applyRetention(policy, now));
        ASSERT_TRUE(store.removeExpired(now));
        ASSERT_TRUE(store.emptyTrash(trashedBefore(now)));
        store.collectOrphanedAssets();
    }

    // What a store holds, for comparing two of them: ids of clips, full-text rows, items and
    // memberships, and the asset files.
    struct Contents {
        std::vector<std::int64_t> clips, fullText, items, members;
        std::vector<std::string> files;
        bool operator==(const Contents&) const = default;
    };
    static Contents contents(Database& db, const std::filesystem::path& assetRoot) {
        const auto ids = [&](const std::string& sql) {
            std::vector<std::int64_t> found;
            auto select = db.prepare(sql);
            while (select && select->step().value_or(false)) {
                found.push_back(select->int64(0));
            }
            return found;
        };
        Contents contents;
        contents.clips = ids("SELECT id FROM clip ORDER BY id");
        contents.fullText = ids("SELECT rowid FROM clip_fts ORDER BY rowid");
        contents.items = ids("SELECT DISTINCT clip_id FROM clip_rep ORDER BY clip_id");
        contents.members = ids("SELECT clip_id FROM clip_collection ORDER BY clip_id");
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assetRoot, error)) {
            if (entry.is_regular_file()) {
                contents.files.push_back(std::filesystem::relative(entry.path(), assetRoot).string());
            }
        }
        std::ranges::sort(contents.files);
        return contents;
    }
};

} // namespace orvel::test
