// TypeCodes and Anys against omniORB: for every sample type, omniORB reads
// the broker's TypeCode as equal() to its own, the broker reads omniORB's,
// and an Any holding the sample value crosses in both directions. The bytes
// go through files written and checked by typecode_any_peer.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/child_process.h"
#include "sample_values.h"
#include "support/sample_types.h"

namespace {

class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/typecode_any_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::remove(file().c_str());
    rmdir(dir_.c_str());
  }

  std::string file() const { return dir_ + "/cdr"; }

  // Runs the peer on the file, bounded in time; true when it succeeds.
  bool peer(const char *mode, const char *name) const {
    interop_support::ChildProcess child({SAMPLE_PEER, mode, name, file()});
    return child.Wait(std::chrono::seconds(20)) == 0;
  }

  void write(const TAO_OutputCDR &out) const {
    std::ofstream f(file(), std::ios::binary);
    for (const ACE_Message_Block *mb = out.begin(); mb != nullptr; mb = mb->cont())
      f.write(mb->rd_ptr(), mb->length());
  }

  // The file's bytes; input() reads them.
  void read() {
    std::ifstream f(file(), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  TAO_InputCDR input() const { return TAO_InputCDR(bytes_.data(), bytes_.size()); }
  bool has_indirection() const {
    const char tag[] = {'\xff', '\xff', '\xff', '\xff'};
    return std::search(bytes_.begin(), bytes_.end(), tag, tag + 4) != bytes_.end();
  }

  std::string dir_;
  std::vector<char> bytes_;
};

// The values the peer inserts and expects, on the broker's side.
struct Sample {
  const char *name;
  CORBA::TypeCode_ptr tc;
  void (*insert)(CORBA::Any &);
  bool (*check)(const CORBA::Any &);
  // omniORB writes an exception in an Any without the repository id that
  // the broker writes ahead of the members; the broker reads both forms,
  // omniORB only its own.
  bool omniorb_reads_ours = true;
};

template <typename T>
void insert_dual(CORBA::Any &any, CORBA::TypeCode_ptr tc, const T &v) {
  TAO::Any_Dual_Impl_T<T>::insert_copy(any, T::_tao_any_destructor, tc, v);
}
template <typename T>
const T *extract_dual(const CORBA::Any &any, CORBA::TypeCode_ptr tc) {
  const T *v = nullptr;
  return TAO::Any_Dual_Impl_T<T>::extract(any, T::_tao_any_destructor, tc, v) ? v : nullptr;
}

sample::Item item() { return sample_item<sample::Item>(sample_item_value); }
sample::Pair pair() { return sample_pair<sample::Pair>(); }
sample::ItemSeq item_seq() {
  sample::ItemSeq s;
  for (const Sample_Item_Value &v : sample_seq_values)
    s.items.push_back(sample_item<sample::Item>(v));
  return s;
}

const Sample samples[] = {
    {"Item", sample::_tc_Item, [](CORBA::Any &a) { insert_dual(a, sample::_tc_Item, item()); },
     [](const CORBA::Any &a) {
       const sample::Item *v = extract_dual<sample::Item>(a, sample::_tc_Item);
       return v != nullptr && *v == item();
     }},
    {"ItemSeq", sample::_tc_ItemSeq,
     [](CORBA::Any &a) { insert_dual(a, sample::_tc_ItemSeq, item_seq()); },
     [](const CORBA::Any &a) {
       const sample::ItemSeq *v = extract_dual<sample::ItemSeq>(a, sample::_tc_ItemSeq);
       return v != nullptr && v->items == item_seq().items;
     }},
    {"Colour", sample::_tc_Colour,
     [](CORBA::Any &a) {
       TAO::Any_Basic_Impl_T<sample::Colour>::insert(a, sample::_tc_Colour, sample::GREEN);
     },
     [](const CORBA::Any &a) {
       sample::Colour c = sample::RED;
       return TAO::Any_Basic_Impl_T<sample::Colour>::extract(a, sample::_tc_Colour, c) &&
              c == sample::GREEN;
     }},
    {"Failure", sample::_tc_Failure,
     [](CORBA::Any &a) {
       insert_dual(a, sample::_tc_Failure,
                   sample::Failure(sample_failure_code, sample_failure_why));
     },
     [](const CORBA::Any &a) {
       const sample::Failure *f = extract_dual<sample::Failure>(a, sample::_tc_Failure);
       return f != nullptr && f->code == sample_failure_code &&
              std::strcmp(f->why, sample_failure_why) == 0;
     },
     false},
    // Object references exist on the broker's side only as the bytes of a
    // received Any until the ORB provides CORBA::Object.
    {"Echo", sample::_tc_Echo, nullptr, nullptr},
    {"Pair", sample::_tc_Pair, [](CORBA::Any &a) { insert_dual(a, sample::_tc_Pair, pair()); },
     [](const CORBA::Any &a) {
       const sample::Pair *p = extract_dual<sample::Pair>(a, sample::_tc_Pair);
       return p != nullptr && p->first == pair().first && p->second == pair().second;
     }},
};

TEST_F(Peer, OmniOrbReadsOurTypeCodes) {
  for (const Sample &s : samples) {
    TAO_OutputCDR out;
    ASSERT_TRUE(out << s.tc);
    write(out);
    EXPECT_TRUE(peer("check-tc", s.name)) << s.name;
  }
}

TEST_F(Peer, WeReadOmniOrbsTypeCodes) {
  for (const Sample &s : samples) {
    ASSERT_TRUE(peer("write-tc", s.name)) << s.name;
    read();
    TAO_InputCDR in = input();
    CORBA::TypeCode_ptr tc = nullptr;
    ASSERT_TRUE(in >> tc) << s.name;
    CORBA::TypeCode_var owned = tc;
    EXPECT_EQ(in.length(), 0u) << s.name;
    EXPECT_TRUE(tc->equal(s.tc)) << s.name;
    // omniORB repeats Pair's member type by indirection.
    if (std::string(s.name) == "Pair") {
      EXPECT_TRUE(has_indirection());
    }
  }
}

TEST_F(Peer, AnysFromOmniOrb) {
  for (const Sample &s : samples) {
    ASSERT_TRUE(peer("write-any", s.name)) << s.name;
    read();
    TAO_InputCDR in = input();
    CORBA::Any any;
    ASSERT_TRUE(in >> any) << s.name;
    EXPECT_EQ(in.length(), 0u) << s.name;
    EXPECT_TRUE(any._tao_get_typecode()->equal(s.tc)) << s.name;

    // Sent back still encoded, omniORB finds its value.
    TAO_OutputCDR back;
    ASSERT_TRUE(back << any);
    write(back);
    if (s.omniorb_reads_ours) {
      EXPECT_TRUE(peer("check-any", s.name)) << s.name << " returned encoded";
    }

    if (s.check == nullptr) continue;
    EXPECT_TRUE(s.check(any)) << s.name;
    ASSERT_FALSE(any.impl()->encoded());
    TAO_OutputCDR decoded;
    ASSERT_TRUE(decoded << any);
    write(decoded);
    if (s.omniorb_reads_ours) {
      EXPECT_TRUE(peer("check-any", s.name)) << s.name << " returned decoded";
    }
  }
}

TEST_F(Peer, AnysToOmniOrb) {
  for (const Sample &s : samples) {
    if (s.insert == nullptr) continue;
    CORBA::Any any;
    s.insert(any);
    TAO_OutputCDR out;
    ASSERT_TRUE(out << any) << s.name;
    write(out);
    EXPECT_EQ(peer("check-any", s.name), s.omniorb_reads_ours) << s.name;
  }
}

}  // namespace
