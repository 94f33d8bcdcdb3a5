// Decoding speed of the 7z reader against 7-Zip itself (7zz x -mmt1) on the same archive:
// about 100 MB of text and executables packed with LZMA2 (7-Zip adds BCJ for the
// executables), extracted to files by both. Prints the times, the ratio (goal: at least
// 0.9 of 7-Zip's speed) and the reader's peak memory (goal: within the dictionary size plus
// 32 MB). The data and the archive are made once and kept in the work folder.
//   sevenzip_bench [work folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/sevenzip/folder_extract.h"
#include "formats/sevenzip/streams.h"

namespace fs = std::filesystem;
using namespace vornik::sevenzip;

namespace {

constexpr uint64_t kTextBytes = 60ull << 20;
constexpr uint64_t kExecutableBytes = 40ull << 20;
constexpr int kRuns = 5;

// Pseudo-text from a fixed vocabulary of made-up words, in files of 1 to 4 MB.
void MakeText(const fs::path& dir) {
  std::mt19937 rng(12345);
  const char* syllables[] = {"ka", "lo", "ve", "mir", "on", "tas", "re", "di", "ul", "sen", "pra", "go", "ith", "ne",
                             "zu", "bar", "el", "quo", "fi", "ant"};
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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Timing {
  double wall = 1e9;  // seconds
  double cpu = 1e9;   // user + system seconds: steadier than wall time on a busy machine
  long peakKb = 0;
  void Keep(const Timing& t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
    peakKb = std::max(peakKb, t.peakKb);
  }
};

// Runs f in a child process (7zz runs below it): its times and peak memory.
template <typename F>
Timing TimedChild(F f) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Timing t;
  t.wall = Seconds(std::chrono::steady_clock::now() - start);
  t.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  t.peakKb = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the extraction failed\n");
    std::exit(1);
  }
  return t;
}

uint64_t DictionaryOf(const Reader& reader) {
  uint64_t largest = 0;
  for (const Folder& f : reader.GetDatabase().folders)
    for (const Coder& c : f.coders) {
      if (c.methodId == kMethodLzma2 && c.props.size() == 1 && c.props[0] <= 40)
        largest = std::max<uint64_t>(largest, c.props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (c.props[0] & 1)) << (c.props[0] / 2 + 11));
      if (c.methodId == kMethodLzma && c.props.size() >= 5)
        largest = std::max<uint64_t>(largest, c.props[1] | c.props[2] << 8 | c.props[3] << 16 | uint64_t(c.props[4]) << 24);
    }
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(ZEL_BENCH_DIR);
  fs::path data = work / "data", archive = work / "bench.7z", out = work / "out";
  fs::create_directories(work);
  if (!fs::exists(work / "ready")) {
    std::printf("making %llu MB of text and executables and packing them with 7zz (once)...\n",
                (unsigned long long)((kTextBytes + kExecutableBytes) >> 20));
    std::fflush(stdout);
    fs::remove_all(data);
    fs::create_directories(data / "text");
    fs::create_directories(data / "bin");
    MakeText(data / "text");
    CopyExecutables(data / "bin");
    fs::remove(archive);
    std::string pack = "cd '" + work.string() + "' && 7zz a -bso0 -bsp0 -t7z -m0=LZMA2 -mx=5 -mmt=2 bench.7z data";
    if (std::system(pack.c_str()) != 0) return 1;
    std::ofstream(work / "ready") << "ok\n";
  }

  uint64_t unpacked = 0, files = 0;
  uint64_t dictionary = 0;
  {
    FileInStream in(archive.string());
    Reader reader(in);
    for (const Entry& e : reader.Entries()) {
      unpacked += e.size;
      files += e.hasStream;
    }
    dictionary = DictionaryOf(reader);
  }
  std::printf("archive: %s, %llu files, %.1f MB unpacked, %.1f MB packed, LZMA2 dictionary %llu MB\n",
              archive.c_str(), (unsigned long long)files, unpacked / 1048576.0, fs::file_size(archive) / 1048576.0,
              (unsigned long long)(dictionary >> 20));

  // decoding alone, into nothing: what the reader costs without the file system
  struct Null : ExtractSink {
    void Begin(size_t, const Entry&) override {}
    void Write(const uint8_t*, size_t) override {}
    void End(size_t, const Entry&) override {}
    void Abort(size_t, const Entry&) override {}
  };
  Timing sevenZip, ours, decodeOnly;
  for (int run = 0; run < kRuns; ++run) {
    fs::remove_all(out);
    std::string command = "7zz x -mmt1 -bso0 -bsp0 -y '-o" + (out / "7zz").string() + "' '" + archive.string() + "'";
    sevenZip.Keep(TimedChild([&] { return std::system(command.c_str()) == 0; }));
    ours.Keep(TimedChild([&] {
      FileInStream in(archive.string());
      Reader reader(in);
      ExtractToFolder(reader, (out / "ours").string(), {});
      return true;
    }));
    decodeOnly.Keep(TimedChild([&] {
      FileInStream in(archive.string());
      Reader reader(in);
      Null sink;
      reader.Extract({}, sink);
      return true;
    }));
  }
  fs::remove_all(out);

  double mb = unpacked / 1048576.0;
  auto line = [&](const char* what, const Timing& t) {
    std::printf("%-26s %.3f s wall (%.1f MB/s), %.3f s CPU (%.1f MB/s)\n", what, t.wall, mb / t.wall, t.cpu,
                mb / t.cpu);
  };
  line("7zz x -mmt1:", sevenZip);
  line("7z reader to files:", ours);
  line("7z reader, decoding only:", decodeOnly);
  std::printf("speed ratio (7zz time / reader time), best of %d: %.2f by CPU time, %.2f by wall time "
              "(goal: at least 0.90)\n",
              kRuns, sevenZip.cpu / ours.cpu, sevenZip.wall / ours.wall);
  double limitMb = double(dictionary >> 20) + 32;
  std::printf("peak memory of the reader: %.1f MB extracting, %.1f MB decoding only (limit: dictionary %llu MB + "
              "32 MB = %.0f MB)\n",
              ours.peakKb / 1024.0, decodeOnly.peakKb / 1024.0, (unsigned long long)(dictionary >> 20), limitMb);
  return 0;
}
