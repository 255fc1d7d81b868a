// The update check: version comparison, reading the version file, and the
// whole request against an HTTPS server on the loopback address, from the
// core check up to the Help menu item, its messages and the browser call.
#include "app_test_support.h"

#include "core/update_check.h"
#include "https_test_server.h"
#include "update_check_command.h"
#include "url_opener.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

namespace whorlview::testing {
namespace {

// Tests the update check in layers: comparing versions and reading the XML as plain function
// calls, then UpdateCheck against a local HTTPS server, then the menu command in a window. Tests
// with a server set its reply or make it silent, run one check and wait for the finishing signal,
// except where the window is closed halfway. Both fixtures take their certificates from
// TestCertificates::get() and fail in SetUp() if there are none. The window tests also put
// RecordingBrowser in place of the real browser and read the messages from prompts.
TEST(VersionCompare, PartsCompareAsNumbers) {
  struct Case {
    const char *local;
    const char *server;
    int expected;
  };
  const Case cases[] = {
      {"5.1.3", "5.1.3", 0},   {"5.1.3", "5.1.10", -1}, {"5.1.3", "5.2", -1},
      {"5.1.3", "5.1", 1},     {"5.1.3", "5.1.3.0", 0}, {"5.1.3", "6.0 beta", -1},
      {"6.0", "6.0 beta", 0},  {"2", "10", -1},         {"5.1.3", "", 1},
      {"1.x.2", "1.0.2", 0},   {"1\t2", "1.2", 0},      {"99999999999999999999", "0", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VersionCompare(c.local, c.server), c.expected) << c.local << " vs " << c.server;
    // Swapping the arguments must flip the sign, which also tests each pair with the longer
    // version on the other side.
    EXPECT_EQ(VersionCompare(c.server, c.local), -c.expected) << c.server << " vs " << c.local;
  }
}

TEST(VersionFile, TheRootsVersionChildWithoutAnyDtd) {
  struct Case {
    const char *reply;
    std::optional<QString> version;
  };
  // The root may have any name, but the version must be its direct child and hold more than
  // blanks, which are trimmed. A DOCTYPE rejects the whole reply: the last case has a plain 1 as
  // its version and still gives none.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><whorlview><version>5.1.10</version></whorlview>", "5.1.10"},
      {"<any><name>x</name><version> 6.0 beta </version></any>", "6.0 beta"},
      {"<any><version></version></any>", std::nullopt},
      {"<any><version>  </version></any>", std::nullopt},
      {"<any><release><version>1.0</version></release></any>", std::nullopt},  // not a direct child
      {"<any><version>1.0</version>", std::nullopt},                           // not well-formed
      {"<html><body>Not found</body></html>", std::nullopt},
      {"version=5.1.3", std::nullopt},
      {"", std::nullopt},
      {"<!DOCTYPE any [<!ENTITY v \"9.9\">]><any><version>&v;</version></any>", std::nullopt},
      {"<!DOCTYPE any SYSTEM \"file:///etc/hostname\"><any><version>1</version></any>", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(newest_version_from_xml(c.reply), c.version) << c.reply;
}

// The version goes in unescaped, so it must be valid as XML text.
QByteArray version_file(const QByteArray &version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<whorlview><version>" + version +
         "</version></whorlview>\n";
}

// A version file padded by a comment to exactly this many bytes.
QByteArray padded_version_file(const QByteArray &version, qsizetype size) {
  // With version 6.0 the head takes 37 bytes and the tail 15, so size must be at least 52. The
  // filler is x because two hyphens in a row would not be allowed inside an XML comment.
  const QByteArray head = "<whorlview><version>" + version + "</version><!--";
  const QByteArray tail = "--></whorlview>";
  return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// The certificates must exist before a test body runs: a fatal failure in SetUp() makes googletest
// skip the body, so certificates() can dereference the pointer unchecked.
class UpdateCheckOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestCertificates::get()) GTEST_FAIL() << "openssl could not make the test certificates";
  }

  const TestCertificates &certificates() const { return *TestCertificates::get(); }

  // The default of 10 seconds is shorter than the 20 seconds run_check() waits, so a stalled
  // request ends as a failed result and not as a check that never finished.
  UpdateServer server_for(const TestHttpsServer &server, int timeout_ms = 10000) const {
    UpdateServer update_server;
    update_server.base = server.base_url();
    update_server.ssl = certificates().client_configuration();
    update_server.timeout_ms = timeout_ms;
    return update_server;
  }

  UpdateCheckResult run_check(const UpdateServer &server, const QString &local_version) {
    UpdateCheck check;
    // The spy is connected before start() so that it misses no signal. Its wait() counts only
    // signals that arrive during the wait, so the check must finish later from the event loop and
    // not inside start().
    QSignalSpy finished(&check, &UpdateCheck::finished);
    EXPECT_TRUE(check.start(server, local_version));
    EXPECT_TRUE(check.running());
    // A second start() is refused and must not disturb the first request, whose result is still
    // awaited below.
    EXPECT_FALSE(check.start(server, local_version)) << "one request at a time";
    if (!finished.wait(20000)) {
      ADD_FAILURE() << "the check never finished";
      return {};
    }
    EXPECT_FALSE(check.running());
    return finished.front().front().value<UpdateCheckResult>();
  }
};

TEST_F(UpdateCheckOverHttps, RepliesOfTheServer) {
  using Outcome = UpdateCheckResult::Outcome;
  struct Case {
    const char *what;
    QByteArray body;
    Outcome outcome;
    const char *newest;
  };
  // Same and older versions share the outcome Latest. The two padded replies fix the limit:
  // exactly kVersionReplyLimit bytes are accepted, and one more fails although the version stands
  // at the front.
  const Case cases[] = {
      {"newer", version_file("5.1.10"), Outcome::Newer, "5.1.10"},
      {"same", version_file("5.1.3"), Outcome::Latest, "5.1.3"},
      {"older", version_file("5.1"), Outcome::Latest, "5.1"},
      {"empty version element", version_file(""), Outcome::Failed, ""},
      {"not XML", "<html><body>It works!", Outcome::Failed, ""},
      {"exactly 64 KiB", padded_version_file("6.0", kVersionReplyLimit), Outcome::Newer, "6.0"},
      {"over 64 KiB", padded_version_file("6.0", kVersionReplyLimit + 1), Outcome::Failed, ""},
  };
  TestHttpsServer server(certificates().loopback, certificates().loopback_key);
  ASSERT_TRUE(server.start());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One server serves all the cases, so the body has to be replaced before each check.
    server.body = c.body;
    const UpdateCheckResult result = run_check(server_for(server), "5.1.3");
    EXPECT_EQ(result.outcome, c.outcome) << result.failure.toStdString();
    EXPECT_EQ(result.newest_version, c.newest);
  }
  // value(0) gives an empty string when no request arrived, so the test fails here instead of
  // crashing.
  EXPECT_EQ(server.requested_paths.value(0), "/downloads/WSQ/Whorlview_version.xml");
}

TEST_F(UpdateCheckOverHttps, ServerThatNeverAnswersTimesOut) {
  TestHttpsServer server(certificates().loopback, certificates().loopback_key);
  server.silent = true;
  ASSERT_TRUE(server.start());
  QElapsedTimer clock;
  clock.start();
  const UpdateCheckResult result = run_check(server_for(server, 500), "5.1.3");
  EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::Failed);
  EXPECT_TRUE(result.failure.startsWith("no reply within")) << result.failure.toStdString();
  EXPECT_GE(clock.elapsed(), 475);  // a coarse timer may fire up to 5 % early
  // Staying below the default timeout of 10 seconds shows that the 500 ms passed in were used.
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_EQ(server.requested_paths.size(), 1) << "the request reached the server";
}

TEST_F(UpdateCheckOverHttps, UntrustedCertificatesFail) {
  struct Case {
    const char *what;
    bool other_host;
    bool trust_test_ca;
  };
  // Each case has a single fault: the first trusts the test CA but the host name differs, the
  // second has the right host but an unknown CA.
  const Case cases[] = {
      {"a certificate for another host", true, true},
      {"a CA the client does not trust", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestHttpsServer server(c.other_host ? certificates().other_host : certificates().loopback,
                           c.other_host ? certificates().other_host_key : certificates().loopback_key);
    // Version 9.9 would give Newer if the reply were accepted, so a missed certificate error
    // cannot look like a pass.
    server.body = version_file("9.9");
    ASSERT_TRUE(server.start());
    UpdateServer update_server = server_for(server);
    if (!c.trust_test_ca) update_server.ssl = QSslConfiguration::defaultConfiguration();
    const UpdateCheckResult result = run_check(update_server, "5.1.3");
    EXPECT_EQ(result.outcome, UpdateCheckResult::Outcome::Failed);
    EXPECT_TRUE(result.failure.startsWith("SSL handshake failed")) << result.failure.toStdString();
    EXPECT_TRUE(server.requested_paths.isEmpty()) << "no request over an unverified connection";
  }
}

// Stands in for the browser. It records the address before answering, so attempts that fail to
// start are listed too.
class RecordingBrowser final : public UrlOpener {
 public:
  bool open_url(const QUrl &url) override {
    opened << url;
    return starts;
  }
  QList<QUrl> opened;
  bool starts = true;  // false: as when no browser can be started
};

class UpdateCheckMenu : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (!TestCertificates::get()) GTEST_FAIL() << "openssl could not make the test certificates";
    // The opener points at a member of this fixture, so TearDown() must take it back before the
    // fixture is destroyed.
    set_url_opener(&browser);
    server = std::make_unique<TestHttpsServer>(TestCertificates::get()->loopback,
                                               TestCertificates::get()->loopback_key);
    // The server starts before its base_url() is read, and the window before command() can find
    // the command inside it.
    ASSERT_TRUE(server->start());
    start_window();
    UpdateServer update_server;
    update_server.base = server->base_url();
    update_server.ssl = TestCertificates::get()->client_configuration();
    command()->setServer(update_server);
  }

  void TearDown() override {
    set_url_opener(nullptr);
    WindowTest::TearDown();
  }

  UpdateCheckCommand *command() { return find<UpdateCheckCommand>("UpdateCheckCommand"); }

  // Chooses Help > Check for updates and waits for its message to be answered.
  void check_for_updates() {
    // The steps follow one request: idle, then busy from trigger() until checkFinished, then idle
    // again. The busy checks must come before the wait, since the event loop may finish the
    // request there.
    QSignalSpy finished(command(), &UpdateCheckCommand::checkFinished);
    QAction *item = find<QAction>("MenuCheckForWSQUpdates");
    auto *busy = find<QProgressBar>("UpdateCheckProgressBar");
    EXPECT_FALSE(busy->isVisible());
    item->trigger();
    EXPECT_FALSE(item->isEnabled()) << "disabled while the request runs";
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(find<QLabel>("UpdateCheckLabel")->isVisible());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(busy->isVisible());
  }

  RecordingBrowser browser;
  std::unique_ptr<TestHttpsServer> server;
};

TEST_F(UpdateCheckMenu, NewerVersionOpensTheDownloadPageOnOk) {
  // This version only has to be above WHORLVIEW_PRODUCT_VERSION. No answer is queued, and the
  // opened page shows that the prompt then counts as OK.
  server->body = version_file("99.0");
  check_for_updates();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::Dialog);
  EXPECT_EQ(prompts.messages[0].type, MsgDlgType::Information);
  EXPECT_EQ(prompts.messages[0].buttons, mbOK | mbCancel);
  EXPECT_EQ(prompts.messages[0].text,
            "Newer version 99.0 is available for download\nPress OK to download the installer");
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened[0],
            QUrl(server->base_url().toString() + "/index.php?page=download_whorlview"));

  // The queued Cancel serves this check only; the next one is answered with OK again.
  prompts.answers.push_back(mrCancel);
  check_for_updates();
  EXPECT_EQ(browser.opened.size(), 1) << "Cancel opens nothing";

  // OK with no browser to start says where the installer is.
  browser.starts = false;
  // Two messages have piled up by now. After clearing, the expected two are the question and the
  // error that follows it.
  prompts.messages.clear();
  check_for_updates();
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1].text, "Error: no web browser could be started.\nThe installer can be downloaded from\n" +
                                          server->base_url().toString() + "/index.php?page=download_whorlview");
}

TEST_F(UpdateCheckMenu, LatestVersionAndFailureMessages) {
  server->body = version_file(WHORLVIEW_PRODUCT_VERSION);
  check_for_updates();
  // An empty version element is well-formed XML, so the reason must be the absent version and not
  // a parsing error.
  server->body = "<whorlview><version/></whorlview>";
  check_for_updates();
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::Dialog);
  EXPECT_EQ(prompts.messages[0].buttons, mbOK);
  EXPECT_EQ(prompts.messages[0].text, "You have the latest version of \"Whorlview\".");
  // Failures come as a Plain message, while a successful check reports through a Dialog.
  EXPECT_EQ(prompts.messages[1].kind, MessageRequest::Kind::Plain);
  EXPECT_EQ(prompts.messages[1].text,
            "Error: unable to get latest version information from server.\nthe reply holds no version");
  EXPECT_TRUE(browser.opened.isEmpty());

  // Each failure says its own reason on the second line.
  server->body = QByteArray(kVersionReplyLimit + 1, 'x');
  // The body is too long and also not XML; the message must name the length.
  check_for_updates();
  ASSERT_EQ(prompts.messages.size(), 3u);
  EXPECT_EQ(prompts.messages[2].text, QString("Error: unable to get latest version information from server.\n"
                                              "the reply is longer than %1 bytes")
                                          .arg(kVersionReplyLimit));
}

TEST_F(UpdateCheckMenu, ClosingTheWindowDuringTheRequestRestoresTheCursor) {
  // Without a reply the request is still open when the window closes, so closing alone has to end
  // it, restore the cursor and show no message.
  server->silent = true;
  find<QAction>("MenuCheckForWSQUpdates")->trigger();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  close_window();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace whorlview::testing
