// The HTTP download against a hostile HTTP server of the test's own on
// 127.0.0.1: every shape of response, trickles, silence, resets, a large
// binary body, and the requests refused before anything is contacted.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compat/hawknl/hawknl.h"
#include "compat/hawknl/socket_table.h"
#include "net/net_commands.h"
#include "net/net_http.h"
#include "support/loopback.h"

namespace {

using loopback::RawPeer;

enum class End { kClose, kReset, kHold };

struct Step {
  std::string bytes;
  bool byte_by_byte = false;
  int pause_ms = 0;  // before the bytes
};

// Accepts one connection, reads the request's header, then plays the steps
// and ends as told. kHold keeps the connection open until the client closes.
class HttpServer {
 public:
  HttpServer(std::vector<Step> steps, End end) {
    thread_ = std::thread([this, steps, end] {
      const int fd = listener_.accept(3000);
      if (fd < 0) return;
      accepted_ = true;
      RawPeer peer(RawPeer::Adopt{fd});
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      char c;
      while (request_.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        const ssize_t got = recv(fd, &c, 1, MSG_DONTWAIT);
        if (got == 1) {
          request_ += c;
        } else if (got == 0) {
          break;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      for (const Step& s : steps) {
        if (s.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(s.pause_ms));
        if (!peer.send_raw(s.bytes, s.byte_by_byte)) break;
      }
      if (end == End::kReset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the body is read first
        peer.reset();
      } else if (end == End::kHold) {
        peer.sees_end(10000);
      }
    });
  }
  ~HttpServer() { thread_.join(); }
  uint16_t port() const { return listener_.port(); }
  const std::string& request() const { return request_; }  // after the download
  bool accepted() const { return accepted_; }

 private:
  loopback::Listener listener_;
  std::string request_;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

class HttpDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/net_http_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/saved.bin";
  }
  void TearDown() override {
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  bool file_exists() const {
    struct stat st;
    return stat(file_.c_str(), &st) == 0;
  }
  std::string saved() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string dir_, file_;
  // For downloads that the server ends (or that are refused): limits no
  // busy machine reaches, so that only the server decides the result.
  HttpLimits roomy_{10000, 30000};
};

const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

struct Case {
  const char* what;
  std::vector<Step> steps;
  End end;
  int result;
  std::string body;
};

TEST_F(HttpDownload, EveryShapeOfResponse) {
  const std::string nul_body("a\0b\0\0c\r\n\r\nd", 12);
  const std::vector<Case> cases = {
      {"10 bytes", {{kHeader + "0123456789"}}, End::kClose, 1, "0123456789"},
      {"line ends \\n only", {{"HTTP/1.0 200 OK\nX: y\n\nbody\n\n"}}, End::kClose, 1, "body\n\n"},
      {"\\r\\n then \\r\\n", {{"HTTP/1.0 200 OK\r\nA: b\r\n"}, {"\r\n", false, 30}, {"rest", false, 30}}, End::kClose, 1,
       "rest"},
      {"one byte per write", {{kHeader + "abc", true}}, End::kClose, 1, "abc"},
      {"header only, then close", {{"HTTP/1.0 204 No Content\r\n\r\n"}}, End::kClose, 1, ""},
      {"404 with a body", {{"HTTP/1.0 404 Not Found\r\n\r\nnot here"}}, End::kClose, 1, "not here"},
      {"NUL bytes", {{kHeader + nul_body}}, End::kClose, 1, nul_body},
      {"close inside the header", {{"HTTP/1.0 200 OK\r\nPartial"}}, End::kClose, 0, ""},
      {"reset after the body", {{kHeader + "kept"}}, End::kReset, 0, "kept"},
  };
  for (const Case& c : cases) {
    HttpServer server(c.steps, c.end);
    EXPECT_EQ(http_get_to_file("127.0.0.1", "/x", server.port(), file_.c_str(), roomy_), c.result) << c.what;
    EXPECT_EQ(saved(), c.body) << c.what;
  }
}

// A server that stops sending ends the download at the idle deadline, not
// the overall one: with idle limits of 400 and 1,600 ms and the same overall
// one (20 s), the download takes about four times as long with the longer,
// where the overall deadline would make both the same.
TEST_F(HttpDownload, AServerThatFallsSilentEndsItAtTheIdleDeadline) {
  const std::vector<Case> cases = {
      {"silent from the start", {}, End::kHold, 0, ""},
      {"silent after the header", {{kHeader}}, End::kHold, 0, ""},
      {"body without a length that never ends", {{kHeader + "part"}}, End::kHold, 0, "part"},
      {"body shorter than its length", {{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\npart"}}, End::kHold, 0, "part"},
  };
  for (const Case& c : cases) {
    int64_t took[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const HttpLimits limits{i == 0 ? 400 : 1600, 20000};
      HttpServer server(c.steps, c.end);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(http_get_to_file("127.0.0.1", "/x", server.port(), file_.c_str(), limits), c.result) << c.what;
      took[i] = loopback::elapsed_ms(start);
      EXPECT_GE(took[i], limits.idle_ms - 20) << c.what << ": not before the idle deadline";
      EXPECT_EQ(saved(), c.body) << c.what;
    }
    EXPECT_GT(took[1], 2 * took[0]) << c.what << ": at the idle deadline, not the overall one";
  }
}

// A response whose bytes keep coming, each well within the idle limit
// (1,500 ms), ends at the overall deadline, keeping what arrived: with
// overall deadlines of 1,600 and 4,800 ms the download takes about three
// times as long with the longer, where waiting for the trickle's end (12 s)
// would make both the same. A byte every 100 ms: a server thread delayed by
// a busy machine still keeps every gap under the idle limit.
TEST_F(HttpDownload, AResponseThatTricklesForeverEndsAtTheOverallDeadline) {
  std::vector<Step> header_trickle;  // a header that never ends
  for (int i = 0; i < 120; ++i) header_trickle.push_back(Step{"X", false, 100});
  std::vector<Step> body_trickle = {{kHeader}};  // a body
  std::string letters;
  for (int i = 0; i < 120; ++i) letters += char('a' + i % 26);
  for (char c : letters) body_trickle.push_back(Step{std::string(1, c), false, 100});
  struct Trickle {
    const char* what;
    std::vector<Step> steps;
    size_t fewest_saved;
  };
  const std::vector<Trickle> trickles = {{"header", header_trickle, 0}, {"body", body_trickle, 3}};
  for (const Trickle& t : trickles) {
    int64_t took[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const HttpLimits limits{1500, i == 0 ? 1600 : 4800};
      HttpServer server(t.steps, End::kClose);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(http_get_to_file("127.0.0.1", "/", server.port(), file_.c_str(), limits), 0) << t.what;
      took[i] = loopback::elapsed_ms(start);
      EXPECT_GE(took[i], limits.overall_ms - 20) << t.what << ": no pause was long enough for the idle deadline";
      const std::string body = saved();
      EXPECT_GE(body.size(), t.fewest_saved) << t.what;
      EXPECT_EQ(body, letters.substr(0, body.size())) << t.what << ": what arrived is kept";
    }
    EXPECT_GT(took[1], 2 * took[0]) << t.what << ": at the overall deadline, not when the trickle ends";
  }
}

TEST_F(HttpDownload, TheRequestIsExactlyTheOneLineGetWithItsHeaders) {
  HttpServer server({{kHeader}}, End::kClose);
  EXPECT_EQ(net_http_download("127.0.0.1", "/files/a.txt", server.port(), file_.c_str()), 1.0);
  EXPECT_EQ(server.request(),
            "GET /files/a.txt HTTP/1.0\r\nHost:127.0.0.1\r\nAccept: */*\r\nUser-Agent: Quorvel game\r\n\r\n");
}

TEST_F(HttpDownload, TenMegabytesOfBinaryAreSavedByteExact) {
  std::string body(10 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : body) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  HttpServer server({{kHeader + body}}, End::kClose);
  EXPECT_EQ(http_get_to_file("localhost", "/big", server.port(), file_.c_str(), roomy_), 1);
  EXPECT_TRUE(saved() == body) << "size " << saved().size();
}

TEST_F(HttpDownload, BadRequestsAreRefusedBeforeAnythingIsContacted) {
  HttpServer server({}, End::kClose);  // counts whether anyone came
  const std::string port_number = std::to_string(server.port());
  struct Refused {
    const char* what;
    std::string host, path;
  };
  const std::vector<Refused> refused = {
      {"CR in the host", "127.0.0.1\r\nX: y", "/"},
      {"LF in the path", "127.0.0.1", "/a\nHost: elsewhere"},
      {"CR in the path", "127.0.0.1", "/a\r"},
      {"too long to fit", "127.0.0.1", "/" + std::string(5000, 'p')},
      {"a name that is no host name", "no such host!", "/"},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(http_get_to_file(r.host.c_str(), r.path.c_str(), server.port(), file_.c_str(), roomy_), 0) << r.what;
    EXPECT_FALSE(file_exists()) << r.what;
  }
  // Nobody listening: refused, no file either.
  const loopback::HeldPort nobody;
  EXPECT_EQ(http_get_to_file("127.0.0.1", "/", nobody.port(), file_.c_str(), roomy_), 0);
  EXPECT_FALSE(file_exists());
  EXPECT_FALSE(server.accepted()) << "nobody came";
  RawPeer wake(server.port());  // ends the server's wait
  wake.close();
}

TEST_F(HttpDownload, AServerThatNeverTakesTheConnectionFailsWithinTheConnectDeadline) {
  // A listener whose queue is full: the system drops further connection
  // requests, so a connect waits without an answer.
  const int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(full, 0), 0);
  getsockname(full, reinterpret_cast<sockaddr*>(&at), &size);
  const uint16_t port = ntohs(at.sin_port);
  RawPeer queued(port);
  ASSERT_TRUE(queued.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its place in the queue is taken
  // With connect deadlines of 300 and 1,200 ms it takes about four times as
  // long with the longer: the deadline ends it, not the system's own retries.
  int64_t took[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int deadline_ms = i == 0 ? 300 : 1200;
    hawknl::set_connect_deadline_ms(deadline_ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http_get_to_file("127.0.0.1", "/", port, file_.c_str(), roomy_), 0);
    took[i] = loopback::elapsed_ms(start);
    EXPECT_GE(took[i], deadline_ms - 20) << "not before the connect deadline";
  }
  hawknl::set_connect_deadline_ms(hawknl::kConnectMs);
  EXPECT_GT(took[1], 2 * took[0]) << "the blocking socket's connect is bounded too";
  EXPECT_FALSE(file_exists());
  close(full);
}

TEST_F(HttpDownload, AFileThatCannotBeMadeFailsTheDownload) {
  HttpServer server({{kHeader + "lost"}}, End::kClose);
  const std::string nowhere = dir_ + "/missing/dir/file";
  testing::internal::CaptureStdout();
  EXPECT_EQ(http_get_to_file("127.0.0.1", "/", server.port(), nowhere.c_str(), roomy_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write to file: " + nowhere + "\n");
}

TEST_F(HttpDownload, ABodyThatCannotBeSavedFailsTheDownload) {
  HttpServer server({{kHeader + "no room for this"}}, End::kClose);
  EXPECT_EQ(http_get_to_file("127.0.0.1", "/", server.port(), "/dev/full", roomy_), 0) << "the device is full";
}

TEST_F(HttpDownload, LeavesSocketsNonBlockingAndARunningSessionAlone) {
  theNetwork = new NetSession;
  ASSERT_NE(loopback::host_on_free_port(theNetwork), 0);
  {
    HttpServer server({{kHeader + "ok"}}, End::kClose);
    EXPECT_EQ(http_get_to_file("127.0.0.1", "/", server.port(), file_.c_str(), roomy_), 1);
  }
  EXPECT_EQ(nlSelectedNetwork(), NL_IP) << "the session's library was not shut down";
  EXPECT_EQ(nlGetBoolean(NL_BLOCKING_IO), NL_FALSE);
  EXPECT_EQ(std::string(net_create_player("after").c_str()), "101") << "the session still works";
  release_net_session(theNetwork);
  {
    HttpServer server({{kHeader + "ok"}}, End::kClose);
    EXPECT_EQ(http_get_to_file("127.0.0.1", "/", server.port(), file_.c_str(), roomy_), 1);
  }
  EXPECT_EQ(nlSelectedNetwork(), 0u) << "without a session the library is stopped again";
}

TEST(HttpHeaderSkipper, FindsTheBodyAcrossPieces) {
  struct Split {
    std::vector<std::string> pieces;
    std::string body;
  };
  const std::vector<Split> splits = {
      {{"H\r\n\r\nbody"}, "body"},
      {{"H\r\n", "\r\n", "body"}, "body"},
      {{"H\r", "\n\r", "\nbo", "dy"}, "body"},
      {{"H\n", "\n"}, ""},
      {{"\n\nx"}, "x"},
      {{"H\r\nX\r\n\r\r\n\r\n"}, "\r\n"},
      {{"H\nX: a\n \nno"}, ""},
  };
  for (const Split& s : splits) {
    HttpHeaderSkipper skipper;
    std::string body;
    for (const std::string& piece : s.pieces) {
      const size_t at = skipper.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      if (skipper.in_body()) body += piece.substr(at);
    }
    EXPECT_EQ(body, s.body) << s.pieces[0];
  }
}

}  // namespace
