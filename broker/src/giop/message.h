// GIOP messages: the common header, Request headers for GIOP 1.0 to 1.2,
// Reply headers, and the small control messages.
#pragma once

#include <cstddef>
#include <vector>

#include "broker/object.h"
#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

enum Message_Type : CORBA::Octet {
  kRequest = 0,
  kReply = 1,
  kCancelRequest = 2,
  kLocateRequest = 3,
  kLocateReply = 4,
  kCloseConnection = 5,
  kMessageError = 6,
  kFragment = 7,
};

constexpr size_t kHeaderSize = 12;
// Bits of the flags octet (GIOP 1.1 and later; 1.0 has only the byte order).
constexpr CORBA::Octet kFlagLittleEndian = 0x01;
constexpr CORBA::Octet kFlagMoreFragments = 0x02;

struct Message_Header {
  CORBA::Octet major = 1;
  CORBA::Octet minor = 0;
  bool little_endian = false;
  bool more_fragments = false;
  CORBA::Octet type = 0;
  CORBA::ULong size = 0;  // bytes after the header
};

enum class Header_Check { ok, bad_magic, bad_version, bad_type };

// Checks and decodes the 12 octets at p.
Header_Check parse_header(const char *p, Message_Header &h);

// Starts a message: writes the header with a zero size.
bool write_header(TAO_OutputCDR &cdr, CORBA::Octet type, bool more_fragments = false);
// Stores the size of everything after the header; false above 4 GiB.
bool finish_message(TAO_OutputCDR &cdr);

struct Service_Context {
  CORBA::ULong context_id = 0;
  std::vector<CORBA::Octet> context_data;
};

constexpr CORBA::ULong kCodeSetsContextId = 1;

enum Addressing_Disposition : CORBA::Short { kKeyAddr = 0, kProfileAddr = 1, kReferenceAddr = 2 };

// Where a request goes: the profile used, and what the target address carries.
struct Request_Target {
  const IIOP_Profile *profile = nullptr;
  const IOP::IOR *ior = nullptr;   // for ProfileAddr and ReferenceAddr
  CORBA::ULong profile_index = 0;  // index of the profile in ior->profiles
  CORBA::Short addressing = kKeyAddr;
};

// Starts a Request message: the GIOP header with a zero size, then the
// Request header in the stream's GIOP version, and for 1.2 aligns the stream
// for the body when has_body.
bool write_request(TAO_OutputCDR &cdr, CORBA::ULong request_id, bool response_expected,
                   const Request_Target &target, const char *operation, size_t op_len,
                   const std::vector<Service_Context> &contexts, bool has_body);

enum Reply_Status : CORBA::ULong {
  kNoException = 0,
  kUserException = 1,
  kSystemException = 2,
  kLocationForward = 3,
  kLocationForwardPerm = 4,
  kNeedsAddressingMode = 5,
};

struct Reply_Header {
  CORBA::ULong request_id = 0;
  CORBA::ULong status = 0;
};

// Reads the Reply header (service contexts are skipped) from a stream at the
// start of the reply's body, leaving it at the reply body.
bool read_reply_header(TAO_InputCDR &cdr, CORBA::Octet minor, Reply_Header &h);
// The common case read in place: a whole GIOP 1.2 Reply message without
// service contexts. False for any other, which the stream reader takes.
bool read_reply_header(const ACE_Message_Block &message, const Message_Header &h,
                       Reply_Header &rh, size_t &body_offset);

// "NO_EXCEPTION", "USER_EXCEPTION", ...; "unknown" for other values.
const char *reply_status_name(CORBA::ULong status);

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
