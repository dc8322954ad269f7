/*
 * Builds and reads the index record and the screen record header through one pair of helpers,
 * which shift integers lowest byte first, so the layout does not depend on the machine's byte
 * order.
 */
#include "format/format.h"

namespace vk::format {
namespace {

void Put(std::uint8_t* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get(const std::uint8_t* in, int bytes) {
  std::uint32_t v = 0;
  // Goes from the highest byte down: for 34 12 it takes 0x12 first, then 0x12 shifted up with 0x34
  // gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

std::array<std::uint8_t, kIndexRecordBytes> EncodeIndexRecord(const IndexRecord& record) {
  std::array<std::uint8_t, kIndexRecordBytes> bytes;
  Put(bytes.data(), record.screenId, 4);
  Put(bytes.data() + 4, record.offset, 4);
  return bytes;
}

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes) {
  return {Get(bytes, 4), Get(bytes + 4, 4)};
}

std::array<std::uint8_t, kRecordHeaderBytes> EncodeRecordHeader(const RecordHeader& header) {
  std::array<std::uint8_t, kRecordHeaderBytes> bytes;
  // Copied as it stands, without a check that it is 0 or 1.
  bytes[0] = header.cleared;
  Put(bytes.data() + 1, header.charLength, 2);
  Put(bytes.data() + 3, header.attrLength, 2);
  return bytes;
}

RecordHeader DecodeRecordHeader(const std::uint8_t* bytes) {
  return {bytes[0], static_cast<std::uint16_t>(Get(bytes + 1, 2)),
          static_cast<std::uint16_t>(Get(bytes + 3, 2))};
}

}  // namespace vk::format
