#include "engine/buffered_io.h"

#include <algorithm>
#include <cstring>

namespace kx::engine {

BufferedWriter::BufferedWriter(OsFile* file, uint64_t offset, size_t capacity)
    : file_(file), align_(std::max<size_t>(1, file->UncachedAlignment())), capacity_(capacity) {
  // Room for a whole buffer's worth after the partial block carried from the one before.
  for (LargeBlock& buffer : buffers_) buffer = LargeBlock::Take(capacity_ + align_);
  const size_t lead = static_cast<size_t>(offset % align_);
  base_ = offset - lead;
  if (lead > 0) {
    // The first block begins with what the file holds before the offset (nothing in a new
    // file). Writing those bytes again as they are changes nothing, torn or not.
    char* at = buffers_[0].data();
    const size_t got = file_->ReadAt(base_, at, lead);
    std::memset(at + got, 0, lead - got);
    used_ = lead;
  }
}

void BufferedWriter::Write(const void* data, size_t n) {
  const char* in = static_cast<const char*>(data);
  if (align_ == 1 && used_ == 0 && n >= capacity_) {
    // Plain writes take a large piece from where it is.
    WritePending();
    WriteOut(in, base_, n);
    base_ += n;
    return;
  }
  if (n > 0) unwritten_ = true;
  while (n > 0) {
    if (used_ == capacity_ + align_) SetAside();
    const size_t take = std::min(n, capacity_ + align_ - used_);
    std::memcpy(buffers_[current_].data() + used_, in, take);
    used_ += take;
    in += take;
    n -= take;
  }
}

char* BufferedWriter::Reserve(size_t n) {
  if (used_ + n > capacity_ + align_) SetAside();
  char* at = buffers_[current_].data() + used_;
  used_ += n;
  unwritten_ = true;
  return at;
}

void BufferedWriter::SetAside() {
  WritePending();
  const size_t whole = used_ / align_ * align_;
  const size_t carry = used_ - whole;
  const int other = current_ ^ 1;
  std::memcpy(buffers_[other].data(), buffers_[current_].data() + whole, carry);
  if (whole > 0) {
    pending_ = true;
    pending_offset_ = base_;
    pending_bytes_ = whole;
  }
  base_ += whole;
  used_ = carry;
  current_ = other;
}

void BufferedWriter::WritePending() {
  if (!pending_) return;
  pending_ = false;
  WriteOut(buffers_[current_ ^ 1].data(), pending_offset_, pending_bytes_);
}

void BufferedWriter::Flush() {
  WritePending();
  if (!unwritten_ || used_ == 0) return;
  unwritten_ = false;
  char* data = buffers_[current_].data();
  const size_t padded = (used_ + align_ - 1) / align_ * align_;
  std::memset(data + used_, 0, padded - used_);
  WriteOut(data, base_, padded);
  // A partial last block is written again, fuller, by the writes that may follow.
  const size_t whole = used_ / align_ * align_;
  std::memmove(data, data + whole, used_ - whole);
  base_ += whole;
  used_ -= whole;
}

void BufferedWriter::WriteOut(const char* data, uint64_t offset, size_t bytes) {
  file_->WriteUncached(offset, data, bytes);
  if (write_behind_) file_->StartWriteback(offset, bytes);
}

}  // namespace kx::engine
