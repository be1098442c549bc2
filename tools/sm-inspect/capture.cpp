// Input files: raw bytes or hex text, and TCP streams out of libpcap captures.
#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "broker/hex.h"
#include "inspect.h"

namespace inspect {

// Turns an input into octets to decode: it reads a file or standard input, undoes hex text,
// recognizes a capture by its first four bytes and rebuilds the TCP streams inside one. For a
// capture, pcap_streams first checks the claimed lengths, then lets libpcap read the frames and
// takes each down through link layer, IP and TCP. Payload is filed by its sequence offset under
// the direction it travels in. The joining waits until the last packet is read, so segments may
// arrive out of order. Problems are thrown as Failure, with a text that says where.
Aligned::Aligned(const unsigned char *data, std::size_t size)
    : block_(size + ACE_CDR::MAX_ALIGNMENT) {
  // CDR aligns values by address, so the first octet must sit on an aligned one. The spare
  // MAX_ALIGNMENT octets leave room for the shift that mb_align makes.
  ACE_CDR::mb_align(&block_);
  if (size > 0) std::memcpy(block_.wr_ptr(), data, size);
  block_.wr_ptr(size);
}

namespace {

// Larger inputs are refused rather than read.
constexpr std::size_t max_input = std::size_t(1) << 30;

// One character that is neither a hex digit nor a blank makes the input raw: "47 49 4f 50" is hex
// text, but the octets "GIOP" fail at the G. An empty or blank input has no digits and counts as
// raw.
bool is_hex_text(const Bytes &data) {
  bool digits = false;
  for (unsigned char c : data) {
    if (broker::hex_digit(static_cast<char>(c)) >= 0)
      digits = true;
    else if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
      return false;
  }
  return digits;
}

}  // namespace

Bytes read_input(const std::string &file, bool raw) {
  std::FILE *f = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (f == nullptr) throw Failure("cannot open " + file + ": " + std::strerror(errno));
  Bytes data;
  unsigned char chunk[1 << 16];
  std::size_t got;
  // The limit is tested after each chunk because the size of standard input is not known
  // beforehand; at most one 64 KiB chunk is held beyond it.
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    data.insert(data.end(), chunk, chunk + got);
    if (data.size() > max_input) {
      if (f != stdin) std::fclose(f);
      throw Failure(file + " is larger than 1 GiB");
    }
  }
  // fread returns 0 both at the end and on an error, and ferror must be asked before fclose ends
  // the life of f.
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) throw Failure("cannot read " + file);
  // With raw set, octets that happen to spell hex digits are kept as they are.
  if (raw || !is_hex_text(data)) return data;
  Bytes octets;
  broker::Hex_Error error;
  if (!broker::hex_decode(reinterpret_cast<const char *>(data.data()), data.size(), octets,
                          broker::Hex_Spaces::skipped, &error))
    throw Failure(file + ": " + error.reason + " at character " + std::to_string(error.offset));
  return octets;
}

bool is_pcap(const Bytes &input) {
  if (input.size() < 4) return false;
  static const unsigned char magics[][4] = {{0xd4, 0xc3, 0xb2, 0xa1},
                                            {0xa1, 0xb2, 0xc3, 0xd4},
                                            {0x4d, 0x3c, 0xb2, 0xa1},
                                            {0xa1, 0xb2, 0x3c, 0x4d},
                                            {0x0a, 0x0d, 0x0d, 0x0a}};  // the last: pcapng
  for (const auto &m : magics)
    if (std::memcmp(input.data(), m, 4) == 0) return true;
  return false;
}

namespace {

struct Direction {
  bool started = false;
  std::uint32_t base = 0;                   // sequence number of the stream's first byte
  // The ascending order of the keys is the order in which pcap_streams joins the segments.
  std::map<std::uint32_t, Bytes> segments;  // by offset from base
};

std::string endpoint_text(int family, const unsigned char *addr, unsigned port) {
  char text[INET6_ADDRSTRLEN] = "?";
  ::inet_ntop(family, addr, text, sizeof text);
  return family == AF_INET6 ? "[" + std::string(text) + "]:" + std::to_string(port)
                            : std::string(text) + ":" + std::to_string(port);
}

std::uint16_t be16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const unsigned char *p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The IP packet inside a link-layer frame; null for anything else.
const unsigned char *ip_packet(int link, const unsigned char *p, std::size_t n, std::size_t &left) {
  std::size_t skip = 0;
  switch (link) {
    case DLT_EN10MB: {
      if (n < 14) return nullptr;
      std::uint16_t type = be16(p + 12);
      skip = 14;
      // Steps over VLAN tags of 4 octets. With one tag, the type at 12 is 0x8100, the real one is
      // read at 16 and the packet starts at 18. A tag cut short leaves type at the tag's value,
      // which the test below refuses.
      while ((type == 0x8100 || type == 0x88a8) && n >= skip + 4) {
        type = be16(p + skip + 2);
        skip += 4;
      }
      if (type != 0x0800 && type != 0x86dd) return nullptr;
      break;
    }
    case DLT_NULL:
    case DLT_LOOP:
      // The 4 octets that give the address family are skipped unread; pcap_streams goes by the
      // version in the IP header.
      skip = 4;
      break;
    case DLT_LINUX_SLL:
      skip = 16;
      break;
#ifdef DLT_LINUX_SLL2
    case DLT_LINUX_SLL2:
      skip = 20;
      break;
#endif
    case DLT_RAW:
#ifdef DLT_IPV4
    case DLT_IPV4:
    case DLT_IPV6:
#endif
      skip = 0;
      break;
    default:
      return nullptr;
  }
  if (n < skip) return nullptr;
  left = n - skip;
  return p + skip;
}

std::uint32_t u32(const unsigned char *p, bool big) {
  return big ? be32(p)
             : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 |
                   p[0];
}

// libpcap sizes its buffer by the length that a record or block claims before
// it reads one, up to 128 MiB for some link types. A claim beyond what the
// capture still holds is refused here, before libpcap sees it, so that a
// capture never costs more memory than its own size. Other faults of the
// framing are left to libpcap, which reports them.
void check_claimed_lengths(const Bytes &in) {
  const unsigned char *p = in.data();
  const std::size_t size = in.size();
  auto refuse = [&](const char *what, unsigned long n, std::uint64_t claim, std::size_t left) {
    throw Failure("capture: " + std::string(what) + " " + std::to_string(n) + " claims " +
                  std::to_string(claim) + " octets where " + std::to_string(left) + " remain");
  };
  if (size >= 4 && std::memcmp(p, "\x0a\x0d\x0d\x0a", 4) == 0) {
    // pcapng: blocks of a type, a total length, the body and the length again;
    // each section header gives the byte order of its section.
    bool big = false;
    unsigned long block = 0;
    // The subtraction cannot wrap, since at advances only by a total that was checked against what
    // is left.
    for (std::size_t at = 0; size - at >= 12;) {
      // The byte order has to be settled before total is read, because a section header's own
      // length is written in that order.
      if (std::memcmp(p + at, "\x0a\x0d\x0d\x0a", 4) == 0) {
        if (std::memcmp(p + at + 8, "\x1a\x2b\x3c\x4d", 4) == 0)
          big = true;
        else if (std::memcmp(p + at + 8, "\x4d\x3c\x2b\x1a", 4) == 0)
          big = false;
        else
          return;
      }
      const std::uint32_t total = u32(p + at + 4, big);
      ++block;
      // A total below 12 cannot hold the block's own framing, and a total of 0 would keep this
      // loop in place for ever.
      if (total < 12) return;
      if (total > size - at) refuse("block", block, total, size - at);
      at += total;
    }
    return;
  }
  // pcap: a 24-octet file header, then records of a 16-octet header (the
  // captured length third) and the captured octets.
  if (size < 24) return;
  const bool big = p[0] == 0xa1;
  unsigned long packet = 0;
  for (std::size_t at = 24; size - at >= 16;) {
    const std::uint32_t caplen = u32(p + at + 8, big);
    ++packet;
    // In a capture of 100 octets the first record's header ends at 40, so a captured length of 60
    // passes and 61 is refused.
    if (caplen > size - at - 16) refuse("packet", packet, caplen, size - at - 16);
    at += 16 + std::size_t(caplen);
  }
}

}  // namespace

std::vector<Tcp_Stream> pcap_streams(const Bytes &input) {
  check_claimed_lengths(input);
  char error[PCAP_ERRBUF_SIZE] = "";
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
      ::fmemopen(const_cast<unsigned char *>(input.data()), input.size(), "rb"), &std::fclose);
  if (!file) throw Failure("capture: cannot open it in memory");
  pcap_t *raw = ::pcap_fopen_offline(file.get(), error);
  if (raw == nullptr) throw Failure(std::string("capture: ") + error);
  file.release();  // libpcap closes it
  std::unique_ptr<pcap_t, void (*)(pcap_t *)> pcap(raw, &::pcap_close);
  const int link = ::pcap_datalink(pcap.get());

  // Remembers the directions as they first appear, since the map sorts them by name.
  std::vector<std::string> order;
  std::map<std::string, Direction> directions;
  pcap_pkthdr *header = nullptr;
  const u_char *frame = nullptr;
  unsigned long packet = 0;
  int rc;
  while ((rc = ::pcap_next_ex(pcap.get(), &header, &frame)) == 1) {
    ++packet;
    std::size_t n = 0;
    // The captured length counts here, not the length on the wire: a packet cut short by the
    // capture has no more octets than that in frame.
    const unsigned char *ip = ip_packet(link, frame, header->caplen, n);
    if (ip == nullptr || n < 1) continue;
    const unsigned version = ip[0] >> 4;
    const unsigned char *tcp = nullptr;
    std::size_t tcp_len = 0;
    std::string src, dst;
    if (version == 4) {
      // The low four bits count 32-bit words: a first octet of 0x45 gives 5 * 4 = 20.
      const std::size_t ihl = (ip[0] & 0x0fu) * 4u;
      if (n < 20 || ihl < 20 || n < ihl || ip[9] != 6) continue;
      // The mask covers the more-fragments bit and the fragment offset, but not the don't-fragment
      // bit, so 0x4000 passes.
      if ((be16(ip + 6) & 0x3fff) != 0) continue;  // IP fragments are not joined
      // The IP length cuts off link-layer padding: 46 octets after an Ethernet header may hold a
      // packet of 40. The minimum with n keeps a truncated packet within the captured octets.
      const std::size_t total = std::min<std::size_t>(be16(ip + 2), n);
      if (total < ihl) continue;
      tcp = ip + ihl;
      tcp_len = total - ihl;
      if (tcp_len < 20) continue;
      src = endpoint_text(AF_INET, ip + 12, be16(tcp));
      dst = endpoint_text(AF_INET, ip + 16, be16(tcp + 2));
    } else if (version == 6) {
      if (n < 40 || ip[6] != 6) continue;  // TCP right after the fixed header only
      tcp = ip + 40;
      tcp_len = std::min<std::size_t>(be16(ip + 4), n - 40);
      if (tcp_len < 20) continue;
      src = endpoint_text(AF_INET6, ip + 8, be16(tcp));
      dst = endpoint_text(AF_INET6, ip + 24, be16(tcp + 2));
    } else {
      continue;
    }
    const std::size_t data_offset = (tcp[12] >> 4) * 4u;
    if (data_offset < 20 || data_offset > tcp_len) continue;
    const std::uint32_t seq = be32(tcp + 4);
    const bool syn = (tcp[13] & 0x02) != 0;
    const std::string name = src + " -> " + dst;
    auto found = directions.find(name);
    if (found == directions.end()) {
      order.push_back(name);
      found = directions.emplace(name, Direction()).first;
    }
    Direction &d = found->second;
    // A SYN takes up one sequence number: with a SYN at 1000, the first data byte is 1001 and gets
    // offset 0. Segments gathered before it under the same name are dropped.
    if (syn) {
      d.started = true;
      d.base = seq + 1;
      d.segments.clear();
    }
    const std::size_t len = tcp_len - data_offset;
    if (len == 0) continue;
    // Without a SYN, as when the capture starts in the middle of a connection, the first payload
    // seen becomes offset 0.
    if (!d.started) {
      d.started = true;
      d.base = seq;
    }
    // Unsigned arithmetic carries the offset over a wrap of the sequence number: base 0xfffffff0
    // and seq 0x10 give 0x20.
    const std::uint32_t at = seq - d.base;
    const unsigned char *data = tcp + data_offset;
    Bytes &slot = d.segments[at];
    if (slot.size() < len) slot.assign(data, data + len);  // a retransmission may carry more
  }
  // The end of the file also ends the loop, but is no error.
  if (rc == PCAP_ERROR)
    throw Failure("capture: " + std::string(::pcap_geterr(pcap.get())) + " after packet " +
                  std::to_string(packet));

  std::vector<Tcp_Stream> streams;
  for (const std::string &name : order) {
    Direction &d = directions[name];
    if (d.segments.empty()) continue;
    Tcp_Stream s{name, {}};
    for (auto &seg : d.segments) {
      const std::uint64_t have = s.data.size();
      // Segments come in ascending order, so no later one can fill this gap.
      if (seg.first > have)
        throw Failure("capture: " + name + " misses bytes " + std::to_string(have) + " to " +
                      std::to_string(seg.first) + " (packets lost)");
      // With 100 bytes joined, a segment of 50 at offset 80 overlaps by 20 and adds its last 30.
      // One that lies wholly within the joined bytes adds nothing.
      const std::uint64_t overlap = have - seg.first;
      if (overlap < seg.second.size())
        s.data.insert(s.data.end(), seg.second.begin() + static_cast<std::ptrdiff_t>(overlap),
                      seg.second.end());
    }
    streams.push_back(std::move(s));
  }
  return streams;
}

}  // namespace inspect
