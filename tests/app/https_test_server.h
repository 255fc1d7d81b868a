// An HTTPS server on the loopback address for the update check's tests. Its
// certificates come from a throw-away CA made with openssl when the tests
// start; only the tests' client configuration trusts that CA.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace whorlview::testing {

// A test CA and two server certificates it signed: one for 127.0.0.1, one for
// another host name.
struct TestCertificates {
  QSslCertificate ca;
  QSslCertificate loopback;
  QSslKey loopback_key;
  QSslCertificate other_host;
  QSslKey other_host_key;

  // Made once per test run; nothing when openssl failed (the reason goes to
  // the log).
  static const std::optional<TestCertificates> &get();
  // A client configuration that trusts the test CA and nothing else.
  QSslConfiguration client_configuration() const;
};

class TestHttpsServer : public QTcpServer {
  Q_OBJECT

 public:
  TestHttpsServer(const QSslCertificate &certificate, const QSslKey &key);

  // Listens on 127.0.0.1 at a free port.
  bool start();
  QUrl base_url() const;

  // Every request is answered with this body (status 200), or never when
  // silent is set.
  QByteArray body;
  bool silent = false;
  QStringList requested_paths;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  QSslCertificate certificate_;
  QSslKey key_;
};

}  // namespace whorlview::testing
