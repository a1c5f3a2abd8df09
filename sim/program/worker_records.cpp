/*
 * Frames the batch's pipe traffic as records: a kind byte, a four-byte little-endian length, then
 * the payload. Writers build a record with encode_record and push it through write_record. A
 * blocking reader uses read_record; a reader fed bytes in pieces of any size appends them to
 * RecordReader and pulls whole records with next. Inside a payload, FieldWriter and FieldReader
 * lay fields end to end: numbers as eight little-endian bytes, text as its length and then its
 * bytes, reals as the bits of the double.
 */
#include "sim/program/worker_records.hpp"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <stdexcept>

#include "sim/files/container/bytes.hpp"

namespace brelmo::sim {

namespace {

constexpr std::size_t kHeader = 5;
// Far above any settings, name or message: a longer record is a fault.
constexpr std::uint32_t kLongestPayload = 64U << 20;

// Casting any byte to RecordKind is allowed because its underlying type is char; a byte that
// matches none of the six kinds leaves the switch and gives false.
bool known(char kind) {
  switch (static_cast<RecordKind>(kind)) {
    case RecordKind::kSettings:
    case RecordKind::kPicture:
    case RecordKind::kPhase:
    case RecordKind::kTemporary:
    case RecordKind::kMessage:
    case RecordKind::kEnd:
      return true;
  }
  return false;
}

// Both callers pass at least kHeader bytes, so the optional from number_at always holds a value.
// Rejecting an unknown kind or a length over 64 MiB stops a garbled header from sizing a payload
// of up to 4 GiB. For example, 'M' 03 00 00 00 gives 3.
std::uint32_t length_of(std::string_view header) {
  const std::uint64_t length = *number_at(as_bytes(header), 1, 4, ByteOrder::little);
  if (!known(header[0]) || length > kLongestPayload) {
    throw std::runtime_error("a broken record from the other process");
  }
  return static_cast<std::uint32_t>(length);
}

// Reads exactly size bytes; fewer only at the end of input.
std::size_t read_fully(int descriptor, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t now = read(descriptor, into + got, size - got);
    // A read interrupted by a signal is retried; end of input or any other error stops the loop,
    // and the short count reports it.
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now <= 0) {
      break;
    }
    got += static_cast<std::size_t>(now);
  }
  return got;
}

}  // namespace

std::string encode_record(RecordKind kind, std::string_view payload) {
  std::string record(1, static_cast<char>(kind));
  auto length = static_cast<std::uint32_t>(payload.size());
  // For a two-byte payload this appends 02 00 00 00, least significant byte first.
  for (int i = 0; i < 4; ++i, length >>= 8) {
    record += static_cast<char>(length & 0xFFU);
  }
  record += payload;
  return record;
}

bool write_record(int descriptor, RecordKind kind, std::string_view payload) {
  const std::string record = encode_record(kind, payload);
  std::string_view rest = record;
  while (!rest.empty()) {
    // write may take only part of the bytes, so the loop resumes after what it took until the
    // whole record is out.
    const ssize_t written = write(descriptor, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<Record> read_record(int descriptor) {
  char header[kHeader];
  const std::size_t got = read_fully(descriptor, header, kHeader);
  // No byte at all is a clean end between records; one to four bytes means the header was cut off.
  if (got == 0) {
    return std::nullopt;
  }
  if (got < kHeader) {
    throw std::runtime_error("a truncated record from the other process");
  }
  Record record{static_cast<RecordKind>(header[0]), {}};
  record.payload.resize(length_of({header, kHeader}));
  if (read_fully(descriptor, record.payload.data(), record.payload.size()) !=
      record.payload.size()) {
    throw std::runtime_error("a truncated record from the other process");
  }
  return record;
}

// Nothing is consumed until a whole record is buffered. With 'M' 03 00 00 00 'a' 'b' buffered, the
// header is valid but 7 - 5 = 2 < 3, so it waits for more.
std::optional<Record> RecordReader::next() {
  if (unread_.size() < kHeader) {
    return std::nullopt;
  }
  const std::uint32_t length = length_of(unread_);
  if (unread_.size() - kHeader < length) {
    return std::nullopt;
  }
  Record record{static_cast<RecordKind>(unread_[0]), unread_.substr(kHeader, length)};
  // Dropping the record's bytes puts the next record's kind byte at the front for the next call.
  unread_.erase(0, kHeader + length);
  return record;
}

// "ab" becomes the eight-byte number 2 followed by a and b, ten bytes in all.
FieldWriter& FieldWriter::text(std::string_view value) {
  number(value.size());
  bytes_ += value;
  return *this;
}

FieldWriter& FieldWriter::number(std::uint64_t value) {
  for (int i = 0; i < 8; ++i, value >>= 8) {
    bytes_ += static_cast<char>(value & 0xFFU);
  }
  return *this;
}

FieldWriter& FieldWriter::real(double value) { return number(std::bit_cast<std::uint64_t>(value)); }

// Throws before removing anything, so a failed field leaves rest_ as it was.
std::string_view FieldReader::take(std::size_t size) {
  if (rest_.size() < size) {
    throw std::runtime_error("a record shorter than its fields");
  }
  const std::string_view taken = rest_.substr(0, size);
  rest_.remove_prefix(size);
  return taken;
}

std::string FieldReader::text() { return std::string(take(number())); }

std::uint64_t FieldReader::number() {
  // take(8) has already ensured eight bytes, so number_at always yields a value here.
  return *number_at(as_bytes(take(8)), 0, 8, ByteOrder::little);
}

double FieldReader::real() { return std::bit_cast<double>(number()); }

}  // namespace brelmo::sim
