/*
 * Exercises the serial framing. TControlCustom builds a message and wraps it in a frame.
 * TFrameAssembler picks frames out of bytes fed in any split and passes each verified payload to a
 * callback. TMessageView splits a payload into header fields and body. The layout these tests rely
 * on is a start byte '#', two length bytes, a reserved byte, the payload, then a CRC-16 stored low
 * byte first over every byte before it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlcustom.h"
#include "frameassembler.h"
#include "messageview.h"

namespace korvane {
namespace {

// Builds a data message with value 7 and the given body, then frames it as a link would carry it.
std::vector<uint8_t> MessageFrame(int32_t code, const std::string& body) {
  const auto message = TControlCustom::Message(mkData, code, 7, body.data(), body.size());
  return TControlCustom::Frame(message.data(), message.size());
}

// Keeps a copy of each payload handed over. The handler captures this, so the Collected must
// outlive every Feed that uses it.
struct Collected {
  std::vector<std::vector<uint8_t>> payloads;
  TFrameAssembler::TFrameHandler Handler() {
    return [this](const uint8_t* p, size_t n) { payloads.emplace_back(p, p + n); };
  }
};

// The check string "123456789" gives 0x31C3 only for the XMODEM variant with start value 0, which
// pins both polynomial and start value.
TEST(Crc16, IsXmodem) {
  const std::string check = "123456789";
  EXPECT_EQ(TFrameAssembler::Crc16(0, reinterpret_cast<const uint8_t*>(check.data()), 9), 0x31C3);
}

TEST(FrameAssembler, FrameArrivingOneByteAtATimeIsHandledOnce) {
  const auto frame = MessageFrame(dcRuleAdd, "record");
  TFrameAssembler assembler;
  Collected got;
  for (uint8_t byte : frame) {
    // An incomplete frame is not an error, so every single-byte feed returns true.
    ASSERT_TRUE(assembler.Feed(&byte, 1, got.Handler()));
  }
  ASSERT_EQ(got.payloads.size(), 1u);
  TMessageView view;
  ASSERT_TRUE(TMessageView::Parse(got.payloads[0].data(), got.payloads[0].size(), view));
  EXPECT_EQ(view.Kind, mkData);
  EXPECT_EQ(view.DataCode, dcRuleAdd);
  EXPECT_EQ(view.Value, 7);
  EXPECT_EQ(std::string(view.Body, view.Body + view.BodyLength), "record");
}

TEST(FrameAssembler, SeveralFramesInOneReadAreHandledInOrder) {
  auto bytes = MessageFrame(1, "first");
  const auto second = MessageFrame(2, "");  // header only: N = 12
  const auto third = MessageFrame(3, "third");
  bytes.insert(bytes.end(), second.begin(), second.end());
  bytes.insert(bytes.end(), third.begin(), third.begin() + 5);  // and the start of a third
  TFrameAssembler assembler;
  Collected got;
  ASSERT_TRUE(assembler.Feed(bytes.data(), bytes.size(), got.Handler()));
  ASSERT_EQ(got.payloads.size(), 2u);
  EXPECT_EQ(got.payloads[1].size(), kMessageHeaderSize);
  // The assembler kept the first five bytes of the third frame, and the rest completes it. Payload
  // byte 2 equals that frame's code, 3.
  ASSERT_TRUE(assembler.Feed(third.data() + 5, third.size() - 5, got.Handler()));
  ASSERT_EQ(got.payloads.size(), 3u);
  EXPECT_EQ(got.payloads[2][2], 3);
}

TEST(FrameAssembler, ReservedByteIsCoveredByTheCrcButNotChecked) {
  auto frame = MessageFrame(1, "x");
  // Changing the reserved byte keeps the frame well formed but breaks its CRC, since the CRC
  // starts at the start byte.
  frame[3] = 0x55;
  TFrameAssembler stale;
  Collected got;
  EXPECT_FALSE(stale.Feed(frame.data(), frame.size(), got.Handler())) << "CRC now wrong";

  // Storing a CRC recomputed over all but the last two bytes makes the frame valid again, so any
  // reserved value passes.
  const uint16_t crc = TFrameAssembler::Crc16(0, frame.data(), frame.size() - 2);
  frame[frame.size() - 2] = static_cast<uint8_t>(crc);
  frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);
  TFrameAssembler fresh;
  EXPECT_TRUE(fresh.Feed(frame.data(), frame.size(), got.Handler()));
  EXPECT_EQ(got.payloads.size(), 1u);
}

TEST(FrameAssembler, FramingErrorsHandleNothing) {
  const auto good = MessageFrame(1, "body");
  auto badStart = good;
  badStart[0] = '$';
  // A CRC over the payload alone is not the frame's CRC.
  auto payloadCrc = good;
  // The payload lies between the four header bytes and the two CRC bytes.
  const uint16_t crc = TFrameAssembler::Crc16(0, good.data() + 4, good.size() - 6);
  payloadCrc[good.size() - 2] = static_cast<uint8_t>(crc);
  payloadCrc[good.size() - 1] = static_cast<uint8_t>(crc >> 8);
  // A payload longer than the receive buffer is refused as soon as its header arrives.
  std::vector<uint8_t> oversize = {'#', 0xFF, 0xFF, 0};

  // Each broken start is followed by a good frame, yet nothing is handed over. Once Feed has
  // failed, the assembler refuses even a good frame.
  for (const std::vector<uint8_t>* bytes : {&badStart, &payloadCrc, &oversize}) {
    TFrameAssembler assembler;
    Collected got;
    auto withGood = *bytes;
    withGood.insert(withGood.end(), good.begin(), good.end());
    EXPECT_FALSE(assembler.Feed(withGood.data(), withGood.size(), got.Handler()));
    EXPECT_TRUE(got.payloads.empty());
    EXPECT_FALSE(assembler.Feed(good.data(), good.size(), got.Handler())) << "stays failed";
  }
}

TEST(MessageView, PayloadShorterThanTheHeaderIsDropped) {
  // Eleven bytes are one short of the twelve-byte header.
  const uint8_t shortPayload[11] = {};
  TMessageView view;
  EXPECT_FALSE(TMessageView::Parse(shortPayload, sizeof shortPayload, view));
  // Twelve header bytes are followed by "hi", a zero and "x". BodyText stops at the zero, while
  // BodyLength counts all four body bytes.
  const uint8_t text[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 'h', 'i', 0, 'x'};
  ASSERT_TRUE(TMessageView::Parse(text, sizeof text, view));
  EXPECT_EQ(view.BodyText(), "hi");
  EXPECT_EQ(view.BodyLength, 4u) << "the frame, not the header field, gives the length";
}

}  // namespace
}  // namespace korvane
