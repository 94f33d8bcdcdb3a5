// zelbuild: the setup builder.
#include <cstdio>
#include <exception>
#include <string>

#include "builder/append.h"
#include "formats/payload.h"
#include "formats/text_lines.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zelbuild --append ENGINE PAYLOAD OUTPUT   write ENGINE with PAYLOAD appended\n"
               "       zelbuild --example-payload OUTPUT         write a small example payload\n");
  return 2;
}

int Run(int argc, char** argv) {
  using namespace vornik;
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "--append" && argc == 5) {
    std::string engine, payload;
    if (!ReadFileBytes(argv[2], engine)) throw std::runtime_error(std::string("cannot read ") + argv[2]);
    if (!ReadFileBytes(argv[3], payload)) throw std::runtime_error(std::string("cannot read ") + argv[3]);
    if (!WriteFileBytes(argv[4], AppendPayload(engine, payload)))
      throw std::runtime_error(std::string("cannot write ") + argv[4]);
    std::printf("wrote %s\n", argv[4]);
    return 0;
  }
  if (cmd == "--example-payload" && argc == 3) {
    Payload p;
    p.names = HashedList({"Set Variable", "Comment"});
    p.keys = HashedList({"{K0}", "{K1}"});
    p.pool = HashedList({"{K0}", "GREETING", "Hello", "{K1}", "$"});
    p.flags = HashedList({"", ""});
    p.productCode = "{6A1F2E3D-0000-4000-8000-00000000D3E0}";
    p.productTitle = "Demo";
    p.revisionCode = "{6A1F2E3D-0000-4000-8000-0000000000D1}";
    p.version = "1.0.0";
    p.sourceLocations = HashedList({"example.zel*0", "example.zel*1"});
    if (!WriteFileBytes(argv[2], SerializePayload(p))) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelbuild: %s\n", e.what());
    return 1;
  }
}
