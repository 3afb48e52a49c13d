// A small writer of packed archives for the tests: entry blocks, then the
// directory, then "sbX" and the directory offset. Fields can be forced to
// build damaged archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/pack_codec.h"

struct ArchiveEntry {
  ArchiveEntry(std::string name_, std::string stored_, std::optional<int32_t> offset_ = std::nullopt,
               std::optional<int32_t> size_ = std::nullopt)
      : name(std::move(name_)), stored(std::move(stored_)), offset(offset_), size(size_) {}

  std::string name;
  std::string stored;                  // the entry's block as stored
  std::optional<int32_t> offset;       // forced data offset
  std::optional<int32_t> size;         // forced stored size
  int32_t written_offset = 0;          // what the directory holds, after build
  int32_t written_size = 0;
};

// A PackCodec block of the text.
inline std::string pack_block(const std::string& text) {
  PackCodec codec;
  codec.encode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  return std::string(reinterpret_cast<const char*>(codec.output), static_cast<size_t>(codec.output_length));
}

inline void put_le32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The archive's bytes. With from_end, the directory offset and the data
// offsets count back from the end of the file.
inline std::string build_archive(std::vector<ArchiveEntry>& entries, bool from_end,
                                 std::optional<int32_t> forced_directory = std::nullopt) {
  std::string data = "HEADER--";  // so that no offset is 0
  std::vector<int64_t> at;
  for (const ArchiveEntry& e : entries) {
    at.push_back(static_cast<int64_t>(data.size()));
    data += e.stored;
  }
  int64_t directory_size = 1;
  for (const ArchiveEntry& e : entries) directory_size += 1 + static_cast<int64_t>(e.name.size()) + 8;
  const int64_t directory_at = static_cast<int64_t>(data.size());
  const int64_t total = directory_at + directory_size + 7;
  const int64_t base = from_end ? total : 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    ArchiveEntry& e = entries[i];
    e.written_offset = e.offset ? *e.offset : static_cast<int32_t>(at[i] - base);
    e.written_size = e.size ? *e.size : static_cast<int32_t>(e.stored.size());
    data += static_cast<char>(e.name.size());
    data += e.name;
    put_le32(data, static_cast<uint32_t>(e.written_offset));
    put_le32(data, static_cast<uint32_t>(e.written_size));
  }
  data += '\0';
  data += "sbX";
  const int32_t directory = forced_directory ? *forced_directory : static_cast<int32_t>(directory_at - base);
  put_le32(data, static_cast<uint32_t>(directory));
  return data;
}
