#include "formats/sevenzip/reader.h"

#include <algorithm>

#include "formats/ansi.h"
#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/folder_decoder.h"

namespace vornik::sevenzip {

namespace {

constexpr size_t kChunk = size_t(1) << 20;
// How much of an encrypted folder a password check decodes at most.
constexpr uint64_t kCheckLimit = uint64_t(16) << 20;

void Discard(ByteSource& source, uint64_t size, uint8_t* buf) {
  while (size > 0) {
    const uint8_t* data;
    size_t n = source.ReadView(&data, size_t(std::min<uint64_t>(size, kChunk)), buf);
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
    size -= n;
  }
}

}  // namespace

Reader::Reader(InStream& in, ReaderOptions options) : in_(in), options_(std::move(options)) {
  db_ = ReadDatabase(in_, options_.limits, [this](const Folder& f, const uint64_t* offsets, const uint64_t* sizes) {
    return OpenFolder(in_, f, offsets, sizes, options_.limits, [this](const AesCoderProps& p) { return Key(p); });
  });
}

bool Reader::HasEncryptedData() const {
  return std::any_of(db_.folders.begin(), db_.folders.end(), [](const Folder& f) { return f.IsEncrypted(); });
}

void Reader::CheckMethods(const std::vector<bool>& selected) const {
  std::vector<bool> used(db_.folders.size(), selected.empty());
  for (size_t i = 0; i < db_.entries.size() && !selected.empty(); ++i)
    if (db_.entries[i].hasStream && IsSelected(selected, i)) used[db_.entries[i].folder] = true;
  for (size_t f = 0; f < db_.folders.size(); ++f)
    for (const Coder& c : db_.folders[f].coders)
      if (used[f] && !IsSupportedMethod(c.methodId))
        Fail(ErrorKind::kUnsupported, "Unsupported compression method " + MethodName(c.methodId));
}

AesKey Reader::Key(const AesCoderProps& props) {
  if (!passwordAsked_) {
    passwordAsked_ = true;
    if (options_.password) password_ = options_.password();
  }
  if (!password_) Fail(ErrorKind::kWrongPassword, "The archive is encrypted and no password was given");
  for (const auto& [p, key] : keys_)
    if (p.numCyclesPower == props.numCyclesPower && p.salt == props.salt) return key;
  AesKey key = DeriveAesKey(props, *password_);
  keys_.emplace_back(props, key);
  return key;
}

SourcePtr Reader::Open(uint32_t folder) {
  const Folder& f = db_.folders[folder];
  return OpenFolder(in_, f, db_.packOffsets.data() + f.firstPackStream, db_.packSizes.data() + f.firstPackStream,
                    options_.limits, [this](const AesCoderProps& p) { return Key(p); });
}

void Reader::CheckPassword() {
  for (uint32_t fi = 0; fi < db_.folders.size(); ++fi) {
    const Folder& f = db_.folders[fi];
    if (!f.IsEncrypted()) continue;
    const Entry* first = nullptr;
    for (const Entry& e : db_.entries)
      if (e.hasStream && e.folder == fi) {
        first = &e;
        break;
      }
    bool checkCrc = first && first->hasCrc && first->size > 0 && first->size <= kCheckLimit;
    uint64_t want = checkCrc ? first->size : std::min(f.UnpackSize(), uint64_t(1) << 20);
    try {
      SourcePtr source = Open(fi);
      RawBuffer buf = AllocateBuffer(kChunk, "extraction buffer");
      uint32_t crc = 0;
      for (uint64_t left = want; left > 0;) {
        const uint8_t* data;
        size_t n = source->ReadView(&data, size_t(std::min<uint64_t>(left, kChunk)), buf.get());
        if (n == 0) Fail(ErrorKind::kCorrupt, "short");
        crc = Crc32Update(crc, data, n);
        left -= n;
      }
      if (checkCrc && crc != first->crc) Fail(ErrorKind::kCorrupt, "CRC");
    } catch (const ArchiveError& e) {
      if (e.kind() == ErrorKind::kCorrupt) Fail(ErrorKind::kWrongPassword, "Wrong password, or the data is damaged");
      throw;
    }
    return;
  }
}

void Reader::Extract(const std::vector<bool>& selected, ExtractSink& sink) {
  auto isSelected = [&](size_t i) {
    return !db_.entries[i].isAnti && IsSelected(selected, i);
  };
  CheckMethods(selected);  // before anything is written
  std::vector<size_t> lastInFolder(db_.folders.size(), SIZE_MAX);
  for (size_t i = 0; i < db_.entries.size(); ++i)
    if (db_.entries[i].hasStream && isSelected(i)) lastInFolder[db_.entries[i].folder] = i;

  RawBuffer buf;
  SourcePtr source;
  uint32_t current = 0;
  uint64_t pos = 0;  // in the current folder's output
  for (size_t i = 0; i < db_.entries.size(); ++i) {
    if (!isSelected(i)) continue;
    const Entry& e = db_.entries[i];
    if (!e.hasStream) {
      sink.Begin(i, e);
      sink.End(i, e);
      continue;
    }
    if (!buf) buf = AllocateBuffer(kChunk, "extraction buffer");
    const bool encrypted = db_.folders[e.folder].IsEncrypted();
    sink.Begin(i, e);
    try {
      if (!source || current != e.folder) {
        source = Open(e.folder);
        current = e.folder;
        pos = 0;
      }
      Discard(*source, e.folderOffset - pos, buf.get());
      uint32_t crc = 0;
      for (uint64_t left = e.size; left > 0;) {
        const uint8_t* data;
        size_t n = source->ReadView(&data, size_t(std::min<uint64_t>(left, kChunk)), buf.get());
        if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
        crc = Crc32Update(crc, data, n);
        sink.Write(data, n);
        left -= n;
      }
      pos = e.folderOffset + e.size;
      if (e.hasCrc && crc != e.crc) Fail(ErrorKind::kCorrupt, "CRC mismatch");
    } catch (const ArchiveError& err) {
      sink.Abort(i, e);
      if (encrypted && err.kind() == ErrorKind::kCorrupt)
        Fail(ErrorKind::kWrongPassword, "Wrong password, or the data of \"" + EntryNameUtf8(e) + "\" is damaged");
      if (err.kind() == ErrorKind::kCorrupt)
        Fail(ErrorKind::kCorrupt, std::string(err.what()) + " in \"" + EntryNameUtf8(e) + "\"");
      throw;
    } catch (...) {
      sink.Abort(i, e);
      throw;
    }
    sink.End(i, e);
    if (lastInFolder[e.folder] == i) source.reset();
  }
}

std::string EntryNameUtf8(const Entry& entry) {
  std::u16string name = entry.name;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return Utf16ToUtf8(name);
}

}  // namespace vornik::sevenzip
