// The omniORB twin of the broker's invocation benchmark: the same calls
// through omniORB's own generated stubs.
#include "echo.hh"
#include "invocation_bench.h"

namespace {

class Omni_Client {
 public:
  Omni_Client(int &argc, char **argv, const char *reference) {
    orb_ = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb_->string_to_object(reference);
    echo_ = interop::Echo::_narrow(obj);
    payload_.length(bench::kPayload);
    for (CORBA::ULong i = 0; i < bench::kPayload; ++i) payload_[i] = static_cast<CORBA::Octet>(i);
  }
  ~Omni_Client() {
    echo_ = interop::Echo::_nil();
    orb_->destroy();
  }

  void ping() { echo_->ping(); }
  size_t echo_octets() { return interop::Octets_var(echo_->echo_octets(payload_))->length(); }

 private:
  CORBA::ORB_var orb_;
  interop::Echo_var echo_;
  interop::Octets payload_;
};

}  // namespace

BENCH_INVOCATION_MAIN(Omni_Client)
