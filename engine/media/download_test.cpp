// The HTTP client of web media against the test's loopback server, in-process under Wine.
#include "engine/media/download.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>

#include "engine/script/engine_state.h"
#include "formats/text_lines.h"
#include "tests/support/http_server.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using test::Misbehaviour;

std::string Bytes(size_t size) {
  std::mt19937 rng(3);
  std::string s(size, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

std::string Read(const std::string& path) {
  std::string s;
  ReadFileBytes(path, s);
  return s;
}

class HttpClient : public ::testing::Test {
 protected:
  HttpClient() : scratch_("http-client") {
    Engine().WebTimeoutSeconds = 3;
    server_.Serve("f.bin", content_);
  }
  bool Download(bool resume, std::vector<std::string>* texts = nullptr) {
    DownloadProgress progress = [&](int32_t, const std::string& text) {
      if (texts) texts->push_back(text);
      return true;
    };
    return DownloadWithHttpClient(server_.Url("f.bin"), target_, ProxyFields{}, progress, resume);
  }
  const std::string content_ = Bytes(300000);
  test::ScratchFolder scratch_;
  const std::string target_ = scratch_ / "f.bin";
  test::LoopbackHttpServer server_;
};

TEST_F(HttpClient, ResumesACutTransferFromJustBeforeItsEnd) {
  server_.Misbehave("f.bin", Misbehaviour::kCutHalfway, 1);
  EXPECT_FALSE(Download(true));
  EXPECT_EQ(Read(target_), content_.substr(0, content_.size() / 2));
  std::vector<std::string> texts;
  EXPECT_TRUE(Download(true, &texts));
  EXPECT_EQ(Read(target_), content_);
  EXPECT_EQ(server_.Requests().back().range, "bytes=" + std::to_string(content_.size() / 2 - 2048) + "-");
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "300,000 bytes received, 100% complete");
  // without resume the file starts again from nothing
  EXPECT_TRUE(Download(false));
  EXPECT_EQ(server_.Requests().back().range, "");
  EXPECT_EQ(Read(target_), content_);
}

TEST_F(HttpClient, SmallPartialFilesAndServersWithoutRangesStartOver) {
  ASSERT_TRUE(WriteFileBytes(target_, std::string(2048, 'x')));
  EXPECT_TRUE(Download(true));
  EXPECT_EQ(server_.Requests().back().range, "");
  EXPECT_EQ(Read(target_), content_);
}

TEST_F(HttpClient, BadAnswersFailWithinTheTimeOut) {
  for (Misbehaviour how : {Misbehaviour::kNotFound, Misbehaviour::kGarbage, Misbehaviour::kLengthTooLong,
                           Misbehaviour::kEndless, Misbehaviour::kRedirectLoop, Misbehaviour::kSilent}) {
    SCOPED_TRACE(int(how));
    DeleteFileA(target_.c_str());
    server_.Misbehave("f.bin", how);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(Download(false));
    EXPECT_LT(GetTickCount() - start, 20000u);
  }
  // a cancel from the progress answer stops the transfer
  server_.Misbehave("f.bin", Misbehaviour::kNone, 0);
  DownloadProgress no = [](int32_t, const std::string&) { return false; };
  EXPECT_FALSE(DownloadWithHttpClient(server_.Url("f.bin"), target_, ProxyFields{}, no, false));
}

TEST(DownloadParts, TextsPercentsCredentialsAndLengths) {
  EXPECT_EQ(GroupThousands(0), "0");
  EXPECT_EQ(GroupThousands(999), "999");
  EXPECT_EQ(GroupThousands(1000), "1,000");
  EXPECT_EQ(GroupThousands(1234567), "1,234,567");
  EXPECT_EQ(DownloadPercent(0, 1000, 0), 1);
  EXPECT_EQ(DownloadPercent(1000, 1000, 0), 100);
  EXPECT_EQ(DownloadPercent(5, 0, 99), 100);
  EXPECT_EQ(DownloadPercent(5, 0, 100), 0);
  EXPECT_EQ(ReceivedText(12345, 0, 7), "12,345 bytes received");
  struct Url {
    const char *in, *out, *user, *password;
  } urls[] = {{"http://bob:pw@host/x.7zip", "http://host/x.7zip", "bob", "pw"},
              {"HTTPS://bob:p:w@host/x", "HTTPS://host/x", "bob", "p:w"},
              {"http://host/a@b:c", "http://host/a@b:c", "", ""},
              {"http://bob@host:80/x", "http://bob@host:80/x", "", ""},
              {"ftp://bob:pw@host/x", "ftp://bob:pw@host/x", "", ""}};
  for (const Url& u : urls) {
    std::string user, password;
    EXPECT_EQ(SplitUrlCredentials(u.in, user, password), u.out);
    EXPECT_EQ(user, u.user);
    EXPECT_EQ(password, u.password);
  }
  uint64_t start = 0;
  EXPECT_EQ(AnnouncedTotal("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n", 200, start), 10);
  EXPECT_EQ(AnnouncedTotal("HTTP/1.0 200 OK\r\n", 200, start), -1);
  EXPECT_EQ(AnnouncedTotal("Content-Length: 10x\r\n", 200, start), -1);
  EXPECT_EQ(AnnouncedTotal("Content-Range: bytes 4-9/10\r\nContent-Length: 6\r\n", 206, start), 10);
  EXPECT_EQ(start, 4u);
  EXPECT_EQ(AnnouncedTotal("Content-Range: bytes 4-9/10\r\nContent-Length: 5\r\n", 206, start), -1);
  EXPECT_EQ(AnnouncedTotal("Content-Range: bytes 4-8/10\r\n", 206, start), -1);
  EXPECT_EQ(AnnouncedTotal("Content-Length: 6\r\n", 206, start), -1);
}

}  // namespace
}  // namespace vornik
