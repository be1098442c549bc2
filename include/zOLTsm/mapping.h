// Declaration forms shared by every type of the module. A type is declared
// once, in session.h or model.h, with the macros below; they add the special
// members the library exports and the _var/_out companions. Its CDR and Any
// operators are declared, in the global namespace, by ZOLTSM_VALUE_OPERATORS
// or ZOLTSM_ENUM_OPERATORS, and its TypeCode constant by ZOLTSM_TYPECODE.
#pragma once

#include "broker/any.h"
#include "broker/corba.h"
#include "broker/sequence.h"
#include "broker/typecode.h"
#include "broker/var.h"
#include "zOLTsm/export.h"

// The exported TypeCode constant of a named type (inside namespace zOLTsm).
#define ZOLTSM_TYPECODE(NAME) extern SMCOMMON_STUB_EXPORT ::CORBA::TypeCode_ptr const _tc_##NAME;

// A sequence class: a thin shell over the broker's template BASE whose buffer
// slots are of type SLOT. Further declarations may follow as extra arguments.
#define ZOLTSM_SEQUENCE_SHELL(NAME, BASE, SLOT, ...)              \
  class NAME;                                                     \
  typedef TAO_VarSeq_Var_T<NAME> NAME##_var;                      \
  typedef TAO_Seq_Out_T<NAME> NAME##_out;                         \
  class SMCOMMON_STUB_EXPORT NAME : public BASE {                 \
   public:                                                        \
    typedef BASE sequence_base;                                   \
    typedef SLOT slot_type;                                       \
    typedef NAME##_var _var_type;                                 \
    typedef NAME##_out _out_type;                                 \
    NAME();                                                       \
    explicit NAME(::CORBA::ULong max);                            \
    NAME(::CORBA::ULong max, ::CORBA::ULong length, SLOT *buffer, \
         ::CORBA::Boolean release = false);                       \
    NAME(const NAME &rhs);                                        \
    virtual ~NAME();                                              \
    NAME &operator=(const NAME &rhs);                             \
    static void _tao_any_destructor(void *p);                     \
    __VA_ARGS__                                                   \
  };

#define ZOLTSM_VALUE_SEQUENCE(NAME, ELEMENT) \
  ZOLTSM_SEQUENCE_SHELL(NAME, ::TAO::unbounded_value_sequence<ELEMENT>, ELEMENT, )
#define ZOLTSM_STRING_SEQUENCE(NAME, CHAR) \
  ZOLTSM_SEQUENCE_SHELL(NAME, ::TAO::unbounded_basic_string_sequence<CHAR>, CHAR *, )
// Octets may also live in a message block the sequence refers to.
#define ZOLTSM_OCTET_SEQUENCE(NAME)                                                            \
  ZOLTSM_SEQUENCE_SHELL(NAME, ::TAO::unbounded_value_sequence<::CORBA::Octet>, ::CORBA::Octet, \
                        NAME(::CORBA::ULong length, const ACE_Message_Block *mb);)

// The sequence templates the library instantiates and exports for its own
// element types, class and base (at global scope; KEYWORD is extern in the
// headers and empty in the one source that defines them).
#define ZOLTSM_VALUE_SEQUENCE_TEMPLATE(KEYWORD, ELEMENT)       \
  KEYWORD template class ::TAO::details::generic_sequence<     \
      ELEMENT, ::TAO::details::value_element_traits<ELEMENT>>; \
  KEYWORD template class ::TAO::unbounded_value_sequence<ELEMENT>;
#define ZOLTSM_STRING_SEQUENCE_TEMPLATE(KEYWORD, CHAR)      \
  KEYWORD template class ::TAO::details::generic_sequence<  \
      CHAR *, ::TAO::details::string_element_traits<CHAR>>; \
  KEYWORD template class ::TAO::unbounded_basic_string_sequence<CHAR>;

// Structures. The companion line comes before the structure, the member line
// opens its body (and marks it as a structure of the module, which the
// library encodes by its description).
#define ZOLTSM_VARIABLE_STRUCT(NAME)      \
  struct NAME;                            \
  typedef TAO_Var_Var_T<NAME> NAME##_var; \
  typedef TAO_Out_T<NAME> NAME##_out;
#define ZOLTSM_VARIABLE_STRUCT_MEMBERS(NAME) \
  typedef void _zoltsm_structure;            \
  typedef NAME##_var _var_type;              \
  typedef NAME##_out _out_type;              \
  NAME();                                    \
  NAME(const NAME &);                        \
  ~NAME();                                   \
  NAME &operator=(const NAME &);             \
  static void _tao_any_destructor(void *);
#define ZOLTSM_FIXED_STRUCT(NAME)           \
  struct NAME;                              \
  typedef TAO_Fixed_Var_T<NAME> NAME##_var; \
  typedef NAME &NAME##_out;
#define ZOLTSM_FIXED_STRUCT_MEMBERS(NAME) \
  typedef void _zoltsm_structure;         \
  typedef NAME##_var _var_type;           \
  typedef NAME##_out _out_type;           \
  NAME() = default;                       \
  NAME(const NAME &) = default;           \
  NAME &operator=(const NAME &);          \
  static void _tao_any_destructor(void *);

// Enumerations: ZOLTSM_ENUMERATORS_<NAME>(X) lists the enumerators in ordinal
// order, X(name) each; the same list gives the TypeCode's enumerator table.
// Every 32-bit value is a value of the type, as decoding accepts any.
#define ZOLTSM_ENUMERATOR(E) E,
#define ZOLTSM_ENUM(NAME)                                                      \
  enum NAME : ::CORBA::ULong { ZOLTSM_ENUMERATORS_##NAME(ZOLTSM_ENUMERATOR) }; \
  typedef NAME &NAME##_out;

// Exceptions: the common operations, inside the class body; the member-wise
// constructor is declared beside them.
#define ZOLTSM_EXCEPTION(NAME)            \
  class NAME;                             \
  typedef TAO_Var_Var_T<NAME> NAME##_var; \
  typedef TAO_Out_T<NAME> NAME##_out;
#define ZOLTSM_EXCEPTION_MEMBERS(NAME)                       \
  NAME();                                                    \
  NAME(const NAME &);                                        \
  ~NAME() override;                                          \
  NAME &operator=(const NAME &);                             \
  static NAME *_downcast(::CORBA::Exception *e);             \
  static const NAME *_downcast(const ::CORBA::Exception *e); \
  static ::CORBA::Exception *_alloc();                       \
  static void _tao_any_destructor(void *p);                  \
  void _raise() const override;                              \
  ::CORBA::Exception *_tao_duplicate() const override;       \
  void _tao_encode(TAO_OutputCDR &cdr) const override;       \
  void _tao_decode(TAO_InputCDR &cdr) override;              \
  ::CORBA::TypeCode_ptr _tao_type() const override;

// Operators of a structure, sequence or exception T (fully qualified), in the
// broker's ABI namespace beside its own, where the broker's templates find them.
#define ZOLTSM_VALUE_OPERATORS(T)                                          \
  BROKER_NAMESPACE_BEGIN                                                   \
  SMCOMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, const T &);        \
  SMCOMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, T &);               \
  SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, const T &);        \
  SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, T *);              \
  SMCOMMON_STUB_EXPORT bool operator>>=(const ::CORBA::Any &, const T *&); \
  SMCOMMON_STUB_EXPORT bool operator>>=(const ::CORBA::Any &, T *&);       \
  BROKER_NAMESPACE_END

// Operators of an enumeration E (fully qualified), placed as those above.
#define ZOLTSM_ENUM_OPERATORS(E)                                    \
  BROKER_NAMESPACE_BEGIN                                            \
  SMCOMMON_STUB_EXPORT bool operator<<(TAO_OutputCDR &, E);         \
  SMCOMMON_STUB_EXPORT bool operator>>(TAO_InputCDR &, E &);        \
  SMCOMMON_STUB_EXPORT void operator<<=(::CORBA::Any &, E);         \
  SMCOMMON_STUB_EXPORT bool operator>>=(const ::CORBA::Any &, E &); \
  BROKER_NAMESPACE_END
