// What passes between the batch and its workers: records of a kind byte, a
// length (four bytes, least significant first) and that many bytes. A
// record's length says where it ends, so no byte of a file name, newlines
// and control bytes included, can end it early or make another.
//
// Down a worker's standard input: one kSettings record, then a kPicture
// record for each picture; the end of input ends the worker. Up its report
// channel (descriptor 3): kPhase as the picture goes, kTemporary once its
// temporary file exists (before anything is written to it: the batch
// removes it when the worker is killed), kMessage for each of its
// messages, kEnd when it is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brelmo::sim {

enum class RecordKind : char {
  kSettings = 'S',   // the run settings, as encode_settings makes them
  kPicture = 'P',    // fields: input, output
  kPhase = 'F',      // fields: phase name, percent
  kTemporary = 'T',  // field: the temporary file it is about to write
  kMessage = 'M',    // one message for the user, without "brelmo_sim: "
  kEnd = 'E',        // fields: exit status, end cause
};

// Why a picture ended, beyond its status: what the batch acts on.
enum class EndCause : std::uint8_t { kOther = 0, kDiskFull = 1 };

// The descriptor a worker reports on.
inline constexpr int kReportDescriptor = 3;

struct Record {
  RecordKind kind;
  std::string payload;
};

std::string encode_record(RecordKind kind, std::string_view payload);

// Writes a record whole, retrying after interruptions; false when the
// other end is gone.
bool write_record(int descriptor, RecordKind kind, std::string_view payload);

// Reads a whole record; nothing at the end of input. Throws
// std::runtime_error for a broken or truncated one.
std::optional<Record> read_record(int descriptor);

// Records from bytes as they arrive, in pieces of any size.
class RecordReader {
 public:
  void add(std::string_view bytes) { unread_.append(bytes); }
  // The next whole record, or nothing until more bytes arrive. Throws
  // std::runtime_error for bytes that are not a record.
  std::optional<Record> next();

 private:
  std::string unread_;
};

// A record's payload as a sequence of fields.
class FieldWriter {
 public:
  FieldWriter& text(std::string_view value);
  FieldWriter& number(std::uint64_t value);
  FieldWriter& real(double value);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Throws std::runtime_error when the payload ends before a field does.
class FieldReader {
 public:
  explicit FieldReader(std::string_view bytes) : rest_(bytes) {}
  std::string text();
  std::uint64_t number();
  double real();
  bool done() const { return rest_.empty(); }

 private:
  std::string_view take(std::size_t size);
  std::string_view rest_;
};

}  // namespace brelmo::sim
