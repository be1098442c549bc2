// Octet sequences on the wire: session tokens and passwords.
#include "broker/orb.h"
#include "mapping/cdr_codec.h"

namespace zOLTsm {
namespace detail {

namespace {

typedef ::TAO::unbounded_value_sequence< ::CORBA::Octet> Octets;

// The octets may stay where they are when the stream reads a buffer that the
// ORB handed over to it: not a caller's buffer (those carry the don't-delete
// flag), and from an ORB whose reply buffers come from a locked allocator, so
// that the buffer may outlive the stream and be released from any thread.
bool can_share(TAO_InputCDR &cdr) {
  if ((cdr.start()->flags() & ACE_Message_Block::DONT_DELETE) != 0) return false;
  TAO_ORB_Core *core = cdr.orb_core();
  return core != nullptr && core->resource_factory()->input_cdr_allocator_type_locked() == 1;
}

// A stream that chains a block of octets in place of copying them grows
// afterwards with that block's allocator. Only blocks from the stream's own
// allocator may be chained, so that the stream's padding stays zeroed; the
// octets of any other block (a reply buffer, say) are copied.
bool can_chain(const TAO_OutputCDR &cdr, const ACE_Message_Block &mb) {
  return mb.data_block()->allocator_strategy() ==
         cdr.begin()->data_block()->allocator_strategy();
}

}  // namespace

bool write_octets(TAO_OutputCDR &cdr, const Octets &seq) {
  const ::CORBA::ULong n = seq.length();
  if (!write_count(cdr, n)) return false;
  const ACE_Message_Block *mb = seq.mb();
  if (mb != nullptr && can_chain(cdr, *mb)) return cdr.write_octet_array_mb(mb);
  if (mb != nullptr)
    return mb->length() == 0 ||
           cdr.write_octet_array(reinterpret_cast<const ::CORBA::Octet *>(mb->rd_ptr()),
                                 mb->length());
  return n == 0 || cdr.write_octet_array(seq.get_buffer(), n);
}

bool read_octets(TAO_InputCDR &cdr, Octets &target) {
  ::CORBA::ULong count;
  if (!read_count(cdr, count) || count > cdr.length()) return false;
  if (can_share(cdr)) {
    // Refer to the stream's block, narrowed to exactly the token's octets.
    Octets shared;
    shared.replace(count, cdr.start());
    shared.mb()->wr_ptr(shared.mb()->rd_ptr() + count);
    cdr.skip_bytes(count);
    target.swap(shared);
    return true;
  }
  Octets copied(count);
  copied.length(count);
  if (count != 0 && !cdr.read_octet_array(copied.get_buffer(false), count)) return false;
  target.swap(copied);
  return true;
}

}  // namespace detail
}  // namespace zOLTsm
