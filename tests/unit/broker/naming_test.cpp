// Names: the stringified form, corbaname: URLs, and the naming client's
// decoding of what a naming service sends back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iiop/profile.h"
#include "naming/corbaname.h"
#include "naming/string_name.h"

namespace {

using broker::detail::Name_Part;
using broker::detail::Name_Parts;

}  // namespace

BROKER_NAMESPACE_BEGIN
namespace broker {
namespace detail {
void PrintTo(const Name_Part &p, std::ostream *os) {
  *os << '"' << p.id << "\" . \"" << p.kind << '"';
}
}  // namespace detail
}  // namespace broker
BROKER_NAMESPACE_END

namespace {

TEST(StringNames, ParseAndFormat) {
  struct Case {
    const char *text;
    Name_Parts parts;
    const char *formatted;  // the canonical form, when it differs
  } cases[] = {
      {"a", {{"a", ""}}, nullptr},
      {"a.b", {{"a", "b"}}, nullptr},
      {"a.b/c/d.e", {{"a", "b"}, {"c", ""}, {"d", "e"}}, nullptr},
      {".kind", {{"", "kind"}}, nullptr},
      {".", {{"", ""}}, nullptr},
      {"./.", {{"", ""}, {"", ""}}, nullptr},
      {"a\\/b", {{"a/b", ""}}, nullptr},
      {"a\\.b.c\\.d", {{"a.b", "c.d"}}, nullptr},
      {"back\\\\slash", {{"back\\slash", ""}}, nullptr},
      {"\\..\\.", {{".", "."}}, nullptr},
      {"sp ace.k ind", {{"sp ace", "k ind"}}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Name_Parts parts;
    ASSERT_TRUE(broker::detail::parse_string_name(c.text, parts));
    EXPECT_EQ(parts, c.parts);
    std::string text;
    ASSERT_TRUE(broker::detail::format_string_name(parts, text));
    EXPECT_EQ(text, c.formatted != nullptr ? c.formatted : c.text);
  }
  std::string text = "kept";
  EXPECT_FALSE(broker::detail::format_string_name(Name_Parts(), text));
  EXPECT_EQ(text, "kept");
}

TEST(StringNames, MalformedNamesAreRefused) {
  const char *cases[] = {
      "",   "/",    "a/",  "/a",   "a//b", "a.",    "a.b.c",
      "..", "a..b", "a\\", "a\\x", "a.b/", "a/.b.", "\\",
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    Name_Parts parts = {{"kept", ""}};
    EXPECT_FALSE(broker::detail::parse_string_name(text, parts));
    EXPECT_EQ(parts, (Name_Parts{{"kept", ""}}));
  }
}

TEST(StringNames, UrlEscapes) {
  struct Case {
    const char *text;
    const char *decoded;  // null: refused
  } cases[] = {
      {"a%2Fb", "a/b"}, {"%5c%2e", "\\."}, {"plain/a.b", "plain/a.b"},
      {"%", nullptr},   {"%4", nullptr},   {"%zz", nullptr},
      {"a b", nullptr}, {"\x7f", nullptr}, {"%20%25", " %"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string decoded = "kept";
    EXPECT_EQ(broker::detail::decode_url_escapes(c.text, decoded), c.decoded != nullptr);
    EXPECT_EQ(decoded, c.decoded != nullptr ? c.decoded : "kept");
  }
  EXPECT_EQ(broker::detail::encode_url_escapes("a b/c.d\\e%#\xff"), "a%20b/c.d%5Ce%25%23%FF");
}

TEST(CorbanameUrls, Parse) {
  struct Address {
    const char *host;
    CORBA::UShort port;
    CORBA::Octet minor;
  };
  struct Case {
    const char *rest;  // after "corbaname:"
    bool rir;
    std::vector<Address> addresses;
    std::string key;  // the object key, or the initial reference's name
    Name_Parts name;
  } cases[] = {
      {":h#a/b.k", false, {{"h", 2809, 0}}, "NameService", {{"a", ""}, {"b", "k"}}},
      {"iiop:1.2@h:7/Ctx#x", false, {{"h", 7, 2}}, "Ctx", {{"x", ""}}},
      {":h1:1,iiop:1.1@h2:2#x", false, {{"h1", 1, 0}, {"h2", 2, 1}}, "NameService", {{"x", ""}}},
      {":[::1]:9/#x", false, {{"::1", 9, 0}}, "NameService", {{"x", ""}}},
      {":h", false, {{"h", 2809, 0}}, "NameService", {}},
      {":h#", false, {{"h", 2809, 0}}, "NameService", {}},
      {":h/a%23b#c%2Fd%20e.f", false, {{"h", 2809, 0}}, "a#b", {{"c", ""}, {"d e", "f"}}},
      {":h#a%5C%2Fb", false, {{"h", 2809, 0}}, "NameService", {{"a/b", ""}}},
      {"rir:#x/y", true, {}, "NameService", {{"x", ""}, {"y", ""}}},
      {"RIR:/Other#x", true, {}, "Other", {{"x", ""}}},
      {"rir:", true, {}, "NameService", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rest);
    broker::detail::Corbaname url;
    ASSERT_EQ(broker::detail::parse_corbaname(c.rest, url), 0u);
    EXPECT_EQ(url.rir, c.rir);
    EXPECT_EQ(url.name, c.name);
    if (c.rir) {
      EXPECT_EQ(url.rir_key, c.key);
      EXPECT_TRUE(url.context.profiles.empty());
      continue;
    }
    ASSERT_EQ(url.context.profiles.size(), c.addresses.size());
    for (size_t i = 0; i < c.addresses.size(); ++i) {
      broker::detail::IIOP_Profile p;
      ASSERT_TRUE(broker::detail::decode_iiop_profile(url.context.profiles[i].profile_data, p));
      EXPECT_EQ(p.endpoint.host, c.addresses[i].host);
      EXPECT_EQ(p.endpoint.port, c.addresses[i].port);
      EXPECT_EQ(p.minor, c.addresses[i].minor);
      EXPECT_EQ(std::string(p.object_key.begin(), p.object_key.end()), c.key);
    }
  }
}

TEST(CorbanameUrls, MalformedUrlsGiveTheirMinorCode) {
  struct Case {
    const char *rest;
    CORBA::ULong minor;
  } cases[] = {
      {"", 8},         {"h#a", 8},          {":h:0#a", 8},   {":h:99999#a", 8},
      {"tcp:h#a", 8},  {"iiop:2.0@h#a", 8}, {"rir:x#a", 8},  {"rir:,::h#a", 8},
      {":h/a%2#x", 9}, {":h#a//b", 9},      {":h#a.b.c", 9}, {":h#a%zz", 9},
      {":h#a b", 9},   {"rir:/%#a", 9},     {":h#a\\", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rest);
    broker::detail::Corbaname url;
    url.rir_key = "kept";
    EXPECT_EQ(broker::detail::parse_corbaname(c.rest, url), c.minor);
    EXPECT_EQ(url.rir_key, "kept");
  }
}

}  // namespace
