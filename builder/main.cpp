// zelbuild: the setup builder.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "builder/append.h"
#include "builder/compiler.h"
#include "builder/packer.h"
#include "formats/payload.h"
#include "formats/text_lines.h"

namespace {

const char kUsage[] =
    "usage: zelbuild SCRIPT [options]\n"
    "  --payload FILE     write the compiled payload to FILE\n"
    "  --engine FILE      the engine executable (zelstub.exe) to append the payload to\n"
    "  --output FILE      the setup executable to write (with --engine)\n"
    "  --check            compile and check only\n"
    "  --setup FOLDER     write a runnable setup folder: <name>.exe, <name>.res, zel.lib, data\n"
    "  --name NAME        base name of the setup's files (default: setup)\n"
    "  --archive-library FILE  zel.lib to copy beside the engine (with --setup)\n"
    "  --engine-texts FILE  a message file of the engine's own texts, appended to zel.lib\n"
    "  --support FOLDER   files for the support archive <name>.res (dialogs, logo, translations ...)\n"
    "  --data FOLDER      the setup's data folder, copied as it stands\n"
    "Errors are reported as FILE:LINE:COLUMN; nothing is written when there is one.\n";

bool ReadSource(const std::string& path, std::string& bytes) { return vornik::ReadFileBytes(path, bytes); }

// Writes a file as a whole or not at all: into a temporary name first, then renamed.
void WriteWhole(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".zelbuild-tmp";
  if (!vornik::WriteFileBytes(temp, bytes)) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write \"" + path + "\"");
  }
  std::remove(path.c_str());
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write \"" + path + "\"");
  }
}

int Run(int argc, char** argv) {
  using namespace vornik;
  std::string script, payloadFile, engineFile, outputFile;
  PackOptions pack;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      into = argv[++i];
    };
    if (a == "--payload") value(payloadFile);
    else if (a == "--engine") value(engineFile);
    else if (a == "--output" || a == "-o") value(outputFile);
    else if (a == "--check") check = true;
    else if (a == "--setup") value(pack.outputFolder);
    else if (a == "--name") value(pack.baseName);
    else if (a == "--archive-library") value(pack.archiveLibraryPath);
    else if (a == "--support") value(pack.supportFolder);
    else if (a == "--engine-texts") value(pack.engineTextsPath);
    else if (a == "--data") value(pack.dataFolder);
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') throw std::invalid_argument("unknown option " + a);
    else if (script.empty()) script = a;
    else throw std::invalid_argument("more than one script given");
  }
  const bool packing = !pack.outputFolder.empty();
  if (script.empty() || (!check && payloadFile.empty() && outputFile.empty() && !packing) ||
      ((!outputFile.empty() || packing) && engineFile.empty()) ||
      (!engineFile.empty() && outputFile.empty() && !packing)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  CompileResult compiled;
  try {
    compiled = CompileScriptFile(script, ReadSource);
  } catch (const BuildErrors& e) {
    for (const auto& err : e.errors()) std::fprintf(stderr, "%s\n", err.Text().c_str());
    std::fprintf(stderr, "zelbuild: %zu error%s, nothing written\n", e.errors().size(),
                 e.errors().size() == 1 ? "" : "s");
    return 1;
  }
  std::string payload = SerializePayload(compiled.payload);
  std::printf("compiled %s: %zu statements\n", script.c_str(), compiled.statements);
  if (check) return 0;

  // everything is built before anything is written
  std::string setup;
  if (!outputFile.empty()) {
    std::string engine;
    if (!ReadFileBytes(engineFile, engine)) throw std::runtime_error("cannot read \"" + engineFile + "\"");
    setup = AppendPayload(engine, payload);
  }
  if (!payloadFile.empty()) {
    WriteWhole(payloadFile, payload);
    std::printf("wrote %s (%zu bytes)\n", payloadFile.c_str(), payload.size());
  }
  if (!outputFile.empty()) {
    WriteWhole(outputFile, setup);
    std::printf("wrote %s (%zu bytes)\n", outputFile.c_str(), setup.size());
  }
  if (!packing && !compiled.dataFiles.empty())
    std::printf("note: the %zu files that \"Install Files\" names are copied only into a setup folder (--setup)\n",
                compiled.dataFiles.size());
  if (packing) {
    pack.enginePath = engineFile;
    pack.dataFiles = compiled.dataFiles;
    for (const auto& f : PackSetup(compiled.payload, pack)) std::printf("wrote %s/%s\n", pack.outputFolder.c_str(), f.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "zelbuild: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelbuild: %s\n", e.what());
    return 1;
  }
}
