/*
 * Runs loads on a single worker and posts each result back to the loader's thread, where its
 * ticket is compared with the latest one. Both load and cancel raise the ticket, which makes older
 * results stale. The worker only carries its ticket along, so the counter needs no lock as long as
 * load and cancel are called on the loader's thread.
 */
#include "picture_loader.h"

#include <QRunnable>

namespace whorlview {

PictureLoader::PictureLoader(QObject *parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

PictureLoader::~PictureLoader() {
  // Emptying the queue first limits the wait to the load already running.
  pool_.clear();
  pool_.waitForDone();
}

void PictureLoader::load(const QString &path, const LoadOptions &options) {
  const quint64 ticket = ++latest_ticket_;
  loading_ = true;
  pool_.clear();  // a superseded load that has not started never runs
  pool_.start(QRunnable::create([this, ticket, path, options] {
    LoadResult result = load_image_file(path, options);
    QMetaObject::invokeMethod(
        this, [this, ticket, path, result = std::move(result)] { deliver(ticket, path, result); },
        Qt::QueuedConnection);
  }));
}

void PictureLoader::cancel() {
  ++latest_ticket_;
  loading_ = false;
  pool_.clear();
}

void PictureLoader::deliver(quint64 ticket, const QString &path, const LoadResult &result) {
  // If A got ticket 1 and B ticket 2, A's result is dropped here and loading_ stays true for B.
  if (ticket != latest_ticket_) return;
  // Cleared before the signal, so that a slot which starts another load does not have its flag
  // reset.
  loading_ = false;
  emit loaded(path, result);
}

}  // namespace whorlview
