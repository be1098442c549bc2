/*
 * Gives CORBA exceptions their identity, their readable text and their wire form. An exception
 * carries a repository id and a local name; a system exception adds a minor code, a completion
 * status and an optional cause that only the text shows. Encoding writes the id first, while
 * decoding reads only what follows it, so a reader must consume the id, choose the class with
 * create_system_exception and then call _tao_decode. The list in system_exceptions.def is expanded
 * twice, once for the member functions and once for the lookup table, which keeps the two in step.
 */
#include "broker/exception.h"

#include <cstdio>
#include <cstring>

#include "broker/cdr.h"
#include "broker/string.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {

Exception::Exception() : id_(""), name_("") {}

Exception::Exception(const char *repository_id, const char *local_name)
    : id_(repository_id), name_(local_name) {}

Exception::Exception(const Exception &src) = default;
Exception &Exception::operator=(const Exception &src) = default;
Exception::~Exception() = default;

const char *Exception::_rep_id() const { return id_.in(); }
const char *Exception::_name() const { return name_.in(); }

// p must have been an Exception pointer when it became void *, because the cast back adjusts no
// address.
void Exception::_tao_any_destructor(void *p) { delete static_cast<Exception *>(p); }

UserException::UserException() = default;
UserException::UserException(const char *repository_id, const char *local_name)
    : Exception(repository_id, local_name) {}
UserException::UserException(const UserException &src) = default;
UserException &UserException::operator=(const UserException &src) = default;
UserException::~UserException() = default;

ACE_CString UserException::_info() const {
  ACE_CString info("user exception, ID '");
  info += _rep_id();
  info += "'";
  return info;
}

SystemException::SystemException(const char *repository_id, const char *local_name, ULong minor,
                                 CompletionStatus completed)
    : Exception(repository_id, local_name), minor_(minor), completed_(completed) {}
SystemException::SystemException(const SystemException &src) = default;
SystemException &SystemException::operator=(const SystemException &src) = default;
SystemException::~SystemException() = default;

namespace {
const char *completion_name(CompletionStatus c) {
  switch (c) {
    case COMPLETED_YES:
      return "COMPLETED_YES";
    case COMPLETED_NO:
      return "COMPLETED_NO";
    case COMPLETED_MAYBE:
      return "COMPLETED_MAYBE";
  }
  // Reached only by a value outside the three enumerators. The switch has no default, so a
  // compiler can still warn when an enumerator is left out.
  return "COMPLETED_UNKNOWN";
}
}  // namespace

namespace {
// The OMG standard minor codes (OMGVMCID | code) an operator of this client
// may meet, with the standard's descriptions.
struct Minor_Text {
  // Compared with _name(), so it holds the local name such as TRANSIENT, not the repository id.
  const char *exception;
  ULong code;
  const char *text;
};
// A code means something only together with its exception: 4 is "ORB has shutdown" under
// BAD_INV_ORDER but "POA destroyed" under TRANSIENT. Each pair occurs once, so the order of the
// rows does not matter.
const Minor_Text minor_texts[] = {
    {"UNKNOWN", 1, "unlisted user exception received by client"},
    {"UNKNOWN", 2, "non-standard System Exception not supported"},
    {"BAD_PARAM", 1, "failure to register, unregister, or lookup value factory"},
    {"BAD_PARAM", 6, "incorrect type for abstract interface"},
    {"BAD_PARAM", 7, "string_to_object conversion failed due to bad scheme name"},
    {"BAD_PARAM", 8, "string_to_object conversion failed due to bad address"},
    {"BAD_PARAM", 9, "string_to_object conversion failed due to bad schema specific part"},
    {"BAD_PARAM", 10, "string_to_object conversion failed due to non specific reason"},
    {"BAD_PARAM", 23, "wchar transmission code set not in service context"},
    {"BAD_PARAM", 24, "service context is not in OMG-defined range"},
    {"BAD_PARAM", 25, "enum value out of range"},
    {"IMP_LIMIT", 1, "unable to use any profile in IOR"},
    {"INV_OBJREF", 1, "no wchar codeset support in profile"},
    {"INV_OBJREF", 2, "codeset component required for type using wchar or wstring data"},
    {"MARSHAL", 1, "unable to locate value factory"},
    {"MARSHAL", 4, "attempt to marshal local object"},
    {"MARSHAL", 5, "wchar or wstring data erroneously sent by client over GIOP 1.0 connection"},
    {"MARSHAL", 6, "wchar or wstring data erroneously returned by server over GIOP 1.0 connection"},
    {"MARSHAL", 9,
     "codeset service contexts with different values received on the same connection"},
    {"BAD_INV_ORDER", 3, "operation would deadlock"},
    {"BAD_INV_ORDER", 4, "ORB has shutdown"},
    {"TRANSIENT", 1,
     "request discarded because of resource exhaustion in POA, or because POA is "
     "in discarding state"},
    {"TRANSIENT", 2, "no usable profile in IOR"},
    {"TRANSIENT", 3, "request cancelled"},
    {"TRANSIENT", 4, "POA destroyed"},
    {"OBJECT_NOT_EXIST", 1,
     "attempt to pass an unactivated (unregistered) value as an object "
     "reference"},
    {"OBJECT_NOT_EXIST", 2, "failed to create or locate Object Adapter"},
    {"DATA_CONVERSION", 1, "character does not map to negotiated transmission code set"},
    {"DATA_CONVERSION", 2, "failure of PriorityMapping object"},
    {"BAD_TYPECODE", 1, "attempt to marshal incomplete TypeCode"},
    {"BAD_TYPECODE", 2, "member type code illegitimate in TypeCode operation"},
    {"BAD_TYPECODE", 3, "illegitimate value in TypeCode operation"},
};
}  // namespace

// The upper 20 bits of the minor code must equal OMGVMCID, and the low 12 are the code looked up.
// A vendor's own minor code, plain 0 or an unlisted pair gives null, which _info takes as having
// no text to add.
const char *SystemException::_tao_minor_text() const {
  if ((minor_ & 0xfffff000u) != OMGVMCID) return nullptr;
  for (const Minor_Text &m : minor_texts)
    if (m.code == (minor_ & 0xfffu) && std::strcmp(m.exception, _name()) == 0) return m.text;
  return nullptr;
}

// A TRANSIENT with minor OMGVMCID | 2 and COMPLETED_NO reads: system exception, ID
// 'IDL:omg.org/CORBA/TRANSIENT:1.0', minor code 0x4f4d0002 (OMG minor 2: no usable profile in
// IOR), completed COMPLETED_NO. A cause, when set, follows after a colon.
ACE_CString SystemException::_info() const {
  char minor[32];
  std::snprintf(minor, sizeof minor, "0x%08x", static_cast<unsigned>(minor_));
  ACE_CString info("system exception, ID '");
  info += _rep_id();
  info += "', minor code ";
  info += minor;
  if (const char *text = _tao_minor_text()) {
    char code[32];
    // Twelve bits print as at most 4095, so the longest result is 18 characters and fits the
    // buffer.
    std::snprintf(code, sizeof code, " (OMG minor %u: ", static_cast<unsigned>(minor_ & 0xfffu));
    info += code;
    info += text;
    info += ")";
  }
  info += ", completed ";
  info += completion_name(completed_);
  if (!cause_.empty()) {
    info += ": ";
    info += cause_;
  }
  return info;
}

// The order id, minor code, completion status is the wire format. The first write that fails ends
// the chain, and what was written before it stays in cdr.
void SystemException::_tao_encode(TAO_OutputCDR &cdr) const {
  if (!cdr.write_string(_rep_id()) || !cdr.write_ulong(minor_) ||
      !cdr.write_ulong(static_cast<ULong>(completed_)))
    throw MARSHAL();
}

// Expects cdr to stand just after the repository id. Both values go into locals first, so a short
// or invalid body throws MARSHAL and leaves this exception as it was. The range check comes before
// the cast, so that no number beyond COMPLETED_MAYBE becomes a CompletionStatus.
void SystemException::_tao_decode(TAO_InputCDR &cdr) {
  ULong minor = 0;
  ULong completed = 0;
  if (!cdr.read_ulong(minor) || !cdr.read_ulong(completed) || completed > COMPLETED_MAYBE)
    throw MARSHAL();
  minor_ = minor;
  completed_ = static_cast<CompletionStatus>(completed);
}

// Defines the members of one system exception per entry of the list. _raise throws the concrete
// type, so a handler for NAME catches it even when the caller holds only a base pointer. _alloc
// and _tao_duplicate use the non-throwing new and give null when memory runs out, so their callers
// must check.
#define BROKER_SYSTEM_EXCEPTION(NAME)                                                          \
  NAME::NAME() : SystemException("IDL:omg.org/CORBA/" #NAME ":1.0", #NAME, 0, COMPLETED_NO) {} \
  NAME::NAME(ULong minor, CompletionStatus completed)                                          \
      : SystemException("IDL:omg.org/CORBA/" #NAME ":1.0", #NAME, minor, completed) {}         \
  Exception *NAME::_alloc() { return new (std::nothrow) NAME; }                                \
  void NAME::_raise() const { throw *this; }                                                   \
  Exception *NAME::_tao_duplicate() const { return new (std::nothrow) NAME(*this); }           \
  TypeCode_ptr NAME::_tao_type() const { return _tc_##NAME; }
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION

}  // namespace CORBA

namespace TAO {

namespace {
// Pairs a repository id with the function that makes the matching exception.
struct SystemExceptionEntry {
  const char *id;
  CORBA::SystemException *(*create)();
};

const SystemExceptionEntry system_exception_table[] = {
#define BROKER_SYSTEM_EXCEPTION(NAME) \
  {"IDL:omg.org/CORBA/" #NAME ":1.0", &CORBA::NAME::_tao_create},
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION
};
}  // namespace

// Compares the whole id, version included: one ending in :1.1 does not match an entry ending in
// :1.0. A null or unlisted id gives a new UNKNOWN with minor 0 and COMPLETED_NO, so an unfamiliar
// exception still arrives as a system exception.
CORBA::SystemException *create_system_exception(const char *repository_id) {
  if (repository_id != nullptr) {
    for (const SystemExceptionEntry &e : system_exception_table)
      if (std::strcmp(e.id, repository_id) == 0) return e.create();
  }
  return new CORBA::UNKNOWN;
}

}  // namespace TAO

BROKER_NAMESPACE_END
