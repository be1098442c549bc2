/*
 * Gives arguments their default behaviour and the modes by which an invocation picks what to
 * marshal into the request and demarshal from the reply.
 */
#include "broker/invocation.h"

BROKER_NAMESPACE_BEGIN

namespace TAO {

Argument::~Argument() = default;
// True reports success with the stream untouched; false would make the invocation raise a marshal
// failure.
CORBA::Boolean Argument::marshal(TAO_OutputCDR &) { return true; }
CORBA::Boolean Argument::demarshal(TAO_InputCDR &) { return true; }
Argument *Argument::clone() { return nullptr; }
void Argument::interceptor_value(CORBA::Any *) const {}
CORBA::ParameterMode Argument::mode() const { return CORBA::PARAM_IN; }

CORBA::ParameterMode InArgument::mode() const { return CORBA::PARAM_IN; }
CORBA::ParameterMode InoutArgument::mode() const { return CORBA::PARAM_INOUT; }
CORBA::ParameterMode OutArgument::mode() const { return CORBA::PARAM_OUT; }
// The invocation takes args[0] as the result by position, without asking its mode.
CORBA::ParameterMode RetArgument::mode() const { return CORBA::PARAM_OUT; }

}  // namespace TAO

BROKER_NAMESPACE_END
