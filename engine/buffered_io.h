// Large sequential writes of a file through two buffers. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/large_memory.h"
#include "engine/os_file.h"

namespace kx::engine {

// Gathers writes into large blocks written at increasing offsets, bypassing the system's
// cache of the file (OsFile::WriteUncached). Every write covers whole blocks of the file's
// alignment: the first begins with the bytes the file holds before the starting offset, and
// the last is padded with zeros, so that after Flush() the file may end past Offset() until
// the caller cuts it there.
//
// Of the two buffers, one is filled while the other, once full, waits to be written
// (WritePending): a caller can fill one on other threads while its own writes the other.
class BufferedWriter {
 public:
  BufferedWriter(OsFile* file, uint64_t offset, size_t capacity = size_t(1) << 20);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void Write(const void* data, size_t n);
  // Room for `n` bytes (at most Capacity()) to be filled in place, valid until the next call
  // but WritePending(). When the buffer being filled has no room, it is set aside to be
  // written and the other one takes its place (after the one set aside before is written).
  char* Reserve(size_t n);
  // Writes the buffer set aside, if there is one.
  void WritePending();
  // Writes everything held.
  void Flush();
  uint64_t Offset() const { return base_ + used_; }
  size_t Capacity() const { return capacity_; }
  // Asks the system to start writing each block as soon as it is written, where writes go
  // through its cache, so that a flush waits for less.
  void WriteBehind() { write_behind_ = true; }

 private:
  // Sets the buffer being filled aside; its last block, when partial, begins the other one.
  void SetAside();
  // Writes `bytes` bytes (whole blocks but at a flush) from `data` at `offset`.
  void WriteOut(const char* data, uint64_t offset, size_t bytes);

  OsFile* file_;
  size_t align_;
  size_t capacity_;
  LargeBlock buffers_[2];
  int current_ = 0;
  uint64_t base_;           // the file offset of the current buffer's first byte
  size_t used_ = 0;         // bytes of it in use, the bytes carried from before included
  bool unwritten_ = false;  // bytes were added since the last flush
  bool pending_ = false;    // the other buffer waits to be written
  uint64_t pending_offset_ = 0;
  size_t pending_bytes_ = 0;
  bool write_behind_ = false;
};

}  // namespace kx::engine
