// Shared by the coverage-guided targets: the ORB they use, the seed writer
// and the way a target reports a broken property.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/wire.h"

namespace fuzz {

using wire::Bytes;

// The process's default ORB (empty id), made once.
inline CORBA::ORB_ptr orb() {
  static CORBA::ORB_ptr o = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  return o;
}

// With SM_FUZZ_SEEDS naming a folder, writes the inputs that make() returns
// there, one file each, and ends the process: `make fuzz-seeds` uses it.
inline void seeds_on_request(const std::function<std::vector<Bytes>()> &make) {
  const char *dir = std::getenv("SM_FUZZ_SEEDS");
  if (dir == nullptr) return;
  ::mkdir(dir, 0755);
  const std::vector<Bytes> seeds = make();
  for (size_t i = 0; i < seeds.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%03zu", i);
    std::FILE *f = std::fopen((std::string(dir) + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size())
      std::exit(1);
    std::fclose(f);
  }
  std::exit(0);
}

// What a target's LLVMFuzzerInitialize does: the seeds when asked for, else
// the ORB made before the first input.
inline int start(const std::function<std::vector<Bytes>()> &make) {
  seeds_on_request(make);
  orb();
  return 0;
}

// A property that must hold for every input did not: the run stops here and
// libFuzzer keeps the input.
[[noreturn]] inline void breach(const char *what) {
  std::fprintf(stderr, "breach: %s\n", what);
  std::abort();
}

inline Bytes bytes_of(const TAO_OutputCDR &out) {
  Bytes v;
  for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
    v.insert(v.end(), mb->rd_ptr(), mb->wr_ptr());
  return v;
}

// A seed whose first byte picks a type of the module.
inline Bytes tagged(size_t row, const Bytes &rest) {
  Bytes b{static_cast<std::uint8_t>(row)};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

}  // namespace fuzz
