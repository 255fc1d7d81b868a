// Loads picture files on a worker thread and hands each result back on the
// loader's own thread. Only the latest request counts: the result of a load
// that a newer request superseded is dropped, never delivered.
#pragma once

#include "image_io.h"

#include <QObject>
#include <QThreadPool>

namespace whorlview {

class PictureLoader : public QObject {
  Q_OBJECT

 public:
  explicit PictureLoader(QObject *parent = nullptr);
  // Waits for a load still running, whose worker posts to this object.
  ~PictureLoader() override;

  // Starts loading path; supersedes the load in progress, if any.
  void load(const QString &path, const LoadOptions &options);
  // Drops the load in progress: its result is not delivered.
  void cancel();
  // A load was asked for and its result has not been delivered yet.
  bool loading() const { return loading_; }

 signals:
  void loaded(const QString &path, const whorlview::LoadResult &result);

 private:
  void deliver(quint64 ticket, const QString &path, const LoadResult &result);

  // One worker: a superseded load finishes before the next one starts, so
  // that two big pictures are never held at once.
  QThreadPool pool_;
  quint64 latest_ticket_ = 0;
  bool loading_ = false;
};

}  // namespace whorlview
