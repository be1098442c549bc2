// Decoding a token from a reply buffer: by reference to the buffer (the
// shared path, a stream of the ORB over a buffer it owns) and by copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "zOLTsm/SMCommon.h"

namespace {

CORBA::ORB_ptr orb() {
  static CORBA::ORB_ptr instance = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  return instance;
}

// A reply body holding one token of n octets, in a block the stream owns.
struct Reply {
  explicit Reply(std::size_t n) : block(n + 4 + ACE_CDR::MAX_ALIGNMENT) {
    ACE_CDR::mb_align(&block);
    const ACE_CDR::ULong count = static_cast<ACE_CDR::ULong>(n);
    std::memcpy(block.wr_ptr(), &count, 4);
    std::memset(block.wr_ptr() + 4, 0x5a, n);
    block.wr_ptr(n + 4);
  }
  ACE_Message_Block block;
};

// Each iteration reads the reply as the ORB hands it to a stream: the stream
// takes a reference to the data block, nothing is copied.
void decode(benchmark::State &state, TAO_ORB_Core *core) {
  Reply reply(static_cast<std::size_t>(state.range(0)));
  const size_t rd = reply.block.rd_ptr() - reply.block.base();
  const size_t wr = reply.block.wr_ptr() - reply.block.base();
  for (auto _ : state) {
    TAO_InputCDR in(reply.block.data_block()->duplicate(), 0, rd, wr, ACE_CDR::BYTE_ORDER_NATIVE, 1,
                    2, core);
    zOLTsm::SecurityToken token;
    if (!(in >> token)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(token.get_buffer());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void decode_shared(benchmark::State &state) { decode(state, orb()->orb_core()); }
void decode_copying(benchmark::State &state) { decode(state, nullptr); }

BENCHMARK(decode_shared)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(decode_copying)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
