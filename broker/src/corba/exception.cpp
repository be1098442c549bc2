#include "broker/exception.h"

#include <cstdio>
#include <cstring>

#include "broker/cdr.h"
#include "broker/string.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {

Exception::Exception() : id_(string_dup("")), name_(string_dup("")) {}

Exception::Exception(const char *repository_id, const char *local_name)
    : id_(string_dup(repository_id)), name_(string_dup(local_name)) {}

Exception::Exception(const Exception &src)
    : id_(string_dup(src.id_)), name_(string_dup(src.name_)) {}

Exception &Exception::operator=(const Exception &src) {
  char *id = string_dup(src.id_);
  char *name = string_dup(src.name_);
  string_free(id_);
  string_free(name_);
  id_ = id;
  name_ = name;
  return *this;
}

Exception::~Exception() {
  string_free(id_);
  string_free(name_);
}

const char *Exception::_rep_id() const { return id_; }
const char *Exception::_name() const { return name_; }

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

SystemException::SystemException(const char *repository_id, const char *local_name,
                                 ULong minor, CompletionStatus completed)
    : Exception(repository_id, local_name), minor_(minor), completed_(completed) {}
SystemException::SystemException(const SystemException &src) = default;
SystemException &SystemException::operator=(const SystemException &src) = default;
SystemException::~SystemException() = default;

namespace {
const char *completion_name(CompletionStatus c) {
  switch (c) {
    case COMPLETED_YES: return "COMPLETED_YES";
    case COMPLETED_NO: return "COMPLETED_NO";
    case COMPLETED_MAYBE: return "COMPLETED_MAYBE";
  }
  return "COMPLETED_UNKNOWN";
}
}  // namespace

ACE_CString SystemException::_info() const {
  char minor[32];
  std::snprintf(minor, sizeof minor, "0x%08x", static_cast<unsigned>(minor_));
  ACE_CString info("system exception, ID '");
  info += _rep_id();
  info += "', minor code ";
  info += minor;
  info += ", completed ";
  info += completion_name(completed_);
  if (!cause_.empty()) {
    info += ": ";
    info += cause_;
  }
  return info;
}

void SystemException::_tao_encode(TAO_OutputCDR &cdr) const {
  if (!cdr.write_string(_rep_id()) || !cdr.write_ulong(minor_) ||
      !cdr.write_ulong(static_cast<ULong>(completed_)))
    throw MARSHAL();
}

void SystemException::_tao_decode(TAO_InputCDR &cdr) {
  ULong minor = 0;
  ULong completed = 0;
  if (!cdr.read_ulong(minor) || !cdr.read_ulong(completed) || completed > COMPLETED_MAYBE)
    throw MARSHAL();
  minor_ = minor;
  completed_ = static_cast<CompletionStatus>(completed);
}

#define BROKER_SYSTEM_EXCEPTION(NAME)                                                    \
  NAME::NAME()                                                                           \
      : SystemException("IDL:omg.org/CORBA/" #NAME ":1.0", #NAME, 0, COMPLETED_NO) {}    \
  NAME::NAME(ULong minor, CompletionStatus completed)                                    \
      : SystemException("IDL:omg.org/CORBA/" #NAME ":1.0", #NAME, minor, completed) {}   \
  Exception *NAME::_alloc() { return new (std::nothrow) NAME; }                          \
  void NAME::_raise() const { throw *this; }                                             \
  Exception *NAME::_tao_duplicate() const { return new (std::nothrow) NAME(*this); }     \
  TypeCode_ptr NAME::_tao_type() const { return _tc_##NAME; }
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION

}  // namespace CORBA

namespace TAO {

namespace {
struct SystemExceptionEntry {
  const char *id;
  CORBA::SystemException *(*create)();
};

const SystemExceptionEntry system_exception_table[] = {
#define BROKER_SYSTEM_EXCEPTION(NAME) {"IDL:omg.org/CORBA/" #NAME ":1.0", &CORBA::NAME::_tao_create},
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION
};
}  // namespace

CORBA::SystemException *create_system_exception(const char *repository_id) {
  if (repository_id != nullptr) {
    for (const SystemExceptionEntry &e : system_exception_table)
      if (std::strcmp(e.id, repository_id) == 0) return e.create();
  }
  return new CORBA::UNKNOWN;
}

}  // namespace TAO

BROKER_NAMESPACE_END
