// Servers that misbehave on purpose: replies left unfinished, endless or
// oversized messages, stalls, connects that hang, forwards to places that
// cannot be used. Every call must end in the fitting exception by its
// deadline, leave no buffered bytes behind, and the next call must work.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "corba/core_state.h"
#include "iiop/connection.h"
#include "iiop/ior.h"
#include "support/fake_server.h"
#include "support/scripted_calls.h"

namespace {

using namespace scripted;
using broker::detail::Connection;
using broker::detail::Deadline;
using broker::detail::Failure;
using broker::detail::kFragment;
using broker::detail::kLocationForward;
using broker::detail::kReply;
using Clock = std::chrono::steady_clock;

class Hostile_Server : public Orb_Fixture {};

size_t held() { return Connection::buffered_bytes_everywhere(); }

int open_fds() {
  int n = 0;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// The body of an echo reply of n characters.
std::function<void(TAO_OutputCDR &)> text_of(size_t n) {
  return [n](TAO_OutputCDR &out) { out.write_string(std::string(n, 'f').c_str()); };
}

// How far past deadline (from start) the call that just ended went.
long long overrun_ms(Clock::time_point start, int deadline_ms) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() -
         deadline_ms;
}

// Connection 1 runs hostile(c); later connections answer normally.
fake::Server::Handler first_hostile(std::function<void(Conn &, const Request &)> hostile,
                                    std::atomic<int> &connection) {
  return [hostile, &connection](Conn &c) {
    Request r;
    if (++connection == 1) {
      while (c.read_request(r)) hostile(c, r);
      return;
    }
    while (c.read_request(r)) standard(c, r);
  };
}

TEST_F(Hostile_Server, AbandonedFirstFragmentsAreDroppedWithTheirCallers) {
  // Every reply stops after a first fragment of 1 MiB.
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
    if (r.operation == "echo")
      c.send_raw(c.fragments(r, text_of(2u << 20), 1u << 20).front());
    else
      standard(c, r);
  }));
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "100", "-ORBConnectionsPerEndpoint", "1"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::thread> callers;
    std::atomic<int> timeouts{0};
    for (int t = 0; t < threads; ++t)
      callers.emplace_back([&] {
        for (int i = 0; i < 5; ++i) try {
            echo(obj, "x");
          } catch (const CORBA::TIMEOUT &) {
            ++timeouts;
          }
      });
    for (std::thread &th : callers) th.join();
    EXPECT_EQ(timeouts.load(), threads * 5);
    // What the last callers left behind goes with the next message read.
    // (A slow build may time out while fragments of earlier calls are still
    // in the way, or before the first byte, which retires the connection.)
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) try {
        answered = add_one(obj, 1) == 2;
      } catch (const CORBA::TIMEOUT &) {
      }
    EXPECT_TRUE(answered);
    EXPECT_EQ(held(), 0u);
  }
}

TEST_F(Hostile_Server, WholeReplyReplacesAFragmentedOne) {
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
    if (r.operation != "echo") return standard(c, r);
    c.send_raw(c.fragments(r, text_of(100000), 50000).front());
    standard(c, r);
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  EXPECT_EQ(echo(obj, "whole"), "whole");
  EXPECT_EQ(held(), 0u);
}

TEST_F(Hostile_Server, OversizedRepliesFailWithMarshalAndCloseTheConnection) {
  struct Case {
    const char *name;
    std::function<void(Conn &, const Request &)> hostile;
  } cases[] = {
      {"endless fragments",
       [](Conn &c, const Request &r) {
         c.send_raw(c.fragments(r, text_of(100000), 60000).front());
         std::vector<char> more = fake::header(2, kFragment, 4 + 65536, true);
         more.resize(more.size() + 4 + 65536);
         std::memcpy(more.data() + broker::detail::kHeaderSize, &r.id, 4);
         while (c.send_raw(more)) {
         }
       }},
      {"0xFFFFFFFF bytes declared, filler streamed",
       [](Conn &c, const Request &) {
         c.send_raw(fake::header(2, kReply, 0xFFFFFFFFu));
         const std::vector<char> filler(65536, 'z');
         while (c.send_raw(filler)) {
         }
       }},
      {"one message just over the limit",
       [](Conn &c, const Request &r) { c.reply(r, 0, text_of(1u << 20)); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> connection{0};
    fake::Server server(first_hostile(k.hostile, connection));
    // No round-trip timeout: only the limit can end these calls.
    CORBA::ORB_ptr orb = make_orb({"-ORBMaxMessageSize", "1048576"});
    CORBA::Object_ptr obj = ref(server.ior(), orb);
    try {
      echo(obj, "x");
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::MARSHAL &e) {
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_MAYBE);
      EXPECT_NE(std::string(e._tao_cause()).find("exceeds the maximum message size 1048576"),
                std::string::npos)
          << e._tao_cause();
    }
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(add_one(obj, 1), 2);
    EXPECT_EQ(server.connections(), 2);
  }
}

// Only the caller that a reply over the limit is for hears that it is too
// large; for the others sharing the connection it was lost under them.
TEST_F(Hostile_Server, OversizedReplyFailsItsCallerAndLosesTheOthers) {
  std::atomic<int> connection{0};
  fake::Server server([&](Conn &c) {
    Request a, b;
    if (++connection > 1) {
      while (c.read_request(a)) standard(c, a);
      return;
    }
    if (!c.read_request(a) || !c.read_request(b)) return;
    c.reply(a.operation == "echo" ? a : b, 0, text_of(1u << 20));
    while (c.read_request(a)) {
    }
  });
  CORBA::ORB_ptr orb =
      make_orb({"-ORBMaxMessageSize", "1048576", "-ORBConnectionsPerEndpoint", "1"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  std::thread bystander([&] {
    expect_raises<CORBA::COMM_FAILURE>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
  });
  expect_raises<CORBA::MARSHAL>([&] { echo(obj, "x"); }, 0, CORBA::COMPLETED_MAYBE,
                                "exceeds the maximum message size");
  bystander.join();
  EXPECT_EQ(add_one(obj, 1), 2);
  EXPECT_EQ(held(), 0u);
}

TEST_F(Hostile_Server, StalledConnectionsAreRetired) {
  struct Case {
    const char *name;
    std::function<void(Conn &, const Request &)> hostile;
  } cases[] = {
      {"stall in the middle of a reply header",
       [](Conn &c, const Request &) { c.send_raw("GIOP\x01", 5); }},
      {"stall in the middle of a reply body",
       [](Conn &c, const Request &r) {
         std::vector<char> reply = c.make_reply(r, 0, text_of(1000));
         reply.resize(reply.size() / 2);
         c.send_raw(reply);
       }},
      {"never an answer", [](Conn &, const Request &) {}},
      {"a reply trickled a byte at a time",
       [](Conn &c, const Request &r) {
         for (char b : c.make_reply(r, 0, text_of(1000))) {
           if (!c.send_raw(&b, 1)) return;
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         }
       }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> connection{0};
    fake::Server server(first_hostile(k.hostile, connection));
    CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "150"});
    CORBA::Object_ptr obj = ref(server.ior(), orb);
    const Clock::time_point start = Clock::now();
    expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
    const long long over = overrun_ms(start, 150);
    std::printf("[ overrun ] %s: %lld ms\n", k.name, over);
    EXPECT_LT(over, 30);
    EXPECT_EQ(add_one(obj, 2), 3);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(held(), 0u);
  }
}

// A connection that a call's timeout left unusable leaves the ORB's cache:
// once its reference is gone, nothing of it stays open.
TEST_F(Hostile_Server, ConnectionsEndedByATimeoutAreNotKept) {
  const std::string big(12 << 20, 'r');
  struct Case {
    const char *name;
    fake::Server::Handler server;
    std::function<void(CORBA::Object_ptr)> call;
    CORBA::CompletionStatus completed;
  } cases[] = {
      {"never an answer", fake::serve([](Conn &, const Request &) {}),
       [](CORBA::Object_ptr obj) { add_one(obj, 1); }, CORBA::COMPLETED_MAYBE},
      {"a request that the server does not read",
       [](Conn &) { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); },
       [&](CORBA::Object_ptr obj) { echo(obj, big.c_str()); }, CORBA::COMPLETED_NO},
  };
  // Time enough to marshal the large request and start sending it, also
  // under the thread checker: a request that the deadline stops before any
  // of it goes leaves its connection sound, and kept.
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "400"});
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const int before = open_fds();
    {
      fake::Server server(k.server);
      CORBA::Object_var obj = orb->string_to_object(server.ior().c_str());
      expect_raises<CORBA::TIMEOUT>([&] { k.call(obj.in()); }, 0, k.completed);
    }
    EXPECT_EQ(open_fds(), before);
  }
}

// A connection retired while another call waits on it closes once that call
// has its reply, rather than when the ORB goes.
TEST_F(Hostile_Server, RetiredConnectionClosesAfterItsLastReply) {
  std::atomic<bool> first_gave_up{false}, closed{false};
  fake::Server server([&](Conn &c) {
    Request ignored, answered;
    if (c.read_request(ignored) && c.read_request(answered)) {
      while (!first_gave_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      standard(c, answered);
    }
    while (c.read_request(ignored)) {
    }
    closed = true;
  });
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "400", "-ORBConnectionsPerEndpoint", "1"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  std::thread first([&] {
    expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
    first_gave_up = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(add_one(obj, 2), 3);
  first.join();
  for (int i = 0; i < 200 && !closed; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(closed);
  EXPECT_EQ(held(), 0u);
}

TEST_F(Hostile_Server, ConnectionWhereOtherRepliesArriveIsKept) {
  // The first add_one is answered too late; everything else at once.
  std::atomic<int> calls{0};
  fake::Server server([&](Conn &c) {
    Request slow, r;
    if (!c.read_request(slow)) return;
    ++calls;
    for (int i = 0; i < 10 && c.read_request(r); ++i) standard(c, r);
    standard(c, slow);
    while (c.read_request(r)) standard(c, r);
  });
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "300", "-ORBConnectionsPerEndpoint", "1"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  std::thread slow(
      [&] { expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE); });
  while (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(echo(obj, "quick"), "quick");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  slow.join();
  EXPECT_EQ(add_one(obj, 5), 6);
  EXPECT_EQ(server.connections(), 1);
}

// Calls that find the endpoint's connection busy share it while a connect for
// another hangs, and after that connect has failed: at most the caller that
// tried it waits for the connect.
TEST_F(Hostile_Server, BusyConnectionIsSharedWhileAnotherCannotBeOpened) {
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        standard(c, r);
                      }),
                      1);
  CORBA::ORB_ptr orb = make_orb({"-ORBConnectTimeout", "1000"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  ASSERT_EQ(add_one(obj, 0), 1);
  std::atomic<int> slow{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        if (add_one(obj, t * 10 + i) != t * 10 + i + 1) ++wrong;
        if (Clock::now() - start > std::chrono::milliseconds(500)) ++slow;
      }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(slow.load(), 1);
  EXPECT_EQ(server.connections(), 1);
}

// A call whose time ran out in a connect for one more connection, which the
// server does not take, is not sent on the connection the endpoint has: it
// fails unsent, and that connection stays in use.
TEST_F(Hostile_Server, CallWhoseDeadlinePassedInAConnectIsNotSent) {
  for (const bool fresh_reference : {true, false}) {
    SCOPED_TRACE(fresh_reference ? "a fresh reference" : "the busy reference");
    std::atomic<int> requests{0};
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
                          if (++requests == 1)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                          standard(c, r);
                        }),
                        1);
    CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "250"});
    CORBA::Object_ptr busy = ref(server.ior(), orb);
    std::thread first([&] { EXPECT_EQ(add_one(busy, 1), 2); });
    while (requests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CORBA::Object_ptr obj = fresh_reference ? ref(server.ior(), orb) : busy;
    expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 2); }, 0, CORBA::COMPLETED_NO);
    first.join();
    EXPECT_EQ(add_one(obj, 3), 4);
    EXPECT_EQ(requests.load(), 2);
    EXPECT_EQ(server.connections(), 1);
  }
}

// A request that did not all go out was never run: the call ends
// COMPLETED_NO, and goes again on a new connection when the server dropped
// the one it was cut short on.
TEST_F(Hostile_Server, RequestCutShortWasNotProcessed) {
  const std::string big(12 << 20, 'r');
  struct Case {
    const char *name;
    const char *timeout;
    std::function<void(Conn &)> first;  // what connection 1 does
    std::function<void(CORBA::Object_ptr)> call;
  } cases[] = {
      {"the server never reads", "300",
       [](Conn &) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); },
       [&](CORBA::Object_ptr obj) {
         expect_raises<CORBA::TIMEOUT>([&] { echo(obj, big.c_str()); }, 0, CORBA::COMPLETED_NO);
       }},
      // The limit only bounds the test: the request goes again at once.
      {"the server drops the connection in the middle of the request", "10000",
       [](Conn &c) {
         char some[4096];
         for (int i = 0; i < 16; ++i)
           if (::read(c.fd(), some, sizeof some) <= 0) break;
         // Closed with the rest unread, which resets the connection.
         const int spare = ::socket(AF_INET, SOCK_STREAM, 0);
         ::dup2(spare, c.fd());
         ::close(spare);
       },
       [&](CORBA::Object_ptr obj) { EXPECT_EQ(echo(obj, big.c_str()), big); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> connection{0};
    fake::Server server([&](Conn &c) {
      if (++connection == 1) return k.first(c);
      Request r;
      while (c.read_request(r)) standard(c, r);
    });
    CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", k.timeout});
    k.call(ref(server.ior(), orb));
  }
}

std::shared_ptr<Connection> open_to(unsigned short port, CORBA::ORB_ptr orb) {
  broker::detail::Endpoint endpoint;
  endpoint.host = "127.0.0.1";
  endpoint.port = port;
  return Connection::open(broker::detail::state_of(*orb->orb_core()), endpoint,
                          Deadline::after_ms(5000));
}

// A caller queued for the socket behind another caller's large write to a
// server that reads nothing gives up at its own deadline, not the writer's.
TEST_F(Hostile_Server, WaitForTheSocketEndsAtTheWaitersDeadline) {
  std::atomic<bool> done{false};
  fake::Server server([&](Conn &) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  std::shared_ptr<Connection> conn = open_to(server.port(), orb_);
  ASSERT_TRUE(conn);
  // Far more than the socket buffers hold.
  const std::vector<CORBA::Octet> bulk(32 << 20, 'w');
  TAO_OutputCDR big;
  ASSERT_TRUE(big.write_octet_array(bulk.data(), bulk.size()));
  std::thread writer([&] { conn->send(big, Deadline::after_ms(800), false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TAO_OutputCDR small;
  ASSERT_TRUE(small.write_ulong(1));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(conn->send(small, Deadline::after_ms(200), false), Failure::send_timeout);
  const long long over = overrun_ms(start, 200);
  writer.join();
  done = true;
  std::printf("[ overrun ] socket wait: %lld ms\n", over);
  EXPECT_LT(over, 50);
}

// So does a caller waiting for another caller's request to carry the code
// sets, which that request may take until its own deadline to do.
TEST_F(Hostile_Server, WaitToCarryTheCodeSetsEndsAtTheWaitersDeadline) {
  fake::Server server(fake::serve(standard));
  std::shared_ptr<Connection> conn = open_to(server.port(), orb_);
  ASSERT_TRUE(conn);
  bool timed_out = false;
  ASSERT_TRUE(conn->claim_first_request(Deadline(), timed_out));
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(conn->claim_first_request(Deadline::after_ms(200), timed_out));
  EXPECT_TRUE(timed_out);
  const long long over = overrun_ms(start, 200);
  std::printf("[ overrun ] code set claim wait: %lld ms\n", over);
  EXPECT_LT(over, 50);
  EXPECT_GE(over, 0);
  conn->release_first_request(false);
  EXPECT_TRUE(conn->claim_first_request(Deadline::after_ms(200), timed_out));
  EXPECT_FALSE(timed_out);
  conn->release_first_request(true);
}

TEST_F(Hostile_Server, WaitForAnotherCallersConnectEndsAtTheDeadline) {
  fake::Black_Hole hole;
  // No connect timeout: the round-trip deadline alone bounds both calls.
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "200"});
  CORBA::Object_ptr obj =
      ref(fake::make_ior("127.0.0.1", hole.port(), 2, nullptr, "k", "IDL:Test/Echo:1.0"), orb);
  std::atomic<long long> first_over{0};
  std::thread first([&] {
    const Clock::time_point start = Clock::now();
    expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_NO);
    first_over = overrun_ms(start, 200);
  });
  // The second call starts while the first one holds the connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Clock::time_point start = Clock::now();
  expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 2); }, 0, CORBA::COMPLETED_NO);
  const long long second_over = overrun_ms(start, 200);
  first.join();
  std::printf("[ overrun ] connect: %lld ms, connect wait: %lld ms\n", first_over.load(),
              second_over);
  EXPECT_LT(first_over.load(), 30);
  EXPECT_LT(second_over, 30);
  EXPECT_GE(second_over, 0);
}

// Destroying the ORB ends at once the calls that wait for another caller's
// connect; the caller in the connect ends with it. Both are told that the
// ORB is gone, and no call starts a connect of its own after that.
TEST_F(Hostile_Server, DestroyEndsCallsWaitingForAConnect) {
  fake::Black_Hole hole;
  CORBA::ORB_ptr orb = make_orb({"-ORBConnectTimeout", "1000"});
  CORBA::Object_ptr obj =
      ref(fake::make_ior("127.0.0.1", hole.port(), 2, nullptr, "k", "IDL:Test/Echo:1.0"), orb);
  const auto gone = [&] {
    expect_raises<CORBA::BAD_INV_ORDER>([&] { add_one(obj, 1); }, CORBA::OMGVMCID | 4,
                                        CORBA::COMPLETED_NO);
  };
  std::thread connecting(gone);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<bool> waited{false};
  std::thread waiting([&] {
    gone();
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  orb->destroy();
  orbs_.pop_back();
  const Clock::time_point destroyed = Clock::now();
  waiting.join();
  const long long took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - destroyed).count();
  EXPECT_LT(took, 300);
  connecting.join();
}

TEST_F(Hostile_Server, UnusableForwardFallsBackToTheOriginalOnce) {
  std::string nothing_listening;
  {
    fake::Server gone(fake::serve(standard));
    nothing_listening = gone.ior();
  }
  fake::Server elsewhere(fake::serve(standard));
  broker::detail::Code_Set_Info ebcdic;
  ebcdic.for_char.native_code_set = 0x10020025;
  IOP::IOR unknown_only;
  unknown_only.type_id = "IDL:Test/Echo:1.0";
  unknown_only.profiles.resize(1);
  unknown_only.profiles[0].tag = 123;
  unknown_only.profiles[0].profile_data = {1, 2, 3, 4};
  const struct {
    const char *name;
    std::string to;
  } cases[] = {
      {"no code set in common", elsewhere.ior(2, &ebcdic)},
      {"no IIOP profile", broker::detail::ior_to_string(unknown_only)},
      {"nothing listening", nothing_listening},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<int> at_origin{0};
    fake::Server origin(fake::serve([&](Conn &c, const Request &r) {
      if (++at_origin == 1) {
        c.reply(r, kLocationForward, [&](TAO_OutputCDR &out) {
          CORBA::Object_var fwd = orb_->string_to_object(k.to.c_str());
          out << fwd.in();
        });
      } else {
        standard(c, r);
      }
    }));
    CORBA::Object_ptr obj = ref(origin.ior());
    EXPECT_EQ(add_one(obj, 1), 2);
    EXPECT_EQ(at_origin.load(), 2);
    // The forward is forgotten: the next call goes straight to the origin.
    EXPECT_EQ(add_one(obj, 2), 3);
    EXPECT_EQ(at_origin.load(), 3);
  }
}

// A server that forwards every call to a crowd of places where nobody
// listens: each call tries them all and falls back, and what the ORB keeps
// of those places does not grow from call to call.
TEST_F(Hostile_Server, ForwardsToUnreachablePlacesLeaveNothingBehind) {
  constexpr int kPlaces = 1000;
  std::atomic<int> round{0};
  fake::Server origin(fake::serve([&](Conn &c, const Request &r) {
    if (r.operation != "add_one") return standard(c, r);
    // Loopback addresses of their own, port 1, a fresh set each round.
    IOP::IOR crowd;
    crowd.type_id = "IDL:Test/Echo:1.0";
    const int n = round++;
    for (int i = 0; i < kPlaces; ++i) {
      const int a = n * kPlaces + i;
      IOP::IOR one;
      broker::detail::string_to_ior(
          fake::make_ior("127." + std::to_string(1 + a / 65536) + "." +
                             std::to_string(a / 256 % 256) + "." + std::to_string(a % 256),
                         1, 2, nullptr, "k", "IDL:Test/Echo:1.0")
              .c_str(),
          one);
      crowd.profiles.push_back(one.profiles.front());
    }
    c.reply(r, kLocationForward,
            [&](TAO_OutputCDR &out) { broker::detail::write_ior(out, crowd); });
  }));
  CORBA::Object_ptr obj = ref(origin.ior());
  std::vector<size_t> in_use;
  for (int call = 0; call < 4; ++call) {
    // Falls back to the origin, which forwards once more: the second
    // fallback ends in the failure of the last place tried.
    expect_raises<CORBA::TRANSIENT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_NO);
    in_use.push_back(mallinfo2().uordblks + mallinfo2().hblkhd);
  }
  EXPECT_LT(in_use.back(), in_use[1] + kPlaces * 50) << in_use[1] << " then " << in_use.back();
}

// Servers that come and go, each on a port of its own and each dropping the
// connection under a call: the ORB keeps nothing for the places they were at.
TEST_F(Hostile_Server, PlacesWhoseConnectionFailedLeaveNothingBehind) {
  constexpr int kServers = 200;
  std::vector<size_t> in_use;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kServers; ++i) {
      fake::Server server([](Conn &c) {
        Request r;
        c.read_request(r);
      });
      CORBA::Object_var obj = orb_->string_to_object(server.ior().c_str());
      expect_raises<CORBA::COMM_FAILURE>([&] { add_one(obj.in(), i); }, 0, CORBA::COMPLETED_MAYBE);
    }
    in_use.push_back(mallinfo2().uordblks + mallinfo2().hblkhd);
  }
  EXPECT_LT(in_use[1], in_use[0] + kServers * 100) << in_use[0] << " then " << in_use[1];
}

}  // namespace
