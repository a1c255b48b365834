/*
 * Checks the wire layer against exact bytes and error texts, then the close-status and compression
 * helpers that build on the same message format. The frame tests run the real buffered reader and
 * writer over an in-memory transport, so output has to be flushed before it can be inspected. Most
 * cases sit in tables, where an empty expected error text marks a case that must succeed. The
 * compression tests pass lambdas as byte sinks and sources and compare what was forwarded with
 * what was held back.
 */
#include "websocket/frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/format.h"
#include "websocket/compress.h"
#include "websocket/status.h"

namespace websocket {
namespace {

namespace net = platform::net;

// An in-memory transport: reads come from `in`, writes land in `out`.
class MemConn : public net::Conn {
 public:
  std::string in, out;
  size_t pos = 0;
  int writes = 0;
  platform::Result<size_t> Read(void* p, size_t n) override {
    // EOF is reported only once every byte has been handed out, so a truncated input first gives
    // its last bytes and then ends.
    if (pos == in.size()) return net::ErrEOF();
    size_t k = std::min(n, in.size() - pos);
    std::memcpy(p, in.data() + pos, k);
    pos += k;
    return k;
  }
  platform::Result<size_t> Write(const void* p, size_t n) override {
    out.append(static_cast<const char*>(p), n);
    // Counts transport calls, which lets a test tell how often the buffered writer flushed.
    ++writes;
    return n;
  }
  platform::Error Close() override { return nullptr; }
  net::Addr LocalAddr() const override { return {}; }
  net::Addr RemoteAddr() const override { return {}; }
  platform::Error SetReadDeadline(net::Deadline) override { return nullptr; }
  platform::Error SetWriteDeadline(net::Deadline) override { return nullptr; }
};

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  // The unsigned type matters: a byte such as 0xff held in a signed char would shift to a negative
  // index into the digit table.
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// The lengths sit on both sides of each switch in form: 125 is the last to fit the second byte,
// 126 the first with two extra bytes, 65535 the last of those and 65536 the first with eight.
TEST(FrameHeader, LengthFormsRoundTrip) {
  struct Case {
    int64_t len;
    std::string head;  // the first bytes on the wire, unmasked header
  } cases[] = {
      {0, "8100"}, {125, "817d"}, {126, "817e007e"}, {65535, "817effff"}, {65536, "817f0000000000010000"},
  };
  for (const auto& c : cases) {
    MemConn mc;
    BufWriter bw(&mc);
    FrameHeader h;
    h.fin = true;
    h.opcode = opText;
    h.payloadLength = c.len;
    uint8_t scratch[8];
    ASSERT_FALSE(WriteFrameHeader(h, bw, scratch));
    // The header is still in the writer's buffer until this flush; mc.out would be empty without
    // it.
    ASSERT_FALSE(bw.Flush());
    EXPECT_EQ(Hex(mc.out), c.head) << c.len;
    // Feeds the produced bytes back in. No payload follows them, which is fine because reading a
    // header stops at its end.
    MemConn rc;
    rc.in = mc.out;
    BufReader br(&rc);
    auto got = ReadFrameHeader(br, scratch);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->payloadLength, c.len);
    EXPECT_TRUE(got->fin);
    EXPECT_EQ(got->opcode, opText);
  }
}

// The wire strings carry explicit lengths because they contain zero bytes, which would end a plain
// literal early. The negative case has the top bit and the lowest bit set, which as a signed
// 64-bit value is the minimum plus one. The lone 82 fails on a single-byte read and so keeps plain
// EOF, while 82 7e 00 stops after one of two length bytes and becomes unexpected EOF.
TEST(FrameHeader, ReadCases) {
  struct Case {
    std::string wire;
    int64_t len;      // expected length when ok
    std::string err;  // expected error text, empty for success
  } cases[] = {
      // A 16-bit form holding a small value is taken as it stands.
      {std::string("\x82\x7e\x00\x05", 4), 5, ""},
      {std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), 0,
       "failed to read frame header: received negative payload length: -9223372036854775807"},
      {std::string("\x82", 1), 0, "failed to read frame header: EOF"},
      {std::string("\x82\x7e\x00", 3), 0, "failed to read frame header: unexpected EOF"},
      {std::string("\x89\x81\x01\x02\x03\x04", 6), 1, ""},
  };
  for (const auto& c : cases) {
    MemConn rc;
    rc.in = c.wire;
    BufReader br(&rc);
    uint8_t scratch[8];
    auto got = ReadFrameHeader(br, scratch);
    if (c.err.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->payloadLength, c.len);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.err);
    }
  }
  // The table compares only lengths, so the masked header is read again here for its key: wire
  // bytes 01 02 03 04 must land lowest byte first.
  MemConn rc;
  rc.in = std::string("\x89\x81\x01\x02\x03\x04", 6);
  BufReader br(&rc);
  uint8_t scratch[8];
  auto h = ReadFrameHeader(br, scratch);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->masked);
  EXPECT_EQ(h->maskKey, 0x04030201u);
}

TEST(Mask, SevenBytesAndPieces) {
  uint8_t data[7] = {0, 0, 0, 0, 0, 0, 0};
  // Masking zeros exposes the key bytes themselves. Seven bytes take one 4-byte word and three
  // single steps, so the returned key is rotated by three bytes: 0x03020104.
  uint32_t next = Mask(data, 7, 0x04030201u);
  const uint8_t want[7] = {1, 2, 3, 4, 1, 2, 3};
  EXPECT_EQ(std::memcmp(data, want, 7), 0);
  EXPECT_EQ(next, (0x04030201u >> 24) | (0x04030201u << 8));

  std::string orig;
  for (int i = 0; i < 1000; ++i) orig += static_cast<char>(i * 31);
  // The cuts cover an empty first piece, ends in the middle of the key (1, 3, 7, 129, 999) and
  // ends on a key boundary (8, 500). From 129 up, the first piece also goes through the 128-byte
  // loop.
  for (size_t cut : {0, 1, 3, 7, 8, 129, 500, 999}) {
    std::string whole = orig, pieces = orig;
    Mask(reinterpret_cast<uint8_t*>(whole.data()), whole.size(), 0xdeadbeef);
    uint32_t k = Mask(reinterpret_cast<uint8_t*>(pieces.data()), cut, 0xdeadbeef);
    Mask(reinterpret_cast<uint8_t*>(pieces.data()) + cut, pieces.size() - cut, k);
    EXPECT_EQ(whole, pieces) << cut;
    // Masking twice gives the bytes back.
    Mask(reinterpret_cast<uint8_t*>(whole.data()), whole.size(), 0xdeadbeef);
    EXPECT_EQ(whole, orig);
  }
}

// With the default 4096-byte buffer, 10000 bytes leave as 4096, 4096 and 1808. The first two
// writes happen inside WriteFramePayload when it needs room, and the third comes from the explicit
// Flush, which gives the minimum of three.
TEST(Mask, PayloadMaskedInWriteBufferAcrossFlushes) {
  MemConn mc;
  BufWriter bw(&mc);
  std::string payload(10000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i);
  const std::string copy = payload;
  FrameHeader h;
  // payloadLength stays 0: WriteFramePayload takes the size from its own argument and reads only
  // the masking fields of the header.
  h.masked = true;
  h.maskKey = 0x11223344;
  size_t taken = 0;
  ASSERT_FALSE(WriteFramePayload(h, bw, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &taken));
  ASSERT_FALSE(bw.Flush());
  EXPECT_EQ(taken, payload.size());
  // The caller's bytes must be unchanged, as masking works on the copy in the write buffer.
  EXPECT_EQ(payload, copy);
  EXPECT_GE(mc.writes, 3);
  std::string unmasked = mc.out;
  // One pass over the joined output undoes the masking only if the key was carried correctly from
  // piece to piece.
  Mask(reinterpret_cast<uint8_t*>(unmasked.data()), unmasked.size(), 0x11223344);
  EXPECT_EQ(unmasked, copy);
}

// Values without a name must still print, as the type with its number in parentheses. The Sprintf
// case checks that %v picks up the same names.
TEST(Status, TextForms) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {StatusCodeText(StatusNormalClosure), "StatusNormalClosure"},
      {StatusCodeText(statusReserved), "statusReserved"},
      {StatusCodeText(StatusTLSHandshake), "StatusTLSHandshake"},
      {StatusCodeText(static_cast<StatusCode>(2999)), "StatusCode(2999)"},
      {MessageTypeText(MessageBinary), "MessageBinary"},
      {MessageTypeText(static_cast<MessageType>(7)), "MessageType(7)"},
      {OpcodeText(opClose), "opClose"},
      {OpcodeText(3), "opcode(3)"},
      {platform::Sprintf("%v", StatusGoingAway), "StatusGoingAway"},
      {CloseError(StatusGoingAway, "bye").Message(), "status = StatusGoingAway and reason = \"bye\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The code goes out as two bytes, high byte first: 1000 is 03e8 and 4999 is 1387. A reason of 123
// bytes plus the code makes 125, the most a control frame may carry, so 124 is refused. Codes
// 1004, 1006 and 1015 are refused although they have names, and 2999 and 5000 lie just outside the
// range from 3000 to 4999.
TEST(Status, CloseBytes) {
  struct Case {
    int code;
    std::string reason;
    std::string hex, err;
  } cases[] = {
      {1000, "", "03e8", ""},
      {4999, "ok", "1387" + Hex("ok"), ""},
      {1004, "", "", "status code statusReserved cannot be set"},
      {1006, "", "", "status code StatusAbnormalClosure cannot be set"},
      {1015, "", "", "status code StatusTLSHandshake cannot be set"},
      {2999, "", "", "status code StatusCode(2999) cannot be set"},
      {5000, "", "", "status code StatusCode(5000) cannot be set"},
      {1000, std::string(123, 'a'), "03e8" + Hex(std::string(123, 'a')), ""},
      {1000, std::string(124, 'a'), "",
       "reason string max is 123 but got \"" + std::string(124, 'a') + "\" with length 124"},
  };
  for (const auto& c : cases) {
    auto b = CloseBytes(static_cast<StatusCode>(c.code), c.reason);
    if (c.err.empty()) {
      ASSERT_TRUE(b) << b.error().Message();
      EXPECT_EQ(Hex(std::string(b->begin(), b->end())), c.hex);
    } else {
      ASSERT_FALSE(b);
      EXPECT_EQ(b.error().Message(), c.err);
    }
  }
}

// An empty payload is valid and reads as 1005, but the same code sent explicitly as 03 ed is
// refused. A single byte cannot hold a code, and 07 d0 is 2000, which is not accepted.
TEST(Status, ParseClosePayload) {
  struct Case {
    std::string payload;
    int code;
    std::string reason, err;
  } cases[] = {
      {"", 1005, "", ""},
      {std::string("\x03\xe8x", 3), 1000, "x", ""},
      {std::string("\x03", 1), 0, "", "close payload \"\\x03\" too small, cannot even contain the 2 byte status code"},
      {std::string("\x03\xed", 2), 0, "", "invalid status code StatusNoStatusRcvd"},
      {std::string("\x07\xd0", 2), 0, "", "invalid status code StatusCode(2000)"},
  };
  for (const auto& c : cases) {
    auto ce = ParseClosePayload(reinterpret_cast<const uint8_t*>(c.payload.data()), c.payload.size());
    if (c.err.empty()) {
      ASSERT_TRUE(ce) << ce.error().Message();
      EXPECT_EQ(ce->Code, c.code);
      EXPECT_EQ(ce->Reason, c.reason);
    } else {
      ASSERT_FALSE(ce);
      EXPECT_EQ(ce.error().Message(), c.err);
    }
  }
}

// The lookup has to go through the outer error to the CloseError inside it. An error without one
// and an empty error both give -1.
TEST(Status, CloseStatusFindsWrappedCloseError) {
  auto wrapped = platform::Errorf("outer: %w", platform::MakeError<CloseError>(StatusGoingAway, "bye"));
  EXPECT_EQ(CloseStatus(wrapped), StatusGoingAway);
  EXPECT_EQ(CloseStatus(platform::New("plain")), -1);
  EXPECT_EQ(CloseStatus(platform::Error()), -1);
}

TEST(Compression, OfferText) {
  EXPECT_EQ(CompressionOptions{}.String(), "permessage-deflate");
  EXPECT_EQ((CompressionOptions{true, true}.String()),
            "permessage-deflate; client_no_context_takeover; server_no_context_takeover");
}

// The last four bytes are held until later ones push them out. After 1, 2 and 3 bytes written, six
// have arrived, so 1 and 2 are forwarded and 3 to 6 stay. Six more push out those four first and
// then 7 and 8, which keeps the order intact.
TEST(Compression, TrimmerHoldsLastFour) {
  std::string fwd;
  TrimLastFourBytesWriter t([&](const uint8_t* p, size_t n) -> platform::Result<size_t> {
    fwd.append(reinterpret_cast<const char*>(p), n);
    return n;
  });
  const uint8_t a[] = {1}, b[] = {2, 3}, c[] = {4, 5, 6};
  ASSERT_TRUE(t.Write(a, 1));
  ASSERT_TRUE(t.Write(b, 2));
  ASSERT_TRUE(t.Write(c, 3));
  EXPECT_EQ(fwd, std::string("\x01\x02", 2));
  EXPECT_EQ(t.tail(), (std::vector<uint8_t>{3, 4, 5, 6}));
  const uint8_t big[] = {7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(t.Write(big, 6));
  EXPECT_EQ(fwd, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(t.tail(), (std::vector<uint8_t>{9, 10, 11, 12}));
}

// Ten bytes in two writes overflow the 8-byte window and drop "ab". A single write longer than the
// window replaces everything and keeps just its own last eight bytes.
TEST(Compression, SlidingWindowKeepsLastBytes) {
  SlidingWindow w(8);
  w.Write(reinterpret_cast<const uint8_t*>("abcde"), 5);
  w.Write(reinterpret_cast<const uint8_t*>("fghij"), 5);
  EXPECT_EQ(w.bytes(), "cdefghij");
  w.Write(reinterpret_cast<const uint8_t*>("0123456789"), 10);
  EXPECT_EQ(w.bytes(), "23456789");
}

// A message compressed with context kept refers back into the previous one;
// it decodes only with the previous message as dictionary.
TEST(Compression, SyncFlushedMessagesWithDictionary) {
  // Shared by both calls to compress, so the second message can refer back to the first.
  FlateWriter fw;
  std::string m1 = "the quick brown fox jumps over the lazy dog, again and again and again";
  std::string m2 = m1;  // all back-references into m1
  auto compress = [&](const std::string& m) {
    std::string out;
    auto sink = [&](const uint8_t* p, size_t n) -> platform::Result<size_t> {
      out.append(reinterpret_cast<const char*>(p), n);
      return n;
    };
    EXPECT_FALSE(fw.Write(reinterpret_cast<const uint8_t*>(m.data()), m.size(), sink));
    EXPECT_FALSE(fw.SyncFlush(sink));
    // A sync flush ends with an empty stored block, whose last four bytes are these.
    EXPECT_EQ(out.substr(out.size() - 4), std::string("\x00\x00\xff\xff", 4));
    return out;
  };
  std::string c1 = compress(m1), c2 = compress(m2);
  // The message has 70 bytes, so the second output must stay below 23, which shows that the
  // earlier message was used as context.
  EXPECT_LT(c2.size(), m2.size() / 3);
  auto inflate = [](const std::string& data, const std::string& dict) {
    // A new reader for each call means the dictionary is the only history it can draw on.
    FlateReader fr;
    size_t pos = 0;
    fr.Reset(
        [&](uint8_t* p, size_t n) -> platform::Result<size_t> {
          if (pos == data.size()) return net::ErrEOF();
          size_t k = std::min(n, data.size() - pos);
          std::memcpy(p, data.data() + pos, k);
          pos += k;
          return k;
        },
        dict);
    std::string out;
    uint8_t buf[64];
    for (;;) {
      auto r = fr.Read(buf, sizeof buf);
      // Any error ends the loop and is returned with the output so far, so the caller can check
      // both.
      if (!r) return std::make_pair(out, r.error());
      out.append(reinterpret_cast<char*>(buf), *r);
    }
  };
  auto [d1, e1] = inflate(c1, "");
  EXPECT_EQ(d1, m1);
  // A sync flush does not mark a final block, so running out of input counts as unexpected even
  // though the whole message was decoded.
  EXPECT_EQ(e1, net::ErrUnexpectedEOF());
  auto [d2, e2] = inflate(c2, m1);
  EXPECT_EQ(d2, m2);
  // Without the first message, the back-references have nothing to point at, so the text cannot
  // come out right.
  auto [d3, e3] = inflate(c2, "");
  EXPECT_NE(d3, m2);
}

}  // namespace
}  // namespace websocket
