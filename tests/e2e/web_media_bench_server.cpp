// The loopback server of the web media benchmark (tools/bench-web-media.sh), as a program:
// serves FILE under /NAME, writes its URL into URLFILE, and ends once STOPFILE exists.
//   web_media_bench_server FILE NAME URLFILE STOPFILE
#include <windows.h>

#include <cstdio>

#include "formats/text_lines.h"
#include "tests/support/http_server.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: web_media_bench_server FILE NAME URLFILE STOPFILE\n");
    return 2;
  }
  std::string content;
  if (!vornik::ReadFileBytes(argv[1], content)) return 1;
  vornik::test::LoopbackHttpServer server;
  server.Serve(argv[2], std::move(content));
  if (!vornik::WriteFileBytes(argv[3], server.Url(argv[2]))) return 1;
  while (GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  return 0;
}
