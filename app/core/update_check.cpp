/*
 * Fetches the version file, extracts its version and compares it with the local one. start() sends
 * the request and arms the timer, and ReplyReadyRead() gathers the body. An overlong body or a
 * timeout records its reason in failure_ and aborts the reply, so these cases also end in
 * ReplyFinished(), which emits the result. The parsing and comparing functions need no network.
 */
#include "update_check.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace whorlview {

namespace {

constexpr const char *kVersionFilePath = "/downloads/WSQ/Whorlview_version.xml";
constexpr const char *kDownloadPagePath = "/index.php";
constexpr const char *kDownloadPageQuery = "page=download_whorlview";

qint64 version_part(const QStringList &parts, qsizetype index) {
  if (index >= parts.size()) return 0;
  bool ok = false;
  const qint64 value = parts[index].toLongLong(&ok, 10);
  return ok ? value : 0;
}

}  // namespace

int VersionCompare(const QString &first, const QString &second) {
  static const QRegularExpression separators(QStringLiteral("[.\\s\\x00-\\x1f\\x7f]"));
  const QStringList a = first.split(separators);
  const QStringList b = second.split(separators);
  const qsizetype count = std::max(a.size(), b.size());
  // Compares numbers, not text, so "1.10" is newer than "1.9". Running to the longer list makes
  // "1.2" equal to "1.2.0", as the missing part counts as 0.
  for (qsizetype i = 0; i < count; ++i) {
    const qint64 x = version_part(a, i);
    const qint64 y = version_part(b, i);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

std::optional<QString> newest_version_from_xml(const QByteArray &reply) {
  QXmlStreamReader xml(reply);
  // Without a DTD no entity can be declared, so nothing is expanded or fetched.
  while (!xml.atEnd() && !xml.isStartElement()) {
    xml.readNext();
    if (xml.isDTD()) return std::nullopt;
  }
  if (!xml.isStartElement()) return std::nullopt;  // no root element
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("version")) {
      xml.skipCurrentElement();
      continue;
    }
    // A child element inside "version" is an error to readElementText(), so such a reply is
    // rejected by the check below.
    const QString version = xml.readElementText().trimmed();
    if (xml.hasError() || version.isEmpty()) return std::nullopt;
    // The rest of the document must be well-formed too.
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) return std::nullopt;
    return version;
  }
  return std::nullopt;
}

QString newer_version_message(const QString &newest_version) {
  return "Newer version " + newest_version + " is available for download" + "\n" +
         "Press OK to download the installer";
}

UpdateServer product_update_server() {
  UpdateServer server;
  server.base.setScheme("https");
  server.base.setHost(QStringLiteral(WHORLVIEW_UPDATE_HOST));
  return server;
}

QUrl version_file_url(const QUrl &base) {
  QUrl url = base;
  url.setPath(kVersionFilePath);
  return url;
}

QUrl download_page_url(const QUrl &base) {
  QUrl url = base;
  url.setPath(kDownloadPagePath);
  url.setQuery(kDownloadPageQuery);
  return url;
}

UpdateCheckResult evaluate_version_reply(const QByteArray &reply, const QString &local_version) {
  UpdateCheckResult result;
  const std::optional<QString> newest = newest_version_from_xml(reply);
  if (!newest) {
    result.failure = "the reply holds no version";
    return result;
  }
  if (local_version.isEmpty()) {
    result.failure = "the program has no version";
    return result;
  }
  result.newest_version = *newest;
  // A local version newer than the server's also counts as Latest.
  result.outcome = VersionCompare(local_version, *newest) < 0 ? UpdateCheckResult::Outcome::Newer
                                                              : UpdateCheckResult::Outcome::Latest;
  return result;
}

UpdateCheck::UpdateCheck(QObject *parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &UpdateCheck::TimedOut);
}

UpdateCheck::~UpdateCheck() {
  if (reply_) {
    // abort() emits finished() at once; without the disconnect, ReplyFinished() would run on an
    // object being destroyed.
    reply_->disconnect(this);
    reply_->abort();
  }
}

bool UpdateCheck::start(const UpdateServer &server, const QString &local_version) {
  if (running()) return false;
  local_version_ = local_version;
  body_.clear();
  // ReplyFinished() leaves failure_ set, so without this an earlier timeout would fail the new
  // request.
  failure_.clear();

  QNetworkRequest request(version_file_url(server.base));
  request.setSslConfiguration(server.ssl);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  reply_ = manager_->get(request);
  reply_->setReadBufferSize(0);
  connect(reply_, &QNetworkReply::readyRead, this, &UpdateCheck::ReplyReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &UpdateCheck::ReplyFinished);
  timer_.start(server.timeout_ms);
  return true;
}

void UpdateCheck::ReplyReadyRead() {
  // Asks for one byte beyond the limit to tell a full body from an overlong one. With 65000 bytes
  // held it reads up to 537 more; a body of exactly 65536 passes.
  body_ += reply_->read(kVersionReplyLimit + 1 - body_.size());
  if (body_.size() > kVersionReplyLimit) {
    failure_ = QString("the reply is longer than %1 bytes").arg(kVersionReplyLimit);
    reply_->abort();
  }
}

void UpdateCheck::TimedOut() {
  // Set before abort(), which runs ReplyFinished() before returning. That call reads failure_ and
  // sets reply_ to null, so do not use reply_ afterwards.
  failure_ = QString("no reply within %1 ms").arg(timer_.interval());
  reply_->abort();
}

void UpdateCheck::ReplyFinished() {
  timer_.stop();
  QNetworkReply *reply = reply_;
  // Deletion is deferred because this slot runs inside the reply's own signal.
  reply->deleteLater();
  UpdateCheckResult result;
  if (failure_.isEmpty() && reply->error() == QNetworkReply::NoError) {
    // Collects bytes not yet read, which may still push the body over the limit, so failure_ is
    // tested again.
    ReplyReadyRead();
    if (failure_.isEmpty()) result = evaluate_version_reply(body_, local_version_);
  }
  if (result.outcome == UpdateCheckResult::Outcome::Failed && result.failure.isEmpty())
    result.failure = failure_.isEmpty() ? reply->errorString() : failure_;
  // Reset before emitting, so that a slot connected to finished() can call start() again.
  reply_ = nullptr;
  body_.clear();
  emit finished(result);
}

}  // namespace whorlview
