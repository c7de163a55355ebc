/*
 * Runs store work on the write queue and passes its result through the outbox to a publish step on
 * the main thread.
 */
#pragma once

// The library's one way of writing: private to ClipLibrary's source files.

#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/SerialQueue.h"

#include <QMetaObject>

#include <utility>

namespace orvel {

class Logger;
extern const Logger libraryLog;

template <class Work, class Publish> void ClipLibrary::write(Work work, Publish publish) {
    writeQueue_->async(
        [this, store = store_, work = std::move(work), publish = std::move(publish)]() mutable {
            auto result = work(*store);
            // False marks this as no ingest: drainOutbox then lists the clips batched before it,
            // so publish finds them there.
            post(false, [publish = std::move(publish), result = std::move(result)]() mutable {
                publish(std::move(result));
            });
        });
}

} // namespace orvel
