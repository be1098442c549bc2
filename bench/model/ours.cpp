// bench_model_ours: our encoding and decoding of the model workloads, measured
// by bench/model/run against the omniORB twin (omni.cpp) under the same names.

#include <vector>

#include "zOLTsm/SMCommon.h"

#include "harness.h"  // after the library's declarations

namespace {

// An insertion that fails in Encode or EncodeAny yields an empty vector; RunWorkloads notices when
// those bytes fail to decode, before it registers the workload.
struct Codec {
  template <class T>
  static std::vector<char> Encode(const T &value) {
    TAO_OutputCDR stream;
    if (!(stream << value)) return {};
    return Bytes(stream);
  }
  // A large value can span several chained blocks, so the written range of each, rd_ptr to wr_ptr,
  // is appended in order; the first block alone would cut it short.
  static std::vector<char> Bytes(const TAO_OutputCDR &stream) {
    std::vector<char> bytes;
    for (const ACE_Message_Block *mb = stream.begin(); mb != nullptr; mb = mb->cont())
      bytes.insert(bytes.end(), mb->rd_ptr(), mb->wr_ptr());
    return bytes;
  }
  template <class T>
  static void EncodeOnce(const T &value) {
    // A new stream per call keeps buffer growth in the timing; the blocks are not joined as in
    // Encode.
    TAO_OutputCDR stream;
    stream << value;
    benchmark::DoNotOptimize(stream.begin());
  }
  template <class T>
  static bool Decode(const std::vector<char> &bytes, T &value) {
    TAO_InputCDR stream(bytes.data(), bytes.size());
    return static_cast<bool>(stream >> value);
  }
  template <class T>
  static std::vector<char> EncodeAny(const T &value) {
    CORBA::Any any;
    any <<= value;
    TAO_OutputCDR stream;
    if (!(stream << any)) return {};
    return Bytes(stream);
  }
  template <class T, class Use>
  static bool DecodeAny(const std::vector<char> &bytes, Use use) {
    TAO_InputCDR stream(bytes.data(), bytes.size());
    CORBA::Any any;
    const T *value = nullptr;
    if (!(stream >> any) || !(any >>= value)) return false;
    // The Any still owns what value points to, so use must finish with it before this function
    // returns.
    use(*value);
    return true;
  }
};

}  // namespace

int main(int argc, char **argv) {
  // ORB_init gets a separate argument list of just the program name, leaving the benchmark flags
  // to RunWorkloads.
  int orb_argc = 1;
  char *orb_argv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, orb_argv);
  const int status = model_bench::RunWorkloads<Codec>("bench_model_ours", argc, argv);
  orb->destroy();
  return status;
}
