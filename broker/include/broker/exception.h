// CORBA::Exception, its user and system branches, and every standard system
// exception of CORBA 3.
#pragma once

#include <ace/SString.h>

#include "broker/basic_types.h"
#include "broker/string.h"

BROKER_NAMESPACE_BEGIN

namespace CORBA {

enum CompletionStatus { COMPLETED_YES, COMPLETED_NO, COMPLETED_MAYBE };

enum exception_type { NO_EXCEPTION, USER_EXCEPTION, SYSTEM_EXCEPTION };

// Base of every exception: holds the repository id and the name.
class BROKER_EXPORT Exception {
 public:
  virtual ~Exception();

  virtual void _raise() const = 0;
  virtual const char *_rep_id() const;
  virtual const char *_name() const;
  virtual CORBA::TypeCode_ptr _tao_type() const = 0;
  virtual ACE_CString _info() const = 0;
  virtual void _tao_encode(TAO_OutputCDR &cdr) const = 0;
  virtual void _tao_decode(TAO_InputCDR &cdr) = 0;
  virtual Exception *_tao_duplicate() const = 0;

  static Exception *_downcast(Exception *e) { return e; }
  static const Exception *_downcast(const Exception *e) { return e; }
  static void _tao_any_destructor(void *p);

 protected:
  Exception();
  Exception(const char *repository_id, const char *local_name);
  Exception(const Exception &src);
  Exception &operator=(const Exception &src);

 private:
  CORBA::String_var id_;
  CORBA::String_var name_;
};

class BROKER_EXPORT UserException : public Exception {
 public:
  ~UserException() override;
  ACE_CString _info() const override;

  static UserException *_downcast(Exception *e) { return dynamic_cast<UserException *>(e); }
  static const UserException *_downcast(const Exception *e) {
    return dynamic_cast<const UserException *>(e);
  }

 protected:
  UserException();
  UserException(const char *repository_id, const char *local_name);
  UserException(const UserException &src);
  UserException &operator=(const UserException &src);
};

class BROKER_EXPORT SystemException : public Exception {
 public:
  ~SystemException() override;

  ULong minor() const { return minor_; }
  void minor(ULong m) { minor_ = m; }
  CompletionStatus completed() const { return completed_; }
  void completed(CompletionStatus c) { completed_ = c; }

  // What the ORB saw when it raised this exception ("connect to 127.0.0.1:1:
  // Connection refused"); empty when nothing more is known. Travels with the
  // exception and its copies, never on the wire; it never holds a request body
  // or a secret.
  const char *_tao_cause() const { return cause_.c_str(); }
  void _tao_cause(const char *cause) { cause_ = cause != nullptr ? cause : ""; }

  // The exception, its minor code (with the OMG standard text where the
  // standard defines one), its completion status and the cause, if any.
  ACE_CString _info() const override;
  // The OMG standard text of this exception's minor code ("no usable profile
  // in IOR"); null for a vendor's or an unassigned code.
  const char *_tao_minor_text() const;
  // Writes the repository id, the minor code and the completion status.
  void _tao_encode(TAO_OutputCDR &cdr) const override;
  // Reads the minor code and the completion status (the id was read before).
  void _tao_decode(TAO_InputCDR &cdr) override;

  static SystemException *_downcast(Exception *e) { return dynamic_cast<SystemException *>(e); }
  static const SystemException *_downcast(const Exception *e) {
    return dynamic_cast<const SystemException *>(e);
  }

 protected:
  SystemException(const char *repository_id, const char *local_name, ULong minor,
                  CompletionStatus completed);
  SystemException(const SystemException &src);
  SystemException &operator=(const SystemException &src);

 private:
  ULong minor_;
  CompletionStatus completed_;
  ACE_CString cause_;
};

// The OMG vendor minor code set ("OMG\0") for standard minor codes.
constexpr ULong OMGVMCID = 0x4f4d0000;

#define BROKER_SYSTEM_EXCEPTION(NAME)                                                          \
  class BROKER_EXPORT NAME : public SystemException {                                          \
   public:                                                                                     \
    NAME();                                                                                    \
    explicit NAME(ULong minor, CompletionStatus completed = COMPLETED_NO);                     \
    static NAME *_downcast(Exception *e) { return dynamic_cast<NAME *>(e); }                   \
    static const NAME *_downcast(const Exception *e) { return dynamic_cast<const NAME *>(e); } \
    static Exception *_alloc();                                                                \
    static SystemException *_tao_create() { return new NAME; }                                 \
    void _raise() const override;                                                              \
    Exception *_tao_duplicate() const override;                                                \
    CORBA::TypeCode_ptr _tao_type() const override;                                            \
  };                                                                                           \
  extern BROKER_EXPORT TypeCode_ptr const _tc_##NAME;
#include "broker/system_exceptions.def"
#undef BROKER_SYSTEM_EXCEPTION

}  // namespace CORBA

namespace TAO {

// Makes a default-constructed standard system exception from its repository id;
// an id that names no standard exception gives CORBA::UNKNOWN. Never null.
BROKER_EXPORT CORBA::SystemException *create_system_exception(const char *repository_id);

}  // namespace TAO

BROKER_NAMESPACE_END
