/*
 * Implements object references. A CORBA::Object counts its holders and leads to a TAO_Stub, which
 * keeps the IOR, the IIOP profiles decoded from it, its ORB and a forward target if there is one.
 * A reference read from a CDR stream holds just its IOR until evaluate builds the stub on first
 * need; one made from a stub starts out evaluated, and a local one has no stub. _hash and
 * _is_equivalent work from the profiles alone, while _is_a, _non_existent and _repository_id may
 * send a request through an Invocation_Adapter.
 */
#include "broker/object.h"

#include <cstring>
#include <mutex>

#include "broker/invocation.h"
#include "broker/orb.h"
#include "corba/core_state.h"
#include "iiop/ior.h"
#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace {
const char kObjectId[] = "IDL:omg.org/CORBA/Object:1.0";

// A count of the ORB of core; nil without a core.
CORBA::ORB_ptr counted_orb(TAO_ORB_Core *core) {
  return core != nullptr ? CORBA::ORB::_duplicate(core->orb()) : CORBA::ORB::_nil();
}
TAO_ORB_Core *core_of(CORBA::ORB_ptr orb) { return orb != nullptr ? orb->orb_core() : nullptr; }
}  // namespace

// ---------------------------------------------------------------- TAO_Stub

TAO_Stub::TAO_Stub(const IOP::IOR &ior, TAO_ORB_Core *orb_core)
    : ior_(ior),
      profiles_(new broker::detail::Profile_Set),
      orb_(orb_core != nullptr ? CORBA::ORB_var(counted_orb(orb_core))
                               : broker::detail::default_orb()),
      refcount_(1) {
  // Profiles with another tag, or whose data does not decode, are left out here but stay in ior_,
  // so writing the reference out again loses nothing. ior_index keeps the position in the IOR: if
  // only the second of two profiles is IIOP, iiop has one entry with ior_index 1.
  for (size_t i = 0; i < ior_.profiles.size(); ++i) {
    const IOP::TaggedProfile &p = ior_.profiles[i];
    if (p.tag != IOP::TAG_INTERNET_IOP) continue;
    broker::detail::IIOP_Profile profile;
    if (!broker::detail::decode_iiop_profile(p.profile_data, profile)) continue;
    profile.ior_index = static_cast<CORBA::ULong>(i);
    profiles_->iiop.push_back(std::move(profile));
  }
}

TAO_Stub::~TAO_Stub() {
  forward_ = broker::Stub_Ref();  // the forward goes before this stub's ORB
}

TAO_ORB_Core *TAO_Stub::orb_core() const { return core_of(orb_.in()); }

CORBA::ULong TAO_Stub::_incr_refcnt() { return ++refcount_; }

CORBA::ULong TAO_Stub::_decr_refcnt() {
  // The count is kept in a local because no member may be read after the delete.
  const CORBA::ULong n = --refcount_;
  if (n == 0) delete this;
  return n;
}

// The key of the first IIOP profile. The empty vector is static so that the returned reference
// stays valid when there is no profile; otherwise it is valid as long as the stub.
const std::vector<CORBA::Octet> &TAO_Stub::object_key() const {
  static const std::vector<CORBA::Octet> none;
  return profiles_->iiop.empty() ? none : profiles_->iiop.front().object_key;
}

// The flag spares a stub without a forward the lock. If reset_forward runs between the check and
// the lock, the copy is simply empty, as if there had been no forward.
broker::Stub_Ref TAO_Stub::forward_target() const {
  if (!forwarded_.load(std::memory_order_acquire)) return broker::Stub_Ref();
  std::lock_guard<broker::detail::Lock> guard(lock_);
  return forward_;
}

void TAO_Stub::forward(broker::Stub_Ref target, bool) {
  {
    std::lock_guard<broker::detail::Lock> guard(lock_);
    // forward_ is in place before the flag is set, so a thread that sees the flag finds the target
    // once it has the lock.
    std::swap(forward_, target);
    forwarded_.store(true, std::memory_order_release);
  }
  // target now holds the previous forward, dropped outside the lock.
}

// Goes back to the original reference only if target is still the current forward. If one call has
// already replaced F1 with F2, a late reset_forward for F1 leaves F2 alone.
bool TAO_Stub::reset_forward(TAO_Stub *target) {
  // Declared outside the block so that the old forward is released after the lock: dropping the
  // last count runs a stub's destructor.
  broker::Stub_Ref old;
  {
    std::lock_guard<broker::detail::Lock> guard(lock_);
    if (forward_.get() != target) return true;  // another call already went back
    std::swap(old, forward_);
    forwarded_.store(false, std::memory_order_release);
  }
  return true;
}

// ----------------------------------------------------------- CORBA::Object

namespace CORBA {

// Adopts p, taking over the caller's count instead of adding one. The new object's own count of 1
// belongs to whoever created it.
Object::Object(TAO_Stub *p, Boolean collocated, TAO_Abstract_ServantBase *servant,
               TAO_ORB_Core *orb_core)
    : refcount_(1),
      is_local_(false),
      is_collocated_(collocated),
      servant_(servant),
      is_evaluated_(true),
      protocol_proxy_(broker::Stub_Ref::adopt(p)),
      orb_(counted_orb(orb_core)) {}

// Takes ownership of ior and decodes nothing yet; evaluate does that when the stub is first
// needed.
Object::Object(IOP::IOR *ior, TAO_ORB_Core *orb_core)
    : refcount_(1),
      is_local_(false),
      is_collocated_(false),
      servant_(nullptr),
      is_evaluated_(false),
      ior_(ior),
      orb_(counted_orb(orb_core)) {}

// The int only selects this constructor, the one for local objects. They count as evaluated, so
// evaluate never looks for an IOR.
Object::Object(int)
    : refcount_(1),
      is_local_(true),
      is_collocated_(false),
      servant_(nullptr),
      is_evaluated_(true) {}

Object::~Object() = default;

Object_ptr Object::_duplicate(Object_ptr obj) {
  if (obj != nullptr) obj->_add_ref();
  return obj;
}

void Object::_tao_any_destructor(void *p) { release(static_cast<Object_ptr>(p)); }

Boolean Object::marshal(const Object_ptr obj, TAO_OutputCDR &cdr) { return cdr << obj; }

// Forces the stub to be built now, so that an unusable reference fails here and not at its first
// call. Nil passes.
void Object::tao_object_initialize(Object *obj) {
  if (obj != nullptr && obj->evaluate() == nullptr) throw INV_OBJREF(0, COMPLETED_NO);
}

// Once evaluated, the stub is returned without the lock. The first caller builds it under the
// lock, and the flag is set last, so no thread sees it before protocol_proxy_ is complete. If
// building the stub throws, ior_ is still there and a later call can try again.
TAO_Stub *Object::evaluate() const {
  if (is_evaluated_.load(std::memory_order_acquire)) return protocol_proxy_.get();
  std::lock_guard<broker::detail::Lock> guard(lock_);
  // Checked again because another thread may have built the stub while this one waited for the
  // lock.
  if (!is_evaluated_.load(std::memory_order_relaxed)) {
    // steal_ior has taken the IOR, so there is nothing to build a stub from.
    if (ior_ == nullptr) return nullptr;
    protocol_proxy_ = broker::Stub_Ref::adopt(new TAO_Stub(*ior_, core_of(orb_.in())));
    ior_.reset();
    is_evaluated_.store(true, std::memory_order_release);
  }
  return protocol_proxy_.get();
}

// Answers from what is known here first: the base Object id, the type's own id, then the type id
// in the IOR. Only when none matches is the server asked, since the real object may have a more
// derived type than the IOR tells.
Boolean Object::_is_a(const char *logical_type_id) {
  if (logical_type_id == nullptr) throw BAD_PARAM(0, COMPLETED_NO);
  if (std::strcmp(logical_type_id, kObjectId) == 0 ||
      std::strcmp(logical_type_id, _interface_repository_id()) == 0)
    return true;
  if (is_local_) return false;
  TAO_Stub *stub = _stubobj();
  if (stub != nullptr && std::strcmp(logical_type_id, stub->type_id()) == 0) return true;

  TAO::Ret_Basic_Argument_T<Boolean> result;
  TAO::In_String_Argument id(logical_type_id);
  // The result slot comes first, then the parameters. The 5 in the next line is the length of
  // "_is_a" and must change with the name.
  TAO::Argument *args[] = {&result, &id};
  TAO::Invocation_Adapter call(this, args, 2, "_is_a", 5, 0);
  call.invoke(nullptr, 0);
  return result.retn();
}

const char *Object::_interface_repository_id() const { return kObjectId; }

Boolean Object::marshal(TAO_OutputCDR &cdr) { return cdr << this; }

namespace {

// The IOR behind a remote reference, evaluated or not.
const IOP::IOR *ior_of(Object *obj) {
  TAO_Stub *stub = obj->_stubobj();
  return stub != nullptr ? &stub->ior() : nullptr;
}

// The port a profile's TLS component names: a TLS-only profile's plain port
// is 0, whichever server it names.
CORBA::UShort tls_port(const broker::detail::IIOP_Profile &p) { return p.has_ssl ? p.ssl.port : 0; }

bool same_profile(const broker::detail::IIOP_Profile &a, const broker::detail::IIOP_Profile &b) {
  return a.endpoint == b.endpoint && tls_port(a) == tls_port(b) && a.object_key == b.object_key;
}

}  // namespace

// Equivalent references must hash alike, so a change to what _is_equivalent compares has to be
// made here as well.
ULong Object::_hash(ULong maximum) {
  // FNV-1a over what _is_equivalent compares: the first IIOP profile's
  // endpoint, TLS port and object key, or without one every profile's tag
  // and bytes.
  unsigned long long h = 14695981039346656037ull;
  auto mix = [&h](const void *data, size_t n) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  TAO_Stub *stub = is_local_ ? nullptr : _stubobj();
  if (stub != nullptr && !stub->profiles().iiop.empty()) {
    const broker::detail::IIOP_Profile &p = stub->profiles().iiop.front();
    mix(p.endpoint.host.data(), p.endpoint.host.size());
    mix(&p.endpoint.port, sizeof p.endpoint.port);
    const CORBA::UShort tls = tls_port(p);
    mix(&tls, sizeof tls);
    mix(p.object_key.data(), p.object_key.size());
  } else if (stub != nullptr) {
    for (const IOP::TaggedProfile &p : stub->ior().profiles) {
      mix(&p.tag, sizeof p.tag);
      mix(p.profile_data.data(), p.profile_data.size());
    }
  } else {
    // Local and unevaluable objects are equivalent to themselves only.
    const Object *self = this;
    // Mixes the bytes of the address, not those of the object.
    mix(&self, sizeof self);
  }
  // The sum is done in 64 bits: with maximum 0xffffffff, adding 1 in 32 bits would give 0 and a
  // division by zero. The result lies in 0 to maximum, so a maximum of 0 yields 0.
  return static_cast<ULong>(h % (static_cast<unsigned long long>(maximum) + 1));
}

// Sends no request, so false means only that the two are not known to be the same object. When
// both have an IIOP profile, the first of each decides; otherwise all profiles must match in
// number, order, tag and bytes.
Boolean Object::_is_equivalent(Object_ptr other) {
  if (other == this) return true;
  if (other == nullptr || is_local_ || other->_is_local()) return false;
  TAO_Stub *a = _stubobj();
  TAO_Stub *b = other->_stubobj();
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  const auto &pa = a->profiles().iiop;
  const auto &pb = b->profiles().iiop;
  if (!pa.empty() && !pb.empty()) return same_profile(pa.front(), pb.front());
  const IOP::IOR *ia = ior_of(this);
  const IOP::IOR *ib = ior_of(other);
  if (ia->profiles.size() != ib->profiles.size()) return false;
  for (size_t i = 0; i < ia->profiles.size(); ++i)
    if (ia->profiles[i].tag != ib->profiles[i].tag ||
        ia->profiles[i].profile_data != ib->profiles[i].profile_data)
      return false;
  return true;
}

// Only OBJECT_NOT_EXIST means true. Any other exception, such as a failed connection, says nothing
// about the object and goes on to the caller.
Boolean Object::_non_existent() {
  if (is_local_) return false;
  TAO::Ret_Basic_Argument_T<Boolean> result;
  TAO::Argument *args[] = {&result};
  TAO::Invocation_Adapter call(this, args, 1, "_non_existent", 13, 0);
  try {
    call.invoke(nullptr, 0);
  } catch (const OBJECT_NOT_EXIST &) {
    return true;
  }
  return result.retn();
}

InterfaceDef_ptr Object::_get_interface() { throw NO_IMPLEMENT(0, COMPLETED_NO); }
Object_ptr Object::_get_component() { throw NO_IMPLEMENT(0, COMPLETED_NO); }

char *Object::_repository_id() {
  if (is_local_) return string_dup(_interface_repository_id());
  TAO::Ret_String_Argument result;
  TAO::Argument *args[] = {&result};
  TAO::Invocation_Adapter call(this, args, 1, "_repository_id", 14, 0);
  call.invoke(nullptr, 0);
  return result.retn();
}

void Object::_create_request(Context_ptr, const char *, NVList_ptr, NamedValue_ptr, Request_ptr &,
                             Flags) {
  throw NO_IMPLEMENT(0, COMPLETED_NO);
}

void Object::_create_request(Context_ptr, const char *, NVList_ptr, NamedValue_ptr,
                             ExceptionList_ptr, ContextList_ptr, Request_ptr &, Flags) {
  throw NO_IMPLEMENT(0, COMPLETED_NO);
}

Request_ptr Object::_request(const char *) { throw NO_IMPLEMENT(0, COMPLETED_NO); }

// Unlike orb_core, this may evaluate the reference to find the ORB through its stub. The caller
// gets a count of its own and must release it. An object that leads to no ORB, such as a local
// one, throws INTERNAL.
ORB_ptr Object::_get_orb() {
  TAO_ORB_Core *core = orb_core();
  if (core == nullptr && !is_local_) {
    TAO_Stub *stub = _stubobj();
    if (stub != nullptr) core = stub->orb_core();
  }
  if (core == nullptr) throw INTERNAL(0, COMPLETED_NO);
  return ORB::_duplicate(core->orb());
}

void Object::_add_ref() { ++refcount_; }
void Object::_remove_ref() { _decr_refcount(); }
ULong Object::_refcount_value() const { return refcount_.load(); }

void Object::_decr_refcount() {
  if (--refcount_ == 0) delete this;
}

TAO_Abstract_ServantBase *Object::_servant() const { return servant_; }
Boolean Object::_is_collocated() const { return is_collocated_; }
Boolean Object::_is_local() const { return is_local_; }
TAO::ObjectKey *Object::_key() { throw NO_IMPLEMENT(0, COMPLETED_NO); }
TAO_Stub *Object::_stubobj() const { return is_local_ ? nullptr : evaluate(); }
TAO_Stub *Object::_stubobj() { return is_local_ ? nullptr : evaluate(); }
TAO::Object_Proxy_Broker *Object::_proxy_broker() { throw NO_IMPLEMENT(0, COMPLETED_NO); }
Boolean Object::can_convert_to_ior() const { return !is_local_; }

// The substr(4) drops the leading "IOR:", leaving the hex digits to follow ior_prefix, or to stand
// alone when that is null. An object without a stub gives null.
char *Object::convert_to_ior(bool use_omg_ior_format, const char *ior_prefix) const {
  TAO_Stub *stub = _stubobj();
  if (stub == nullptr) return nullptr;
  std::string s = broker::detail::ior_to_string(stub->ior());
  if (!use_omg_ior_format) s = std::string(ior_prefix != nullptr ? ior_prefix : "") + s.substr(4);
  return string_dup(s.c_str());
}

Boolean Object::is_evaluated() const { return is_evaluated_.load(std::memory_order_acquire); }

// Hands the IOR to the caller, who must delete it. The object is left without IOR or stub, so
// evaluate returns null from then on. Once evaluated there is nothing to take, and the result is
// null.
IOP::IOR *Object::steal_ior() {
  std::lock_guard<broker::detail::Lock> guard(lock_);
  if (is_evaluated_.load(std::memory_order_relaxed)) return nullptr;
  return ior_.release();
}

// Leaves the object as it was; the caller owns the copy. Null once evaluated or after steal_ior.
IOP::IOR *Object::copy_ior() const {
  std::lock_guard<broker::detail::Lock> guard(lock_);
  if (is_evaluated_.load(std::memory_order_relaxed) || ior_ == nullptr) return nullptr;
  return new IOP::IOR(*ior_);
}

// Does not evaluate. The stub is read only after is_evaluated() is true, because until then
// another thread may be writing protocol_proxy_.
TAO_ORB_Core *Object::orb_core() const {
  if (!CORBA::is_nil(orb_.in())) return orb_->orb_core();
  TAO_Stub *stub = is_evaluated() ? protocol_proxy_.get() : nullptr;
  return stub != nullptr ? stub->orb_core() : nullptr;
}

Boolean is_nil(Object_ptr obj) { return obj == nullptr; }

void release(Object_ptr obj) {
  if (obj != nullptr) obj->_remove_ref();
}

}  // namespace CORBA

namespace TAO {
CORBA::Boolean Objref_Traits<CORBA::Object>::marshal(const CORBA::Object_ptr p,
                                                     TAO_OutputCDR &cdr) {
  return CORBA::Object::marshal(p, cdr);
}
}  // namespace TAO

// Nil is written as an IOR without profiles, which operator>> turns back into nil. A local object
// has no IOR to send and fails.
CORBA::Boolean operator<<(TAO_OutputCDR &cdr, const CORBA::Object *x) {
  if (x == nullptr) return broker::detail::write_ior(cdr, IOP::IOR());
  if (x->_is_local()) return false;
  TAO_Stub *stub = x->_stubobj();
  return stub != nullptr && broker::detail::write_ior(cdr, stub->ior());
}

// x is set only after the whole IOR has been read; on false it is unchanged. The new reference
// owns the IOR, is not yet evaluated, and belongs to the caller.
CORBA::Boolean operator>>(TAO_InputCDR &cdr, CORBA::Object *&x) {
  std::unique_ptr<IOP::IOR> ior(new IOP::IOR);
  if (!broker::detail::read_ior(cdr, *ior)) return false;
  x = ior->profiles.empty() ? nullptr : new CORBA::Object(ior.release(), cdr.orb_core());
  return true;
}

BROKER_NAMESPACE_END
