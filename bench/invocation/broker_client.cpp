// The broker's side of the invocation benchmark: the echo service through the
// hand-written stubs of the interop tests.
#include "echo_stub.h"
#include "invocation_bench.h"

namespace {

class Broker_Client {
 public:
  Broker_Client(int &argc, char **argv, const char *reference)
      : orb_(CORBA::ORB_init(argc, argv, "bench")),
        echo_(CORBA::Object_var(orb_->string_to_object(reference)).in()) {
    payload_.data.resize(bench::kPayload);
    for (unsigned long i = 0; i < bench::kPayload; ++i)
      payload_.data[i] = static_cast<CORBA::Octet>(i);
  }
  ~Broker_Client() { orb_->destroy(); }

  void ping() { echo_.ping(); }
  size_t echo_octets() {
    std::unique_ptr<interop::Octets> back = echo_.echo_octets(payload_);
    return back ? back->data.size() : 0;
  }

 private:
  CORBA::ORB_var orb_;
  interop::Echo echo_;
  interop::Octets payload_;
};

}  // namespace

BENCH_INVOCATION_MAIN(Broker_Client)
