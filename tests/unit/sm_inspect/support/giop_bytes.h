// GIOP messages and libpcap captures built byte by byte, for the inspector's
// tests, its benchmark and its fuzz target: a logout request and its
// SM_INVALID_TOKEN reply, little-endian GIOP 1.2, in Ethernet frames of IPv4
// TCP segments; an object reference of the reference server.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zOLTsm/SMCommon.h"

namespace giop_bytes {

using Bytes = std::vector<unsigned char>;

// Little-endian CDR, aligned from the first byte written.
class Writer {
 public:
  Writer &align(std::size_t n) {
    while (b.size() % n != 0) b.push_back(0);
    return *this;
  }
  Writer &u8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Writer &u16(unsigned v) {
    align(2);
    return u8(v & 0xff).u8(v >> 8 & 0xff);
  }
  Writer &u32(std::uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) u8(v >> (8 * i) & 0xff);
    return *this;
  }
  Writer &str(const std::string &s) {
    u32(static_cast<std::uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    return u8(0);
  }
  Writer &octets(const Bytes &o) {
    u32(static_cast<std::uint32_t>(o.size()));
    b.insert(b.end(), o.begin(), o.end());
    return *this;
  }
  Writer &raw(const Bytes &o) {
    b.insert(b.end(), o.begin(), o.end());
    return *this;
  }
  Bytes b;
};

inline const Bytes token = {0x5e, 0xc7, 0xe7, 0x70, 0x6b, 0x65, 0x6e, 0x21};
inline const std::string token_hex = "5ec7e7706b656e21";

// A GIOP 1.2 message: header with the size filled in around body(w).
template <typename F>
Bytes message(unsigned type, unsigned flags, F body, unsigned char minor = 2) {
  Writer w;
  w.raw({'G', 'I', 'O', 'P', 1, minor}).u8(flags | 1).u8(type).u32(0);
  body(w);
  const std::uint32_t size = static_cast<std::uint32_t>(w.b.size() - 12);
  std::memcpy(&w.b[8], &size, 4);
  return w.b;
}

inline Bytes code_sets_context() {
  Writer e;
  e.u8(1).u32(0x00010001).u32(0x00010109);
  return e.b;
}

inline Bytes logout_request(std::uint32_t id, const Bytes &token = giop_bytes::token) {
  return message(0, 0, [&](Writer &w) {
    w.u32(id).u8(3).raw({0, 0, 0}).u16(0).octets({'S', 'e', 's', 's', 'i', 'o', 'n'});
    w.str("logout").u32(1).u32(1).octets(code_sets_context());
    w.align(8).octets(token);
  });
}

inline CORBA::ULong ordinal_of(CORBA::TypeCode_ptr tc, const char *name) {
  for (CORBA::ULong i = 0; i < tc->member_count(); ++i)
    if (std::strcmp(tc->member_name(i), name) == 0) return i;
  return 0xffffffff;
}

inline Bytes invalid_token_reply(std::uint32_t id) {
  return message(1, 0, [&](Writer &w) {
    w.u32(id).u32(1).u32(0).align(8).str("IDL:zOLTsm/SM_INVALID_TOKEN:1.0");
    w.u32(ordinal_of(zOLTsm::_tc_InvalidType, "BE_DELETED"));
  });
}

// A libpcap file of Ethernet frames carrying IPv4 TCP segments.
class Capture {
 public:
  Capture() {
    Writer h;
    h.u32(0xa1b2c3d4).u16(2).u16(4).u32(0).u32(0).u32(65535).u32(1);
    bytes = h.b;
  }
  // One segment from port `from` to port `to` with sequence number seq.
  void segment(unsigned from, unsigned to, std::uint32_t seq, const Bytes &data, bool syn = false) {
    Bytes frame(14, 0);
    frame[12] = 0x08;  // IPv4
    const std::size_t ip_len = 20 + 20 + data.size();
    const unsigned char ip[20] = {0x45,
                                  0,
                                  static_cast<unsigned char>(ip_len >> 8),
                                  static_cast<unsigned char>(ip_len),
                                  0,
                                  0,
                                  0x40,
                                  0,
                                  64,
                                  6,
                                  0,
                                  0,
                                  127,
                                  0,
                                  0,
                                  1,
                                  127,
                                  0,
                                  0,
                                  1};
    frame.insert(frame.end(), ip, ip + 20);
    const unsigned char tcp[20] = {static_cast<unsigned char>(from >> 8),
                                   static_cast<unsigned char>(from),
                                   static_cast<unsigned char>(to >> 8),
                                   static_cast<unsigned char>(to),
                                   static_cast<unsigned char>(seq >> 24),
                                   static_cast<unsigned char>(seq >> 16),
                                   static_cast<unsigned char>(seq >> 8),
                                   static_cast<unsigned char>(seq),
                                   0,
                                   0,
                                   0,
                                   0,
                                   0x50,
                                   static_cast<unsigned char>(syn ? 0x02 : 0x18),
                                   0xff,
                                   0xff,
                                   0,
                                   0,
                                   0,
                                   0};
    frame.insert(frame.end(), tcp, tcp + 20);
    frame.insert(frame.end(), data.begin(), data.end());
    Writer r;
    r.u32(0)
        .u32(0)
        .u32(static_cast<std::uint32_t>(frame.size()))
        .u32(static_cast<std::uint32_t>(frame.size()));
    bytes.insert(bytes.end(), r.b.begin(), r.b.end());
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  Bytes bytes;
};

// The ports of the two ends of the captured connections.
constexpr unsigned client = 40000, server = 2809;

// The demo's exchange: the request in two segments, out of order and the
// first sent twice, and the reply.
inline Capture logout_capture() {
  const Bytes request = logout_request(5);
  const Bytes first(request.begin(), request.begin() + 30),
      second(request.begin() + 30, request.end());
  Capture c;
  c.segment(client, server, 1000, {}, true);
  c.segment(server, client, 7000, {}, true);
  c.segment(client, server, 1001 + 30, second);
  c.segment(client, server, 1001, first);
  c.segment(client, server, 1001, first);
  c.segment(server, client, 7001, invalid_token_reply(5));
  return c;
}

// The reference server's IOR: an IIOP 1.2 profile with the ORB type and the
// code sets.
inline const char server_ior[] =
    "IOR:010000001d00000049444c3a7a4f4c54736d2f53657373696f6e436f6d6d6f6e3a312e300000000001000000"
    "0000000060000000010102000a0000003132372e302e302e3100bb9b0d00000053657373696f6e436f6d6d6f6e00"
    "00000200000000000000080000000100000000545441010000001c00000001000000010001000100000001000105"
    "090101000100000009010100";

}  // namespace giop_bytes
