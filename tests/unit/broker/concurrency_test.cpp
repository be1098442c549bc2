// Threads that share references and connections while servers stall, drop
// connections and answer out of order. Built again with ThreadSanitizer by
// `make test-tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker/cosnaming.h"
#include "broker/invocation.h"
#include "iiop/connection.h"
#include "iiop/ior.h"
#include "support/fake_server.h"
#include "support/scripted_calls.h"

namespace {

using namespace scripted;

class Concurrency : public Orb_Fixture {};

TEST_F(Concurrency, ReferenceReadWithoutAnOrbIsEvaluatedWhileOthersAskForItsOrb) {
  fake::Server server(fake::serve(standard));
  IOP::IOR ior;
  const std::string text = server.ior();
  ASSERT_TRUE(broker::detail::string_to_ior(text.c_str(), ior));
  TAO_OutputCDR out;
  ASSERT_TRUE(broker::detail::write_ior(out, ior));
  for (int round = 0; round < 50; ++round) {
    TAO_InputCDR in(out);
    CORBA::Object_var obj;
    ASSERT_TRUE(in >> obj.out());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        while (!go) std::this_thread::yield();
        if (t % 2 == 0)
          (void)obj->_stubobj();
        else
          (void)obj->orb_core();
        (void)obj->_hash(100);
      });
    go = true;
    for (std::thread &th : threads) th.join();
  }
}

// A reference read but not yet evaluated, narrowed while another thread
// evaluates it: the narrowed reference is usable whichever thread wins. Many
// profiles make the evaluation long enough for the narrowing to meet it.
TEST_F(Concurrency, NarrowingMeetsTheFirstUseOfAReference) {
  IOP::IOR ior;
  const std::string text =
      fake::make_ior("127.0.0.1", 1, 2, nullptr, "k", "IDL:omg.org/CosNaming/NamingContext:1.0");
  ASSERT_TRUE(broker::detail::string_to_ior(text.c_str(), ior));
  ior.profiles.resize(20000, ior.profiles.front());
  TAO_OutputCDR out;
  ASSERT_TRUE(broker::detail::write_ior(out, ior));
  int unusable = 0;
  for (int round = 0; round < 5; ++round) {
    TAO_InputCDR in(out);
    CORBA::Object_var obj;
    ASSERT_TRUE(in >> obj.out());
    std::thread user([&] { (void)obj->_stubobj(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CosNaming::NamingContext_var narrowed = CosNaming::NamingContext::_unchecked_narrow(obj.in());
    user.join();
    if (CORBA::is_nil(narrowed.in()) || narrowed->_stubobj() == nullptr) ++unusable;
  }
  EXPECT_EQ(unusable, 0);
}

TEST_F(Concurrency, CallsOnAServerThatStallsAndDropsConnectionsGetTheirOwnAnswers) {
  // Every connection serves a few calls, then stalls one or closes.
  std::atomic<int> connection{0};
  fake::Server server([&](Conn &c) {
    const int n = ++connection;
    Request r;
    for (int i = 0; c.read_request(r); ++i) {
      if (i == 20 && n % 2 == 1) continue;  // never answered
      if (i == 25) return;                  // dropped
      standard(c, r);
    }
  });
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "100"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  std::atomic<int> wrong{0}, right{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) try {
          if (add_one(obj, t * 1000 + i) == t * 1000 + i + 1)
            ++right;
          else
            ++wrong;
        } catch (const CORBA::TIMEOUT &) {
          ++failed;
        } catch (const CORBA::COMM_FAILURE &) {
          ++failed;
        } catch (const CORBA::TRANSIENT &) {
          ++failed;
        }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(right.load(), 0);
  EXPECT_EQ(right + failed, 8 * 40);
  // The server keeps misbehaving: a later call may meet a stall or a drop
  // too, but not forever.
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) try {
      answered = add_one(obj, 1) == 2;
    } catch (const CORBA::SystemException &) {
    }
  EXPECT_TRUE(answered);
  EXPECT_EQ(broker::detail::Connection::buffered_bytes_everywhere(), 0u);
}

}  // namespace
