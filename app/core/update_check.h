// Asking the maker's web server for the newest version of the program: one
// HTTPS request for a small XML file, read without any DTD, and a comparison
// of dotted version numbers. The request is asynchronous and ends in exactly
// one finished() signal: with the newest version, or with a failure.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace whorlview {

// -1 when first is older than second, 1 when it is newer, 0 when equal. Parts
// are separated by ".", blanks and control characters; a part that is not a
// decimal integer, or a missing one, counts as 0.
int VersionCompare(const QString &first, const QString &second);

// The text of the root element's direct child "version", or nothing when the
// reply is not well-formed XML, carries a DTD, or has no such element or an
// empty one.
std::optional<QString> newest_version_from_xml(const QByteArray &reply);

inline constexpr qint64 kVersionReplyLimit = 64 * 1024;
inline constexpr int kUpdateCheckTimeoutMs = 30 * 1000;

inline constexpr const char *kLatestVersionMessage =
    "You have the latest version of \"Whorlview\".";
inline constexpr const char *kUpdateCheckFailedMessage =
    "Error: unable to get latest version information from server.";
// "Newer version V is available for download" and the question.
QString newer_version_message(const QString &newest_version);

// Where the check asks and how long it waits. The certificate chain is
// verified against the configuration's CA certificates (the system's by
// default); no SSL error is ever ignored.
struct UpdateServer {
  QUrl base;  // scheme, host and port: "https://HOST"
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  int timeout_ms = kUpdateCheckTimeoutMs;
};

// The maker's server as this build was configured (the host name is a build
// setting).
UpdateServer product_update_server();
QUrl version_file_url(const QUrl &base);
QUrl download_page_url(const QUrl &base);

struct UpdateCheckResult {
  enum class Outcome { Latest, Newer, Failed };
  Outcome outcome = Outcome::Failed;
  QString newest_version;
  QString failure;  // why it failed: the fixed message's second line
};

// Compares the local version with the version file's reply.
UpdateCheckResult evaluate_version_reply(const QByteArray &reply, const QString &local_version);

class UpdateCheck : public QObject {
  Q_OBJECT

 public:
  explicit UpdateCheck(QObject *parent = nullptr);
  ~UpdateCheck() override;

  // Starts a request; false (and no signal) while one is running.
  bool start(const UpdateServer &server, const QString &local_version);
  bool running() const { return reply_ != nullptr; }

 signals:
  void finished(const whorlview::UpdateCheckResult &result);

 private:
  void ReplyReadyRead();
  void ReplyFinished();
  void TimedOut();

  QNetworkAccessManager *manager_;
  QNetworkReply *reply_ = nullptr;
  QTimer timer_;
  QByteArray body_;
  QString local_version_;
  QString failure_;  // set before an abort
};

}  // namespace whorlview
