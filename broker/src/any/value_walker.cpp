#include "any/value_walker.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "broker/string.h"
#include "cdr/string_skip.h"
#include "cdr/translators.h"
#include "typecode/dynamic_typecode.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

// Rare kinds are walked out of line, which keeps the frame of the walk over
// structures and sequences small.
#if defined(__GNUC__)
#define BROKER_WALKER_COLD __attribute__((noinline, cold))
#define BROKER_WALKER_APART __attribute__((noinline))
#else
#define BROKER_WALKER_COLD
#define BROKER_WALKER_APART
#endif

class Walker {
 public:
  Walker(TAO_InputCDR &in, TAO_OutputCDR *out, size_t out_limit)
      : in_(in),
        out_(out),
        out_limit_(out_limit),
        start_(in.rd_ptr()),
        empty_steps_left_(in.empty_steps()) {
    more_steps();
  }

  bool value(CORBA::TypeCode_ptr tc, unsigned depth) {
    if (tc == nullptr || depth > max_nesting || (steps_left_ == 0 && !more_steps())) return false;
    --steps_left_;
    switch (tc->kind()) {
      case CORBA::tk_null:
      case CORBA::tk_void:
        return true;
      case CORBA::tk_short:
      case CORBA::tk_ushort:
        return copy<CORBA::UShort>(&ACE_InputCDR::read_ushort, &ACE_OutputCDR::write_ushort);
      case CORBA::tk_long:
      case CORBA::tk_ulong:
      case CORBA::tk_float:
      case CORBA::tk_enum:
        return copy<CORBA::ULong>(&ACE_InputCDR::read_ulong, &ACE_OutputCDR::write_ulong);
      case CORBA::tk_longlong:
      case CORBA::tk_ulonglong:
      case CORBA::tk_double:
        return copy<CORBA::ULongLong>(&ACE_InputCDR::read_ulonglong,
                                      &ACE_OutputCDR::write_ulonglong);
      case CORBA::tk_boolean:
      case CORBA::tk_char:
      case CORBA::tk_octet:
        return copy<CORBA::Octet>(&ACE_InputCDR::read_octet, &ACE_OutputCDR::write_octet);
      case CORBA::tk_wchar:
        return copy<CORBA::WChar>(&ACE_InputCDR::read_wchar, &ACE_OutputCDR::write_wchar);
      case CORBA::tk_string:
        return string<char>(tc->length_i());
      case CORBA::tk_wstring:
        return string<CORBA::WChar>(tc->length_i());
      case CORBA::tk_TypeCode:
        return typecode(false, depth);
      case CORBA::tk_any:
        return typecode(true, depth);
      case CORBA::tk_objref:
        return object_reference();
      case CORBA::tk_except:
        if (!exception_id(tc)) return false;
        // The members follow the repository id as in a structure.
        // fall through
      case CORBA::tk_struct:
        for (CORBA::ULong i = 0, n = tc->member_count_i(); i < n; ++i)
          if (!value(tc->member_type_i(i), depth + 1)) return false;
        return true;
      case CORBA::tk_sequence:
        return sequence(tc, depth);
      case CORBA::tk_alias:
        return value(tc->content_type_i(), depth + 1);
      default:
        return false;
    }
  }

 private:
  template <typename T, typename Write>
  bool copy(ACE_CDR::Boolean (ACE_InputCDR::*read)(T &), Write write) {
    if constexpr (!std::is_same<T, CORBA::WChar>::value) {
      // Only passed over: the bounds check of the read, without the read.
      char *buf = nullptr;
      if (out_ == nullptr) return in_.adjust(sizeof(T), buf) == 0;
    }
    T v{};
    return (in_.*read)(v) && (out_ == nullptr || (out_->*write)(v));
  }

  // A TypeCode, and the value it describes when it is an Any's.
  BROKER_WALKER_COLD bool typecode(bool and_value, unsigned depth) {
    CORBA::TypeCode_var inner;
    return decode_typecode(in_, inner.out(), depth + 1) &&
           (out_ == nullptr || *out_ << inner.in()) && (!and_value || value(inner, depth + 1));
  }

  // A count of items that each take at least one byte of what is left.
  bool count(CORBA::ULong &n) { return in_.read_ulong(n) && n <= in_.length(); }

  bool octets(CORBA::ULong n) {
    const char *data = in_.rd_ptr();
    return n <= in_.length() && in_.skip_bytes(n) &&
           (out_ == nullptr ||
            out_->write_octet_array(reinterpret_cast<const CORBA::Octet *>(data), n));
  }

  template <typename charT>
  bool string(CORBA::ULong bound) {
    // Only checked and passed over: by its length, with the broker's readers.
    if (out_ == nullptr && native_reader<charT>()) return skip<charT>(bound);
    return copy_string<charT>(bound);
  }
  template <typename charT>
  BROKER_WALKER_COLD bool copy_string(CORBA::ULong bound) {
    TAO::String_var<charT> s;
    if (!read(s.out()) || s.in() == nullptr) return false;
    if (bound != 0 && length_of(s.in()) > bound) return false;
    return out_ == nullptr || write(s.in());
  }
  template <typename charT>
  bool native_reader() const {
    if constexpr (std::is_same<charT, char>::value)
      return in_.char_translator() == Latin1_Reader::instance();
    else
      return in_.wchar_translator() == UTF16_Translator::instance();
  }
  template <typename charT>
  bool skip(CORBA::ULong bound) {
    if constexpr (std::is_same<charT, char>::value)
      return skip_string(in_, bound);
    else
      return skip_wstring(in_, bound);
  }
  bool read(char *&s) { return in_.read_string(s); }
  bool read(CORBA::WChar *&s) { return in_.read_wstring(s); }
  bool write(const char *s) { return out_->write_string(s); }
  bool write(const CORBA::WChar *s) { return out_->write_wstring(s); }
  static size_t length_of(const char *s) { return std::strlen(s); }
  static size_t length_of(const CORBA::WChar *s) { return std::wcslen(s); }

  // The repository id ahead of an exception's members, if it is there: the
  // leading string is taken for an id when it is the TypeCode's id or has the
  // form of a repository id. Its characters are looked at where they lie:
  // when the id is missing, the "string" may reach far into what follows.
  BROKER_WALKER_COLD bool exception_id(CORBA::TypeCode_ptr tc) {
    TAO_InputCDR peek(in_);
    CORBA::ULong n = 0;
    const char *id = nullptr;
    if (read_number(peek, n)) {
      if (n == 0)
        id = "";  // as the reader takes a count of 0
      else if (n <= peek.length() && peek.rd_ptr()[n - 1] == '\0')
        id = peek.rd_ptr();
    }
    if (id != nullptr && (std::strcmp(id, tc->id_i()) == 0 || looks_like_repository_id(id)))
      return string<char>(0);
    ids_missing_ = true;
    if (out_ == nullptr) return true;
    // Elements may take no input: what the ids add is bounded apart.
    const char *const missing = tc->id_i();
    if (out_->total_length() + std::strlen(missing) + 8 > out_limit_) return false;
    return out_->write_string(missing);
  }
  static bool looks_like_repository_id(const char *s) {
    for (const char *format : {"IDL:", "RMI:", "DCE:", "LOCAL:"})
      if (std::strncmp(s, format, std::strlen(format)) == 0) return true;
    return false;
  }

  // An IOR: the type id, then the profiles as tag and octet sequence.
  BROKER_WALKER_COLD bool object_reference() {
    CORBA::ULong profiles = 0;
    if (!string<char>(0) || !count(profiles) || (out_ != nullptr && !out_->write_ulong(profiles)))
      return false;
    for (CORBA::ULong i = 0; i < profiles; ++i) {
      CORBA::ULong n = 0;
      if (!copy<CORBA::ULong>(&ACE_InputCDR::read_ulong, &ACE_OutputCDR::write_ulong) ||
          !count(n) || (out_ != nullptr && !out_->write_ulong(n)) || !octets(n))
        return false;
    }
    return true;
  }

  // The steps one value of tc takes when it may take no byte of input (null
  // and void, and structures and exceptions, whose id may be missing, of such
  // members only); 0 when it takes at least one byte.
  static size_t empty_cost(CORBA::TypeCode_ptr tc, unsigned depth) {
    if (tc == nullptr || depth > max_nesting) return 0;
    switch (tc->kind()) {
      case CORBA::tk_null:
      case CORBA::tk_void:
        return 1;
      case CORBA::tk_alias: {
        const size_t inner = empty_cost(tc->content_type_i(), depth + 1);
        return inner == 0 ? 0 : inner + 1;
      }
      case CORBA::tk_struct:
      case CORBA::tk_except: {
        size_t cost = 1;
        for (CORBA::ULong i = 0, n = tc->member_count_i(); i < n; ++i) {
          const size_t member = empty_cost(tc->member_type_i(i), depth + 1);
          if (member == 0) return 0;
          cost += member;
        }
        return cost;
      }
      default:
        return 0;
    }
  }

  bool sequence(CORBA::TypeCode_ptr tc, unsigned depth) {
    CORBA::ULong n = 0;
    const CORBA::ULong bound = tc->length_i();
    CORBA::TypeCode_ptr element = tc->content_type_i();
    if (element == nullptr || !in_.read_ulong(n) || (bound != 0 && n > bound) ||
        (out_ != nullptr && !out_->write_ulong(n)))
      return false;
    if (n == 0) return true;
    // Elements that take input are bounded by the bytes left; the others
    // by a budget of their own. Weighing the element type costs up to one
    // element's walk, so only a sequence with elements pays it.
    const size_t cost = empty_cost(element, depth + 1);
    if (cost == 0 && n > in_.length()) return false;
    switch (element->kind()) {
      case CORBA::tk_octet:
      case CORBA::tk_char:
      case CORBA::tk_boolean:
        return octets(n);
      default:
        break;
    }
    if (cost != 0) {
      // That budget depends on the types and counts alone, not on the bytes
      // of the input, so the value's own encoding, which may be shorter,
      // passes it as well. Every element is walked: an exception without its
      // id gets one in the copy, once per element.
      if (n > empty_steps_left_ / cost) return false;
      empty_steps_left_ -= n * cost;
      const size_t steps = steps_left_;
      steps_left_ = SIZE_MAX;
      bool ok = true;
      for (CORBA::ULong i = 0; ok && i < n; ++i) ok = value(element, depth + 1);
      steps_left_ = steps;
      return ok;
    }
    if (out_ == nullptr && n >= kPlanAfter && native_reader<char>() &&
        native_reader<CORBA::WChar>()) {
      const Planned walked = walk_by_plan(element, n, depth);
      if (walked != Planned::none) return walked == Planned::taken;
    }
    for (CORBA::ULong i = 0; i < n; ++i)
      if (!value(element, depth + 1)) return false;
    return true;
  }

  // Many elements that are only checked and passed over are walked by a
  // flat list of steps, built once per sequence, instead of dispatching on
  // every member's TypeCode in every element. Only types made of numbers,
  // strings, octet sequences, structures and aliases are planned; the plan
  // takes the same steps of the budget as value() would.
  static constexpr CORBA::ULong kPlanAfter = 8;

  struct Step {
    enum Kind : unsigned char { skip1, skip2, skip4, skip8, string, wstring, octets } kind;
    CORBA::ULong bound;
  };

  // Up to a fixed number of steps, kept in the frame of walk_by_plan only.
  struct Plan {
    Step steps[32];
    unsigned size = 0;
    size_t cost = 0;  // the value() calls one element takes

    bool build(CORBA::TypeCode_ptr tc, unsigned depth) {
      if (tc == nullptr || depth > max_nesting) return false;
      ++cost;
      switch (tc->kind()) {
        case CORBA::tk_short:
        case CORBA::tk_ushort:
          return add(Step::skip2);
        case CORBA::tk_long:
        case CORBA::tk_ulong:
        case CORBA::tk_float:
        case CORBA::tk_enum:
          return add(Step::skip4);
        case CORBA::tk_longlong:
        case CORBA::tk_ulonglong:
        case CORBA::tk_double:
          return add(Step::skip8);
        case CORBA::tk_boolean:
        case CORBA::tk_char:
        case CORBA::tk_octet:
          return add(Step::skip1);
        case CORBA::tk_string:
          return add(Step::string, tc->length_i());
        case CORBA::tk_wstring:
          return add(Step::wstring, tc->length_i());
        case CORBA::tk_struct:
          for (CORBA::ULong i = 0, n = tc->member_count_i(); i < n; ++i)
            if (!build(tc->member_type_i(i), depth + 1)) return false;
          return true;
        case CORBA::tk_alias:
          return build(tc->content_type_i(), depth + 1);
        case CORBA::tk_sequence: {
          CORBA::TypeCode_ptr element = tc->content_type_i();
          if (element == nullptr) return false;
          switch (element->kind()) {
            case CORBA::tk_octet:
            case CORBA::tk_char:
            case CORBA::tk_boolean:
              return add(Step::octets, tc->length_i());
            default:
              return false;
          }
        }
        default:
          return false;
      }
    }
    bool add(Step::Kind kind, CORBA::ULong bound = 0) {
      if (size == sizeof steps / sizeof steps[0]) return false;
      steps[size++] = Step{kind, bound};
      return true;
    }
  };

  enum class Planned { none, taken, refused };

  // The n elements of type element walked by a plan, or none when the type
  // has no plan.
  BROKER_WALKER_APART Planned walk_by_plan(CORBA::TypeCode_ptr element, CORBA::ULong n,
                                           unsigned depth) {
    Plan plan;
    if (!plan.build(element, depth + 1)) return Planned::none;
    for (CORBA::ULong i = 0; i < n; ++i) {
      // Short of steps for a whole element: value() stops where it runs out.
      if (steps_left_ < plan.cost && !(more_steps() && steps_left_ >= plan.cost)) {
        if (!value(element, depth + 1)) return Planned::refused;
        continue;
      }
      steps_left_ -= plan.cost;
      for (unsigned k = 0; k < plan.size; ++k)
        if (!planned(plan.steps[k])) return Planned::refused;
    }
    return Planned::taken;
  }

  bool planned(const Step &step) {
    char *buf = nullptr;
    switch (step.kind) {
      case Step::skip1:
        return in_.adjust(1, buf) == 0;
      case Step::skip2:
        return in_.adjust(2, buf) == 0;
      case Step::skip4:
        return in_.adjust(4, buf) == 0;
      case Step::skip8:
        return in_.adjust(8, buf) == 0;
      case Step::string:
        return skip_string(in_, step.bound);
      case Step::wstring:
        return skip_wstring(in_, step.bound);
      case Step::octets: {
        CORBA::ULong count_read = 0;
        return count(count_read) && (step.bound == 0 || count_read <= step.bound) &&
               octets(count_read);
      }
    }
    return false;
  }

  // The steps a walk may take are in proportion to the bytes it has read of
  // the value (not to what follows the value in the stream): granted as it
  // goes, when those given run out. False when the bytes read allow no more.
  bool more_steps() {
    const size_t read = static_cast<size_t>(in_.rd_ptr() - start_);
    const size_t allowed = (read + 1) * (max_nesting + 1) + 4096;
    if (allowed <= steps_given_) return false;
    steps_left_ += allowed - steps_given_;
    steps_given_ = allowed;
    return true;
  }

  TAO_InputCDR &in_;
  TAO_OutputCDR *out_;
  const size_t out_limit_;
  const char *const start_;
  size_t steps_left_ = 0;
  size_t steps_given_ = 0;
  // Steps left for elements that take no input, in all sequences of the
  // values read from the stream.
  size_t &empty_steps_left_;

 public:
  bool ids_missing_ = false;
};

}  // namespace

bool walk_value(CORBA::TypeCode_ptr tc, TAO_InputCDR &in, TAO_OutputCDR *out, unsigned depth,
                bool *ids_missing, size_t out_limit) {
  Walker walker(in, out, out_limit);
  const bool ok = walker.value(tc, depth);
  if (ids_missing != nullptr) *ids_missing = walker.ids_missing_;
  return ok;
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END

#undef BROKER_WALKER_COLD
#undef BROKER_WALKER_APART
