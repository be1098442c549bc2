// Every decoder of the module against broken input: each type's canonical
// encoding cut short at every length, and with each of its count fields
// (sequence counts, string lengths, an object reference's profile count)
// raised to 0xFFFFFFFF. The decoder must say no, leak nothing (the sanitizer
// build checks that) and never ask for much more memory than the bytes it was
// given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_watch.h"
#include "support/wire.h"

#include "../../interop/model/ours_types.h"  // after the library's declarations

namespace {

using ours_types::Row;
using wire::Bytes;

// The largest single allocation of f().
template <class F>
std::size_t largest_allocation_of(F f) {
  return allocation_watch::of(f).largest;
}

// What a decoder may ask for at once: a value's memory form is a few times
// its encoding (a sequence slot of 8 to 32 bytes for an element of at least
// 4 on the wire).
std::size_t budget(std::size_t encoding) { return 8 * encoding + 64; }

// The offsets of the count fields of a value of type tc encoded in `bytes`
// from `at`, found by walking the encoding as the TypeCode describes it.
class Count_Finder {
 public:
  explicit Count_Finder(const Bytes &bytes) : bytes_(bytes) {}

  bool walk(CORBA::TypeCode_ptr tc) {
    switch (tc->kind()) {
      case CORBA::tk_alias: {
        CORBA::TypeCode_var content = tc->content_type();
        return walk(content.in());
      }
      case CORBA::tk_long:
      case CORBA::tk_ulong:
      case CORBA::tk_enum:
        return skip(4, 4);
      case CORBA::tk_short:
      case CORBA::tk_ushort:
        return skip(2, 2);
      case CORBA::tk_boolean:
      case CORBA::tk_octet:
        return skip(1, 1);
      case CORBA::tk_string:
      case CORBA::tk_wstring:  // GIOP 1.2: the length counts octets
        return string();
      case CORBA::tk_sequence: {
        CORBA::ULong n = 0;
        if (!count(n)) return false;
        CORBA::TypeCode_var element = tc->content_type();
        for (CORBA::ULong i = 0; i < n; ++i)
          if (!walk(element.in())) return false;
        return true;
      }
      case CORBA::tk_except:
        if (!string()) return false;  // the repository id
        [[fallthrough]];
      case CORBA::tk_struct:
        for (CORBA::ULong i = 0; i < tc->member_count(); ++i) {
          CORBA::TypeCode_var member = tc->member_type(i);
          if (!walk(member.in())) return false;
        }
        return true;
      case CORBA::tk_objref: {  // type id, then tagged profiles
        CORBA::ULong profiles = 0, n = 0;
        if (!string() || !count(profiles)) return false;
        for (CORBA::ULong i = 0; i < profiles; ++i)
          if (!skip(4, 4) || !count(n) || !skip(1, n)) return false;
        return true;
      }
      default:
        return false;
    }
  }

  const std::vector<std::size_t> &offsets() const { return offsets_; }
  std::size_t end() const { return at_; }

 private:
  bool skip(std::size_t alignment, std::size_t n) {
    at_ = (at_ + alignment - 1) / alignment * alignment;
    if (at_ + n > bytes_.size()) return false;
    at_ += n;
    return true;
  }
  bool count(CORBA::ULong &n) {
    if (!skip(4, 0) || at_ + 4 > bytes_.size()) return false;
    offsets_.push_back(at_);
    n = bytes_[at_] | bytes_[at_ + 1] << 8 | bytes_[at_ + 2] << 16 |
        static_cast<CORBA::ULong>(bytes_[at_ + 3]) << 24;
    at_ += 4;
    return true;
  }
  bool string() {
    CORBA::ULong n = 0;
    return count(n) && skip(1, n);
  }

  const Bytes &bytes_;
  std::size_t at_ = 0;
  std::vector<std::size_t> offsets_;
};

class EveryType : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    canonical_ = GetParam().encode(1);
    ASSERT_FALSE(canonical_.empty());
    wire::Input in(canonical_);
    ASSERT_TRUE(GetParam().decodes(in.cdr())) << "the canonical encoding does not decode";
  }

  // Decodes `bytes`, which must fail, within the allocation budget.
  void expect_refused(const Bytes &bytes, const std::string &what) {
    wire::Input in(bytes);
    bool decoded = true;
    const std::size_t asked =
        largest_allocation_of([&] { decoded = GetParam().decodes(in.cdr()); });
    EXPECT_FALSE(decoded) << what;
    EXPECT_LE(asked, budget(canonical_.size())) << what;
  }

  Bytes canonical_;
};

TEST_P(EveryType, EveryTruncationIsRefused) {
  for (std::size_t n = 0; n < canonical_.size(); ++n)
    expect_refused(Bytes(canonical_.begin(), canonical_.begin() + n),
                   "cut to " + std::to_string(n) + " of " + std::to_string(canonical_.size()));
}

TEST_P(EveryType, CountRaisedToTheMaximumIsRefused) {
  Count_Finder finder(canonical_);
  ASSERT_TRUE(finder.walk(*GetParam().tc));
  ASSERT_EQ(finder.end(), canonical_.size()) << "the walk does not cover the encoding";
  for (std::size_t at : finder.offsets()) {
    Bytes raised = canonical_;
    for (std::size_t i = 0; i < 4; ++i) raised[at + i] = 0xFF;
    expect_refused(raised, "count at offset " + std::to_string(at));
  }
}

INSTANTIATE_TEST_SUITE_P(Module, EveryType, ::testing::ValuesIn(ours_types::kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
