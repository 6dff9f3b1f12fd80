// The alarm board in headless Chromium against the engine on real sockets: a trap's alarm
// appears on the page, is acknowledged there and korvanectl shows who did it; a wrong
// password, requests without the session's token or from another origin, and a session whose
// time is over are refused. One browser serves every test of the file. Screenshots of the page
// at phone and desktop width go to $KORVANE_SCREENSHOTS when it names a folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "alarmengine.h"
#include "childprocess.h"
#include "chromium.h"
#include "eventually.h"
#include "inifile.h"
#include "jsontext.h"
#include "passwd.h"
#include "webcertificate.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kOperatorPassword[] = "night shift 7";

class WebBoard : public AlarmEngine {
 protected:
  static void SetUpTestSuite() {
    suite_ = new ScratchFolder();
    std::string error;
    ASSERT_TRUE(TWebCertificate::MakeSelfSigned(suite_->File("web.crt"), suite_->File("web.key"),
                                                {"127.0.0.1"}, error))
        << error;
    std::filesystem::create_directories(suite_->File("profile"));
    browser_ = new Chromium(suite_->File("profile"));
  }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
    delete suite_;
    suite_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(browser_->Started()) << browser_->Error();
    ASSERT_TRUE(browser_->NewPage(1280, 800)) << browser_->Error();
  }

  // The engine with rule "Hot", its board on a free loopback port with the suite's
  // certificate, and an operator password.
  void StartBoard(const std::string& settings = {}) {
    rule_ = SensorRule();
    Start({rule_.get()}, "WebAddress=127.0.0.1:0\nWebCertFile=" + suite_->File("web.crt") +
                             "\nWebKeyFile=" + suite_->File("web.key") +
                             "\nControlSocket=" + folder.File("srv.sock") + "\n" + settings);
    TIniFile ini(folder.File("Korvane2_srv.ini"));
    ASSERT_TRUE(WritePassword(ini, PasswordKey(kOperatorPassword), kOperatorPasswordKeyName));
    const std::regex listening(R"(Web board: listening on (https://127\.0\.0\.1:\d+)/)");
    ASSERT_TRUE(Eventually([&] {
      const std::string log = Log();
      std::smatch match;
      if (std::regex_search(log, match, listening)) {
        url_ = match[1];
      }
      return !url_.empty();
    })) << Log();
  }

  // Types `password` into the login form and sends it.
  void TypePassword(const std::string& password) {
    ASSERT_TRUE(browser_->Navigate(url_ + "/")) << browser_->Error();
    ASSERT_TRUE(browser_->WaitFor("document.getElementById('password')")) << browser_->Error();
    ASSERT_TRUE(
        browser_->Evaluate("document.getElementById('password').value = " + JsonString(password) +
                           "; document.getElementById('submit').click(); 'sent'"));
  }

  void LogIn(const std::string& password = kOperatorPassword) {
    TypePassword(password);
    ASSERT_TRUE(
        browser_->WaitFor("document.getElementById('live') && "
                          "document.getElementById('live').textContent === 'live'"))
        << browser_->Error() << Log();
  }

  std::string Page(const std::string& expression) {
    return browser_->Evaluate(expression).value_or("(threw: " + browser_->Error() + ")");
  }

  // The status of `method` `path` sent from the page, with `headers` (a JS object).
  std::string FetchStatus(const std::string& method, const std::string& path,
                          const std::string& headers = "{}", const std::string& body = "") {
    return Page("fetch(" + JsonString(path) + ", {method: " + JsonString(method) +
                ", headers: " + headers + (method == "POST" ? ", body: " + JsonString(body) : "") +
                "}).then(r => String(r.status))");
  }

  void Screenshot(const std::string& name) {
    const auto png = browser_->Screenshot();
    ASSERT_TRUE(png && png->size() > 1000) << browser_->Error();
    if (const char* shots = std::getenv("KORVANE_SCREENSHOTS")) {
      WriteText(std::string(shots) + "/" + name + ".png", *png);
    }
  }

  static ScratchFolder* suite_;
  static Chromium* browser_;
  std::unique_ptr<TRule> rule_;
  std::string url_;
};

ScratchFolder* WebBoard::suite_ = nullptr;
Chromium* WebBoard::browser_ = nullptr;

TEST_F(WebBoard, AnAlarmAppearsLiveIsAcknowledgedThereAndKorvanectlShowsWhoDidIt) {
  StartBoard();
  LogIn();
  EXPECT_EQ(Page("document.getElementById('who').textContent"), "operator 127.0.0.1");
  EXPECT_EQ(Page("document.getElementById('count').textContent"), "0 open");

  const auto sent = std::chrono::steady_clock::now();
  SensorTrap("alarm", 412);
  ASSERT_TRUE(browser_->WaitFor("document.querySelector('#rows tr')", 1s)) << browser_->Error();
  const auto shown = std::chrono::steady_clock::now() - sent;
  EXPECT_LT(shown, 1s) << "the alarm took "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()
                       << " ms from its trap to the page";
  const std::string row = "document.querySelector('#rows tr')";
  EXPECT_EQ(Page(row + ".querySelector('.state').textContent"), "ALARM");
  EXPECT_EQ(Page(row + ".querySelector('.rule').textContent"), "Hot");
  EXPECT_EQ(Page(row + ".querySelector('.device').textContent"), "Rack A127.0.0.1");
  EXPECT_EQ(Page(row + ".querySelector('.source').textContent"), "Temperature");
  EXPECT_EQ(Page(row + ".querySelector('.value').textContent"), "41.2 C");
  EXPECT_EQ(Page(row + ".querySelector('.count').textContent"), "1");
  EXPECT_EQ(Page("getComputedStyle(" + row + ".querySelector('.state span')).backgroundColor"),
            "rgb(198, 40, 40)");

  // A repeat reaches the page at the next tick.
  SensorTrap("alarm", 415);
  Advance(1s);
  ASSERT_TRUE(browser_->WaitFor(row + ".querySelector('.count').textContent === '2'", 2s));

  // Acknowledged on the page, with a comment, until it clears.
  ASSERT_TRUE(browser_->Evaluate(row + ".querySelector('.ack-one').click(); 'clicked'"));
  ASSERT_TRUE(browser_->WaitFor("document.getElementById('ack-dialog').open"));
  ASSERT_TRUE(browser_->Evaluate(
      "document.getElementById('ack-comment').value = 'fan replaced, watching it';"
      "document.querySelector('input[name=\"ack-for\"][value=\"clear\"]').checked = true;"
      "document.getElementById('ack-ok').click(); 'sent'"));
  ASSERT_TRUE(browser_->WaitFor(row + ".querySelector('.state').textContent === 'ACKNOWLEDGED'"))
      << Page("document.getElementById('status').textContent");
  EXPECT_EQ(Page(row + ".querySelector('.ack').textContent"),
            "operator 127.0.0.1 (web)fan replaced, watching it, until clear");
  // The status line is the answer to the page's request, which may come after the pushed
  // change of the row.
  EXPECT_TRUE(browser_->WaitFor(
      "document.getElementById('status').textContent === '1 alarm acknowledged until clear'"))
      << Page("document.getElementById('status').textContent");

  const RunResult listed =
      RunToEnd({KORVANECTL_BINARY, "--socket", folder.File("srv.sock"), "alarms", "--json"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  EXPECT_NE(listed.Out.find("\"ackBy\":\"operator 127.0.0.1 (web)\""), std::string::npos)
      << listed.Out;
  EXPECT_NE(listed.Out.find("\"ackComment\":\"fan replaced, watching it\""), std::string::npos)
      << listed.Out;

  // A rule muted for an hour from the page.
  ASSERT_TRUE(browser_->Evaluate(row + ".querySelector('.mute-one').click(); 'clicked'"));
  ASSERT_TRUE(browser_->WaitFor("document.getElementById('mute-dialog').open"));
  ASSERT_TRUE(
      browser_->Evaluate("document.getElementById('mute-comment').value = 'maintenance';"
                         "document.getElementById('mute-ok').click(); 'sent'"));
  ASSERT_TRUE(browser_->WaitFor(
      "document.getElementById('mutes').textContent.startsWith('Muted: rule 1 until')"))
      << Page("document.getElementById('status').textContent");
  EXPECT_NE(Log().find("Alarms: mute 1 of rule 1 until"), std::string::npos);
  EXPECT_NE(Log().find("by operator 127.0.0.1 (web) (maintenance)"), std::string::npos);

  // A second alarm, then the page as a phone and a desktop show it.
  SensorTrap("alarm", 388, "Humidity");
  ASSERT_TRUE(browser_->WaitFor("document.querySelectorAll('#rows tr').length === 2"));
  ASSERT_TRUE(browser_->Resize(390, 844, true));
  Screenshot("board-phone");
  ASSERT_TRUE(browser_->Resize(1280, 720, false));
  Screenshot("board-desktop");
  // Sorted by state the unacknowledged alarm comes first; the filter keeps what matches.
  ASSERT_TRUE(
      browser_->Evaluate("const s = document.getElementById('sort'); s.value = 'state';"
                         "s.dispatchEvent(new Event('change')); 'sorted'"));
  EXPECT_EQ(Page("document.querySelector('#rows tr .source').textContent"), "Humidity");
  ASSERT_TRUE(
      browser_->Evaluate("const f = document.getElementById('filter'); f.value = 'fan replaced';"
                         "f.dispatchEvent(new Event('input')); 'filtered'"));
  ASSERT_TRUE(browser_->WaitFor("document.querySelectorAll('#rows tr').length === 1"));
  EXPECT_EQ(Page("document.querySelector('#rows tr .source').textContent"), "Temperature");
}

TEST_F(WebBoard, RefusesWrongPasswordsForgedRequestsAndEndedSessions) {
  StartBoard("WebSessionLifetime=120\n");
  SensorTrap("alarm");

  // Before a login only the login form is served.
  ASSERT_TRUE(browser_->Navigate(url_ + "/"));
  EXPECT_EQ(Page("document.querySelectorAll('form').length"), "1");
  EXPECT_EQ(Page("document.getElementById('rows') === null"), "true");
  for (const char* path : {"/board.js", "/board.css", "/events"}) {
    EXPECT_EQ(FetchStatus("GET", path), "401") << path;
  }
  Screenshot("login-desktop");

  TypePassword("night shift 8");
  ASSERT_TRUE(
      browser_->WaitFor("document.getElementById('message') && "
                        "document.getElementById('message').textContent === 'Wrong password.'"))
      << browser_->Error();
  EXPECT_NE(Log().find("Web board: Authorization error 127.0.0.1"), std::string::npos);
  ASSERT_TRUE(browser_->Resize(390, 844, true));
  Screenshot("login-phone");
  ASSERT_TRUE(browser_->Resize(1280, 800, false));

  // The refusal delays the next check of this peer; then the right password opens.
  LogIn();
  const std::string ack = "ids=1&for=clear&comment=forged";
  const std::string form = "'Content-Type': 'application/x-www-form-urlencoded'";
  EXPECT_EQ(FetchStatus("POST", "/api/ack", "{" + form + "}", ack), "403") << "no token";
  EXPECT_EQ(FetchStatus("POST", "/api/ack", "{" + form + ", 'X-Korvane-Token': 'guess'}", ack),
            "403")
      << "a wrong token";
  // Another origin's page posting a form: no Origin of ours, and no cookie either.
  const std::string forged = "<form method=post action='" + url_ +
                             "/api/mute'><input name=rule value=1><input name=for value=1w></form>"
                             "<script>document.forms[0].submit()</script>";
  ASSERT_TRUE(browser_->Navigate("data:text/html," + forged));
  ASSERT_TRUE(browser_->WaitFor("location.protocol === 'https:'")) << browser_->Error();
  EXPECT_EQ(Page("document.body.innerText"), "Forbidden");

  // With its token the same session may change things: the forged requests did nothing.
  ASSERT_TRUE(browser_->Navigate(url_ + "/"));
  ASSERT_TRUE(browser_->WaitFor("document.getElementById('live').textContent === 'live'"));
  EXPECT_EQ(FetchStatus("POST", "/api/mute",
                        "{" + form +
                            ", 'X-Korvane-Token': "
                            "document.querySelector('meta[name=\"korvane-token\"]').content}",
                        "rule=1&for=3d"),
            "400")
      << "durations are chosen from a list";
  const auto alarms = List();
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_TRUE(alarms.begin()->second.AckBy.empty());
  EXPECT_EQ(Log().find("Alarms: mute"), std::string::npos);

  // The session's time runs out: the page falls back to the login form.
  Advance(121s);
  ASSERT_TRUE(browser_->WaitFor("document.getElementById('password')")) << browser_->Error();
  EXPECT_EQ(FetchStatus("GET", "/board.js"), "401");
}

}  // namespace
}  // namespace korvane::testing
