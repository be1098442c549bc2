// Decoding speed of the inspector on a 10 MiB libpcap capture of logout
// traffic: the request of each exchange in two TCP segments, its reply in
// one, both directions of one connection.
#include <benchmark/benchmark.h>

#include "inspect.h"
#include "support/giop_bytes.h"

namespace {

using namespace giop_bytes;

const Bytes &capture() {
  static const Bytes bytes = [] {
    constexpr std::size_t target = 10u << 20;
    Capture c;
    std::uint32_t to_server = 1000, to_client = 7000;
    c.segment(client, server, to_server++, {}, true);
    c.segment(server, client, to_client++, {}, true);
    for (std::uint32_t id = 1; c.bytes.size() < target; ++id) {
      const Bytes request = logout_request(id, Bytes(16, static_cast<unsigned char>(id)));
      const std::size_t half = request.size() / 2;
      c.segment(client, server, to_server, Bytes(request.begin(), request.begin() + half));
      c.segment(client, server, to_server + half, Bytes(request.begin() + half, request.end()));
      to_server += request.size();
      const Bytes reply = invalid_token_reply(id);
      c.segment(server, client, to_client, reply);
      to_client += reply.size();
    }
    return c.bytes;
  }();
  return bytes;
}

// Messages to JSON values.
void BM_GiopCaptureDecode(benchmark::State &state) {
  const Bytes &input = capture();
  std::size_t messages = 0;
  for (auto _ : state) {
    const inspect::Json j = inspect::giop_json(input, inspect::Decode_Options());
    messages = j.size();
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["capture_MiB"] = static_cast<double>(input.size()) / (1 << 20);
}
BENCHMARK(BM_GiopCaptureDecode)->Unit(benchmark::kMillisecond);

// What the tool does: decoding and printing the JSON text.
void BM_GiopCaptureToText(benchmark::State &state) {
  const Bytes &input = capture();
  for (auto _ : state) {
    const std::string text = inspect::giop_json(input, inspect::Decode_Options()).dump(2);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_GiopCaptureToText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
