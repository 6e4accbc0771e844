/*
 * Reads and writes typed values at a moving position in a run of bytes that is held in memory or
 * taken from a region of a file. Binding to a file reads nothing; load_buffer_into_mem fills
 * buffer_ later. The typed reads go through read_at and the writes through write_at, which check
 * the range before position_ advances. The logical length size_ may exceed the buffer, and the
 * bytes in between count as zero. A failed read still advances and yields zero or an empty string,
 * while a refused write leaves position and size alone.
 */
#include "base/DATA_MAP/data_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <new>
#include <stdexcept>
#include <cstdio>
#include <cstring>

#include "base/CHECKSUM/crcgen.h"
#include "base/DIAG/user_msg_api.h"
#include "base/FILEIO/fhm.h"
#include "base/FILEIO/pfio.h"

namespace {

const char kEmptyString[] = "";
// Sizes and positions are 32-bit, so write_at and copy_data compare their 64-bit end offsets with
// this before narrowing them.
const uint64_t kMaxSize = 0xFFFFFFFFu;

USER_MSG *umsg() { return USER_MSG::get_umsg_obj(); }

}  // namespace

// ---------------------------------------------------------------------------
// Pointer-level codecs

const uint8_t *DATA_MAP::ULEB128_read(const uint8_t *p, uint32_t *out) {
  // Each byte carries 7 bits, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. There is no
  // length limit here, so the caller must know that a byte with a clear top bit follows.
  uint32_t result = 0;
  unsigned shift = 0;
  uint8_t byte;
  do {
    byte = *p++;
    // Shifting a 32-bit value by 32 or more is undefined; groups after the fifth are consumed but
    // ignored.
    if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7F) << shift;
    shift += 7;
  } while (byte & 0x80);
  if (out) *out = result;
  return p;
}

const uint8_t *DATA_MAP::SLEB128_read(const uint8_t *p, int32_t *out) {
  uint32_t result = 0;
  unsigned shift = 0;
  uint8_t byte;
  do {
    byte = *p++;
    if (shift < 32) result |= static_cast<uint32_t>(byte & 0x7F) << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 6 of the last byte is the sign: a single 7F gives 0x7F, then the bits from 7 up are set,
  // making -1. After five bytes all 32 bits are already filled.
  if (shift < 32 && (byte & 0x40)) result |= ~0u << shift;
  if (out) *out = static_cast<int32_t>(result);
  return p;
}

const uint8_t *DATA_MAP::UINT8_read(const uint8_t *p, uint8_t *out) {
  *out = *p;
  return p + 1;
}

const uint8_t *DATA_MAP::UINT16_read(const uint8_t *p, uint16_t *out, int endian) {
  uint64_t value;
  p = UINT_read(p, &value, endian, 2);
  *out = static_cast<uint16_t>(value);
  return p;
}

const uint8_t *DATA_MAP::UINT32_read(const uint8_t *p, uint32_t *out, int endian) {
  uint64_t value;
  p = UINT_read(p, &value, endian, 4);
  *out = static_cast<uint32_t>(value);
  return p;
}

// Bytes 12 34 give 0x1234 for BIG and 0x3412 for any other endian value. When n is above 8, bytes
// whose place lies beyond 64 bits are dropped.
const uint8_t *DATA_MAP::UINT_read(const uint8_t *p, uint64_t *out, int endian, unsigned n) {
  uint64_t value = 0;
  for (unsigned i = 0; i < n; i++) {
    unsigned shift = endian == BIG ? 8 * (n - 1 - i) : 8 * i;
    if (shift < 64) value |= static_cast<uint64_t>(p[i]) << shift;
  }
  *out = value;
  return p + n;
}

uint8_t *DATA_MAP::ULEB128_write(uint8_t *p, uint32_t value) {
  // The test comes last so that 0 still produces one byte.
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    *p++ = byte;
  } while (value != 0);
  return p;
}

uint8_t *DATA_MAP::SLEB128_write(uint8_t *p, int32_t value) {
  for (;;) {
    uint8_t byte = value & 0x7F;
    value >>= 7;  // arithmetic
    // Stops once the rest is pure sign and bit 6 of this byte already shows that sign. So -64 fits
    // in 40, but 64 needs C0 00, because 40 alone would read back as -64.
    bool done = (value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40));
    if (!done) byte |= 0x80;
    *p++ = byte;
    if (done) return p;
  }
}

uint8_t *DATA_MAP::UINT8_write(uint8_t *p, uint8_t value) {
  *p = value;
  return p + 1;
}

uint8_t *DATA_MAP::UINT16_write(uint8_t *p, uint16_t value, int endian) { return UINT_write(p, value, endian, 2); }

uint8_t *DATA_MAP::UINT32_write(uint8_t *p, uint32_t value, int endian) { return UINT_write(p, value, endian, 4); }

uint8_t *DATA_MAP::UINT_write(uint8_t *p, uint64_t value, int endian, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    unsigned shift = endian == BIG ? 8 * (n - 1 - i) : 8 * i;
    // Places beyond 64 bits are stored as 0, whatever the sign of the value was before conversion.
    p[i] = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
  return p + n;
}

uint32_t DATA_MAP::ULEB128_size(uint32_t value) {
  uint32_t n = 1;
  while (value >>= 7) n++;
  return n;
}

// Uses the same stop test as the SLEB128 encoder and must stay in step with it, because the member
// write reserves exactly this many bytes before encoding.
uint32_t DATA_MAP::SLEB128_size(int32_t value) {
  uint32_t n = 0;
  for (;;) {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    n++;
    if ((value == 0 && !(byte & 0x40)) || (value == -1 && (byte & 0x40))) return n;
  }
}

void DATA_MAP::toggle_endian(uint16_t &value) { value = static_cast<uint16_t>((value >> 8) | (value << 8)); }

void DATA_MAP::toggle_endian(int16_t &value) {
  uint16_t bits = static_cast<uint16_t>(value);
  toggle_endian(bits);
  value = static_cast<int16_t>(bits);
}

void DATA_MAP::toggle_endian(uint32_t &value) {
  value = (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

void DATA_MAP::toggle_endian(int32_t &value) {
  uint32_t bits = static_cast<uint32_t>(value);
  toggle_endian(bits);
  value = static_cast<int32_t>(bits);
}

int DATA_MAP::host_endian() {
  uint16_t probe = 0x1234;
  uint8_t first;
  // The byte at the lowest address is the high half of the probe only on a big-endian host.
  std::memcpy(&first, &probe, 1);
  return first == 0x12 ? BIG : LITTLE;
}

const char *DATA_MAP::endian_name(int endian) {
  if (endian == LITTLE) return "little endian";
  if (endian == BIG) return "big endian";
  return "unknown endianness";
}

bool DATA_MAP::contains_all_zeroes(const uint8_t *p, size_t len) {
  for (size_t i = 0; i < len; i++) {
    if (p[i] != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Construction, flags

DATA_MAP::DATA_MAP(uint32_t n) { grow_mempool(n); }

DATA_MAP::DATA_MAP(const DATA_MAP &other) { *this = other; }

DATA_MAP &DATA_MAP::operator=(const DATA_MAP &other) {
  if (this == &other) return *this;
  // An unmodified file map is copied by binding to the same file region, with no bytes moved. A
  // changed or memory-only map has its buffer copied instead, and a map with no loaded bytes
  // passes on just its size.
  if (other.file_ != nullptr && !other.modified()) {
    set_data(other.file_, other.file_offset_, other.size_);
  } else if (other.flag(F_LOADED) && !other.buffer_.empty()) {
    if (other.buffer_.size() >= other.size_) {
      set_data(other.buffer_.data(), other.size_);
    } else {
      // set_data copies size_ bytes from the pointer, so a shorter buffer is padded first to keep
      // that copy in range.
      std::vector<uint8_t> padded(other.buffer_);
      padded.resize(other.size_, 0);
      set_data(padded.data(), other.size_);
    }
  } else {
    set_size(other.size_);
  }
  set_endian(other.get_endian());
  return *this;
}

void DATA_MAP::set_endian(int endian) {
  if (endian == BIG) {
    set_flag(F_BIG_ENDIAN);
  } else {
    clear_flag(F_BIG_ENDIAN);
  }
}

bool DATA_MAP::has_data() const {
  // False only for a loaded map that has no file and was neither bound nor written, which is the
  // state reset leaves.
  return !(flag(F_LOADED) && !flag(F_MODIFIED) && !flag(F_CONTENTS_SET) && file_ == nullptr);
}

void DATA_MAP::set_min_size(uint32_t n) {
  if (size_ < n) size_ = n;
  set_min_bufsize(n);
}

// ---------------------------------------------------------------------------
// Buffer management

bool DATA_MAP::grow_mempool(uint64_t n) {
  if (buffer_.size() >= n) return true;
  // resize throws length_error for an impossible size and bad_alloc when memory runs out. Either
  // way the old buffer stays as it was, and callers can tell from its size.
  try {
    buffer_.resize(n, 0);
  } catch (const std::bad_alloc &) {
    return false;
  } catch (const std::length_error &) {
    return false;
  }
  return true;
}

void DATA_MAP::set_min_bufsize(uint64_t n) {
  if (n == 0) return;
  if (flag(F_LOADED) && buffer_.size() >= n) return;
  // Loading must come before growing: the file's bytes take their places first, and the growth
  // then only adds zeros behind them.
  ensure_loaded();
  if (buffer_.size() < n) grow_mempool(n);
}

// A const map cannot grow its buffer, so a shortfall is reported instead.
bool DATA_MAP::set_min_bufsize(uint64_t n) const {
  if (n == 0 || buffer_big_enough(n)) return true;
  report_range("buffer of size %lu not big enough on const DATA_MAP 0x%p of size %lu", static_cast<unsigned long>(n),
               static_cast<const void *>(this), static_cast<unsigned long>(size_));
  return false;
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void DATA_MAP::free_mempool() { std::vector<uint8_t>().swap(buffer_); }

void DATA_MAP::load_buffer_into_mem() {
  if (flag(F_LOADED)) return;
  // size_ may have been changed since binding, so neither limit alone will do: a size of 100 over
  // a region of 60 loads 60 bytes.
  uint32_t n = std::min(size_, region_size_);
  if (n == 0) {
    set_flag(F_LOADED);
    return;
  }
  if (!grow_mempool(n)) {
    // The map holds what it could: nothing. Its readers find an end there, not gigabytes of zeros.
    size_ = static_cast<uint32_t>(std::min<uint64_t>(size_, buffer_.size()));
    report_read_failure("cannot hold the 0x%lx bytes at offset 0x%lx of \"%s\" in memory", static_cast<unsigned long>(n),
                        static_cast<unsigned long>(file_offset_), file_ != nullptr ? file_->name() : "");
  } else if (file_ != nullptr) {
    read_file(file_offset_, buffer_.data(), n);
  }
  // Set even after a failed read, so the failure is reported once and not again on each access.
  set_flag(F_LOADED);
}

bool DATA_MAP::read_file(uint32_t offset, void *dst, uint32_t n) const {
  FILE *fp = file_->fp();
  const char *why = nullptr;
  int error = 0;
  size_t got = 0;
  if (fp == nullptr) {
    why = "the file cannot be opened again";
  } else {
    // The stream's position is saved here and put back at the end, so other users of the same FILE
    // are not disturbed.
    long saved = pftell(fp, true);
    if (pfseek(fp, static_cast<long>(offset), SEEK_SET, true) != 0) {
      error = errno;
    } else {
      got = std::fread(dst, 1, n, fp);
      if (got < n) {
        if (std::ferror(fp)) error = errno;
        // A short fread without a stream error means end of file. clearerr then resets the sticky
        // flags for whoever uses the stream next.
        why = error ? nullptr : "the file ends before them";
        std::clearerr(fp);
      }
    }
    if (saved >= 0) pfseek(fp, saved, SEEK_SET, true);
  }
  if (got == n && why == nullptr && error == 0) return true;
  // Bytes that did arrive are kept and the rest zeroed, so dst is fully defined even on failure.
  // EIO serves as the reason when a failed call left errno at 0.
  std::memset(static_cast<uint8_t *>(dst) + got, 0, n - got);
  report_read_failure("could not read 0x%lx bytes at offset 0x%lx of \"%s\": %s", static_cast<unsigned long>(n),
                      static_cast<unsigned long>(offset), file_->name(), why ? why : std::strerror(error ? error : EIO));
  return false;
}

int DATA_MAP::load() {
  load_buffer_into_mem();
  return 0;
}

int DATA_MAP::unload() {
  // Only a copy that can be read again goes: a map held in memory alone keeps its bytes.
  if (file_ == nullptr) return 0;
  free_mempool();
  clear_flag(F_LOADED);
  return 0;
}

void DATA_MAP::reset() {
  size_ = 0;
  file_ = nullptr;
  file_offset_ = 0;
  region_size_ = 0;
  position_ = 0;
  // Only the byte order survives a reset. The map counts as loaded because it has no file left to
  // read from.
  flags_ = static_cast<uint8_t>((flags_ & F_BIG_ENDIAN) | F_LOADED);
  free_mempool();
}

uint8_t *DATA_MAP::dptr() {
  ensure_loaded();
  // Position 0 of an empty buffer is allowed and gives null; any other position outside the buffer
  // is fatal.
  if (position_ >= buffer_.size() && !(position_ == 0 && buffer_.empty())) {
    umsg()->apperror(
        "attempt to get a pointer at index %lu in the data buffer of DATA_MAP 0x%08lx, whose buffer is of size %lu",
        static_cast<unsigned long>(position_), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
        static_cast<unsigned long>(buffer_.size()));
    umsg()->fatal("refusing to return an invalid pointer value; aborting");
    return nullptr;
  }
  return buffer_.empty() ? nullptr : buffer_.data() + position_;
}

uint8_t *DATA_MAP::operator[](uint32_t i) {
  // position_ is borrowed because check_ABR and dptr both work from it. A map with bound contents
  // is not grown here: an index past its size is reported. Any other map grows to hold index i.
  uint32_t saved = position_;
  position_ = i;
  if (flag(F_CONTENTS_SET)) {
    check_ABR(1);
  } else {
    set_min_bufsize(static_cast<uint64_t>(i) + 1);
    if (size_ <= i) size_ = i + 1;
  }
  uint8_t *p = dptr();
  position_ = saved;
  return p;
}

// The count handed back can be below size_ when the buffer could not be grown; with a count of 0
// the pointer is null.
const uint8_t *DATA_MAP::all_bytes(uint32_t *n) {
  set_min_bufsize(size_);
  *n = static_cast<uint32_t>(std::min<uint64_t>(size_, buffer_.size()));
  return *n != 0 ? buffer_.data() : nullptr;
}

bool DATA_MAP::check_ABR(uint32_t n) {
  // The sum is 64-bit because position 0xFFFFFFFF plus 2 would wrap to 1 and pass. Ending exactly
  // at size_ is allowed. A failure is only reported; the caller decides whether to go on.
  if (static_cast<uint64_t>(position_) + n <= size_) return true;
  report_range("reading %lu bytes at position %lu, which accesses data beyond the end of DATA_MAP 0x%p of size %lu",
               static_cast<unsigned long>(n), static_cast<unsigned long>(position_), static_cast<const void *>(this),
               static_cast<unsigned long>(size_));
  return false;
}

// The member pointer selects which sink method gets the text, which is cut to 511 characters.
// Without a sink it goes out through "%s", so a percent sign in a file name is not taken as a
// format.
void DATA_MAP::report(void (ERROR_SINK::*to_sink)(const char *), const char *format, va_list args) const {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (sink_) {
    (sink_->*to_sink)(text);
  } else {
    umsg()->apperror("%s", text);
  }
}

void DATA_MAP::report_range(const char *format, ...) const {
  va_list ap;
  va_start(ap, format);
  report(&ERROR_SINK::data_map_error, format, ap);
  va_end(ap);
}

void DATA_MAP::report_read_failure(const char *format, ...) const {
  va_list ap;
  va_start(ap, format);
  report(&ERROR_SINK::data_map_read_error, format, ap);
  va_end(ap);
}

uint8_t DATA_MAP::byte_at(uint64_t i) const {
  return i < size_ && i < buffer_.size() ? buffer_[static_cast<size_t>(i)] : 0;
}

// ---------------------------------------------------------------------------
// Reads

const uint8_t *DATA_MAP::read_at(uint32_t n, uint32_t *avail) {
  // The order matters: loading can shrink size_ when memory is short, and check_ABR must see the
  // final value.
  ensure_loaded();
  if (!check_ABR(n)) return nullptr;
  if (data_beyond_mempool()) return nullptr;
  // The cast picks the const overload, which reports a short buffer rather than growing it. With
  // size 10, buffer 6, position 4 and n 4, avail becomes 2.
  static_cast<const DATA_MAP &>(*this).set_min_bufsize(static_cast<uint64_t>(position_) + n);
  *avail = static_cast<uint32_t>(std::min<uint64_t>(n, buffer_.size() - position_));
  return buffer_.data() + position_;
}

uint64_t DATA_MAP::read_fixed(unsigned n) {
  uint32_t avail = 0;
  const uint8_t *p = read_at(n, &avail);
  uint64_t value = 0;
  if (p != nullptr) {
    if (avail == n) {
      UINT_read(p, &value, get_endian(), n);
    } else {  // the size passes the buffer: the missing bytes count as 0
      // n comes from a uint8_t or a small constant, so 256 bytes always suffice. If only 12 of two
      // bytes is there, the result is 0x1200 in big endian and 0x0012 in little.
      uint8_t bytes[256] = {};
      std::memcpy(bytes, p, avail);
      UINT_read(bytes, &value, get_endian(), n);
    }
  }
  // Advances after a failure too, so the reads that follow keep to their places in the layout.
  position_ += n;
  return value;
}

uint8_t DATA_MAP::UINT8_read() { return static_cast<uint8_t>(read_fixed(1)); }
int8_t DATA_MAP::INT8_read() { return static_cast<int8_t>(read_fixed(1)); }
uint16_t DATA_MAP::UINT16_read() { return static_cast<uint16_t>(read_fixed(2)); }
int16_t DATA_MAP::INT16_read() { return static_cast<int16_t>(read_fixed(2)); }
uint32_t DATA_MAP::UINT32_read() { return static_cast<uint32_t>(read_fixed(4)); }
int32_t DATA_MAP::INT32_read() { return static_cast<int32_t>(read_fixed(4)); }
uint64_t DATA_MAP::UINT64_read() { return read_fixed(8); }
int64_t DATA_MAP::INT64_read() { return static_cast<int64_t>(read_fixed(8)); }
uint64_t DATA_MAP::UINT_read(uint8_t n) { return read_fixed(n); }

int64_t DATA_MAP::INT_read(uint8_t n) {
  uint64_t value = read_fixed(n);
  // Copies the top bit of the field upward: three bytes holding 0xFFFFFE become -2. Widths of 0
  // and of 8 or more are left out, as their shifts would be out of range.
  if (n > 0 && n < 8 && (value >> (8 * n - 1)) & 1) value |= ~0ull << (8 * n);
  return static_cast<int64_t>(value);
}

// Counts the bytes from position_ through the terminator, so "ab" with its zero byte gives 3. The
// pointer-level decoders have no bound of their own and rely on this count.
uint32_t DATA_MAP::scan_length(bool leb) {
  ensure_loaded();
  uint64_t end = std::min<uint64_t>(size_, buffer_.size());
  uint32_t count = 0;
  for (uint64_t i = position_; i < end; i++) {
    count++;
    uint8_t byte = buffer_[static_cast<size_t>(i)];
    if (leb ? !(byte & 0x80) : byte == 0) return count;
  }
  return count + 1;  // unterminated: one byte past the end, so the read fails
}

uint32_t DATA_MAP::ULEB128_read() {
  uint32_t n = scan_length(true);
  uint32_t avail = 0;
  const uint8_t *p = read_at(n, &avail);
  uint32_t value = 0;
  if (p != nullptr && avail == n) ULEB128_read(p, &value);
  position_ += n;
  return value;
}

int32_t DATA_MAP::SLEB128_read() {
  uint32_t n = scan_length(true);
  uint32_t avail = 0;
  const uint8_t *p = read_at(n, &avail);
  int32_t value = 0;
  if (p != nullptr && avail == n) SLEB128_read(p, &value);
  position_ += n;
  return value;
}

// The result points into buffer_, so it holds only until the buffer is regrown, replaced or freed.
const char *DATA_MAP::string_read() {
  uint32_t n = scan_length(false);
  uint32_t avail = 0;
  const uint8_t *p = read_at(n, &avail);
  position_ += n;
  return p != nullptr && avail == n ? reinterpret_cast<const char *>(p) : kEmptyString;
}

void DATA_MAP::read(void *dst, uint32_t n) {
  uint8_t *out = static_cast<uint8_t *>(dst);
  uint32_t avail = 0;
  const uint8_t *p = read_at(n, &avail);
  if (p == nullptr) avail = 0;
  if (avail != 0) std::memmove(out, p, avail);
  if (n > avail) std::memset(out + avail, 0, n - avail);
  position_ += n;
}

void DATA_MAP::read_bypass(void *dst, uint32_t n) {
  // Once loaded, the buffer may hold edits that the file lacks, so it must be the source.
  // Otherwise just the wanted bytes are read, without loading the region.
  if (file_ == nullptr || flag(F_LOADED)) {
    read(dst, n);
    return;
  }
  check_ABR(n);
  // Zeroing first covers whatever the region cannot supply: with a region of 100, position 90 and
  // n 20, 10 bytes are read and 10 stay zero.
  if (n != 0) std::memset(dst, 0, n);
  uint32_t m = n;
  if (position_ > region_size_) {
    m = 0;
  } else if (region_size_ - position_ < m) {
    m = region_size_ - position_;
  }
  if (m > 0) read_file(file_offset_ + position_, dst, m);
  position_ += n;
}

uint64_t DATA_MAP::unpack(unsigned container, unsigned lsb, unsigned width) {
  if (width == 0) return 0;
  if (container > 8) {
    umsg()->apperror("unpack does not support container sizes larger than 8 bytes; returning 0");
    return 0;
  }
  if (static_cast<uint64_t>(lsb) + width > 8ull * container) {
    umsg()->apperror("DATA_MAP::unpack:  field size + lsb offset is greater than container size; returning 0");
    return 0;
  }
  // The position is put back, so several fields can be taken from one container. With 0x1234 in
  // two bytes, lsb 4 and width 8 give 0x23.
  uint32_t saved = position_;
  ensure_loaded();
  uint64_t value = check_ABR(container) ? UINT_read(static_cast<uint8_t>(container)) : 0;
  position_ = saved;
  value >>= lsb;
  // A shift by 64 is undefined, and a field that wide needs no mask.
  if (width < 64) value &= (1ull << width) - 1;
  return value;
}

// ---------------------------------------------------------------------------
// Writes

uint8_t *DATA_MAP::write_at(uint64_t n) {
  uint64_t end = static_cast<uint64_t>(position_) + n;
  if (end > kMaxSize) {
    report_range("writing %lu bytes at position %lu would pass the largest size of DATA_MAP 0x%p",
                 static_cast<unsigned long>(n), static_cast<unsigned long>(position_), static_cast<const void *>(this));
    return nullptr;
  }
  set_min_bufsize(end);
  if (buffer_.size() < end) {
    report_range("writing %lu bytes at position %lu needs more memory than the host has for DATA_MAP 0x%p",
                 static_cast<unsigned long>(n), static_cast<unsigned long>(position_), static_cast<const void *>(this));
    return nullptr;
  }
  // Null can also mean an empty buffer with nothing to write, which is why callers that accept n
  // == 0 test n as well.
  return buffer_.empty() ? buffer_.data() : buffer_.data() + std::min<uint64_t>(position_, buffer_.size());
}

// Call only after write_at has granted the range. Overwriting inside the map leaves size_ alone;
// passing its end extends it.
void DATA_MAP::wrote(uint32_t n) {
  position_ += n;
  set_flag(F_MODIFIED);
  if (size_ < position_) size_ = position_;
}

void DATA_MAP::write_fixed(uint64_t value, unsigned n) {
  uint8_t *p = write_at(n);
  if (p == nullptr && n != 0) return;
  if (n != 0) UINT_write(p, value, get_endian(), n);
  wrote(n);
}

void DATA_MAP::UINT8_write(uint8_t value) { write_fixed(value, 1); }
void DATA_MAP::INT8_write(int8_t value) { write_fixed(static_cast<uint8_t>(value), 1); }
void DATA_MAP::UINT16_write(uint16_t value) { write_fixed(value, 2); }
void DATA_MAP::INT16_write(int16_t value) { write_fixed(static_cast<uint16_t>(value), 2); }
void DATA_MAP::UINT32_write(uint32_t value) { write_fixed(value, 4); }
void DATA_MAP::INT32_write(int32_t value) { write_fixed(static_cast<uint32_t>(value), 4); }
void DATA_MAP::UINT64_write(uint64_t value) { write_fixed(value, 8); }
void DATA_MAP::INT64_write(int64_t value) { write_fixed(static_cast<uint64_t>(value), 8); }
void DATA_MAP::UINT_write(uint64_t value, uint8_t n) { write_fixed(value, n); }
void DATA_MAP::INT_write(int64_t value, uint8_t n) { write_fixed(static_cast<uint64_t>(value), n); }

void DATA_MAP::ULEB128_write(uint32_t value) {
  uint32_t n = ULEB128_size(value);
  uint8_t *p = write_at(n);
  if (p == nullptr) return;
  ULEB128_write(p, value);
  wrote(n);
}

void DATA_MAP::SLEB128_write(int32_t value) {
  uint32_t n = SLEB128_size(value);
  uint8_t *p = write_at(n);
  if (p == nullptr) return;
  SLEB128_write(p, value);
  wrote(n);
}

void DATA_MAP::string_write(const char *s) {
  if (s == nullptr) s = kEmptyString;
  // The terminator is written too, so string_read can find the end; a null pointer is stored as a
  // single zero byte.
  write(s, static_cast<uint32_t>(std::strlen(s) + 1));
}

void DATA_MAP::write(const void *src, uint32_t n) {
  uint8_t *p = write_at(n);
  if (p == nullptr && n != 0) return;
  if (n != 0) std::memmove(p, src, n);
  wrote(n);
}

uint32_t DATA_MAP::write(FHM_FILE *file, uint32_t n) {
  uint8_t *p = write_at(n);
  if (p == nullptr && n != 0) return 0;
  size_t got = pfread(p, 1, n, file != nullptr ? file->fp() : nullptr, true);
  // The map advances by all n bytes even when the file supplies fewer; the return value tells how
  // many came.
  wrote(n);
  return static_cast<uint32_t>(got);
}

uint32_t DATA_MAP::write(DATA_MAP &map, uint32_t n) {
  // The count is limited to what the source has left, and both positions advance by that amount.
  // Reading through read_bypass spares an unloaded source from being loaded whole.
  uint32_t left = map.position_ >= map.size_ ? 0 : map.size_ - map.position_;
  uint32_t m = std::min(n, left);
  if (m == 0) return 0;
  uint8_t *p = write_at(m);
  if (p == nullptr) return 0;
  map.read_bypass(p, m);
  wrote(m);
  return m;
}

void DATA_MAP::pack(uint64_t value, unsigned container, unsigned lsb, unsigned width) {
  if (container > 8) {
    umsg()->apperror("pack does not support container sizes larger than 8 bytes; nothing stored");
    return;
  }
  if (static_cast<uint64_t>(lsb) + width > 8ull * container) {
    umsg()->apperror("DATA_MAP::pack:  field size + lsb offset is greater than container size; nothing stored");
    return;
  }
  if (width == 0) return;
  // For lsb 4 and width 8 the mask is 0xFF0, so storing 0xAB into 0x1234 gives 0x1AB4. Width 64
  // has its own case because shifting by 64 is undefined.
  uint64_t mask = width >= 64 ? ~0ull : ((1ull << width) - 1) << lsb;
  uint32_t saved = position_;
  // Space is reserved before the old value is read, so a refusal leaves the contents and position
  // untouched.
  if (write_at(container) == nullptr) return;
  uint64_t old = UINT_read(static_cast<uint8_t>(container));
  position_ = saved;
  UINT_write((old & ~mask) | ((value << lsb) & mask), static_cast<uint8_t>(container));
  position_ = saved;
}

// ---------------------------------------------------------------------------
// Binding and editing

void DATA_MAP::set_data(FHM_FILE *file, uint32_t offset, uint32_t n) {
  reset();
  file_ = file;
  file_offset_ = offset;
  region_size_ = n;
  size_ = n;
  position_ = 0;
  set_flag(F_CONTENTS_SET);
  // reset marks the map as loaded; clearing the flag afterwards is what makes the file get read on
  // first need. The file pointer is only stored, so it must stay valid while the map is bound.
  clear_flag(F_LOADED);
}

void DATA_MAP::set_data(const void *ptr, uint32_t n) {
  // Copy first: ptr may point into this map's own buffer.
  std::vector<uint8_t> bytes(n, 0);
  // A null ptr gives n zero bytes.
  if (ptr != nullptr && n != 0) std::memcpy(bytes.data(), ptr, n);
  reset();
  buffer_.swap(bytes);
  file_ = nullptr;
  file_offset_ = 0;
  size_ = n;
  clear_flag(F_MODIFIED);
  set_flag(F_LOADED | F_CONTENTS_SET);
}

void DATA_MAP::set_data(DATA_MAP &map, uint32_t start, uint32_t n) {
  uint32_t left = start >= map.size_ ? 0 : map.size_ - start;
  if (n > left) n = left;
  if (n == 0) {
    reset();
    return;
  }
  map.set_min_bufsize(static_cast<uint64_t>(start) + n);
  int endian = map.get_endian();
  // The pointer may lead into this map's own buffer when map is this one, which works because the
  // called overload copies before it resets.
  set_data(map.buffer_.data() + start, n);
  set_endian(endian);
}

void DATA_MAP::copy_data(uint32_t dest, uint32_t src, uint32_t n) {
  if (src > size_) return;
  // Clips n to the bytes that exist after src; the destination may still reach past the end and
  // then enlarges the map.
  if (n > size_ - src) n = size_ - src;
  uint64_t end = static_cast<uint64_t>(dest) + n;
  if (end > kMaxSize) return;
  set_min_size(static_cast<uint32_t>(end));
  ensure_loaded();
  set_min_bufsize(static_cast<uint64_t>(src) + n);
  // The ranges may overlap, so memmove is needed: copying 4 bytes of "abcdef" from 0 to 2 gives
  // "ababcd".
  if (n != 0) std::memmove(buffer_.data() + dest, buffer_.data() + src, n);
  set_flag(F_MODIFIED);
}

void DATA_MAP::remove_data(uint32_t start, uint32_t n) {
  if (start > size_) return;
  if (n > size_ - start) n = size_ - start;
  // Cutting the tail needs only a smaller size_, so nothing is loaded or moved. Removing 3 bytes
  // at 2 from a map of 10 instead moves 5 bytes down from offset 5 and leaves 7.
  if (start + n == size_) {
    size_ = start;
    return;
  }
  ensure_loaded();
  set_min_bufsize(size_);
  std::memmove(buffer_.data() + start, buffer_.data() + start + n, size_ - start - n);
  set_flag(F_MODIFIED);
  size_ -= n;
}

bool DATA_MAP::operator==(DATA_MAP &other) {
  if (this == &other) return true;
  if (size_ != other.size_) return false;
  ensure_loaded();
  other.ensure_loaded();
  size_t common = std::min<size_t>({size_, buffer_.size(), other.buffer_.size()});
  if (common != 0 && std::memcmp(buffer_.data(), other.buffer_.data(), common) != 0) return false;
  // Past the shorter buffer, byte_at gives 0 for missing bytes, so a map lacking its tail equals
  // one that stores zeros there. Position and byte order are not compared.
  for (uint64_t i = common; i < size_; i++) {
    if (byte_at(i) != other.byte_at(i)) return false;
  }
  return true;
}

bool DATA_MAP::contains_all_zeroes() const {
  if (size_ == 0 || buffer_.empty()) return true;
  return contains_all_zeroes(buffer_.data(), std::min<size_t>(size_, buffer_.size()));
}

// ---------------------------------------------------------------------------
// Checksums

uint32_t DATA_MAP::crc(CRCGEN &gen) {
  if (size_ == 0) return gen.get_crcinit();
  ensure_loaded();
  if (buffer_.size() >= size_) return gen.gen_crc(buffer_.data(), size_);
  // The checksum must cover size_ bytes, so a short buffer is extended with zeros in a copy and
  // the map itself stays unchanged.
  std::vector<uint8_t> padded(buffer_);
  padded.resize(size_, 0);
  return gen.gen_crc(padded.data(), size_);
}

uint32_t DATA_MAP::crc32() {
  CRCGEN gen;
  gen.set_config(CRCGEN::CRC32);
  return crc(gen);
}

uint32_t DATA_MAP::crc32(uint32_t init) {
  CRCGEN gen;
  gen.set_config(CRCGEN::CRC32);
  gen.set_crcinit(init);
  return crc(gen);
}

uint32_t DATA_MAP::crc16() {
  CRCGEN gen;
  gen.set_config(CRCGEN::CRC16_CITT);
  return crc(gen);
}

uint32_t DATA_MAP::crc16(uint32_t init) {
  CRCGEN gen;
  gen.set_config(CRCGEN::CRC16_CITT);
  gen.set_crcinit(init);
  return crc(gen);
}

// ---------------------------------------------------------------------------
// Output

int DATA_MAP::save_text(FILE *stream, uint32_t n) {
  if (n == 0) return 0;
  check_ABR(n);
  ensure_loaded();
  char text[17] = {};
  for (uint64_t i = 0; i < n; i++) {
    if (i % 16 == 0 && i != 0) std::fprintf(stream, "%.16s\n", text);
    // The printed offset counts from position_, not from the start of the map.
    if (i % 16 == 0) std::fprintf(stream, "%08x:  ", static_cast<unsigned>(i));
    uint8_t byte = byte_at(position_ + i);
    std::fprintf(stream, "%02x ", byte);
    text[i % 16] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
  }
  // For n = 20 the last line holds 4 bytes, and 36 spaces stand in for the 12 missing ones so that
  // the text column lines up.
  int last = static_cast<int>((n - 1) % 16) + 1;
  std::fprintf(stream, "%*s%.*s\n", 3 * (16 - last), "", last, text);
  return 0;
}

void DATA_MAP::dump() {
  uint32_t saved = position_;
  position_ = 0;
  save_text(stdout, size_);
  position_ = saved;
}

int DATA_MAP::save_data(FILE *stream, uint32_t n) {
  if (n == 0) return 0;
  ensure_loaded();
  check_ABR(n);
  uint64_t end = std::min<uint64_t>(size_, buffer_.size());
  // With size 10, position 6 and n 8, 4 bytes come from the buffer and 4 are written as zeros. On
  // success exactly n bytes go out, and position_ does not move.
  uint32_t data = position_ < end ? static_cast<uint32_t>(std::min<uint64_t>(n, end - position_)) : 0;
  if (stream == nullptr) {
    umsg()->apperror("pfwrite called with a NULL FILE pointer");
    return -1;
  }
  // The writes are the caller's to report: a full disk is an error of the file it writes.
  if (data != 0 && std::fwrite(buffer_.data() + position_, 1, data, stream) != data) return -1;
  static const uint8_t zeros[4096] = {};
  // Writes the zero tail in pieces of at most 4096 bytes, so 10000 goes out as 4096, 4096 and
  // 1808.
  for (uint32_t left = n - data; left != 0;) {
    uint32_t k = std::min<uint32_t>(left, sizeof zeros);
    if (std::fwrite(zeros, 1, k, stream) != k) return -1;
    left -= k;
  }
  return 0;
}

// A null file is passed on as a null stream, which gives -1 unless n is 0.
int DATA_MAP::save_data(FHM_FILE *file, uint32_t n) { return save_data(file != nullptr ? file->fp() : nullptr, n); }
