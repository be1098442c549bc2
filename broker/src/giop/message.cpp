#include "giop/message.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "corba/fast_tls.h"
#include "iiop/ior.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

Header_Check parse_header(const char *p, Message_Header &h) {
  if (std::memcmp(p, "GIOP", 4) != 0) return Header_Check::bad_magic;
  h.major = static_cast<CORBA::Octet>(p[4]);
  h.minor = static_cast<CORBA::Octet>(p[5]);
  if (h.major != 1 || h.minor > 2) return Header_Check::bad_version;
  const CORBA::Octet flags = static_cast<CORBA::Octet>(p[6]);
  if (h.minor == 0 && flags > 1) return Header_Check::bad_version;
  h.little_endian = (flags & kFlagLittleEndian) != 0;
  h.more_fragments = h.minor > 0 && (flags & kFlagMoreFragments) != 0;
  h.type = static_cast<CORBA::Octet>(p[7]);
  if (h.type > kFragment || (h.type == kFragment && h.minor == 0)) return Header_Check::bad_type;
  CORBA::ULong size = 0;
  std::memcpy(&size, p + 8, 4);
  const bool swap = h.little_endian != (ACE_CDR_BYTE_ORDER == 1);
  if (swap)
    ACE_CDR::swap_4(reinterpret_cast<const char *>(&size), reinterpret_cast<char *>(&h.size));
  else
    h.size = size;
  return Header_Check::ok;
}

namespace {

// The start of a request built in a buffer of its own, in the native byte
// order: the bytes a stream writes for it at the same offsets from its start,
// for one copy into an empty stream. A write that does not fit fails, and
// the caller writes to the stream instead.
class Header_Buffer {
 public:
  explicit Header_Buffer(CORBA::Octet minor) : minor_(minor) {}

  void get_version(CORBA::Octet &major, CORBA::Octet &minor) const {
    major = 1;
    minor = minor_;
  }
  bool write_octet(CORBA::Octet v) { return put(&v, 1); }
  bool write_boolean(bool v) { return write_octet(v ? 1 : 0); }
  bool write_short(CORBA::Short v) { return align(2) && put(&v, 2); }
  bool write_ulong(CORBA::ULong v) { return align(4) && put(&v, 4); }
  bool write_octet_array(const CORBA::Octet *p, size_t n) { return put(p, n); }
  int align_write_ptr(size_t boundary) { return align(boundary) ? 0 : -1; }

  const CORBA::Octet *data() const { return bytes_; }
  size_t size() const { return size_; }

  static constexpr size_t kCapacity = 256;

 private:
  // boundary is 1, 2, 4 or 8: the padding is one store of eight zeros into
  // the slack behind the capacity.
  bool align(size_t boundary) {
    const size_t to = (size_ + boundary - 1) & ~(boundary - 1);
    if (to > kCapacity) return false;
    const CORBA::Octet zeros[8] = {};
    std::memcpy(bytes_ + size_, zeros, sizeof zeros);
    size_ = to;
    return true;
  }
  bool put(const void *p, size_t n) {
    if (n > kCapacity - size_) return false;
    std::memcpy(bytes_ + size_, p, n);
    size_ += n;
    return true;
  }

  alignas(8) CORBA::Octet bytes_[kCapacity + 8];
  size_t size_ = 0;
  CORBA::Octet minor_;
};

// The GIOP minor version a stream (or the buffer) writes.
template <class Out>
CORBA::Octet minor_version(Out &cdr) {
  CORBA::Octet major = 1;
  CORBA::Octet minor = 0;
  cdr.get_version(major, minor);
  return minor;
}

template <class Out>
bool write_header_to(Out &cdr, CORBA::Octet type, bool more_fragments) {
  const CORBA::Octet minor = minor_version(cdr);
  // ACE writes in the native byte order, whatever order the stream was given.
  CORBA::Octet flags = ACE_CDR_BYTE_ORDER == 1 ? kFlagLittleEndian : 0;
  if (more_fragments && minor > 0) flags |= kFlagMoreFragments;
  const CORBA::Octet magic[4] = {'G', 'I', 'O', 'P'};
  return cdr.write_octet_array(magic, 4) && cdr.write_octet(1) /* GIOP 1.x */ &&
         cdr.write_octet(minor) && cdr.write_octet(flags) && cdr.write_octet(type) &&
         cdr.write_ulong(0);
}

template <class Out>
bool write_octets_to(Out &cdr, const std::vector<CORBA::Octet> &in) {
  const CORBA::ULong n = static_cast<CORBA::ULong>(in.size());
  return cdr.write_ulong(n) && (n == 0 || cdr.write_octet_array(in.data(), n));
}

}  // namespace

bool write_header(TAO_OutputCDR &cdr, CORBA::Octet type, bool more_fragments) {
  return write_header_to(cdr, type, more_fragments);
}

bool finish_message(TAO_OutputCDR &cdr) {
  const size_t total = cdr.wire_length();
  if (total < kHeaderSize || total - kHeaderSize > 0xFFFFFFFFu) return false;
  const CORBA::ULong size = static_cast<CORBA::ULong>(total - kHeaderSize);
  std::memcpy(cdr.begin()->rd_ptr() + 8, &size, 4);
  return true;
}

namespace {

template <class Out>
bool write_contexts(Out &cdr, const std::vector<Service_Context> &contexts) {
  bool ok = cdr.write_ulong(static_cast<CORBA::ULong>(contexts.size()));
  for (const Service_Context &c : contexts)
    ok = ok && cdr.write_ulong(c.context_id) && write_octets_to(cdr, c.context_data);
  return ok;
}

bool skip_contexts(TAO_InputCDR &cdr) {
  CORBA::ULong n = 0;
  if (!cdr.read_ulong(n) || n > cdr.length() / 8) return false;
  for (CORBA::ULong i = 0; i < n; ++i) {
    CORBA::ULong id = 0;
    CORBA::ULong len = 0;
    if (!cdr.read_ulong(id) || !cdr.read_ulong(len) || len > cdr.length() || !cdr.skip_bytes(len))
      return false;
  }
  return true;
}

bool write_target(TAO_OutputCDR &cdr, const Request_Target &t) {
  if (!cdr.write_short(t.addressing)) return false;
  switch (t.addressing) {
    case kKeyAddr:
      return write_octets(cdr, t.profile->object_key);
    case kProfileAddr: {
      const IOP::TaggedProfile &p = t.ior->profiles[t.profile_index];
      return cdr.write_ulong(p.tag) && write_octets(cdr, p.profile_data);
    }
    case kReferenceAddr:
      return cdr.write_ulong(t.profile_index) && write_ior(cdr, *t.ior);
  }
  return false;
}

// The buffer takes the object key only; the other addressing modes go to the
// stream.
bool write_target(Header_Buffer &cdr, const Request_Target &t) {
  return t.addressing == kKeyAddr && cdr.write_short(t.addressing) &&
         write_octets_to(cdr, t.profile->object_key);
}

template <class Out>
bool write_request_header_to(Out &cdr, CORBA::ULong request_id, bool response_expected,
                             const Request_Target &target, const char *operation, size_t op_len,
                             const std::vector<Service_Context> &contexts, bool has_body) {
  const CORBA::Octet minor = minor_version(cdr);
  const CORBA::ULong name_len = static_cast<CORBA::ULong>(op_len + 1);
  auto write_operation = [&] {
    return cdr.write_ulong(name_len) &&
           cdr.write_octet_array(reinterpret_cast<const CORBA::Octet *>(operation), op_len) &&
           cdr.write_octet(0);
  };
  const CORBA::Octet reserved[3] = {0, 0, 0};
  if (minor >= 2) {
    // SYNC_WITH_TARGET for two-way requests, SYNC_NONE for one-way ones.
    const CORBA::Octet response_flags = response_expected ? 3 : 0;
    bool ok = cdr.write_ulong(request_id) && cdr.write_octet(response_flags) &&
              cdr.write_octet_array(reserved, 3) && write_target(cdr, target) &&
              write_operation() && write_contexts(cdr, contexts);
    if (ok && has_body) ok = cdr.align_write_ptr(ACE_CDR::MAX_ALIGNMENT) == 0;
    return ok;
  }
  bool ok = write_contexts(cdr, contexts) && cdr.write_ulong(request_id) &&
            cdr.write_boolean(response_expected);
  if (minor == 1) ok = ok && cdr.write_octet_array(reserved, 3);
  // The empty requesting principal of GIOP 1.0 and 1.1.
  return ok && write_octets_to(cdr, target.profile->object_key) && write_operation() &&
         cdr.write_ulong(0);
}

// The request start this thread built last. Calls mostly repeat the one
// before them: the same object key, operation and flags, and no service
// context; then only the request id differs, and the start is copied from
// here with the new id in its place.
class Request_Memo {
 public:
  // True when the request described is the one kept.
  bool matches(CORBA::Octet minor, bool response_expected, bool has_body,
               const std::vector<CORBA::Octet> &key, const char *operation, size_t op_len) const {
    return size_ != 0 && minor_ == minor && response_expected_ == response_expected &&
           has_body_ == has_body && key_len_ == key.size() && op_len_ == op_len &&
           std::memcmp(operation_, operation, op_len) == 0 &&
           (key.empty() || std::memcmp(key_, key.data(), key.size()) == 0);
  }
  // Keeps start, when it fits, for the request described.
  void keep(CORBA::Octet minor, bool response_expected, bool has_body,
            const std::vector<CORBA::Octet> &key, const char *operation, size_t op_len,
            const Header_Buffer &start) {
    size_ = 0;
    if (key.size() > kKey || op_len > kOperation) return;
    minor_ = minor;
    response_expected_ = response_expected;
    has_body_ = has_body;
    key_len_ = key.size();
    op_len_ = op_len;
    if (!key.empty()) std::memcpy(key_, key.data(), key.size());
    std::memcpy(operation_, operation, op_len);
    std::memcpy(start_, start.data(), start.size());
    size_ = start.size();
  }
  // The kept start with request_id in it.
  const CORBA::Octet *start(CORBA::ULong request_id) {
    // Behind the GIOP header in 1.2; in 1.0 and 1.1 behind the (empty) list
    // of service contexts as well.
    std::memcpy(start_ + kHeaderSize + (minor_ >= 2 ? 0 : 4), &request_id, 4);
    return start_;
  }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kKey = 128;
  static constexpr size_t kOperation = 64;
  size_t size_ = 0;  // none kept
  CORBA::Octet minor_ = 0;
  bool response_expected_ = false;
  bool has_body_ = false;
  size_t key_len_ = 0;
  size_t op_len_ = 0;
  CORBA::Octet key_[kKey];
  char operation_[kOperation];
  CORBA::Octet start_[Header_Buffer::kCapacity];
};
using Memo_Slot = Thread_Slot<Request_Memo, std::default_delete<Request_Memo>>;

}  // namespace

bool write_request(TAO_OutputCDR &cdr, CORBA::ULong request_id, bool response_expected,
                   const Request_Target &target, const char *operation, size_t op_len,
                   const std::vector<Service_Context> &contexts, bool has_body) {
  const CORBA::Octet minor = minor_version(cdr);
  // An empty stream without a fragmentation strategy, whose buffer starts on
  // the largest alignment, takes the headers in one copy: nobody can tell.
  if (cdr.fragmentation_strategy() == nullptr && cdr.total_length() == 0 &&
      reinterpret_cast<uintptr_t>(cdr.current()->wr_ptr()) % ACE_CDR::MAX_ALIGNMENT == 0) {
    const bool memorable = target.addressing == kKeyAddr && contexts.empty();
    const std::vector<CORBA::Octet> &key = target.profile->object_key;
    Request_Memo *memo = memorable ? Memo_Slot::get() : nullptr;
    if (memo != nullptr && memo->matches(minor, response_expected, has_body, key, operation, op_len))
      return cdr.write_octet_array(memo->start(request_id), static_cast<CORBA::ULong>(memo->size()));
    Header_Buffer buffer(minor);
    if (write_header_to(buffer, kRequest, false) &&
        write_request_header_to(buffer, request_id, response_expected, target, operation, op_len,
                                contexts, has_body)) {
      if (memorable && memo == nullptr) {
        memo = new (std::nothrow) Request_Memo;
        if (memo != nullptr) Memo_Slot::give(memo);
      }
      if (memo != nullptr)
        memo->keep(minor, response_expected, has_body, key, operation, op_len, buffer);
      return cdr.write_octet_array(buffer.data(), static_cast<CORBA::ULong>(buffer.size()));
    }
  }
  return write_header(cdr, kRequest) &&
         write_request_header_to(cdr, request_id, response_expected, target, operation, op_len,
                                 contexts, has_body);
}

bool read_reply_header(TAO_InputCDR &cdr, CORBA::Octet minor, Reply_Header &h) {
  if (minor >= 2) {
    if (!cdr.read_ulong(h.request_id) || !cdr.read_ulong(h.status) || !skip_contexts(cdr))
      return false;
    // The body starts at the next multiple of eight, if there is one.
    if (cdr.length() > 0) return cdr.align_read_ptr(ACE_CDR::MAX_ALIGNMENT) == 0;
    return true;
  }
  return skip_contexts(cdr) && cdr.read_ulong(h.request_id) && cdr.read_ulong(h.status);
}

bool read_reply_header(const ACE_Message_Block &message, const Message_Header &h, Reply_Header &rh,
                       size_t &body_offset) {
  constexpr size_t kFixed = kHeaderSize + 12;  // id, status, context count
  if (h.minor < 2 || message.length() < kFixed) return false;
  CORBA::ULong words[3];
  std::memcpy(words, message.rd_ptr() + kHeaderSize, sizeof words);
  if (h.little_endian != (ACE_CDR_BYTE_ORDER == 1))
    for (CORBA::ULong &w : words) {
      const CORBA::ULong raw = w;
      ACE_CDR::swap_4(reinterpret_cast<const char *>(&raw), reinterpret_cast<char *>(&w));
    }
  if (words[2] != 0) return false;
  rh.request_id = words[0];
  rh.status = words[1];
  // The body, if any, starts at the next multiple of eight: here.
  body_offset = kFixed;
  return true;
}

const char *reply_status_name(CORBA::ULong status) {
  static const char *const names[] = {"NO_EXCEPTION",          "USER_EXCEPTION",
                                      "SYSTEM_EXCEPTION",      "LOCATION_FORWARD",
                                      "LOCATION_FORWARD_PERM", "NEEDS_ADDRESSING_MODE"};
  return status < sizeof names / sizeof names[0] ? names[status] : "unknown";
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
