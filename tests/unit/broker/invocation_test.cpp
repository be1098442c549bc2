// Invocations against a scripted in-process server: results and exceptions on
// every GIOP version, forwards, fragments, code sets, timeouts, bad replies and
// many threads on one connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "broker/invocation.h"
#include "broker/orb.h"
#include "giop/codeset.h"
#include "support/fake_server.h"
#include "support/sample_types.h"
#include "support/scripted_calls.h"

namespace {

using namespace scripted;

// TEST_F takes the suite name from the fixture class, so this empty subclass exists to call the
// suite Invocation. The state the tests share, such as orb_ and orbs_, comes from the base.
class Invocation : public Orb_Fixture {};

TEST_F(Invocation, TwoWayAndOneWayOnEveryGiopVersion) {
  std::atomic<int> oneway_seen{0};
  std::vector<Request> seen;
  std::mutex seen_lock;
  // The handler captures by reference and runs while the test thread is busy with its calls, hence
  // the atomic and the mutex. These locals are declared before the server so that they outlive it:
  // destruction runs in reverse order.
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    {
      std::lock_guard<std::mutex> g(seen_lock);
      seen.push_back(r);
    }
    if (r.operation == "ping") ++oneway_seen;
    standard(c, r);
  }));
  for (CORBA::Octet minor : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(minor));
    CORBA::Object_ptr obj = ref(server.ior(minor));
    EXPECT_EQ(add_one(obj, 41), 42);
    // \xe9 is one Latin-1 octet above ASCII, so this round trip would expose a char conversion
    // done in one direction but not the other. The empty string on the next line still travels as
    // a length and a NUL.
    EXPECT_EQ(echo(obj, "h\xe9llo"), "h\xe9llo");
    EXPECT_EQ(echo(obj, ""), "");
    ping_oneway(obj);
  }
  EXPECT_EQ(add_one(ref(server.ior()), 1), 2);  // the one-ways are in before this reply
  std::lock_guard<std::mutex> g(seen_lock);
  EXPECT_EQ(oneway_seen.load(), 3);
  for (const Request &r : seen) {
    EXPECT_EQ(std::string(r.key.begin(), r.key.end()), "key");
    // The flag has to be false for ping and true for the calls that wait, or the server would
    // answer a request nobody waits for.
    EXPECT_EQ(r.response_expected, r.operation != "ping");
  }
  // The loop accounts for three connections, one per minor version. The extra add_one after it
  // must reuse one of them, or the count would be 4.
  EXPECT_EQ(server.connections(), 3);  // one connection per endpoint and GIOP version
}

// Traces one call with one argument of each direction. The request carries 4 and 21; the reply
// carries true, 42 and 5, which must land in ret, x and y respectively.
TEST_F(Invocation, OutAndInoutArgumentsComeBackInOrder) {
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
    CORBA::Long a = 0, x = 0;
    std::unique_ptr<TAO_InputCDR> in = r.body();
    in->read_long(a);  // only the in and inout values travel
    in->read_long(x);
    c.reply(r, kNoException, [&](TAO_OutputCDR &out) {
      // The result leads the reply body, and the inout and out values follow in argument order.
      // Swapping the two longs would still decode without error but give x = 5 and y = 42.
      out.write_boolean(true);  // result
      out.write_long(x * 2);    // inout
      out.write_long(a + 1);    // out
    });
  }));
  CORBA::Long x = 21, y = 0;
  TAO::Ret_Basic_Argument_T<CORBA::Boolean> ret;
  TAO::In_Basic_Argument_T<CORBA::Long> a(4);
  TAO::Inout_Basic_Argument_T<CORBA::Long> io(x);
  TAO::Out_Basic_Argument_T<CORBA::Long> out(y);
  // Slot 0 is the return value and the rest follow in the operation's parameter order; this order
  // drives both encoding and decoding. The adapter is given the count, 4, and the length of the
  // name, 3 for "mix", so both must change along with the array or the name.
  TAO::Argument *args[] = {&ret, &a, &io, &out};
  TAO::Invocation_Adapter(ref(server.ior()), args, 4, "mix", 3, 0).invoke(nullptr, 0);
  EXPECT_TRUE(ret.retn());
  EXPECT_EQ(x, 42);
  EXPECT_EQ(y, 5);
}

// Decodes octets the way a zero-copy decoder does: by referring to the
// reply's own buffer, which must then outlive the invocation. Such decoders
// need the stream to own its buffer and to know the ORB.
class Shared_Octets : public TAO::RetArgument {
 public:
  // Notes the stream's properties, then takes the octets without a read loop. The count must be
  // read before start() is used, because that moves the block's read pointer to the first octet.
  // Returning false reports the reply as undecodable.
  CORBA::Boolean demarshal(TAO_InputCDR &cdr) override {
    core = cdr.orb_core();
    // DONT_DELETE marks a block that does not own its memory. A sequence that refers to such a
    // block would dangle once the owner of the memory went away.
    dont_delete = (cdr.start()->flags() & ACE_Message_Block::DONT_DELETE) != 0;
    // The -1 keeps a stream without an ORB core apart from an allocator that reports 0 or 1.
    locked = core != nullptr ? core->resource_factory()->input_cdr_allocator_type_locked() : -1;
    CORBA::ULong n = 0;
    // A count larger than what is left in the stream is refused here, before the sequence is
    // pointed at memory past the end of the reply.
    if (!cdr.read_ulong(n) || n > cdr.length()) return false;
    value.replace(n, cdr.start());
    // The block may hold more than these octets, so the end of the sequence's own block is set to
    // exactly n past its start.
    value.mb()->wr_ptr(value.mb()->rd_ptr() + n);
    // The octets were taken by reference, so the stream has not moved yet. Skipping them leaves it
    // where a following argument would begin.
    cdr.skip_bytes(n);
    return true;
  }
  TAO::unbounded_value_sequence<CORBA::Octet> value;
  TAO_ORB_Core *core = nullptr;
  // The starting values of core, dont_delete and locked are the ones the test rejects, so a
  // demarshal that never ran cannot pass for a good one.
  bool dont_delete = true;
  int locked = 0;
};

TEST_F(Invocation, ReplyStreamsOwnTheirBufferForDecodersToKeep) {
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
    CORBA::Long n = 0;
    r.body()->read_long(n);
    // Octet i is i * 7 cut to eight bits, so i = 37 gives 259, stored as 3. The test recomputes
    // the same formula on the decoded side.
    auto body = [n](TAO_OutputCDR &out) {
      out.write_ulong(static_cast<CORBA::ULong>(n));
      for (CORBA::Long i = 0; i < n; ++i) out.write_octet(static_cast<CORBA::Octet>(i * 7));
    };
    // The lengths 0 and 5 come back as a single message, while 300000 is split into pieces of 4096
    // and has to be reassembled. Both paths must hand the decoder a buffer it can keep.
    if (n < 1000) return c.reply(r, kNoException, body);
    for (const std::vector<char> &f : c.fragments(r, body, 4096)) c.send_raw(f);
  }));
  for (CORBA::Long n : {0, 5, 300000}) {
    SCOPED_TRACE(n);
    Shared_Octets result;
    {
      // The inner scope ends the argument before the checks start, and the adapter is a temporary
      // that is gone when its statement ends. What result refers to must survive both.
      TAO::In_Basic_Argument_T<CORBA::Long> a(n);
      TAO::Argument *args[] = {&result, &a};
      TAO::Invocation_Adapter(ref(server.ior()), args, 2, "octets", 6, 0).invoke(nullptr, 0);
    }
    EXPECT_EQ(result.core, orb_->orb_core());
    EXPECT_FALSE(result.dont_delete);
    EXPECT_EQ(result.locked, 1);
    // Even the empty sequence is expected to hold a block, since demarshal calls replace for n = 0
    // too.
    ASSERT_NE(result.value.mb(), nullptr);
    ASSERT_EQ(result.value.length(), static_cast<CORBA::ULong>(n));
    // One flag gathers the comparison so that a broken buffer reports one failure and not up to
    // 300000.
    bool same = true;
    for (CORBA::Long i = 0; i < n; ++i)
      same = same && result.value[i] == static_cast<CORBA::Octet>(i * 7);
    EXPECT_TRUE(same);
  }
}

// Request and reply buffers are reused from call to call: a reply buffer a
// decoder still refers to must not be, and no byte of an earlier request may
// show through the padding of a later one.
TEST_F(Invocation, ReusedBuffersKeepCallsApart) {
  constexpr CORBA::Long kLength = 16;
  std::vector<std::vector<char>> requests;
  std::mutex requests_lock;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    {
      std::lock_guard<std::mutex> g(requests_lock);
      // The whole message is copied, padding included, because the padding is what the last check
      // looks at and the decoded values would not show it.
      requests.emplace_back(r.message->rd_ptr(), r.message->wr_ptr());
    }
    if (r.operation == "echo") return standard(c, r);
    CORBA::Octet fill = 0;
    // The fill value comes back 16 times, so the content of a result tells which call it belongs
    // to.
    r.body()->read_octet(fill);
    c.reply(r, kNoException, [fill](TAO_OutputCDR &out) {
      out.write_ulong(kLength);
      for (CORBA::Long i = 0; i < kLength; ++i) out.write_octet(fill);
    });
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  // The request body is one octet and then an 8-octet integer. CDR aligns the integer to 8, which
  // leaves up to seven octets of padding that no argument writes.
  auto octets = [obj](CORBA::Octet fill, Shared_Octets &result) {
    TAO::In_Basic_Argument_T<CORBA::Octet> a(fill);
    TAO::In_Basic_Argument_T<CORBA::LongLong> aligned(0);  // padding after the octet
    TAO::Argument *args[] = {&result, &a, &aligned};
    TAO::Invocation_Adapter(obj, args, 3, "octets", 6, 0).invoke(nullptr, 0);
  };
  // Both results stay alive to the end. If the buffer behind first were recycled, the later
  // replies would overwrite it and its octets would no longer read 1.
  Shared_Octets first, second;
  octets(1, first);
  // The long run of 0xAB dirties the request buffer between the two short calls. If the third
  // request reused that memory without clearing its padding, 0xAB would show up there.
  EXPECT_EQ(echo(obj, std::string(200, '\xAB').c_str()), std::string(200, '\xAB'));
  octets(2, second);
  for (CORBA::Long i = 0; i < kLength; ++i) {
    EXPECT_EQ(first.value[i], 1);
    EXPECT_EQ(second.value[i], 2);
  }
  std::lock_guard<std::mutex> g(requests_lock);
  // The calls run one after another, so index 0 is the first octets call, 1 the echo and 2 the
  // second octets call, whose own values are 2 and zeros.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(std::count(requests[2].begin(), requests[2].end(), '\xAB'), 0);
}

// Arrays of octets of the given lengths, each followed by a long; octet i of
// an array of n is i * 7 + n.
class Octet_Arrays : public TAO::InArgument {
 public:
  // The parameter has been moved from by the time the body runs, so the loop reads the member. The
  // arrays belong to this object, which therefore has to live until invoke returns if their memory
  // is sent without a copy.
  explicit Octet_Arrays(std::vector<CORBA::ULong> lengths) : lengths_(std::move(lengths)) {
    for (CORBA::ULong n : lengths_) {
      arrays_.emplace_back(n);
      // With n in the formula, arrays of different lengths start differently: n = 3 gives 3, 10,
      // 17 while n = 5 starts at 5. Arrays delivered in the wrong order are caught by this.
      for (CORBA::ULong i = 0; i < n; ++i) arrays_.back()[i] = static_cast<CORBA::Octet>(i * 7 + n);
    }
  }
  // Writes the number of arrays, then a length, the octets and the negated length for each. The
  // trailing long needs 4-octet alignment: after 100003 octets one octet of padding comes before
  // it, after 65536 none. A sender that lost track of the alignment while lending the array would
  // misplace it.
  CORBA::Boolean marshal(TAO_OutputCDR &cdr) override {
    bool ok = cdr.write_ulong(static_cast<CORBA::ULong>(arrays_.size()));
    for (const std::vector<CORBA::Octet> &a : arrays_)
      ok = ok && cdr.write_ulong(static_cast<CORBA::ULong>(a.size())) &&
           cdr.write_octet_array(a.data(), static_cast<CORBA::ULong>(a.size())) &&
           cdr.write_long(-static_cast<CORBA::Long>(a.size()));
    return ok;
  }

 private:
  std::vector<CORBA::ULong> lengths_;
  std::vector<std::vector<CORBA::Octet>> arrays_;
};

// Large arrays go out from the caller's memory, not copied into the request:
// the server must see the same bytes, sizes and alignment as for a copy.
TEST_F(Invocation, LargeArraysArriveAsWritten) {
  fake::Server server(fake::serve([](Conn &c, const Request &r) {
    std::unique_ptr<TAO_InputCDR> in = r.body();
    CORBA::ULong arrays = 0;
    bool ok = in->read_ulong(arrays);
    // The loop stops at the first failed read or mismatch, so a wrong length cannot lead on to
    // decoding garbage as further arrays.
    for (CORBA::ULong k = 0; ok && k < arrays; ++k) {
      CORBA::ULong n = 0;
      CORBA::Long trailer = 0;
      ok = in->read_ulong(n);
      std::vector<CORBA::Octet> a(n);
      // The trailer proves that the array ended where the sender said and that alignment was
      // resumed correctly after it.
      ok = ok && in->read_octet_array(a.data(), n) && in->read_long(trailer) &&
           trailer == -static_cast<CORBA::Long>(n);
      for (CORBA::ULong i = 0; ok && i < n; ++i) ok = a[i] == static_cast<CORBA::Octet>(i * 7 + n);
    }
    // Leftover octets count as a failure too, since they would mean a message size larger than
    // what was marshalled.
    ok = ok && in->length() == 0;
    // The server's verdict goes back as the operation's boolean result, so the test asserts on it
    // in the calling thread.
    c.reply(r, kNoException, [ok](TAO_OutputCDR &out) { out.write_boolean(ok); });
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  const std::vector<std::vector<CORBA::ULong>> cases = {
      {100003},                                     // a placeholder of 3 octets
      {65536},                                      // no placeholder
      {5, 70001, 3, 1 << 20, 90002, 40000, 50001},  // small ones copied, one more than is lent
      {0},
  };
  for (const std::vector<CORBA::ULong> &lengths : cases) {
    SCOPED_TRACE(lengths.size());
    for (int repeat = 0; repeat < 2; ++repeat) {  // the second time on the kept stream
      TAO::Ret_Basic_Argument_T<CORBA::Boolean> ok;
      // The arrays are built anew for each repeat, so the second pass cannot succeed by sending
      // memory left over from the first.
      Octet_Arrays arrays(lengths);
      TAO::Argument *args[] = {&ok, &arrays};
      TAO::Invocation_Adapter(obj, args, 2, "arrays", 6, 0).invoke(nullptr, 0);
      EXPECT_TRUE(ok.retn());
    }
  }
}

TEST_F(Invocation, UserExceptionsMatchTheTableById) {
  // The three cases separate finding the exception from decoding it. A known id with its member
  // yields Oops, an id not in the table yields UNKNOWN, and a known id whose member is missing
  // from the body yields MARSHAL.
  struct Case {
    const char *id;
    bool with_member;
    int expect;  // 0 Oops, 1 UNKNOWN, 2 MARSHAL
  } cases[] = {
      {"IDL:Test/Oops:1.0", true, 0},
      {"IDL:Test/Other:1.0", true, 1},
      {"IDL:Test/Oops:1.0", false, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.id);
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
      c.reply(r, kUserException, [&](TAO_OutputCDR &out) {
        out.write_string(k.id);
        // The member is a single long of -5. Leaving it out ends the reply straight after the
        // repository id.
        if (k.with_member) out.write_long(-5);
      });
    }));
    CORBA::Object_ptr obj = ref(server.ior());
    try {
      add_one(obj, 1);
      ADD_FAILURE() << "no exception";
    } catch (const Oops &e) {
      // Each handler compares expect with its own number, so an exception of a listed but wrong
      // type fails here even though it was caught.
      EXPECT_EQ(k.expect, 0);
      EXPECT_EQ(e.code, -5);
    } catch (const CORBA::UNKNOWN &e) {
      EXPECT_EQ(k.expect, 1);
      // UNKNOWN carries the standard minor code 1 in the OMG range, and the call counts as
      // completed because a user exception is raised by an operation that has run.
      EXPECT_EQ(e.minor(), CORBA::OMGVMCID | 1);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_YES);
    } catch (const CORBA::MARSHAL &e) {
      EXPECT_EQ(k.expect, 2);
      // The server raised it: the operation has run.
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_YES);
    }
  }
}

TEST_F(Invocation, SystemExceptionsKeepMinorAndCompletion) {
  // On the wire completion is a number: 0 is YES, 1 is NO, 2 is MAYBE. The last case has an id
  // that is no standard exception, so it turns into UNKNOWN, yet minor 3 and MAYBE must come
  // through unchanged.
  struct Case {
    const char *id;
    CORBA::ULong minor;
    CORBA::ULong completed;
    const char *expect;
  } cases[] = {
      {"IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0", CORBA::OMGVMCID | 2, 1, "OBJECT_NOT_EXIST"},
      {"IDL:omg.org/CORBA/NO_PERMISSION:1.0", 77, 0, "NO_PERMISSION"},
      {"IDL:vendor/NOT_STANDARD:1.0", 3, 2, "UNKNOWN"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.id);
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
      c.reply(r, kSystemException, [&](TAO_OutputCDR &out) {
        out.write_string(k.id);
        out.write_ulong(k.minor);
        out.write_ulong(k.completed);
      });
    }));
    try {
      add_one(ref(server.ior()), 1);
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::SystemException &e) {
      EXPECT_STREQ(e._name(), k.expect);
      EXPECT_EQ(e.minor(), k.minor);
      EXPECT_EQ(e.completed(), static_cast<CORBA::CompletionStatus>(k.completed));
    }
  }
}

TEST_F(Invocation, LocationForwardsAreFollowedAndRemembered) {
  fake::Server target(fake::serve(standard));
  // Temporary and permanent forwards share one expectation here, because the target stays up for
  // both calls. They could differ only once the target is gone.
  for (CORBA::ULong status : {kLocationForward, kLocationForwardPerm}) {
    SCOPED_TRACE(status);
    std::atomic<int> at_origin{0};
    const std::string to = target.ior();
    fake::Server origin(fake::serve([&](Conn &c, const Request &r) {
      ++at_origin;
      c.reply(r, status, [&](TAO_OutputCDR &out) {
        // The reply body of a forward is an object reference. The _var releases it after it has
        // been written to the stream.
        CORBA::Object_var fwd = orb_->string_to_object(to.c_str());
        out << fwd.in();
      });
    }));
    CORBA::Object_ptr obj = ref(origin.ior());
    EXPECT_EQ(add_one(obj, 1), 2);
    EXPECT_EQ(add_one(obj, 2), 3);
    // Two calls but a single request at the origin: the first was forwarded, and the second went
    // straight to the target.
    EXPECT_EQ(at_origin.load(), 1);
  }
}

TEST_F(Invocation, TemporaryForwardFallsBackWhenTheNewPlaceIsGone) {
  // Filled in below once the target exists. The handler reads it when the first request arrives,
  // which is after the assignment.
  std::string to;
  std::atomic<int> at_origin{0};
  fake::Server origin(fake::serve([&](Conn &c, const Request &r) {
    // The first request is forwarded and later ones are answered here, so the fallback call can
    // succeed only by coming back to the origin.
    if (++at_origin == 1) {
      c.reply(r, kLocationForward, [&](TAO_OutputCDR &out) {
        CORBA::Object_var fwd = orb_->string_to_object(to.c_str());
        out << fwd.in();
      });
    } else {
      standard(c, r);
    }
  }));
  // The reference is declared outside the block because it holds the remembered forward, which
  // must outlast the target.
  CORBA::Object_ptr obj = nullptr;
  {
    fake::Server target(fake::serve(standard));
    to = target.ior();
    obj = ref(origin.ior());
    EXPECT_EQ(add_one(obj, 1), 2);
  }
  // The forward target is closed now; its connection is checked before use
  // once it has been idle for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(add_one(obj, 5), 6);
  // One request for the forward and one for the fallback. The call in between these checks must
  // not have failed just because the remembered place was closed.
  EXPECT_EQ(at_origin.load(), 2);
}

TEST_F(Invocation, ForwardLoopEndsInTransient) {
  // The address includes the server's port, known once the server is up, so the string is assigned
  // afterwards but before the first call. Each reply then sends the caller back to the same place.
  std::string self;
  fake::Server loop(fake::serve([&](Conn &c, const Request &r) {
    c.reply(r, kLocationForward, [&](TAO_OutputCDR &out) {
      CORBA::Object_var fwd = orb_->string_to_object(self.c_str());
      out << fwd.in();
    });
  }));
  self = loop.ior();
  // COMPLETED_NO holds because a forward means the request was not carried out, however many times
  // it was sent.
  expect_raises<CORBA::TRANSIENT>([&] { add_one(ref(self), 1); }, 0, CORBA::COMPLETED_NO,
                                  "location forwards");
}

TEST_F(Invocation, NeedsAddressingModeResendsWithTheAskedDisposition) {
  std::vector<CORBA::Short> modes;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    // Records how the target was addressed. In GIOP 1.2, 0 is the object key alone and 1 is the
    // whole profile, so {0, 1} means one plain attempt and one resend in the form asked for.
    modes.push_back(r.addressing);
    if (r.addressing == 0)
      c.reply(r, kNeedsAddressingMode, [](TAO_OutputCDR &out) { out.write_short(1); });
    else
      standard(c, r);
  }));
  EXPECT_EQ(add_one(ref(server.ior()), 9), 10);
  EXPECT_EQ(modes, (std::vector<CORBA::Short>{0, 1}));
  // A server that asks again whatever it gets is given up on, for what it did.
  fake::Server never_content(fake::serve([](Conn &c, const Request &r) {
    c.reply(r, kNeedsAddressingMode, [](TAO_OutputCDR &out) { out.write_short(1); });
  }));
  expect_raises<CORBA::TRANSIENT>([&] { add_one(ref(never_content.ior()), 1); }, 0,
                                  CORBA::COMPLETED_NO, "addressing mode");
}

TEST_F(Invocation, FragmentedRepliesArriveIntact) {
  std::string big(300000, 'x');
  // The letters repeat every 26 positions and 4096 leaves a remainder of 14, so neighbouring
  // pieces of that size start on different letters. Pieces joined in the wrong order therefore
  // give a different string.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // GIOP 1.0 has no Fragment message, so the loop starts at 1.1. Fragments carry a request id from
  // 1.2 on, which makes the two versions separate reassembly cases.
  for (CORBA::Octet minor : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(minor));
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
      CORBA::String_var s;
      r.body()->read_string(s.out());
      std::string copy = s.in();
      for (const std::vector<char> &f : c.fragments(
               r, [&](TAO_OutputCDR &out) { out.write_string(copy.c_str()); }, 4096))
        c.send_raw(f);
    }));
    EXPECT_EQ(echo(ref(server.ior(minor)), big.c_str()), big);
  }
}

TEST_F(Invocation, InterleavedFragmentsReachTheirCallers) {
  // Two requests in; their replies go out as alternating GIOP 1.2 fragments.
  fake::Server server([](Conn &c) {
    while (true) {
      Request a, b;
      // Nothing is answered until two requests are in. A caller sends its next request after its
      // reply, so a pair always has one request from each thread, and 50 calls per thread make
      // exactly 50 pairs.
      if (!c.read_request(a) || !c.read_request(b)) return;
      std::vector<std::vector<char>> fa, fb;
      for (auto pair : {std::make_pair(&a, &fa), std::make_pair(&b, &fb)}) {
        CORBA::String_var s;
        pair.first->body()->read_string(s.out());
        std::string copy = s.in();
        *pair.second = c.fragments(
            *pair.first, [copy](TAO_OutputCDR &out) { out.write_string(copy.c_str()); }, 64);
      }
      // The replies can differ in number of pieces, so the loop runs to the longer one and skips
      // the one that has ended. At each step b goes before a, the opposite of the arrival order.
      for (size_t i = 0; i < std::max(fa.size(), fb.size()); ++i) {
        if (i < fb.size()) c.send_raw(fb[i]);
        if (i < fa.size()) c.send_raw(fa[i]);
      }
    }
  });
  // The limit of one connection is essential: on two connections the server would wait on both for
  // a second request that never comes.
  CORBA::Object_ptr obj = ref(server.ior(), make_orb({"-ORBConnectionsPerEndpoint", "1"}));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Thread 0 sends a's and thread 1 sends b's, in lengths from 200 to 286. A piece given to
        // the wrong caller changes the letters, and a lost one the length.
        const std::string s = std::string(200 + t * 37 + i, static_cast<char>('a' + t));
        if (echo(obj, s.c_str()) != s) ++wrong;
      }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Invocation, CloseConnectionResendsOnANewConnection) {
  std::atomic<int> requests{0};
  fake::Server server([&](Conn &c) {
    Request r;
    if (!c.read_request(r)) return;
    // The first connection takes a request and answers with CloseConnection. In GIOP this tells
    // the client that unanswered requests were not processed, so sending them again cannot run
    // them twice.
    if (++requests == 1) {
      TAO_OutputCDR out(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, 2);
      broker::detail::write_header(out, kCloseConnection);
      // finish_message completes the message after the header has been written, so it has to come
      // last before the octets are sent. A CloseConnection has no body.
      broker::detail::finish_message(out);
      c.send_raw(out.begin()->rd_ptr(), out.begin()->length());
      return;
    }
    standard(c, r);
    while (c.read_request(r)) standard(c, r);
  });
  EXPECT_EQ(add_one(ref(server.ior()), 3), 4);
  // The closed connection and its replacement. The caller saw none of this, since add_one returned
  // normally.
  EXPECT_EQ(server.connections(), 2);
}

// CloseConnection after a reply has begun: that request was processed and
// is not sent again; the one the server had not answered is.
TEST_F(Invocation, CloseConnectionAfterAReplyBeganFailsOnlyThatCall) {
  std::atomic<int> connection{0}, echoes{0};
  fake::Server server([&](Conn &c) {
    Request r[2];
    if (++connection == 1) {
      // Both requests must be in before anything is sent, so that one call has a reply under way
      // and the other has none when the connection closes.
      if (!c.read_request(r[0]) || !c.read_request(r[1])) return;
      // The two callers race, so either may arrive first. The loop picks the echo by name and not
      // by position.
      for (const Request &q : r)
        if (q.operation == "echo") {
          ++echoes;
          // The string "b" encodes as a 4-octet length, the letter and a NUL, 6 octets in all.
          // Pieces of 4 therefore guarantee that the first one does not complete the reply.
          const auto pieces = c.fragments(
              q, [](TAO_OutputCDR &out) { out.write_string("b"); }, 4);
          c.send_raw(pieces.front());  // the first of several
        }
      TAO_OutputCDR out(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, 2);
      broker::detail::write_header(out, kCloseConnection);
      broker::detail::finish_message(out);
      c.send_raw(out.begin()->rd_ptr(), out.begin()->length());
      return;
    }
    Request q;
    while (c.read_request(q)) {
      if (q.operation == "echo") ++echoes;
      standard(c, q);
    }
  });
  // Both calls must share a connection: with one connection each, the server would never read its
  // second request.
  CORBA::ORB_ptr orb = make_orb({"-ORBConnectionsPerEndpoint", "1"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  // The echo needs its own thread because the server holds back until the add_one from the main
  // thread has arrived as well. It ends in MAYBE since its reply started but never finished.
  std::thread begun([&] {
    expect_raises<CORBA::COMM_FAILURE>([&] { echo(obj, "begun"); }, 0, CORBA::COMPLETED_MAYBE);
  });
  EXPECT_EQ(add_one(obj, 1), 2);
  begun.join();
  // Echoes are counted on later connections too, so a resend would make this 2.
  EXPECT_EQ(echoes.load(), 1);
}

TEST_F(Invocation, BrokenFramingFailsTheCallAndTheNextCallReconnects) {
  // Each reply is raw octets, starting with the 12-octet GIOP header: magic, version, flags,
  // message type and size. The flags octet 1 makes the size little-endian, so 100, 0, 0, 0
  // announces 100 octets, of which three follow.
  const std::vector<std::pair<const char *, std::vector<char>>> replies = {
      {"bad magic", {'G', 'I', 'O', 'X', 1, 2, 1, 1, 0, 0, 0, 0}},
      {"bad version", {'G', 'I', 'O', 'P', 1, 7, 1, 1, 0, 0, 0, 0}},
      {"unknown type", {'G', 'I', 'O', 'P', 1, 2, 1, 9, 0, 0, 0, 0}},
      {"body cut short", {'G', 'I', 'O', 'P', 1, 2, 1, 1, 100, 0, 0, 0, 1, 2, 3}},
      {"header cut short", {'G', 'I', 'O', 'P', 1}},
      {"nothing", {}},
      {"message error", {'G', 'I', 'O', 'P', 1, 2, 1, 6, 0, 0, 0, 0}},
      {"fragment out of nowhere (1.1)", {'G', 'I', 'O', 'P', 1, 1, 1, 7, 0, 0, 0, 0}},
  };
  for (const auto &k : replies) {
    SCOPED_TRACE(k.first);
    std::atomic<int> connection{0};
    fake::Server server([&](Conn &c) {
      Request r;
      // The first connection sends the broken octets and ends, and later ones behave. The second
      // add_one can thus succeed only on a new connection.
      if (++connection == 1) {
        if (c.read_request(r)) c.send_raw(k.second);
        return;
      }
      while (c.read_request(r)) standard(c, r);
    });
    CORBA::Object_ptr obj = ref(server.ior());
    // The request had been sent in full, and nothing readable came back to say whether it ran, so
    // completion is MAYBE.
    expect_raises<CORBA::COMM_FAILURE>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
    EXPECT_EQ(add_one(obj, 1), 2);
  }
}

TEST_F(Invocation, UndecodableRepliesRaiseMarshal) {
  // These replies are framed correctly but their content cannot be decoded. Completion follows
  // from the status: YES where a result was announced, NO where the status says the request was
  // not carried out, and MAYBE where the status or the completion value is itself unusable.
  struct Case {
    const char *name;
    CORBA::ULong status;
    std::function<void(TAO_OutputCDR &)> body;
    CORBA::CompletionStatus completed;
  } cases[] = {
      {"result missing", kNoException, nullptr, CORBA::COMPLETED_YES},
      {"result cut short", kNoException, [](TAO_OutputCDR &o) { o.write_short(1); },
       CORBA::COMPLETED_YES},
      {"bad completion", kSystemException,
       [](TAO_OutputCDR &o) {
         o.write_string("IDL:omg.org/CORBA/TRANSIENT:1.0");
         o.write_ulong(0);
         // The completion value must be 0, 1 or 2, so 7 makes the whole exception undecodable
         // although its id and minor are fine.
         o.write_ulong(7);
       },
       CORBA::COMPLETED_MAYBE},
      {"unknown status", 9, nullptr, CORBA::COMPLETED_MAYBE},
      {"bad addressing mode", kNeedsAddressingMode, [](TAO_OutputCDR &o) { o.write_short(5); },
       CORBA::COMPLETED_NO},
      {"bad forward", kLocationForward, [](TAO_OutputCDR &o) { o.write_ulong(1000); },
       CORBA::COMPLETED_NO},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
      if (r.operation == "add_one")
        c.reply(r, k.status, k.body);
      else
        standard(c, r);
    }));
    CORBA::Object_ptr obj = ref(server.ior());
    expect_raises<CORBA::MARSHAL>([&] { add_one(obj, 1); }, 0, k.completed);
    EXPECT_EQ(echo(obj, "still fine"), "still fine");  // the connection stays usable
    // The message size was right, so the stream is still in step after a bad body, and there is no
    // reason to give up the connection.
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST_F(Invocation, ReplyHeaderWithBadContextsFailsOnlyItsCaller) {
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    if (r.operation != "add_one") return standard(c, r);
    // GIOP 1.2 Reply: request id, status, then a context count far too large.
    TAO_OutputCDR out(64, ACE_CDR::BYTE_ORDER_NATIVE, 1, 2);
    broker::detail::write_header(out, broker::detail::kReply);
    // The id comes before the broken part, so the reply can still be matched to its caller. The
    // count on the third line claims 100000 contexts in a message that ends right after it.
    out.write_ulong(r.id);
    out.write_ulong(kNoException);
    out.write_ulong(100000);
    broker::detail::finish_message(out);
    c.send_raw(out.begin()->rd_ptr(), out.begin()->length());
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  // The header could not be read to its end, so unlike a bad body after a readable status this
  // gives MAYBE.
  expect_raises<CORBA::MARSHAL>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
  EXPECT_EQ(echo(obj, "ok"), "ok");
}

TEST_F(Invocation, HostileSizeFieldAllocatesOnlyWhatArrives) {
  std::atomic<bool> release{false};
  fake::Server server([&](Conn &c) {
    Request r;
    if (!c.read_request(r)) return;
    // 15 MiB declared, within the maximum message size; 1000 bytes sent.
    std::vector<char> msg = {'G', 'I', 'O', 'P', 1, 2, 0, 1, '\x00', '\xf0', '\x00', '\x00'};
    // The flags octet is 0, so the size is big-endian: 00 f0 00 00 is 240 * 65536 = 15728640
    // octets. Padding with 1000 zeros gives the reader some of the body to store.
    msg.resize(msg.size() + 1000, 0);
    c.send_raw(msg);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // The rest of the body never arrives, so the round-trip limit is what ends the call.
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "300"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  // malloc serves large blocks with mmap, which mallinfo2 counts in hblkhd and not in uordblks.
  // Without the sum a 15 MiB buffer could go unnoticed.
  const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
  expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
  const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
  // The margin of 1 MiB leaves room for the 1000 octets and ordinary bookkeeping but is far below
  // the size declared.
  EXPECT_LT(after, before + (1u << 20));
  // Lets the handler leave its waiting loop before the server is destroyed at the end of the test.
  // Until then the open connection keeps the message merely incomplete, not cut short.
  release = true;
}

TEST_F(Invocation, ConnectRefusedIsTransient) {
  std::string ior;
  {
    // The server lives just long enough to yield a reference to a port that existed. When the
    // block ends nothing listens there any more, and the connect is refused.
    fake::Server gone(fake::serve(standard));
    ior = gone.ior();
  }
  expect_raises<CORBA::TRANSIENT>([&] { add_one(ref(ior), 1); }, 0, CORBA::COMPLETED_NO,
                                  "Connection refused");
}

TEST_F(Invocation, ConnectTimeoutIsTransient) {
  fake::Black_Hole hole;
  CORBA::ORB_ptr orb = make_orb({"-ORBConnectTimeout", "200"});
  CORBA::Object_ptr obj =
      ref(fake::make_ior("127.0.0.1", hole.port(), 2, nullptr, "k", "IDL:Test/Echo:1.0"), orb);
  const auto start = std::chrono::steady_clock::now();
  expect_raises<CORBA::TRANSIENT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_NO, "timed out");
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the call really waited and did not fail for some other reason; the
  // upper one shows that the 200 ms option was used. Both leave slack for timer and scheduler
  // jitter.
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::milliseconds(900));
}

TEST_F(Invocation, RoundtripTimeoutAndLateReplies) {
  std::atomic<int> calls{0};
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    if (++calls == 1) {
      // 400 ms is well past the 150 ms limit, so the first call is certain to give up before its
      // answer is written.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      standard(c, r);  // too late: nobody waits for it any more
      return;
    }
    standard(c, r);
  }));
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "150"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  const auto start = std::chrono::steady_clock::now();
  expect_raises<CORBA::TIMEOUT>([&] { add_one(obj, 1); }, 0, CORBA::COMPLETED_MAYBE);
  // The bound lies between the limit of 150 ms and the reply at 400 ms, so a call that waited for
  // the reply would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  // Nothing came back on that connection: the next call opens a new one,
  // and the late reply on the old one goes nowhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // About 450 ms have passed since the first request, so the late reply has been written by now.
  // It must not be taken as the answer to this call, which would then see 2 and not 11.
  EXPECT_EQ(add_one(obj, 10), 11);
  EXPECT_EQ(server.connections(), 2);
}

// The longest timeouts accepted still leave the call its time; longer ones,
// which no deadline can hold, are refused when the ORB is made.
TEST_F(Invocation, TimeoutsBeyondAYearAreRefusedAndAYearIsKept) {
  fake::Server server(fake::serve(standard));
  // 31536000000 ms is 365 days exactly, and one more millisecond is refused. 10000000000000 ms
  // would be 10^19 ns, more than a signed 64-bit count holds, and the last value is the largest
  // unsigned 64-bit number.
  struct Case {
    const char *option;
    const char *ms;
    bool accepted;
  } cases[] = {
      {"-ORBRoundtripTimeout", "31536000000", true},
      {"-ORBConnectTimeout", "31536000000", true},
      {"-ORBRoundtripTimeout", "31536000001", false},
      {"-ORBRoundtripTimeout", "10000000000000", false},
      {"-ORBConnectTimeout", "18446744073709551615", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.ms);
    try {
      CORBA::ORB_ptr orb = make_orb({c.option, c.ms});
      EXPECT_TRUE(c.accepted) << "accepted";
      // The call must succeed under the longest limit. If the deadline computation overflowed, it
      // would lie in the past and the call would time out at once.
      EXPECT_EQ(add_one(ref(server.ior(), orb), 1), 2);
    } catch (const CORBA::BAD_PARAM &e) {
      // BAD_PARAM derives from SystemException, so its handler has to stand first. The cause must
      // name the option, because two different ones are tried.
      EXPECT_FALSE(c.accepted) << e._info().c_str();
      EXPECT_NE(std::strstr(e._tao_cause(), c.option), nullptr) << e._tao_cause();
    } catch (const CORBA::SystemException &e) {
      ADD_FAILURE() << e._info().c_str();
    }
  }
}

TEST_F(Invocation, ThreadsShareOneConnectionAndGetTheirOwnReplies) {
  // Replies go out in reverse order of the requests, two at a time.
  fake::Server server([](Conn &c) {
    Request a, b;
    while (c.read_request(a)) {
      // If no second request shows up within 20 ms, the first is answered alone. Otherwise the
      // last request of the run, left without a partner, would wait forever.
      if (!c.readable(20)) {
        standard(c, a);
        continue;
      }
      if (!c.read_request(b)) return;
      standard(c, b);
      standard(c, a);
    }
  });
  CORBA::Object_ptr obj = ref(server.ior(), make_orb({"-ORBConnectionsPerEndpoint", "1"}));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread t uses the values from t * 1000 to t * 1000 + 199, ranges that do not overlap. A
      // reply that reaches the wrong thread is therefore always a wrong number.
      for (int i = 0; i < 200; ++i)
        if (add_one(obj, t * 1000 + i) != t * 1000 + i + 1) ++wrong;
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(server.connections(), 1);
}

// Calls that queue on the connections an endpoint has open another, up to the
// limit: 4 by default, 1 keeps every call on one shared connection.
TEST_F(Invocation, OverlappingCallsOpenMoreConnectionsUpToTheLimit) {
  struct Case {
    std::vector<std::string> options;
    int calls;
    int connections;  // that the server sees
  };
  const Case cases[] = {
      {{}, 8, 4},
      {{"-ORBConnectionsPerEndpoint", "2"}, 2, 2},
      {{"-ORBConnectionsPerEndpoint", "1"}, 8, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[1]);
    // After the first call, each connection holds its request until one has
    // arrived on every connection the limit allows, or for a second at most.
    std::atomic<bool> holding{false};
    std::atomic<int> arrived{0};
    fake::Server server(fake::serve([&](Conn &conn, const Request &r) {
      // Requests count from the moment holding is set, so the warm-up call that opens the first
      // connection is left out.
      if (holding) ++arrived;
      // The wait needs no more arrivals than there are calls or connections, whichever is smaller:
      // 4 for the default case, 1 when a single connection is shared. The bound is 200 rounds of 5
      // ms.
      for (int i = 0; i < 200 && holding && arrived < std::min(c.calls, c.connections); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      standard(conn, r);
    }));
    CORBA::Object_ptr obj = ref(server.ior(), make_orb(c.options));
    EXPECT_EQ(add_one(obj, 0), 1);  // connected
    holding = true;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Each call starts once the ones before it are at the server.
    for (int t = 0; t < c.calls; ++t)
      threads.emplace_back([&, t] {
        // Call t waits for t arrivals, so by default calls 0 to 3 find the earlier connections
        // busy one after another, and the later ones start with the limit already reached. The
        // bounded wait turns a failure to open connections into a wrong count and not a hang.
        for (int i = 0; i < 200 && arrived < t; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (add_one(obj, t) != t + 1) ++wrong;
      });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    const int opened = server.connections();
    // The total includes the connection opened by the warm-up call, which the first held call
    // reuses.
    EXPECT_EQ(opened, c.connections);
    holding = false;
    EXPECT_EQ(add_one(obj, 3), 4);  // idle again: no further connection
    EXPECT_EQ(server.connections(), opened);
  }
}

TEST_F(Invocation, CodeSetsContextGoesOnTheFirstRequestOnly) {
  std::vector<bool> had_context;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    had_context.push_back(r.has_context(broker::detail::kCodeSetsContextId));
    standard(c, r);
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  add_one(obj, 1);
  add_one(obj, 2);
  // The code sets apply to the whole connection, so they are announced once and the second request
  // leaves them out.
  EXPECT_EQ(had_context, (std::vector<bool>{true, false}));
}

// An argument whose encoder throws (out of memory, say) on the connection's
// first request: the exception reaches the caller, and the next request
// carries the code sets instead of waiting for the one that never went.
TEST_F(Invocation, ArgumentThatThrowsLeavesTheFirstRequestToTheNext) {
  // Stands in for an encoder that fails midway through building the request, when the connection's
  // first request has been claimed but not sent.
  struct Throwing : TAO::InArgument {
    CORBA::Boolean marshal(TAO_OutputCDR &) override { throw std::bad_alloc(); }
  };
  std::vector<bool> had_context;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    had_context.push_back(r.has_context(broker::detail::kCodeSetsContextId));
    standard(c, r);
  }));
  // Should the next call wait for the first request that never went, this limit ends it in a
  // TIMEOUT rather than a hang.
  CORBA::ORB_ptr orb = make_orb({"-ORBRoundtripTimeout", "1000"});
  CORBA::Object_ptr obj = ref(server.ior(), orb);
  TAO::Ret_Basic_Argument_T<CORBA::Long> r;
  Throwing a;
  TAO::Argument *args[] = {&r, &a};
  EXPECT_THROW(TAO::Invocation_Adapter(obj, args, 2, "add_one", 7, 0).invoke(nullptr, 0),
               std::bad_alloc);
  EXPECT_EQ(add_one(obj, 1), 2);
  // One entry means the failed request never reached the server, and true means that the following
  // call took over its duty to announce the code sets.
  EXPECT_EQ(had_context, (std::vector<bool>{true}));
}

// The wide counterpart of echo. The _var frees the returned string at the end, after its content
// has been copied into the std::wstring.
std::wstring wecho(CORBA::Object_ptr obj, const wchar_t *s) {
  TAO::Ret_WString_Argument r;
  TAO::In_WString_Argument a(s);
  TAO::Argument *args[] = {&r, &a};
  TAO::Invocation_Adapter(obj, args, 2, "wecho", 5, 0).invoke(nullptr, 0);
  CORBA::WString_var out = r.retn();
  return out.in();
}

// Answers wecho with the decoded string and leaves other operations to standard, so one handler
// serves tests that mix wide and plain calls.
void wide_echo(Conn &c, const Request &r) {
  if (r.operation != "wecho") return standard(c, r);
  CORBA::WString_var s;
  r.body()->read_wstring(s.out());
  std::wstring copy = s.in();
  c.reply(r, kNoException, [copy](TAO_OutputCDR &out) { out.write_wstring(copy.c_str()); });
}

TEST_F(Invocation, CodeSetsAreFixedByTheFirstReferenceThatAnnouncesThem) {
  std::vector<bool> had_context;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    had_context.push_back(r.has_context(broker::detail::kCodeSetsContextId));
    wide_echo(c, r);
  }));
  EXPECT_EQ(add_one(ref(server.ior(2, nullptr)), 1), 2);  // announces no code sets
  CORBA::Object_ptr obj = ref(server.ior());
  EXPECT_EQ(wecho(obj, L"h\u00e9llo"), L"h\u00e9llo");
  EXPECT_EQ(wecho(obj, L"again"), L"again");
  // The first reference has nothing to negotiate, so its request goes without a context. The
  // second one shares the connection and does announce code sets, so its first request carries
  // them, and the one after it does not.
  EXPECT_EQ(had_context, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Invocation, WideStringsOnGiop10AreRefusedLocally) {
  std::atomic<int> requests{0};
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    ++requests;
    wide_echo(c, r);
  }));
  EXPECT_EQ(wecho(ref(server.ior()), L"x"), L"x");  // UTF-16 on this connection
  // GIOP 1.0 defines no encoding for wide strings. The UTF-16 agreed above belongs to a 1.2
  // connection and must not be applied to this reference.
  CORBA::Object_ptr old = ref(server.ior(0, nullptr));
  expect_raises<CORBA::MARSHAL>([&] { wecho(old, L"x"); }, 0, CORBA::COMPLETED_NO);
  // Checked before the last add_one, which would count as well. The 1 is the successful wecho, so
  // the refused one sent nothing.
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(add_one(old, 1), 2);
}

// A wide character that UTF-16 cannot carry is a conversion failure, found
// before anything is sent; the connection serves the next call.
TEST_F(Invocation, WideCharactersUtf16CannotCarryAreDataConversion) {
  std::atomic<int> requests{0};
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    ++requests;
    wide_echo(c, r);
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  // A surrogate followed by an ordinary letter forms no pair, and 0x110000 is one past the last
  // code point that a pair can express. The second value needs a wchar_t wider than 16 bits.
  const struct {
    const char *what;
    std::wstring text;
  } cases[] = {
      {"lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b"},
      {"above U+10FFFF", std::wstring(L"a") + wchar_t(0x110000)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    expect_raises<CORBA::DATA_CONVERSION>([&] { wecho(obj, c.text.c_str()); }, CORBA::OMGVMCID | 1,
                                          CORBA::COMPLETED_NO);
  }
  EXPECT_EQ(requests.load(), 0);
  EXPECT_EQ(wecho(obj, L"h\u00e9llo"), L"h\u00e9llo");
}

TEST_F(Invocation, NegotiatedCharCodeSetTravelsAsUtf8) {
  // The reference offers UTF-8 as its char code set, so the caller's Latin-1 strings must be
  // converted in both directions.
  broker::detail::Code_Set_Info utf8_only;
  utf8_only.for_char.native_code_set = broker::detail::kCodeSetUtf8;
  utf8_only.for_wchar.native_code_set = broker::detail::kCodeSetUtf16;
  std::string raw;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    std::unique_ptr<TAO_InputCDR> in = r.body();
    CORBA::ULong n = 0;
    in->read_ulong(n);
    // The octets are taken directly from the stream. read_string could convert them, and the test
    // would no longer see what was sent.
    raw.assign(in->rd_ptr(), n);
    c.reply(r, kNoException, [&](TAO_OutputCDR &out) {
      out.write_ulong(n);
      out.write_octet_array(reinterpret_cast<const CORBA::Octet *>(raw.data()), n);
    });
  }));
  EXPECT_EQ(echo(ref(server.ior(2, &utf8_only)), "caf\xe9"), "caf\xe9");
  // The one Latin-1 octet e9 becomes the two octets c3 a9. With the NUL that makes 6, which is
  // also the length on the wire; the explicit 6 takes in the literal's terminator.
  EXPECT_EQ(raw, std::string("caf\xc3\xa9", 6));
}

// A string from the server that Latin-1 cannot hold fails a call that has
// run as a conversion failure, as the result and as a user exception's member.
TEST_F(Invocation, ReplyStringsLatin1CannotHoldAreDataConversion) {
  broker::detail::Code_Set_Info utf8_only;
  utf8_only.for_char.native_code_set = broker::detail::kCodeSetUtf8;
  utf8_only.for_wchar.native_code_set = broker::detail::kCodeSetUtf16;
  // The built-in echo helper brings its own exception handling, so the call below is made by hand
  // with this table. It maps the repository id to a function that creates the exception to be
  // filled in.
  static TAO::Exception_Data failure_table[] = {
      {"IDL:sample/Failure:1.0", []() -> CORBA::Exception * { return new sample::Failure; },
       nullptr}};
  const std::string euro("\xe2\x82\xac", 4);  // with its NUL
  for (const CORBA::ULong status : {kNoException, kUserException}) {
    SCOPED_TRACE(status);
    fake::Server server(fake::serve([&](Conn &c, const Request &r) {
      c.reply(r, status, [&](TAO_OutputCDR &out) {
        // A user exception starts with its id and a long; the same string then follows in both
        // cases. It is thus decoded once as a member and once as the result.
        if (status == kUserException) {
          out.write_string("IDL:sample/Failure:1.0");
          out.write_long(1);
        }
        // The string is written as a length and raw octets, so that the server side converts
        // nothing. The length is 4: three octets of UTF-8 and the NUL.
        out.write_ulong(static_cast<CORBA::ULong>(euro.size()));
        out.write_octet_array(reinterpret_cast<const CORBA::Octet *>(euro.data()), euro.size());
      });
    }));
    CORBA::Object_ptr obj = ref(server.ior(2, &utf8_only));
    TAO::Ret_String_Argument ret;
    TAO::In_String_Argument a("x");
    TAO::Argument *args[] = {&ret, &a};
    expect_raises<CORBA::DATA_CONVERSION>(
        [&] { TAO::Invocation_Adapter(obj, args, 2, "echo", 4, 0).invoke(failure_table, 1); },
        CORBA::OMGVMCID | 1, CORBA::COMPLETED_YES);
  }
}

TEST_F(Invocation, CodeSetsThatDoNotFitFailCleanly) {
  broker::detail::Code_Set_Info ebcdic;
  ebcdic.for_char.native_code_set = 0x10020025;
  // Only the char side is filled in. The reference remains usable as long as a call carries no
  // wide data.
  broker::detail::Code_Set_Info no_wchar;
  no_wchar.for_char.native_code_set = broker::detail::kCodeSetIso8859_1;
  fake::Server server(fake::serve(standard));
  // The char code set concerns the connection as a whole, so the call fails although it carries
  // nothing but a long. In the second half it is the wide argument alone that fails.
  expect_raises<CORBA::CODESET_INCOMPATIBLE>([&] { add_one(ref(server.ior(2, &ebcdic)), 1); }, 0,
                                             CORBA::COMPLETED_NO);

  fake::Server other(fake::serve(standard));
  CORBA::Object_ptr obj = ref(other.ior(2, &no_wchar));
  TAO::RetArgument r;
  TAO::In_WString_Argument a(L"wide");
  TAO::Argument *args[] = {&r, &a};
  expect_raises<CORBA::CODESET_INCOMPATIBLE>(
      [&] { TAO::Invocation_Adapter(obj, args, 2, "wecho", 5, 0).invoke(nullptr, 0); }, 0,
      CORBA::COMPLETED_NO);
  EXPECT_EQ(add_one(obj, 1), 2);  // narrow data still goes through
}

TEST_F(Invocation, DebugOutputNamesCallsButNoBodies) {
  fake::Server server(fake::serve(standard));
  CORBA::ORB_ptr orb = make_orb({"-ORBDebugLevel", "10"});
  char path[] = "/tmp/broker-debug-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Text still buffered for stderr is flushed first, or it would end up in the file. The flush
  // after the call does the reverse and gets the call's output into the file before stderr is
  // restored.
  std::fflush(stderr);
  // Keeps a second descriptor for the real stderr, because dup2 closes the original number 2 when
  // it puts the file in its place.
  const int saved = dup(2);
  dup2(fd, 2);
  EXPECT_EQ(echo(ref(server.ior(), orb), "SECRET-1234"), "SECRET-1234");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string log(4096, '\0');
  // pread reads from offset 0 whatever position the writes have left the file at. The string is
  // then cut to the number of octets read.
  log.resize(static_cast<size_t>(pread(fd, &log[0], log.size(), 0)));
  close(fd);
  unlink(path);
  // The operation name must be there, which also proves that the redirection caught the debug
  // output. Without it, the missing argument text would prove nothing.
  EXPECT_NE(log.find("echo"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST_F(Invocation, ObjectOperationsAskTheServerWhenTheyMust) {
  std::vector<std::string> asked;
  fake::Server server(fake::serve([&](Conn &c, const Request &r) {
    asked.push_back(r.operation);
    if (r.operation == "_is_a") {
      CORBA::String_var id;
      r.body()->read_string(id.out());
      // The server confirms just the base type, so a true for it and a false for the other type
      // must both come from this answer.
      const bool yes = std::strcmp(id.in(), "IDL:Test/Base:1.0") == 0;
      c.reply(r, kNoException, [yes](TAO_OutputCDR &out) { out.write_boolean(yes); });
    } else if (r.operation == "_non_existent") {
      c.reply(r, kNoException, [](TAO_OutputCDR &out) { out.write_boolean(false); });
    }
  }));
  CORBA::Object_ptr obj = ref(server.ior());
  EXPECT_TRUE(obj->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  EXPECT_TRUE(obj->_is_a("IDL:Test/Echo:1.0"));  // the reference's own type
  EXPECT_TRUE(obj->_is_a("IDL:Test/Base:1.0"));
  EXPECT_FALSE(obj->_is_a("IDL:Test/Other:1.0"));
  EXPECT_FALSE(obj->_non_existent());
  // Five questions but three requests: the Object type and the reference's own type are settled
  // locally, and the other two types and _non_existent are sent on.
  EXPECT_EQ(asked, (std::vector<std::string>{"_is_a", "_is_a", "_non_existent"}));
}

TEST_F(Invocation, ShutDownOrDestroyedOrbRefusesInvocations) {
  fake::Server server(fake::serve(standard));
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "shut down");
    // Each pass gets an ORB of its own, since neither shutdown nor destroy can be undone and orb_
    // must stay usable.
    CORBA::ORB_ptr orb = make_orb({});
    CORBA::Object_ptr obj = ref(server.ior(), orb);
    EXPECT_EQ(add_one(obj, 1), 2);
    if (destroy) {
      orb->destroy();
      // Takes the destroyed ORB off the fixture's list. pop_back removes the newest entry, so no
      // other ORB may be created between make_orb and this line.
      orbs_.pop_back();
    } else {
      orb->shutdown();
    }
    // The earlier call left a working connection, yet the refusal must come before it is used.
    // Both ways of ending the ORB give the same minor code, 4 in the OMG range, and nothing is
    // sent.
    expect_raises<CORBA::BAD_INV_ORDER>([&] { add_one(obj, 1); }, CORBA::OMGVMCID | 4,
                                        CORBA::COMPLETED_NO);
  }
}

}  // namespace
