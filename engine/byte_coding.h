// Byte coding of the engine's files: little-endian numbers in headers and records,
// big-endian ones in keys (so that keys order by memcmp), and the CRC-32 of headers and pages.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx::engine {

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

inline void PutU16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v);
  p[1] = static_cast<char>(v >> 8);
}
inline void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
inline void PutU64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
inline uint16_t GetU16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
inline uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}
inline uint64_t GetU64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}
// Big-endian 32-bit numbers as one load or store and a byte swap.
inline uint32_t ToBigEndian32(uint32_t v) {
  return std::endian::native == std::endian::big ? v : __builtin_bswap32(v);
}
inline void PutBE32(char* p, uint32_t v) {
  v = ToBigEndian32(v);
  std::memcpy(p, &v, 4);
}
inline uint32_t GetBE32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ToBigEndian32(v);
}
inline uint64_t ToBigEndian64(uint64_t v) {
  return std::endian::native == std::endian::big ? v : __builtin_bswap64(v);
}
inline void PutBE64(char* p, uint64_t v) {
  v = ToBigEndian64(v);
  std::memcpy(p, &v, 8);
}
inline uint64_t GetBE64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return ToBigEndian64(v);
}

// Copies n bytes between places that do not overlap. Keys are short and of a width known
// only at run time: a few fixed-size moves cost less than a call of the library's copy.
inline void CopyShort(char* out, const char* in, size_t n) {
  if (n > 32) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    uint64_t v;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&v, in + i, 8);
      std::memcpy(out + i, &v, 8);
    }
    std::memcpy(&v, in + n - 8, 8);  // the last 8, overlapping the ones before
    std::memcpy(out + n - 8, &v, 8);
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, in, 4);
    std::memcpy(&last, in + n - 4, 4);
    std::memcpy(out, &first, 4);
    std::memcpy(out + n - 4, &last, 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// What the decoding of a file's fixed header found.
enum class HeaderStatus { kOk, kNotOurs, kDamaged };

}  // namespace kx::engine
