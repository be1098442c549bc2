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
#include "broker/mapping/cdr_codec.h"
#include "iiop/connection.h"
#include "iiop/ior.h"
#include "support/fake_server.h"
#include "support/sample_types.h"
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

// Copies of an Any share its holder; each copy is its own value and may be
// read on its own thread while the value is still encoded.
TEST_F(Concurrency, CopiesOfAnEncodedAnyAreExtractedOnTheirOwnThreads) {
  typedef TAO::Any_Dual_Impl_T<sample::Item> Item_Holder;
  sample::Item item;
  item.n = 7;
  item.label = "seven";
  CORBA::Any sent;
  Item_Holder::insert_copy(sent, sample::Item::_tao_any_destructor, sample::_tc_Item, item);
  TAO_OutputCDR out;
  ASSERT_TRUE(out << sent);
  TAO_InputCDR in(out);
  CORBA::Any received;
  ASSERT_TRUE(in >> received);
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        CORBA::Any copy(received);
        const sample::Item *got = nullptr;
        if (!Item_Holder::extract(copy, sample::Item::_tao_any_destructor, sample::_tc_Item, got) ||
            got->n != 7)
          ++wrong;
      }
    });
  go = true;
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every reader has given its share of the encoded value's buffer back.
  TAO::Unknown_IDL_Type *encoded = dynamic_cast<TAO::Unknown_IDL_Type *>(received.impl());
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(encoded->_tao_get_cdr().start()->data_block()->reference_count(), 1);
}

// Octet sequences decoded from a reply refer to its buffer; each is its own
// value and may be released on its own thread.
TEST_F(Concurrency, OctetSequencesSharingAReplyAreReleasedOnTheirOwnThreads) {
  constexpr int threads_n = 4, each = 256;
  TAO_OutputCDR body;
  for (int i = 0; i < threads_n * each; ++i) {
    const CORBA::Octet octets[] = {1, 2, 3, static_cast<CORBA::Octet>(i)};
    body.write_ulong(4);
    body.write_octet_array(octets, 4);
  }
  ASSERT_EQ(body.consolidate(), 0);
  broker::detail::Message_Header header;
  header.major = 1;
  header.minor = 2;
  header.little_endian = ACE_CDR_BYTE_ORDER == 1;
  for (int round = 0; round < 20; ++round) {
    broker::detail::Message_Ptr reply = broker::detail::new_message_block(body.total_length());
    reply->copy(body.begin()->rd_ptr(), body.total_length());
    std::vector<std::vector<broker::mapping::Octets>> shares(threads_n);
    {
      std::unique_ptr<TAO_InputCDR> in =
          broker::detail::message_stream(*reply, header, 0, orb_->orb_core());
      for (auto &share : shares) {
        share.resize(each);
        for (broker::mapping::Octets &o : share) ASSERT_TRUE(broker::mapping::read_octets(*in, o));
      }
      ASSERT_NE(shares[0][0].mb(), nullptr);  // decoded in place
    }
    ACE_Message_Block *probe = reply->duplicate();
    reply.reset();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto &share : shares)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        share.clear();
      });
    go = true;
    for (std::thread &th : threads) th.join();
    // Every value has given its share of the buffer back.
    EXPECT_EQ(probe->data_block()->reference_count(), 1);
    probe->release();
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
