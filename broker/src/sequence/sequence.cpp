// The sequence instantiations the broker exports: numbers and narrow strings.
#include "broker/sequence.h"

BROKER_NAMESPACE_BEGIN

template class TAO::details::generic_sequence<CORBA::Long,
                                              TAO::details::value_element_traits<CORBA::Long>>;
template class TAO::details::generic_sequence<CORBA::Short,
                                              TAO::details::value_element_traits<CORBA::Short>>;
// Only the generic class is instantiated for octets: unbounded_value_sequence<CORBA::Octet> is a
// specialization whose members octet_sequence.cpp defines itself.
template class TAO::details::generic_sequence<CORBA::Octet,
                                              TAO::details::value_element_traits<CORBA::Octet>>;
template class TAO::details::generic_sequence<char *, TAO::details::string_element_traits<char>>;
// An explicit instantiation covers a class's own members and not those of a base, so the generic
// classes are listed separately above.
template class TAO::unbounded_value_sequence<CORBA::Long>;
template class TAO::unbounded_value_sequence<CORBA::Short>;
template class TAO::unbounded_basic_string_sequence<char>;

BROKER_NAMESPACE_END
