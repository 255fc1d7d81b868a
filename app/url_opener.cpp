/*
 * Hands addresses to the desktop's browser unless another opener is installed. url_opener chooses
 * at each call, so an installed opener must outlive its use.
 */
#include "url_opener.h"

#include <QDesktopServices>

namespace whorlview {

namespace {

class DesktopBrowser final : public UrlOpener {
 public:
  bool open_url(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

DesktopBrowser desktop_browser;
UrlOpener *installed_opener = nullptr;

}  // namespace

UrlOpener &url_opener() { return installed_opener ? *installed_opener : desktop_browser; }

void set_url_opener(UrlOpener *opener) { installed_opener = opener; }

}  // namespace whorlview
