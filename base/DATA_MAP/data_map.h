#pragma once
// DATA_MAP: a byte stream over memory or over a lazily loaded region of a
// managed file, with fixed-width, byte-ordered and LEB128 reads and writes,
// bit fields, hex dumps and checksums.
//
// Reads past the end report an application error, yield 0 (an empty string,
// a zero-filled block) and still advance the position. Byte order is passed
// as a code: 2 big endian, anything else little endian.
//
// A map may name an error sink: its reports of reads and writes out of range
// then go to the sink (an object file counts them as errors of that file)
// instead of the message reporter, and so do the failures to bring a bound
// region into memory (a file that has become shorter, a failed read, more bytes
// than the host can hold), after which the map holds zeros where the bytes
// were missing (a map the host cannot hold is left empty). The sink belongs to the map, not to its contents: a copy
// reports to the message reporter, an assignment keeps the target's sink.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class CRCGEN;
class FHM_FILE;

class DATA_MAP {
 public:
  // Byte-order codes.
  enum : int { LITTLE = 1, BIG = 2 };
  // Flags.
  enum : uint8_t {
    F_LOADED = 1,        // the buffer holds the contents
    F_MODIFIED = 2,      // written since last set
    F_CONTENTS_SET = 4,  // contents come from a set_data form
    F_BIG_ENDIAN = 8,
  };

  // Receives the map's reports of accesses out of range, formatted.
  class ERROR_SINK {
   public:
    virtual void data_map_error(const char *text) = 0;
    // Bytes of the bound file that could not be brought into memory: the map
    // does not hold what the file held.
    virtual void data_map_read_error(const char *text) { data_map_error(text); }

   protected:
    ~ERROR_SINK() = default;
  };

  DATA_MAP() = default;
  // An empty map whose buffer already holds n zero bytes.
  explicit DATA_MAP(uint32_t n);
  DATA_MAP(const DATA_MAP &other);
  DATA_MAP &operator=(const DATA_MAP &other);
  ~DATA_MAP() = default;

  // ---- Pointer-level codecs; each returns the pointer past its bytes. ----
  static const uint8_t *ULEB128_read(const uint8_t *p, uint32_t *out);
  static const uint8_t *SLEB128_read(const uint8_t *p, int32_t *out);
  static const uint8_t *UINT8_read(const uint8_t *p, uint8_t *out);
  static const uint8_t *UINT16_read(const uint8_t *p, uint16_t *out, int endian);
  static const uint8_t *UINT32_read(const uint8_t *p, uint32_t *out, int endian);
  static const uint8_t *UINT_read(const uint8_t *p, uint64_t *out, int endian, unsigned n);
  static uint8_t *ULEB128_write(uint8_t *p, uint32_t value);
  static uint8_t *SLEB128_write(uint8_t *p, int32_t value);
  static uint8_t *UINT8_write(uint8_t *p, uint8_t value);
  static uint8_t *UINT16_write(uint8_t *p, uint16_t value, int endian);
  static uint8_t *UINT32_write(uint8_t *p, uint32_t value, int endian);
  static uint8_t *UINT_write(uint8_t *p, uint64_t value, int endian, unsigned n);
  static uint32_t ULEB128_size(uint32_t value);
  static uint32_t SLEB128_size(int32_t value);
  static void toggle_endian(uint16_t &value);
  static void toggle_endian(int16_t &value);
  static void toggle_endian(uint32_t &value);
  static void toggle_endian(int32_t &value);
  static int host_endian();
  static const char *endian_name(int endian);
  static bool contains_all_zeroes(const uint8_t *p, size_t len);

  // ---- Position, size and flags. ----
  void seek(uint32_t pos) { position_ = pos; }
  uint32_t tell() const { return position_; }
  bool eod() const { return position_ >= size_; }
  uint32_t size() const { return size_; }
  void set_size(uint32_t n) { size_ = n; }
  void set_min_size(uint32_t n);
  bool flag(uint8_t mask) const { return (flags_ & mask) != 0; }
  void set_flag(uint8_t mask) { flags_ |= mask; }
  void clear_flag(uint8_t mask) { flags_ &= static_cast<uint8_t>(~mask); }
  bool modified() const { return flag(F_MODIFIED); }
  bool is_big_endian() const { return flag(F_BIG_ENDIAN); }
  int get_endian() const { return is_big_endian() ? BIG : LITTLE; }
  void set_endian(int endian);
  uint32_t file_offset() const { return file_offset_; }
  bool has_data() const;
  uint8_t *mempool() { return buffer_.empty() ? nullptr : buffer_.data(); }
  const uint8_t *mempool() const { return buffer_.empty() ? nullptr : buffer_.data(); }
  uint32_t mempoolsz() const { return static_cast<uint32_t>(buffer_.size()); }
  void set_error_sink(ERROR_SINK *sink) { sink_ = sink; }
  ERROR_SINK *error_sink() const { return sink_; }

  // ---- Reads at the position. ----
  uint8_t UINT8_read();
  int8_t INT8_read();
  uint16_t UINT16_read();
  int16_t INT16_read();
  uint32_t UINT32_read();
  int32_t INT32_read();
  uint64_t UINT64_read();
  int64_t INT64_read();
  // n bytes (0 to 8) in the map's byte order.
  uint64_t UINT_read(uint8_t n);
  // n bytes, sign-extended from the top bit of the n-byte field.
  int64_t INT_read(uint8_t n);
  uint32_t ULEB128_read();
  int32_t SLEB128_read();
  // A NUL-terminated string inside the buffer (valid until the buffer next
  // changes), or "" when it is not all there.
  const char *string_read();
  void read(void *dst, uint32_t n);
  // As read, but a bound map that is not loaded is served straight from the
  // file and stays unloaded.
  void read_bypass(void *dst, uint32_t n);
  // Bit field of `width` bits at `lsb` in a container of `container` bytes at
  // the position; the position does not move.
  uint64_t unpack(unsigned container, unsigned lsb, unsigned width);

  // ---- Writes at the position. ----
  void UINT8_write(uint8_t value);
  void INT8_write(int8_t value);
  void UINT16_write(uint16_t value);
  void INT16_write(int16_t value);
  void UINT32_write(uint32_t value);
  void INT32_write(int32_t value);
  void UINT64_write(uint64_t value);
  void INT64_write(int64_t value);
  void UINT_write(uint64_t value, uint8_t n);
  // The low n bytes of the value.
  void INT_write(int64_t value, uint8_t n);
  void ULEB128_write(uint32_t value);
  void SLEB128_write(int32_t value);
  void string_write(const char *s);
  void write(const void *src, uint32_t n);
  // n bytes from the file's current offset; returns the bytes actually read.
  uint32_t write(FHM_FILE *file, uint32_t n);
  // Up to n bytes from another map at its position; returns the bytes copied.
  uint32_t write(DATA_MAP &map, uint32_t n);
  void pack(uint64_t value, unsigned container, unsigned lsb, unsigned width);

  // ---- Binding, loading and editing. ----
  void set_data(FHM_FILE *file, uint32_t offset, uint32_t n);
  void set_data(const void *ptr, uint32_t n);
  void set_data(DATA_MAP &map, uint32_t start, uint32_t n);
  int load();
  // Drops the in-memory copy of a map bound to a file (it is read again on
  // demand); a map held in memory alone keeps its bytes.
  int unload();
  void reset();
  void clear() { reset(); }
  void free_mempool();
  void copy_data(uint32_t dest, uint32_t src, uint32_t n);
  void remove_data(uint32_t start, uint32_t n);
  bool operator==(DATA_MAP &other);
  bool operator!=(DATA_MAP &other) { return !(*this == other); }
  bool contains_all_zeroes() const;

  // ---- Buffer access. ----
  // Address of the byte at the position; a position at or beyond the buffer
  // (other than 0 of an empty buffer) is a fatal error.
  uint8_t *dptr();
  uint8_t *operator[](uint32_t i);
  // Every byte of the map in memory, for walks over the bytes themselves: a bound map is loaded,
  // and the bytes between what the buffer held and the size (a map whose size was set past its
  // data) become the zeros that reads give for them. *n is the count there: the size, fewer only
  // when the host cannot hold that many. Null when there are none. Valid until the buffer changes.
  const uint8_t *all_bytes(uint32_t *n);
  // True when n bytes at the position lie within the size; reports if not.
  bool check_ABR(uint32_t n);
  bool data_beyond_mempool() const { return position_ >= buffer_.size(); }
  bool buffer_big_enough(uint64_t n) const { return flag(F_LOADED) && buffer_.size() >= n; }
  void set_min_bufsize(uint64_t n);
  bool set_min_bufsize(uint64_t n) const;
  // False, the buffer unchanged, when the host cannot hold n bytes.
  bool grow_mempool(uint64_t n);
  void load_buffer_into_mem();

  // ---- Checksums over the whole map. ----
  uint32_t crc(CRCGEN &gen);
  uint32_t crc32();
  uint32_t crc32(uint32_t init);
  uint32_t crc16();
  uint32_t crc16(uint32_t init);

  // ---- Output. ----
  // Hex dump of n bytes from the position; returns 0.
  int save_text(FILE *stream, uint32_t n);
  // Hex dump of the whole map to standard output.
  void dump();
  // n raw bytes from the position, zero-padded past the data (bytes past the
  // size are reported as a read out of range); 0, or -1 when a write fails
  // (errno says why: the failure is the caller's to report).
  int save_data(FILE *stream, uint32_t n);
  int save_data(FHM_FILE *file, uint32_t n);

 private:
  void ensure_loaded() {
    if (!(flags_ & F_LOADED)) load_buffer_into_mem();
  }
  // Runs the checks of a fixed-width read of n bytes. Returns the address of
  // the bytes, or null when the read fails; *avail tells how many of them the
  // buffer holds (fewer than n only when the size passes the buffer).
  const uint8_t *read_at(uint32_t n, uint32_t *avail);
  // Fixed-width read of n <= 8 bytes into an unsigned value.
  uint64_t read_fixed(unsigned n);
  // Bytes a LEB128 (leb) or string scan covers from the position.
  uint32_t scan_length(bool leb);
  // Makes room for n bytes at the position; null when the end would pass the
  // largest size a map can have.
  uint8_t *write_at(uint64_t n);
  void wrote(uint32_t n);
  void write_fixed(uint64_t value, unsigned n);
  // Byte i of the contents, 0 when it is beyond the size or the buffer.
  uint8_t byte_at(uint64_t i) const;
  // Reports an access out of range to the sink, or else as an application error.
  void report_range(const char *format, ...) const __attribute__((format(printf, 2, 3)));
  // Reports bytes of the bound file that could not be brought into memory, the same way.
  void report_read_failure(const char *format, ...) const __attribute__((format(printf, 2, 3)));
  void report(void (ERROR_SINK::*to_sink)(const char *), const char *format, va_list args) const
      __attribute__((format(printf, 3, 0)));
  // Reads n bytes of the bound file at offset into dst: true, or false after
  // reporting why they could not be read (dst then holds zeros for them).
  bool read_file(uint32_t offset, void *dst, uint32_t n) const;

  std::vector<uint8_t> buffer_;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  FHM_FILE *file_ = nullptr;
  uint32_t file_offset_ = 0;
  uint32_t region_size_ = 0;
  uint8_t flags_ = F_LOADED;
  ERROR_SINK *sink_ = nullptr;
};
