// bench_model_omni: omniORB's encoding and decoding of the model workloads,
// the twin that bench/model/run measures our mapping against (harness.h).

#include <SMCommon.hh>

#include <vector>

#define MODEL_VALUES_WIDE_UTF16_UNITS  // omniORB holds wide strings as UTF-16 units
#include "harness.h"

namespace {

struct Codec {
  template <class T>
  static std::vector<CORBA::Octet> Encode(const T &value) {
    cdrMemoryStream stream;
    value >>= stream;
    const auto *begin = static_cast<const CORBA::Octet *>(stream.bufPtr());
    return std::vector<CORBA::Octet>(begin, begin + stream.bufSize());
  }
  template <class T>
  static void EncodeOnce(const T &value) {
    cdrMemoryStream stream;
    value >>= stream;
    benchmark::DoNotOptimize(stream.bufPtr());
  }
  // omniORB throws for undecodable input.
  template <class T>
  static bool Decode(const std::vector<CORBA::Octet> &bytes, T &value) {
    cdrMemoryStream stream(const_cast<CORBA::Octet *>(bytes.data()), bytes.size());
    value <<= stream;
    return true;
  }
  template <class T>
  static std::vector<CORBA::Octet> EncodeAny(const T &value) {
    CORBA::Any any;
    any <<= value;
    return Encode(any);
  }
  template <class T, class Use>
  static bool DecodeAny(const std::vector<CORBA::Octet> &bytes, Use use) {
    CORBA::Any any;
    Decode(bytes, any);
    const T *value = nullptr;
    if (!(any >>= value)) return false;
    use(*value);
    return true;
  }
};

}  // namespace

int main(int argc, char **argv) {
  int orb_argc = 1;
  char *orb_argv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);
  const int status = model_bench::RunWorkloads<Codec>("bench_model_omni", argc, argv);
  orb->destroy();
  return status;
}
