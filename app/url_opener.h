// Opening an address in the user's default web browser goes through one seam,
// so that tests can see the call instead of starting a browser.
#pragma once

#include <QUrl>

namespace whorlview {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when no browser could be started.
  virtual bool open_url(const QUrl &url) = 0;
};

// The opener in use: the desktop's browser unless a test installed another.
UrlOpener &url_opener();
// Installs an opener (not owned); null restores the desktop's.
void set_url_opener(UrlOpener *opener);

}  // namespace whorlview
