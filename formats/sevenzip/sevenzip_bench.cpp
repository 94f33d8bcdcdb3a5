// Decoding speed of the 7z reader against 7-Zip itself (7zz x -mmt1) on the same archives:
// about 100 MB of text and executables packed with LZMA2 (7-Zip adds BCJ for the
// executables), PPMd, BZip2 and Deflate, extracted to files by both. Prints a row per
// method: the times, the ratio (goal: at least 0.9 of 7-Zip's speed) and the reader's peak
// memory (goal: within the dictionary, model, block or window size plus 32 MB). The data
// and the archives are made once and kept in the work folder.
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
constexpr int kRuns = 3;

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

// The memory a method's decoder needs by design: LZMA's dictionary, PPMd's model, BZip2's
// block, Deflate's window.
uint64_t DictionaryOf(const Reader& reader) {
  uint64_t largest = 0;
  for (const Folder& f : reader.GetDatabase().folders)
    for (const Coder& c : f.coders) {
      uint64_t need = 0;
      if (c.methodId == kMethodLzma2 && c.props.size() == 1 && c.props[0] <= 40)
        need = c.props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (c.props[0] & 1)) << (c.props[0] / 2 + 11);
      if ((c.methodId == kMethodLzma || c.methodId == kMethodPpmd) && c.props.size() >= 5)
        need = c.props[1] | c.props[2] << 8 | c.props[3] << 16 | uint64_t(c.props[4]) << 24;
      if (c.methodId == kMethodBzip2) need = 900000;
      if (c.methodId == kMethodDeflate) need = 32768;
      largest = std::max(largest, need);
    }
  return largest;
}

struct Method {
  const char* name;
  const char* switches;  // for 7zz a
};
const Method kMethods[] = {{"LZMA2", "-m0=LZMA2 -mx=5 -mmt=2"},
                           {"PPMd", "-m0=PPMd -mx=5"},
                           {"BZip2", "-m0=BZip2 -mx=5 -mmt=2"},
                           {"Deflate", "-m0=Deflate -mx=5 -mmt=2"}};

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

  // decoding alone, into nothing: what the reader costs without the file system
  struct Null : ExtractSink {
    void Begin(size_t, const Entry&) override {}
    void Write(const uint8_t*, size_t) override {}
    void End(size_t, const Entry&) override {}
    void Abort(size_t, const Entry&) override {}
  };
  std::printf("%-8s %8s %9s %9s %10s %10s %7s %7s %10s %10s\n", "method", "MB", "7zz s", "reader s", "7zz MB/s",
              "reader MB/s", "ratio", "(wall)", "peak MB", "limit MB");
  for (const Method& m : kMethods) {
    fs::path archive = work / (std::string("bench-") + m.name + ".7z");
    if (!fs::exists(archive)) {
      std::printf("packing the data with %s (once)...\n", m.name);
      std::fflush(stdout);
      std::string pack = "cd '" + work.string() + "' && 7zz a -bso0 -bsp0 -t7z " + m.switches + " '" +
                         archive.filename().string() + ".tmp' data && mv '" + archive.filename().string() +
                         ".tmp' '" + archive.filename().string() + "'";
      if (std::system(pack.c_str()) != 0) return 1;
    }
    uint64_t unpacked = 0, dictionary = 0;
    {
      FileInStream in(archive.string());
      Reader reader(in);
      for (const Entry& e : reader.Entries()) unpacked += e.size;
      dictionary = DictionaryOf(reader);
    }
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
    std::printf("%-8s %8.1f %9.3f %9.3f %10.1f %10.1f %7.2f %7.2f %10.1f %10.1f\n", m.name, mb, sevenZip.cpu,
                ours.cpu, mb / sevenZip.cpu, mb / ours.cpu, sevenZip.cpu / ours.cpu, sevenZip.wall / ours.wall,
                std::max(ours.peakKb, decodeOnly.peakKb) / 1024.0, dictionary / 1048576.0 + 32);
    std::printf("%-8s decoding only: %.3f s CPU (%.1f MB/s)\n", "", decodeOnly.cpu, mb / decodeOnly.cpu);
    std::fflush(stdout);
  }
  std::printf("times: best of %d, CPU (user + system) seconds; ratio: 7zz time / reader time (goal: at least 0.90); "
              "peak: the reader's largest resident memory (goal: within the limit, the dictionary, model, block "
              "or window size + 32 MB)\n",
              kRuns);
  return 0;
}
