// Declaration forms of a module's types, shared by every stub library on the
// broker. Each form takes the library's export macro first; a module wraps
// them in its own short names. A type is declared once with them: they add
// the special members the library exports and the _var/_out companions. Its
// CDR and Any operators are declared, in the global namespace, by
// BROKER_VALUE_OPERATORS or BROKER_ENUM_OPERATORS, and its TypeCode constant
// by BROKER_TYPECODE. A module's list of types (list/begin.inc) is declared
// by its passes over these forms.
//
// The forms are macros that only the headers declaring a module's types
// need: include this file at the top of such a header and undef.h at its end
// (no include guard, so that every such header may define them again).

#include "broker/any.h"
#include "broker/corba.h"
#include "broker/mapping/each.h"
#include "broker/mapping/traits.h"
#include "broker/sequence.h"
#include "broker/typecode.h"
#include "broker/var.h"

// Aliases of a basic type and of a narrow string.
#define BROKER_NUMBER_ALIAS(NAME, BASIC) \
  typedef ::CORBA::BASIC NAME;           \
  typedef ::CORBA::BASIC##_out NAME##_out;
#define BROKER_STRING_ALIAS(NAME)         \
  typedef char *NAME;                     \
  typedef ::CORBA::String_var NAME##_var; \
  typedef ::CORBA::String_out NAME##_out;

// The exported TypeCode constant of a named type (inside the module's namespace).
#define BROKER_TYPECODE(EXPORT, NAME) extern EXPORT ::CORBA::TypeCode_ptr const _tc_##NAME;

// A sequence class: a thin shell over the broker's template BASE whose buffer
// slots are of type SLOT. Further declarations may follow as extra arguments.
#define BROKER_SEQUENCE_SHELL(EXPORT, NAME, BASE, SLOT, ...)      \
  class NAME;                                                     \
  typedef TAO_VarSeq_Var_T<NAME> NAME##_var;                      \
  typedef TAO_Seq_Out_T<NAME> NAME##_out;                         \
  class EXPORT NAME : public BASE {                               \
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

#define BROKER_VALUE_SEQUENCE(EXPORT, NAME, ELEMENT) \
  BROKER_SEQUENCE_SHELL(EXPORT, NAME, ::TAO::unbounded_value_sequence<ELEMENT>, ELEMENT, )
#define BROKER_STRING_SEQUENCE(EXPORT, NAME, CHAR) \
  BROKER_SEQUENCE_SHELL(EXPORT, NAME, ::TAO::unbounded_basic_string_sequence<CHAR>, CHAR *, )
// Octets may also live in a message block the sequence refers to.
#define BROKER_OCTET_SEQUENCE(EXPORT, NAME)                                            \
  BROKER_SEQUENCE_SHELL(EXPORT, NAME, ::TAO::unbounded_value_sequence<::CORBA::Octet>, \
                        ::CORBA::Octet, NAME(::CORBA::ULong length, const ACE_Message_Block *mb);)

// The sequence templates a library instantiates and exports for its own
// element types, class and base (at global scope; KEYWORD is extern in the
// headers and empty in the one source that defines them).
#define BROKER_VALUE_SEQUENCE_TEMPLATE(KEYWORD, ELEMENT)       \
  KEYWORD template class ::TAO::details::generic_sequence<     \
      ELEMENT, ::TAO::details::value_element_traits<ELEMENT>>; \
  KEYWORD template class ::TAO::unbounded_value_sequence<ELEMENT>;
#define BROKER_STRING_SEQUENCE_TEMPLATE(KEYWORD, CHAR)      \
  KEYWORD template class ::TAO::details::generic_sequence<  \
      CHAR *, ::TAO::details::string_element_traits<CHAR>>; \
  KEYWORD template class ::TAO::unbounded_basic_string_sequence<CHAR>;

// Structures. The companion line comes before the structure, the member line
// opens its body (and marks it as a structure that the mapping encodes by its
// description).
#define BROKER_VARIABLE_STRUCT(NAME)      \
  struct NAME;                            \
  typedef TAO_Var_Var_T<NAME> NAME##_var; \
  typedef TAO_Out_T<NAME> NAME##_out;
#define BROKER_VARIABLE_STRUCT_MEMBERS(NAME) \
  typedef void _mapping_structure;           \
  typedef NAME##_var _var_type;              \
  typedef NAME##_out _out_type;              \
  NAME();                                    \
  NAME(const NAME &);                        \
  ~NAME();                                   \
  NAME &operator=(const NAME &);             \
  static void _tao_any_destructor(void *);
#define BROKER_FIXED_STRUCT(NAME)           \
  struct NAME;                              \
  typedef TAO_Fixed_Var_T<NAME> NAME##_var; \
  typedef NAME &NAME##_out;
#define BROKER_FIXED_STRUCT_MEMBERS(NAME) \
  typedef void _mapping_structure;        \
  typedef NAME##_var _var_type;           \
  typedef NAME##_out _out_type;           \
  NAME() = default;                       \
  NAME(const NAME &) = default;           \
  NAME &operator=(const NAME &);          \
  static void _tao_any_destructor(void *);

// Enumerations: ENUMERATORS is the run (NAME)(NAME)... in ordinal order; the
// same run gives the TypeCode's enumerator table. Every 32-bit value is a
// value of the type, as decoding accepts any.
#define BROKER_DECLARE_ENUM(NAME, ENUMERATORS)                         \
  enum NAME : ::CORBA::ULong { BROKER_EACH(ENUMERATOR, ENUMERATORS) }; \
  typedef NAME &NAME##_out;

// Exceptions: the common operations, inside the class body; the member-wise
// constructor is declared beside them.
#define BROKER_EXCEPTION(NAME)            \
  class NAME;                             \
  typedef TAO_Var_Var_T<NAME> NAME##_var; \
  typedef TAO_Out_T<NAME> NAME##_out;
#define BROKER_EXCEPTION_MEMBERS(NAME)                       \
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

// A whole structure (FORM VARIABLE or FIXED) or exception from its members, a
// run of (TYPE, NAME, TC); an exception also gets a member-wise constructor.
// clang-format off
#define BROKER_DECLARE_STRUCT(EXPORT, FORM, NAME, MEMBERS) \
  BROKER_##FORM##_STRUCT(NAME)                             \
  struct EXPORT NAME {                                     \
    BROKER_##FORM##_STRUCT_MEMBERS(NAME)                   \
    BROKER_EACH(DECLARE, MEMBERS)                          \
  };
// clang-format on
#define BROKER_DECLARE_EXCEPTION(EXPORT, NAME, MEMBERS) \
  BROKER_EXCEPTION(NAME)                                \
  class EXPORT NAME : public ::CORBA::UserException {   \
   public:                                              \
    BROKER_EXCEPTION_MEMBERS(NAME)                      \
    explicit NAME(BROKER_LIST(PARAMETER, MEMBERS));     \
    BROKER_EACH(DECLARE, MEMBERS)                       \
  };

// Operators of a structure, sequence or exception T (fully qualified), in the
// broker's ABI namespace beside its own, where the broker's templates find them.
#define BROKER_VALUE_OPERATORS(EXPORT, T)                    \
  BROKER_NAMESPACE_BEGIN                                     \
  EXPORT bool operator<<(TAO_OutputCDR &, const T &);        \
  EXPORT bool operator>>(TAO_InputCDR &, T &);               \
  EXPORT void operator<<=(::CORBA::Any &, const T &);        \
  EXPORT void operator<<=(::CORBA::Any &, T *);              \
  EXPORT bool operator>>=(const ::CORBA::Any &, const T *&); \
  EXPORT bool operator>>=(const ::CORBA::Any &, T *&);       \
  BROKER_NAMESPACE_END

// Operators of an enumeration E (fully qualified), placed as those above.
#define BROKER_ENUM_OPERATORS(EXPORT, E)              \
  BROKER_NAMESPACE_BEGIN                              \
  EXPORT bool operator<<(TAO_OutputCDR &, E);         \
  EXPORT bool operator>>(TAO_InputCDR &, E &);        \
  EXPORT void operator<<=(::CORBA::Any &, E);         \
  EXPORT bool operator>>=(const ::CORBA::Any &, E &); \
  BROKER_NAMESPACE_END
