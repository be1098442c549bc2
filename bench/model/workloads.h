// The values the model benchmarks encode and decode, built from the canonical
// values of the wire-compatibility tests, so that every mapping measures the
// same logical data. Include the mapping's declarations of zOLTsm first.
//
// Each benchmark program registers, for every workload NAME below, the two
// benchmarks "encode/NAME" and "decode/NAME", and for every workload of
// ForEachInAny "any_decode/NAME" (an Any decoded from its encoding and its
// value extracted); bench/model/run pairs the programs' results by these names.

#ifndef SM_BENCH_MODEL_WORKLOADS_H
#define SM_BENCH_MODEL_WORKLOADS_H

#include "values.h"

namespace model_workloads {

// A sequence of `count` canonical elements, each with its own variant.
template <class Sequence>
Sequence Many(CORBA::ULong count, unsigned variant) {
  Sequence s;
  s.length(count);
  for (CORBA::ULong i = 0; i < count; ++i) {
    auto &&element = s[i];
    model_values::fill(element, variant + i);
  }
  return s;
}

// Calls add(name, make) for every workload; make() returns the value.
template <class Add>
void ForEach(Add &&add) {
  add("LoginSessionsSeq/1000", [] { return Many<zOLTsm::LoginSessionsSeq>(1000, 1); });
  add("AuthInfoSeqSeq/10x100", [] {
    zOLTsm::AuthInfoSeqSeq v;
    v.length(10);
    for (CORBA::ULong i = 0; i < 10; ++i) v[i] = Many<zOLTsm::AuthInfoSeq>(100, 1 + 100 * i);
    return v;
  });
  add("longSeq/1000000", [] { return Many<zOLTsm::longSeq>(1000000, 1); });
  add("NEUserSeq/1000", [] { return Many<zOLTsm::NEUserSeq>(1000, 1); });
  add("SecurityToken/1MiB", [] {
    zOLTsm::SecurityToken v;
    v.length(1u << 20);
    for (CORBA::ULong i = 0; i < v.length(); ++i) v[i] = static_cast<CORBA::Octet>(i * 131u + 7u);
    return v;
  });
  // Fixed-size structures (two longs) and nested sequences of small ones.
  add("SingleDevSetMOOprSetRelSeq/100000",
      [] { return Many<zOLTsm::SingleDevSetMOOprSetRelSeq>(100000, 1); });
  add("GroupDevOprAccSeq/1000", [] { return Many<zOLTsm::GroupDevOprAccSeq>(1000, 1); });
  add("AuthRecSeq/1000", [] { return Many<zOLTsm::AuthRecSeq>(1000, 1); });
  add("ChangeUserEventInfo/1000users", [] {
    zOLTsm::ChangeUserEventInfo v;
    model_values::fill(v, 1);
    v.users = Many<zOLTsm::UserNameSeq>(1000, 1);
    return v;
  });
}

// Calls add(name, make) for every workload that also travels inside an Any.
template <class Add>
void ForEachInAny(Add &&add) {
  add("NEUserSeq/1000", [] { return Many<zOLTsm::NEUserSeq>(1000, 1); });
}

}  // namespace model_workloads

#endif
