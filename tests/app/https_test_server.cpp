/*
 * Runs a small HTTPS server inside the test process, with certificates generated by the openssl
 * command line tool. The CA is made first, since it signs both server certificates; the results
 * are then loaded into memory and shared by all callers. A server is given one certificate and
 * key, and must be started before its URL is of use. Each connection gets its own encrypted
 * socket, which collects a request, records its path and sends the current body unless the server
 * is silent.
 */
#include "https_test_server.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>

namespace whorlview::testing {

namespace {

bool run_openssl(const QString &folder, const QStringList &arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  // Merging the channels puts openssl's error output into the warning below.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start("openssl", arguments);
  // The wait also fails when openssl cannot be started, so a machine without it ends up here too.
  if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    qWarning("openssl %s failed: %s", qUtf8Printable(arguments.join(' ')),
             openssl.readAll().constData());
    return false;
  }
  return true;
}

// An unreadable file gives empty bytes, which become a null certificate or key and are caught in
// make_certificates.
QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With -nodes the private key is written unencrypted, so QSslKey can load it without a passphrase.
// The key type must match the QSsl::Ec used there.
const QStringList kNewKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// A key and a certificate for the subject alternative name, signed by the CA.
bool make_server_certificate(const QString &folder, const QString &name, const QString &alt_name) {
  QFile extensions(folder + "/" + name + ".ext");
  if (!extensions.open(QIODevice::WriteOnly)) return false;
  extensions.write("subjectAltName=" + alt_name.toLatin1() +
                   "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // Closing flushes the text to disk before openssl reads it.
  extensions.close();
  return run_openssl(folder, QStringList{"req", "-new"} + kNewKey +
                                 QStringList{"-keyout", name + ".key", "-out", name + ".csr",
                                             "-subj", "/CN=Whorlview test server"}) &&
         run_openssl(folder, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey",
                              "ca.key", "-set_serial", QString::number(qHash(name) & 0xffff),
                              "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem"});
}

std::optional<TestCertificates> make_certificates() {
  const QTemporaryDir folder;
  if (!folder.isValid()) return std::nullopt;
  const QString path = folder.path();
  if (!run_openssl(path, QStringList{"req", "-x509"} + kNewKey +
                             QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                                         "-subj", "/CN=Whorlview test CA", "-addext",
                                         "basicConstraints=critical,CA:TRUE", "-addext",
                                         "keyUsage=critical,keyCertSign,cRLSign"}) ||
      !make_server_certificate(path, "loopback", "IP:127.0.0.1") ||
      !make_server_certificate(path, "other", "DNS:other.example"))
    return std::nullopt;
  // Everything is loaded here because the temporary folder is deleted on return.
  TestCertificates made;
  made.ca = QSslCertificate(read_file(path + "/ca.pem"));
  made.loopback = QSslCertificate(read_file(path + "/loopback.pem"));
  made.loopback_key = QSslKey(read_file(path + "/loopback.key"), QSsl::Ec);
  made.other_host = QSslCertificate(read_file(path + "/other.pem"));
  made.other_host_key = QSslKey(read_file(path + "/other.key"), QSsl::Ec);
  if (made.ca.isNull() || made.loopback.isNull() || made.loopback_key.isNull() ||
      made.other_host.isNull() || made.other_host_key.isNull())
    return std::nullopt;
  return made;
}

}  // namespace

const std::optional<TestCertificates> &TestCertificates::get() {
  // A failed attempt is kept as well, so openssl is not run again for each test.
  static const std::optional<TestCertificates> certificates = make_certificates();
  return certificates;
}

QSslConfiguration TestCertificates::client_configuration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // This replaces the list of CAs rather than adding to it.
  configuration.setCaCertificates({ca});
  return configuration;
}

TestHttpsServer::TestHttpsServer(const QSslCertificate &certificate, const QSslKey &key)
    : certificate_(certificate), key_(key) {}

// Port 0 lets the system choose, so base_url() is valid only after this succeeds.
bool TestHttpsServer::start() { return listen(QHostAddress::LocalHost, 0); }

QUrl TestHttpsServer::base_url() const {
  return QUrl(QString("https://127.0.0.1:%1").arg(serverPort()));
}

void TestHttpsServer::incomingConnection(qintptr descriptor) {
  auto *socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  // Certificate and key must be set before startServerEncryption() begins the handshake.
  socket->setLocalCertificate(certificate_);
  socket->setPrivateKey(key_);
  socket->setPeerVerifyMode(QSslSocket::VerifyNone);
  connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QSslSocket::readyRead, this, [this, socket] {
    // A request may arrive in pieces, so the bytes are gathered in a property of the socket until
    // the blank line that ends the headers.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n")) return;
    // "GET /a HTTP/1.1" yields "/a", the second word of the request line. Silent servers record it
    // too, then leave the connection open.
    requested_paths << QString::fromLatin1(request.split(' ').value(1));
    if (silent) return;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Pending data is still sent before the socket closes, and the disconnected signal then
    // deletes it.
    socket->disconnectFromHost();
  });
  socket->startServerEncryption();
}

}  // namespace whorlview::testing
