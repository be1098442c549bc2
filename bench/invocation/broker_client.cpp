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
  void echo_octets() {
    std::unique_ptr<interop::Octets> back = echo_.echo_octets(payload_);
    if (!back || back->data.size() != payload_.data.size()) std::abort();
  }

 private:
  CORBA::ORB_var orb_;
  interop::Echo echo_;
  interop::Octets payload_;
};

}  // namespace

int main(int argc, char **argv) {
  return bench::run_invocation_benchmarks<Broker_Client>(argc, argv);
}
