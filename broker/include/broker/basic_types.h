// The basic IDL types of the C++ mapping, on ACE's CDR types.
#pragma once

#include <ace/CDR_Base.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

class TAO_OutputCDR;
// Declared but not defined, because broker/cdr.h includes this header for its types; code that
// sees only this header can hold pointers and references to the streams.
class TAO_InputCDR;
class TAO_ORB_Core;
class TAO_Stub;

namespace CORBA {

// Aliases, not distinct types: two names for the same C++ type cannot select different overloads.
typedef ACE_CDR::Boolean Boolean;
typedef ACE_CDR::Octet Octet;
typedef ACE_CDR::Char Char;
typedef ACE_CDR::WChar WChar;
typedef ACE_CDR::Short Short;
typedef ACE_CDR::UShort UShort;
typedef ACE_CDR::Long Long;
typedef ACE_CDR::ULong ULong;
typedef ACE_CDR::LongLong LongLong;
typedef ACE_CDR::ULongLong ULongLong;
typedef ACE_CDR::Float Float;
typedef ACE_CDR::Double Double;
typedef ACE_CDR::LongDouble LongDouble;

// Plain references, so a callee's assignment lands directly in the caller's variable.
typedef Boolean &Boolean_out;
typedef Octet &Octet_out;
typedef Char &Char_out;
typedef WChar &WChar_out;
typedef Short &Short_out;
typedef UShort &UShort_out;
typedef Long &Long_out;
typedef ULong &ULong_out;
typedef LongLong &LongLong_out;
typedef ULongLong &ULongLong_out;
typedef Float &Float_out;
typedef Double &Double_out;

class TypeCode;
// A raw pointer: copying it leaves any reference count unchanged.
typedef TypeCode *TypeCode_ptr;
class Object;
typedef Object *Object_ptr;
class ORB;
typedef ORB *ORB_ptr;
class Any;
class Exception;
class SystemException;
class UserException;

}  // namespace CORBA

BROKER_NAMESPACE_END
