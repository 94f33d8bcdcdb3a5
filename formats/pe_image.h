// Image end of a PE module: the largest raw data offset + raw data size over the section
// table. Every byte of the file after it is appended data (the engine's payload, the archive
// library's message file).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornik {

// headers: the module's headers (file or mapped image; they are the same bytes).
// Empty when they are not a well-formed PE header.
std::optional<uint64_t> PeImageEnd(std::string_view headers);
// Size of the headers as the optional header records it, or 0 when malformed.
uint32_t PeSizeOfHeaders(std::string_view headers);

// The certificate table that signing appends (the security directory: a file offset and a
// size, both 0 when the image is not signed). Empty when the headers are malformed.
struct PeFileRange {
  uint32_t offset = 0, size = 0;
};
std::optional<PeFileRange> PeCertificateTable(std::string_view headers);
// File offsets of the header fields a build sets: the time stamp and the checksum (0 when
// malformed).
uint64_t PeTimeStampOffset(std::string_view headers);
uint64_t PeCheckSumOffset(std::string_view headers);
// Where the data appended to an image ends: the certificate table's start when one follows,
// otherwise the end of the file. Data appended before signing lies between the image end and
// this offset, followed by the padding the signing tool adds.
uint64_t PeAppendedDataEnd(std::string_view headers, uint64_t fileSize);

}  // namespace vornik
