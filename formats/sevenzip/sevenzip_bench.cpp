// Extraction speed of the 7z reader against 7-Zip itself (7zz x, its threads on) on the same
// archives of about 100 MB of text and executables: LZMA2 in two folders (7-Zip puts the
// executables in a folder of their own, with BCJ) and in one, BZip2 (7-Zip's writer with two
// threads: many blocks), PPMd and Deflate. Both extract to files. Each archive is timed as
// interleaved pairs (ours, 7zz, ...) after a warm-up, wall time, and prints minimum, median and
// maximum of each side and of the ratio reader / 7zz x with its goal, then the reader's peak
// memory against its documented bound: per decoding thread, the decoder's memory (dictionary,
// model or block) plus 32 MB. The data and the archives are made once and kept in the work
// folder.
//   sevenzip_bench [work folder] [pairs] [only the archives whose name holds this]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/sevenzip/folder_decoder.h"
#include "formats/sevenzip/folder_extract.h"
#include "formats/sevenzip/streams.h"
#include "tests/support/bench_figures.h"

namespace fs = std::filesystem;
using namespace vornik::sevenzip;

namespace {

constexpr uint64_t kTextBytes = 60ull << 20;
constexpr uint64_t kExecutableBytes = 40ull << 20;

// Pseudo-text from a fixed vocabulary of made-up words, in files of 1 to 4 MB.
void MakeText(const fs::path& dir) {
  std::mt19937 rng(12345);
  const char* syllables[] = {"ka",  "lo", "ve",  "mir", "on", "tas", "re", "di",  "ul", "sen",
                             "pra", "go", "ith", "ne",  "zu", "bar", "el", "quo", "fi", "ant"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) w += syllables[rng() % 20];
    words.push_back(w);
  }
  std::geometric_distribution<int> pick(0.004);
  uint64_t written = 0;
  for (int file = 0; written < kTextBytes; ++file) {
    std::ofstream out(dir / ("text" + std::to_string(file) + ".txt"), std::ios::binary);
    uint64_t size = (1 + rng() % 4) << 20;
    std::string line;
    for (uint64_t n = 0; n < size && written < kTextBytes;) {
      line.clear();
      while (line.size() < 60 + rng() % 40) line += words[std::min<size_t>(pick(rng), words.size() - 1)] + ' ';
      line.back() = '\n';
      out << line;
      n += line.size();
      written += line.size();
    }
  }
}

// Copies of the x86-64 Windows libraries Wine ships (executables BCJ is made for); the
// programs of /usr/bin where they are missing.
void CopyExecutables(const fs::path& dir) {
  std::vector<fs::path> candidates;
  for (const char* from : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/bin"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(from, ec))
      if (e.is_regular_file() && e.path().extension() != ".a") candidates.push_back(e.path());
    if (!candidates.empty()) break;
  }
  std::sort(candidates.begin(), candidates.end());
  uint64_t copied = 0;
  for (const auto& c : candidates) {
    std::error_code ec;
    uint64_t size = fs::file_size(c, ec);
    if (ec || size < 64 * 1024 || copied + size > kExecutableBytes) continue;
    fs::copy_file(c, dir / c.filename(), fs::copy_options::overwrite_existing, ec);
    if (!ec) copied += size;
  }
}

// Runs f in a child process (7zz runs below it): its wall seconds and peak memory (KB).
template <typename F>
double TimedChild(F f, long* peakKb) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the extraction failed\n");
    std::exit(1);
  }
  if (peakKb) *peakKb = std::max(*peakKb, long(usage.ru_maxrss));
  return seconds;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Archive {
  const char* name;
  const char* switches;  // for 7zz a
  double goal;           // ratio reader / 7zz x
};
const Archive kArchives[] = {{"LZMA2, two folders", "-m0=LZMA2 -mx=5 -mmt=2", 0.7},
                             {"LZMA2, one folder", "-m0=LZMA2 -mx=5 -mmt=2 -mf=off", 1.05},
                             {"BZip2", "-m0=BZip2 -mx=5 -mmt=2", 0.9},
                             {"PPMd", "-m0=PPMd -mx=5", 1.0},
                             {"Deflate", "-m0=Deflate -mx=5 -mmt=2", 1.0}};

std::string FileName(const char* name) {
  std::string f = "bench-";
  for (const char* c = name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) f += *c;
  return f + ".7z";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(ZEL_BENCH_DIR);
  fs::path data = work / "data", out = work / "out";
  fs::create_directories(work);
  if (!fs::exists(work / "ready")) {
    std::printf("making %llu MB of text and executables (once)...\n",
                (unsigned long long)((kTextBytes + kExecutableBytes) >> 20));
    std::fflush(stdout);
    fs::remove_all(data);
    fs::create_directories(data / "text");
    fs::create_directories(data / "bin");
    MakeText(data / "text");
    CopyExecutables(data / "bin");
    std::ofstream(work / "ready") << "ok\n";
  }

  const int pairs = argc > 2 ? std::max(5, std::atoi(argv[2])) : zel::bench::kDefaultPairs;
  const unsigned threads = DecodeThreads(0);
  std::printf("machine: %u cores, load average %s\n", threads, LoadAverage().c_str());
  const std::string only = argc > 3 ? argv[3] : "";
  for (const Archive& a : kArchives) {
    if (std::string(a.name).find(only) == std::string::npos) continue;
    fs::path archive = work / FileName(a.name);
    if (!fs::exists(archive)) {
      std::printf("packing the data: %s (once)...\n", a.name);
      std::fflush(stdout);
      std::string pack = "cd '" + work.string() + "' && 7zz a -bso0 -bsp0 -t7z " + a.switches + " '" +
                         archive.filename().string() + ".tmp' data && mv '" + archive.filename().string() + ".tmp' '" +
                         archive.filename().string() + "'";
      if (std::system(pack.c_str()) != 0) return 1;
    }
    uint64_t unpacked = 0, memory = 0, largest = 0;
    size_t folders = 0;
    {
      FileInStream in(archive.string());
      Reader reader(in);
      for (const Entry& e : reader.Entries()) unpacked += e.size;
      folders = reader.GetDatabase().folders.size();
      for (const Folder& f : reader.GetDatabase().folders) {
        memory = std::max(memory, DecoderMemory(f));
        largest = std::max(largest, f.UnpackSize());
      }
    }
    // a folder larger than a worker's share has threads of its own besides the workers
    const unsigned bounded = folders > 1 && largest > unpacked / threads ? 2 * threads - 1 : threads;
    long peakKb = 0;
    auto ours = [&] {
      fs::remove_all(out);
      return TimedChild(
          [&] {
            FileInStream in(archive.string());
            Reader reader(in);
            ExtractToFolder(reader, (out / "ours").string(), {});
            return true;
          },
          &peakKb);
    };
    std::string command = "7zz x -bso0 -bsp0 -y '-o" + (out / "7zz").string() + "' '" + archive.string() + "'";
    auto reference = [&] {
      fs::remove_all(out);
      return TimedChild([&] { return std::system(command.c_str()) == 0; }, nullptr);
    };
    char what[160];
    std::snprintf(what, sizeof what, "%s: %.1f MB in %zu folder%s", a.name, unpacked / 1048576.0, folders,
                  folders == 1 ? "" : "s");
    zel::bench::PrintPairs(what, "reader", "7zz x", zel::bench::TimePairs(ours, reference, pairs), a.goal);
    fs::remove_all(out);
    const double bound = bounded * (memory / 1048576.0 + double(kMemoryPerThread >> 20));
    std::printf("  peak memory of the reader: %.1f MB (bound: %u threads x (%.1f + %llu) MB = %.1f MB)\n",
                peakKb / 1024.0, bounded, memory / 1048576.0, (unsigned long long)(kMemoryPerThread >> 20), bound);
    std::fflush(stdout);
  }
  std::printf("load average after the run: %s\n", LoadAverage().c_str());
  return 0;
}
