// Maintenance and clearing: retention, expiry, the trash period and unused asset files.

#include "OrvelCore/Base/Log.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <unordered_set>

namespace orvel {

namespace {

constexpr double secondsPerDay = 86'400;

} // namespace

// A launch over a large history may delete tens of thousands of clips; in one job every
// capture made meanwhile would wait seconds behind it. So the pass is a chain of jobs of about
// maintenanceSlice each, every one queued behind the writes submitted while the previous ran:
// the plan (read once, so the clips deleted are the ones one job would have deleted), batches of
// planned clips that are still due, each its own transaction, then the asset files. A crash or
// quit between batches leaves a consistent store, and the next pass finds what is still due.
struct ClipLibrary::MaintenanceRun {
    ClipLibrary* library;
    SerialQueue* queue; // the run's jobs run on it, so it exists while they do
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<std::atomic<bool>> stop;
    const Clock* clock;
    RetentionPolicy policy;
    std::int64_t trashDays = 0;

    struct Progress {
        std::optional<ClipStore::MaintenancePlan> plan;
        std::size_t next = 0; // the first planned clip not deleted yet
        std::size_t batchSize = firstMaintenanceBatch;
        bool deletedAny = false;
        bool failed = false;
        // For the log line at the end.
        std::size_t deleted = 0;
        std::size_t jobs = 0;
        std::chrono::steady_clock::duration longestJob{};
        std::chrono::steady_clock::duration planning{};
    };

    void queueNext(std::shared_ptr<Progress> progress) const {
        queue->async(
            [run = *this, progress = std::move(progress)]() mutable { run.work(std::move(progress)); });
    }

    void work(std::shared_ptr<Progress> shared) const {
        Progress& progress = *shared;
        if (stop->load()) {
            return;
        }
        using SteadyClock = std::chrono::steady_clock;
        const auto started = SteadyClock::now();
        std::vector<std::int64_t> removed;
        bool finished = false;
        while (!finished) {
            if (!progress.plan) {
                plan(progress);
                progress.planning = SteadyClock::now() - started;
            } else if (progress.next < progress.plan->clips.size()) {
                deleteBatch(progress, removed);
            } else {
                // Files of the deleted clips, and those a crash left behind.
                if (progress.deletedAny) {
                    store->collectAssetsAfterDeletion();
                } else {
                    store->collectOrphanedAssets();
                }
                finished = true;
            }
            if (!finished && SteadyClock::now() - started >= maintenanceSlice) {
                break;
            }
        }
        progress.jobs += 1;
        progress.longestJob = std::max(progress.longestJob, SteadyClock::now() - started);
        if (finished) {
            const auto ms = [](auto duration) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
            };
            libraryLog.info("maintenance deleted {} clips in {} jobs, the longest {} ms, the plan {} ms",
                            progress.deleted, progress.jobs, ms(progress.longestJob), ms(progress.planning));
        }
        if (!removed.empty() || finished) {
            library->post(false, [library = library, removed = std::move(removed), finished,
                                  failed = progress.failed]() {
                if (!removed.empty()) {
                    library->removeHeaders(removed);
                    library->bumpRevision();
                }
                if (finished) {
                    library->finishMaintenance(failed);
                }
            });
        }
        if (!finished) {
            queueNext(std::move(shared));
        }
    }

    void plan(Progress& progress) const {
        const Date now = clock->now();
        const Date trashedBefore = now.addingSeconds(-static_cast<double>(trashDays) * secondsPerDay);
        auto planned = store->planMaintenance(policy, now, trashedBefore);
        if (!planned) {
            libraryLog.error("planning the maintenance failed: {}", planned.error().description());
            progress.failed = true;
            planned = ClipStore::MaintenancePlan{now, trashedBefore, {}};
        }
        progress.plan = std::move(*planned);
    }

    void deleteBatch(Progress& progress, std::vector<std::int64_t>& removed) const {
        const auto& clips = progress.plan->clips;
        const std::size_t count = std::min(progress.batchSize, clips.size() - progress.next);
        const auto started = std::chrono::steady_clock::now();
        auto deleted = store->deleteDue(*progress.plan, std::span(clips).subspan(progress.next, count));
        if (!deleted) {
            // The rest is left for the next pass; the list is read again.
            libraryLog.error("deleting due clips failed: {}", deleted.error().description());
            progress.failed = true;
            progress.next = clips.size();
            return;
        }
        progress.next += count;
        progress.deletedAny = progress.deletedAny || !deleted->empty();
        progress.deleted += deleted->size();
        // Clips that were in the trash are not listed: the list is not searched for them.
        std::unordered_set<std::int64_t> trashed;
        for (const auto& due : std::span(clips).subspan(progress.next - count, count)) {
            if (due.reason == ClipStore::DueReason::oldTrash) {
                trashed.insert(due.id);
            }
        }
        for (const std::int64_t id : *deleted) {
            if (!trashed.contains(id)) {
                removed.push_back(id);
            }
        }
        // The next batch sized to take about half a slice at this batch's pace, never more than
        // twice this one: a slow commit must not make the next job long.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double target = std::chrono::duration<double>(maintenanceSlice).count() / 2;
        const double done = static_cast<double>(count);
        const double paced = took > 0 ? std::min(done * target / took, 2 * done) : 2 * done;
        progress.batchSize = std::clamp(static_cast<std::size_t>(paced), smallestBatch, largestBatch);
    }

    static constexpr std::size_t smallestBatch = 10;
    static constexpr std::size_t largestBatch = ClipStore::hardDeleteChunkSize * 4;
};

void ClipLibrary::maintain(RetentionPolicy policy, std::int64_t trashDays, std::function<void()> done) {
    MaintenanceRequest request{policy, trashDays, {}};
    if (done) {
        request.waiters.push_back(std::move(done));
    }
    if (maintenance_) {
        // After the running pass: the latest settings, and everyone who asked waits for it.
        if (maintenance_->next) {
            for (auto& waiter : maintenance_->next->waiters) {
                request.waiters.push_back(std::move(waiter));
            }
        }
        maintenance_->next = std::move(request);
        return;
    }
    startMaintenance(std::move(request));
}

void ClipLibrary::startMaintenance(MaintenanceRequest request) {
    maintenance_.emplace();
    maintenance_->waiters = std::move(request.waiters);
    MaintenanceRun run{this,    writeQueue_.get(), store_,           maintenance_->stop,
                       &clock_, request.policy,    request.trashDays};
    run.queueNext(std::make_shared<MaintenanceRun::Progress>());
}

void ClipLibrary::finishMaintenance(bool failed) {
    Maintenance finished = std::move(*maintenance_);
    maintenance_.reset();
    if (failed) {
        load(); // already logged
    }
    if (finished.next) {
        startMaintenance(std::move(*finished.next));
    }
    for (auto& waiter : finished.waiters) {
        waiter();
    }
}

void ClipLibrary::removeExpired() {
    const Clock& clock = clock_;
    write([&clock](ClipStore& store) { return store.removeExpired(clock.now()); },
          [this](StoreResult<std::vector<std::int64_t>> removed) {
              if (!removed) {
                  writeFailed("removing expired clips", removed.error());
              } else if (!removed->empty()) {
                  removeHeaders(*removed);
                  bumpRevision();
              }
          });
}

void ClipLibrary::clearHistory(bool includingPinned) {
    write([includingPinned](ClipStore& store) { return store.clearHistory(includingPinned); },
          [this, includingPinned](StoreResult<void> cleared) {
              if (!cleared) {
                  writeFailed("clearing the history", cleared.error());
                  return;
              }
              if (erase_if(headers_, [&](const ClipHeader& header) {
                      return !header.isProtected && (includingPinned || !header.isPinned);
                  }) > 0) {
                  emit headersChanged();
              }
              setLastTrashed({});
              bumpRevision();
          });
}

void ClipLibrary::emptyTrash() {
    write([](ClipStore& store) { return store.emptyTrash(Date{std::numeric_limits<double>::max()}); },
          [this](StoreResult<void> emptied) {
              if (!emptied) {
                  writeFailed("emptying the trash", emptied.error());
                  return;
              }
              bumpRevision();
          });
}

void ClipLibrary::removeClips(ClipKind kind, std::int64_t olderThanDays) {
    const Date usedBefore = clock_.now().addingSeconds(-static_cast<double>(olderThanDays) * secondsPerDay);
    write([kind, usedBefore](ClipStore& store) { return store.removeClips(kind, usedBefore); },
          [this](StoreResult<std::int64_t> removed) {
              if (!removed) {
                  writeFailed("removing old clips", removed.error());
                  return;
              }
              load();
          });
}

} // namespace orvel
