// Builds the chain of decoders of one folder and returns the folder's data.
#pragma once

#include <functional>
#include <string>

#include "formats/sevenzip/aes_coder.h"
#include "formats/sevenzip/archive_database.h"

namespace vornik::sevenzip {

// The key of an AES coder (from the password); ArchiveError kWrongPassword when there is
// no password to derive it from.
using KeyProvider = std::function<AesKey(const AesCoderProps&)>;

// packOffsets and packSizes: the folder's packed streams, in the order of packedStreams.
// threads: for the coders that decode parts of their stream at once (BZip2, LZMA2); with more
// than one, `in` is read from several threads at once and must allow it (LockedInStream).
SourcePtr OpenFolder(InStream& in, const Folder& folder, const uint64_t* packOffsets, const uint64_t* packSizes,
                     const DecodeLimits& limits, const KeyProvider& key, unsigned threads = 1);

// The memory the folder's decoders take by design: LZMA's window (the dictionary, at most the
// output), PPMd's model, BZip2's block, Deflate's window.
uint64_t DecoderMemory(const Folder& folder);

bool IsSupportedMethod(uint64_t methodId);
// The method's name as 7-Zip lists it ("PPMD", "ARM64"), or "with id 4F71104" for one
// this reader does not know at all.
std::string MethodName(uint64_t methodId);

}  // namespace vornik::sevenzip
