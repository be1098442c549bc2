// Object references: the first byte says whether the rest is a stringified
// reference (IOR: or corbaloc:) or a reference in CDR. A reference that
// reads is turned into a string and back; the two must be equivalent and
// hash alike, and both must write the same CDR.
#include "fuzz_support.h"

namespace {

// Written by a stream of the broker's own, whose buffers start zeroed.
fuzz::Bytes written(CORBA::Object_ptr obj) {
  TAO_OutputCDR out;
  if (!(out << obj)) fuzz::breach("a reference that was read does not write");
  return fuzz::bytes_of(out);
}

fuzz::Bytes text_seed(const char *s) {
  fuzz::Bytes b{0};
  b.insert(b.end(), s, s + std::strlen(s));
  return b;
}

const char *const kTexts[] = {
    "corbaloc::127.0.0.1:2809/NameService",
    "corbaloc:iiop:1.2@host.example.com:1234/Key,:[::1]:99/Key",
    "corbaloc:iiop:1.0@h:1/%41%42",
    "corbaloc:rir:/NameService",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::seeds_on_request([] {
    std::vector<fuzz::Bytes> seeds;
    for (const char *text : kTexts) {
      seeds.push_back(text_seed(text));
      CORBA::Object_var obj;
      try {
        obj = fuzz::orb()->string_to_object(text);
      } catch (const CORBA::Exception &) {
        continue;  // rir: names an initial reference this ORB does not have
      }
      if (CORBA::is_nil(obj.in())) continue;
      CORBA::String_var ior = fuzz::orb()->object_to_string(obj.in());
      seeds.push_back(text_seed(ior.in()));
      seeds.push_back(fuzz::tagged(1, written(obj.in())));
    }
    return seeds;
  });
  fuzz::orb();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  CORBA::Object_var obj;
  if (data[0] % 2 == 0) {
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    try {
      obj = fuzz::orb()->string_to_object(text.c_str());
    } catch (const CORBA::Exception &) {
      return 0;
    }
  } else {
    wire::Input in(fuzz::Bytes(data + 1, data + size), fuzz::orb()->orb_core());
    if (!(in.cdr() >> obj.out())) return 0;
  }
  if (CORBA::is_nil(obj.in())) return 0;
  CORBA::String_var text;
  try {
    text = fuzz::orb()->object_to_string(obj.in());
  } catch (const CORBA::Exception &) {
    fuzz::breach("a reference that was read cannot be stringified");
  }
  CORBA::Object_var back = fuzz::orb()->string_to_object(text.in());
  if (!obj->_is_equivalent(back.in()) || !back->_is_equivalent(obj.in()))
    fuzz::breach("a reference is not equivalent to its own string form");
  if (obj->_hash(0xFFFFFFFF) != back->_hash(0xFFFFFFFF))
    fuzz::breach("equivalent references hash differently");
  if (written(obj.in()) != written(back.in()))
    fuzz::breach("a reference and its string form write different CDR");
  return 0;
}
