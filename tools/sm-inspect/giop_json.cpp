// GIOP messages as JSON: headers, service contexts, targets, and the bodies
// of the module's operations and exceptions decoded from their TypeCodes.
#include <cstring>
#include <map>
#include <memory>

#include "broker/hex.h"
#include "inspect.h"

namespace inspect {

namespace {

// Cuts streams of GIOP octets into whole messages and renders them as JSON. giop_json takes its
// streams from a capture or treats the input as a single one, split joins fragments to the message
// they continue, and a Message_Reader walks one message from front to back. The reader and its
// Value_Decoder share one CDR stream, so the order of the reads is the order of the fields on the
// wire. A reply does not name its operation; requests are therefore decoded first and fill a table
// by request id that replies consult. A message that cannot be decoded throws Failure, which ends
// the whole conversion.
constexpr std::size_t header_size = 12;
constexpr CORBA::ULong code_sets_context = 1;
// Context ids double as indexes into context_names, where 15 is "SecurityAttributeService".
constexpr CORBA::ULong security_attribute_context = 15;

// This and the next tables are indexed by the value on the wire, so the order of their entries
// matters.
const char *const message_types[] = {"Request",       "Reply",       "CancelRequest",
                                     "LocateRequest", "LocateReply", "CloseConnection",
                                     "MessageError",  "Fragment"};
const char *const reply_statuses[] = {"NO_EXCEPTION",          "USER_EXCEPTION",
                                      "SYSTEM_EXCEPTION",      "LOCATION_FORWARD",
                                      "LOCATION_FORWARD_PERM", "NEEDS_ADDRESSING_MODE"};
const char *const locate_statuses[] = {"UNKNOWN_OBJECT",       "OBJECT_HERE",
                                       "OBJECT_FORWARD",       "OBJECT_FORWARD_PERM",
                                       "LOC_SYSTEM_EXCEPTION", "LOC_NEEDS_ADDRESSING_MODE"};
const char *const context_names[] = {"TransactionService",     "CodeSets",
                                     "ChainBypassCheck",       "ChainBypassInfo",
                                     "LogicalThreadId",        "BI_DIR_IIOP",
                                     "SendingContextRunTime",  "INVOCATION_POLICIES",
                                     "FORWARDED_IDENTITY",     "UnknownExceptionInfo",
                                     "RTCorbaPriority",        "RTCorbaPriorityRange",
                                     "FT_GROUP_VERSION",       "FT_REQUEST",
                                     "ExceptionDetailMessage", "SecurityAttributeService",
                                     "ActivityService"};

template <std::size_t N>
Json name_or_number(const char *const (&names)[N], CORBA::ULong v) {
  // N follows the size of the table: message type 7 becomes "Fragment", while 8 has no entry and
  // stays the number 8.
  if (v < N) return names[v];
  return v;
}

// The operations of SessionCommon, and those every object has: their
// parameters and results.
struct Parameter {
  const char *name;
  // The address of the TypeCode variable, not its value, so that the table below does not depend
  // on when that variable is initialized.
  CORBA::TypeCode_ptr const *tc;
};
struct Operation {
  const char *name;
  CORBA::TypeCode_ptr const *result;  // null: void
  // Readers of the array stop at a null name, so at most three of the four entries can be
  // parameters.
  Parameter in[4];                    // sent in the request, in order; name null ends
  Parameter out[4];                   // returned after the result
};
// An operation that is not listed here is still shown by name, but its body only by size.
const Operation operations[] = {
    {"logout", nullptr, {{"token", &zOLTsm::_tc_SecurityToken}, {}}, {{}}},
    {"_is_a", &CORBA::_tc_boolean, {{"logical_type_id", &CORBA::_tc_string}, {}}, {{}}},
    {"_non_existent", &CORBA::_tc_boolean, {{}}, {{}}},
};

const Operation *find_operation(const std::string &name) {
  for (const Operation &op : operations)
    if (name == op.name) return &op;
  return nullptr;
}

// A module exception by its repository id.
CORBA::TypeCode_ptr find_exception(const char *id) {
  CORBA::ULong n = 0;
  const CORBA::TypeCode_ptr *all = zOLTsm::_tao_typecodes(n);
  // The kind is tested first because id() raises BadKind on TypeCodes that have no repository id.
  // The result is borrowed: no reference is added, so the caller must not release it.
  for (CORBA::ULong i = 0; i < n; ++i)
    if (all[i]->kind() == CORBA::tk_except && std::strcmp(all[i]->id(), id) == 0) return all[i];
  return nullptr;
}

// One whole message: its header fields and its octets (fragments joined).
struct Message {
  std::size_t offset = 0;  // of its first header in the stream
  CORBA::Octet major = 1, minor = 0;
  bool little_endian = false;
  CORBA::Octet type = 0;
  // Counts the continuations only; decode adds the first part, so 2 here is shown as 3.
  unsigned fragments = 0;
  // The header stays in front because CDR alignment counts from the start of the message. Its size
  // field still gives the first part alone, so decode reports the length of bytes instead.
  Bytes bytes;  // header, then the body
};

// Decodes one message, once: the reads consume in_, and decode picks the layout by message type
// and minor version. It keeps a reference to the message, which must outlive the reader.
class Message_Reader {
 public:
  Message_Reader(const Message &m, Decode_Options options)
      : m_(m),
        aligned_(m.bytes.data(), m.bytes.size()),
        in_(aligned_.data(), aligned_.size(), m.little_endian ? 1 : 0, m.major, m.minor),
        values_(in_, aligned_.data(), m.offset, options) {
    // The header is skipped rather than left out of the buffer: it is 12 octets long, so without
    // it 8-byte alignment would be off by 4.
    in_.skip_bytes(header_size);
  }

  // operations_by_id belongs to the caller and lasts over the messages of a connection: request
  // writes to it and reply looks up in it.
  Json decode(const std::string &stream, std::map<CORBA::ULong, std::string> &operations_by_id) {
    Json j;
    if (!stream.empty()) j["stream"] = stream;
    j["offset"] = m_.offset;
    j["giop"] = std::to_string(m_.major) + "." + std::to_string(m_.minor);
    j["byte_order"] = m_.little_endian ? "little" : "big";
    j["type"] = name_or_number(message_types, m_.type);
    j["size"] = m_.bytes.size() - header_size;
    if (m_.fragments > 0) j["fragments"] = m_.fragments + 1;
    switch (m_.type) {
      case 0:
        request(j, operations_by_id);
        break;
      case 1:
        reply(j, operations_by_id);
        break;
      case 2:
        j["request_id"] = ulong("request id");
        break;
      case 3:
        j["request_id"] = ulong("request id");
        // Up to GIOP 1.1 the target is a bare object key; 1.2 puts an address disposition before
        // it.
        j["target"] = m_.minor >= 2 ? target() : key_target();
        break;
      case 4: {
        j["request_id"] = ulong("request id");
        const CORBA::ULong status = ulong("locate status");
        j["locate_status"] = name_or_number(locate_statuses, status);
        if (status == 2 || status == 3)  // OBJECT_FORWARD, and _PERM from 1.2 on
          j["forward"] = values_.value(CORBA::_tc_Object, "forward reference");
        break;
      }
      // CloseConnection, MessageError and unknown types are shown by the fields above alone.
      // Fragments do not get here, since split has joined them.
      default:
        break;
    }
    return j;
  }

 private:
  [[noreturn]] void fail(const std::string &why) const {
    throw Failure("at byte " + std::to_string(values_.offset()) + ": " + why);
  }
  CORBA::ULong ulong(const char *what) {
    CORBA::ULong v;
    if (!in_.read_ulong(v)) fail(std::string("truncated ") + what);
    return v;
  }
  CORBA::Octet octet(const char *what) {
    CORBA::Octet v;
    if (!in_.read_octet(v)) fail(std::string("truncated ") + what);
    return v;
  }
  // As UTF-8: narrow strings travel as ISO 8859-1.
  std::string string(const char *what) {
    CORBA::String_var s;
    if (!in_.read_string(s.out()) || s.in() == nullptr) fail(std::string("truncated ") + what);
    return latin1_to_utf8(s.in());
  }
  // Reads a counted run of octets. The pointer leads into the message buffer and is not a copy: it
  // carries no terminating zero and must not be used after the reader is gone.
  std::pair<const char *, CORBA::ULong> octets(const char *what) {
    const CORBA::ULong n = ulong(what);
    // The count comes from the message, so it is held against what is left before the octets are
    // handed out: 500 with 20 left fails.
    if (n > in_.length())
      fail(std::string(what) + " count " + std::to_string(n) + " exceeds the " +
           std::to_string(in_.length()) + " bytes left");
    const char *p = in_.rd_ptr();
    in_.skip_bytes(n);
    return {p, n};
  }

  Json service_contexts() {
    Json list = Json::array();
    const CORBA::ULong n = ulong("service context count");
    // A context takes more than one octet, so a count above the octets left cannot be true and is
    // refused before the loop.
    if (n > in_.length())
      fail("service context count " + std::to_string(n) + " exceeds the message");
    for (CORBA::ULong i = 0; i < n; ++i) {
      const CORBA::ULong id = ulong("service context id");
      const auto data = octets("service context data");
      Json c;
      c["id"] = id;
      if (id < sizeof context_names / sizeof context_names[0]) c["name"] = context_names[id];
      if (id == code_sets_context && data.second >= 9) {
        // The data is an encapsulation with an alignment of its own, counted from its first octet,
        // so it is copied to an aligned buffer.
        Aligned a(reinterpret_cast<const unsigned char *>(data.first), data.second);
        // The first octet gives the byte order. Reading starts at offset 1, and aligning for the
        // first ulong moves to 4; the second lies at 8. If either read fails, the context is shown
        // as hex below.
        TAO_InputCDR e(a.data() + 1, a.size() - 1, a.data()[0] & 1);
        CORBA::ULong char_set = 0, wchar_set = 0;
        if (e.read_ulong(char_set) && e.read_ulong(wchar_set)) {
          c["char"] = code_set_name(char_set);
          c["wchar"] = code_set_name(wchar_set);
          list.push_back(c);
          continue;
        }
      }
      // The security service's contexts carry credentials.
      if (id == security_attribute_context)
        c["data"] = "<redacted " + std::to_string(data.second) + " octets>";
      else
        c["hex"] = broker::hex_encode(data.first, data.second);
      list.push_back(c);
    }
    return list;
  }

  Json key_target() {
    const auto key = octets("object key");
    std::string text;
    for (CORBA::ULong i = 0; i < key.second; ++i) {
      const unsigned char c = static_cast<unsigned char>(key.first[i]);
      // Octets outside printable ASCII become dots, so 41 00 42 reads "A.B"; the hex form next to
      // it keeps what the text loses.
      text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    return {{"object_key", text}, {"object_key_hex", broker::hex_encode(key.first, key.second)}};
  }

  // The disposition decides what follows: 0 an object key, 1 a tagged profile, 2 an index and a
  // whole object reference. With any other value the layout is unknown and reading cannot go on.
  Json target() {
    CORBA::Short disposition = 0;
    if (!in_.read_short(disposition)) fail("truncated target address");
    switch (disposition) {
      case 0:
        return key_target();
      case 1: {
        const CORBA::ULong tag = ulong("profile tag");
        const auto data = octets("profile data");
        return {{"profile_tag", tag}, {"profile_hex", broker::hex_encode(data.first, data.second)}};
      }
      case 2: {
        const CORBA::ULong index = ulong("selected profile index");
        return {{"selected_profile_index", index},
                {"reference", values_.value(CORBA::_tc_Object, "target reference")}};
      }
      default:
        fail("target address disposition " + std::to_string(disposition) + " is not 0, 1 or 2");
    }
  }

  void align_body() {
    // From GIOP 1.2 on, a body starts on an 8-byte boundary, if there is one.
    if (m_.minor >= 2 && in_.length() > 0) in_.align_read_ptr(8);
  }

  // The layouts differ in order: up to GIOP 1.1 the service contexts come first, in 1.2 they close
  // the header and padding may follow.
  void request(Json &j, std::map<CORBA::ULong, std::string> &operations_by_id) {
    CORBA::ULong id = 0;
    std::string operation;
    if (m_.minor <= 1) {
      j["service_contexts"] = service_contexts();
      id = ulong("request id");
      j["request_id"] = id;
      j["response_expected"] = octet("response flag") != 0;
      if (m_.minor == 1) {
        for (int i = 0; i < 3; ++i) octet("reserved octets");
      }
      j["target"] = key_target();
      operation = string("operation");
      j["operation"] = operation;
      // Read only to move past it to the body; the principal is not shown.
      octets("requesting principal");
    } else {
      id = ulong("request id");
      j["request_id"] = id;
      const CORBA::Octet flags = octet("response flags");
      // Bit 0 alone tells whether a reply is expected, so flags of 3 and of 1 both give true.
      j["response_expected"] = (flags & 1) != 0;
      for (int i = 0; i < 3; ++i) octet("reserved octets");
      j["target"] = target();
      operation = string("operation");
      j["operation"] = operation;
      j["service_contexts"] = service_contexts();
      align_body();
    }
    // Stored before the lookup below, so that a reply to an unlisted operation can still be given
    // its name.
    operations_by_id[id] = operation;
    const Operation *op = find_operation(operation);
    if (op == nullptr) {
      // The body stays undecoded, so the return skips rest(), which would fail on the octets left.
      j["body_size"] = in_.length();
      return;
    }
    // Starts as an object so that an operation without parameters shows {} and not null.
    Json body = Json::object();
    for (const Parameter *p = op->in; p->name != nullptr; ++p)
      body[p->name] = values_.value(*p->tc, operation + "(" + p->name + ")");
    j["body"] = body;
    rest();
  }

  void reply(Json &j, std::map<CORBA::ULong, std::string> &operations_by_id) {
    CORBA::ULong id = 0, status = 0;
    if (m_.minor <= 1) {
      j["service_contexts"] = service_contexts();
      id = ulong("request id");
      status = ulong("reply status");
    } else {
      id = ulong("request id");
      status = ulong("reply status");
      j["service_contexts"] = service_contexts();
      align_body();
    }
    j["request_id"] = id;
    j["reply_status"] = name_or_number(reply_statuses, status);
    // The request may be absent, for instance when the capture began after it. The operation is
    // then left out and a normal result is shown by its size.
    auto asked = operations_by_id.find(id);
    const Operation *op = nullptr;
    if (asked != operations_by_id.end()) {
      j["operation"] = asked->second;
      op = find_operation(asked->second);
    }
    switch (status) {
      case 0:  // NO_EXCEPTION
        if (op == nullptr) {
          j["body_size"] = in_.length();
          return;
        } else {
          Json body = Json::object();
          // The return value travels before the out parameters, so it has to be read first.
          if (op->result != nullptr) body["_return"] = values_.value(*op->result, "result");
          for (const Parameter *p = op->out; p->name != nullptr; ++p)
            body[p->name] = values_.value(*p->tc, std::string("result(") + p->name + ")");
          // A void operation without out parameters gets no body entry; rest() still checks that
          // nothing follows.
          if (!body.empty()) j["body"] = body;
        }
        break;
      case 1: {  // USER_EXCEPTION
        const std::string repository_id = string("exception id");
        Json e;
        e["id"] = repository_id;
        CORBA::TypeCode_ptr tc = find_exception(repository_id.c_str());
        // Without a TypeCode the members cannot be told apart, so the octets after the id are
        // counted and rest() is skipped.
        if (tc == nullptr) {
          e["body_size"] = in_.length();
          j["exception"] = e;
          return;
        }
        e["name"] = tc->name();
        e["members"] = values_.members(tc, tc->name());
        j["exception"] = e;
        break;
      }
      case 2: {  // SYSTEM_EXCEPTION
        const std::string repository_id = string("exception id");
        const CORBA::ULong minor = ulong("minor code");
        const CORBA::ULong completed = ulong("completion status");
        static const char *const completions[] = {"COMPLETED_YES", "COMPLETED_NO",
                                                  "COMPLETED_MAYBE"};
        Json e;
        e["id"] = repository_id;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(minor));
        e["minor"] = code;
        // The exception object serves only to look up a text for the minor code; the unique_ptr
        // frees it.
        std::unique_ptr<CORBA::SystemException> known(
            TAO::create_system_exception(repository_id.c_str()));
        // The id is compared so that the text comes from the very exception the reply names. The
        // minor code has to be set before the text is asked for.
        if (known && std::strcmp(known->_rep_id(), repository_id.c_str()) == 0) {
          known->minor(minor);
          if (const char *text = known->_tao_minor_text()) e["minor_text"] = text;
        }
        e["completed"] = name_or_number(completions, completed);
        j["exception"] = e;
        break;
      }
      case 3:
      case 4:
        j["forward"] = values_.value(CORBA::_tc_Object, "forward reference");
        break;
      case 5: {
        CORBA::Short mode = 0;
        if (!in_.read_short(mode)) fail("truncated addressing mode");
        j["addressing_mode"] = mode;
        break;
      }
      // An unknown status says nothing about the body's layout, so its size is all that is shown.
      default:
        j["body_size"] = in_.length();
        return;
    }
    rest();
  }

  // A decoded body takes the whole message.
  void rest() {
    // Octets left over mean that the body does not fit the types it was read with, so the values
    // decoded so far are not passed on.
    if (in_.length() != 0)
      fail(std::to_string(in_.length()) + " bytes after the body of the " +
           name_or_number(message_types, m_.type).dump());
  }

  const Message &m_;
  // Members are initialized in the order of declaration: in_ reads from aligned_ and values_ from
  // both, so the three must stay in this order.
  Aligned aligned_;
  TAO_InputCDR in_;
  Value_Decoder values_;
};

// The octets 78 00 00 00 give 120 when little is set. Reading one octet at a time needs no
// alignment of p.
CORBA::ULong read_u32(const unsigned char *p, bool little) {
  return little
             ? CORBA::ULong(p[3]) << 24 | CORBA::ULong(p[2]) << 16 | CORBA::ULong(p[1]) << 8 | p[0]
             : CORBA::ULong(p[0]) << 24 | CORBA::ULong(p[1]) << 16 | CORBA::ULong(p[2]) << 8 | p[3];
}

// Splits a stream into messages and joins fragments to the message they continue.
std::vector<Message> split(const Bytes &s, const std::string &stream) {
  // Open messages are remembered by index, not by pointer, because whole may move its elements as
  // it grows.
  std::vector<Message> whole;
  // Messages waiting for fragments: by request id (GIOP 1.2) or the last one (1.1).
  std::map<CORBA::ULong, std::size_t> open_by_id;
  // Fragments of GIOP 1.1 carry no request id, so one message at most can wait for them; SIZE_MAX
  // means none.
  std::size_t open_11 = SIZE_MAX;
  const std::string where = stream.empty() ? "" : stream + ": ";
  for (std::size_t at = 0; at < s.size();) {
    if (s.size() - at < header_size)
      throw Failure(where + "at byte " + std::to_string(at) + ": truncated GIOP header, " +
                    std::to_string(s.size() - at) + " bytes left");
    const unsigned char *h = s.data() + at;
    if (std::memcmp(h, "GIOP", 4) != 0)
      throw Failure(where + "at byte " + std::to_string(at) + ": no GIOP magic");
    if (h[4] != 1 || h[5] > 2)
      throw Failure(where + "at byte " + std::to_string(at) + ": GIOP version " +
                    std::to_string(h[4]) + "." + std::to_string(h[5]) + " is not 1.0 to 1.2");
    const bool little = (h[6] & 1) != 0;
    // Bit 1 announces fragments from GIOP 1.1 on; in a 1.0 header it is ignored.
    const bool more = h[5] >= 1 && (h[6] & 2) != 0;
    const CORBA::ULong size = read_u32(h + 8, little);
    // Compares with what is left instead of adding to at. As a result at never passes the end, and
    // the subtractions above cannot wrap.
    if (size > s.size() - at - header_size)
      throw Failure(where + "at byte " + std::to_string(at) + ": message of " +
                    std::to_string(size) + " bytes, only " +
                    std::to_string(s.size() - at - header_size) + " follow");
    const unsigned char *body = h + header_size;
    if (h[7] == 7) {  // Fragment
      std::size_t into = SIZE_MAX;
      std::size_t skip = 0;
      if (h[5] >= 2) {
        if (size < 4)
          throw Failure(where + "at byte " + std::to_string(at) + ": fragment without request id");
        auto it = open_by_id.find(read_u32(body, little));
        if (it != open_by_id.end()) {
          into = it->second;
          // The last fragment closes the message; a further one with the same id fails below
          // unless a new message has opened it again.
          if (!more) open_by_id.erase(it);
        }
        // The request id repeated in a 1.2 fragment is not part of the body: of a fragment of 20
        // octets, 16 are appended.
        skip = 4;
      } else {
        into = open_11;
        if (!more) open_11 = SIZE_MAX;
      }
      if (into == SIZE_MAX)
        throw Failure(where + "at byte " + std::to_string(at) +
                      ": fragment of no message that awaits one");
      Message &m = whole[into];
      m.bytes.insert(m.bytes.end(), body + skip, body + size);
      ++m.fragments;
    } else {
      Message m;
      m.offset = at;
      m.major = h[4];
      m.minor = h[5];
      m.little_endian = little;
      m.type = h[7];
      // Takes header and body in one run; fragments are appended to it later.
      m.bytes.assign(h, body + size);
      whole.push_back(std::move(m));
      if (more) {
        // In GIOP 1.2, Request, Reply, LocateRequest and LocateReply begin with the request id, so
        // the first four octets of the body serve as the key.
        if (h[5] >= 2 && size >= 4 && (h[7] == 0 || h[7] == 1 || h[7] == 3 || h[7] == 4)) {
          open_by_id[read_u32(body, little)] = whole.size() - 1;
        } else {
          open_11 = whole.size() - 1;
        }
      }
    }
    at += header_size + size;
  }
  return whole;
}

}  // namespace

Json giop_json(const Bytes &input, Decode_Options options) {
  std::vector<Tcp_Stream> streams;
  if (is_pcap(input))
    streams = pcap_streams(input);
  else
    streams.push_back(Tcp_Stream{"", input});
  struct Decoded {
    // Points into streams, which must not change once the messages are gathered.
    const Tcp_Stream *stream;
    std::string connection;
    Message message;
    Json json;
  };
  std::vector<Decoded> all;
  for (const Tcp_Stream &stream : streams) {
    // Request ids are per connection: both directions of one share them.
    std::string connection = stream.name;
    const std::size_t arrow = connection.find(" -> ");
    if (arrow != std::string::npos) {
      const std::string a = connection.substr(0, arrow), b = connection.substr(arrow + 4);
      // Puts the lesser endpoint first, so that "a -> b" and "b -> a" both become "a b".
      connection = a < b ? a + " " + b : b + " " + a;
    }
    for (Message &m : split(stream.data, stream.name))
      all.push_back(Decoded{&stream, connection, std::move(m), Json()});
  }
  // Requests first, so that each reply finds the operation it answers.
  std::map<std::string, std::map<CORBA::ULong, std::string>> operations_by_connection;
  for (int pass = 0; pass < 2; ++pass) {
    for (Decoded &d : all) {
      // Pass 0 takes only the requests, of type 0, and pass 1 everything else.
      if ((d.message.type == 0) != (pass == 0)) continue;
      try {
        Message_Reader reader(d.message, options);
        d.json = reader.decode(d.stream->name, operations_by_connection[d.connection]);
      } catch (const Failure &f) {
        throw Failure((d.stream->name.empty() ? "" : d.stream->name + ": ") + "message at byte " +
                      std::to_string(d.message.offset) + ", " + f.what());
      }
    }
  }
  Json out = Json::array();
  // The results lie in all where their messages do, so the output follows the streams and not the
  // two passes.
  for (Decoded &d : all) out.push_back(std::move(d.json));
  return out;
}

}  // namespace inspect
