// What a data-model record holds after its decode fails part-way: the members
// before the failure are decoded, a failing sequence member and everything
// after it keep their previous values.
#include <gtest/gtest.h>

#include "support/wire.h"

using namespace wire;
using namespace zOLTsm;

namespace {

template <class T>
void expect_decode_fails(const Bytes &b, T &target) {
  Input in(b);
  EXPECT_FALSE(in.cdr() >> target);
}

UserGroupName group(CORBA::Long id) {
  UserGroupName g;
  g.groupid = id;
  return g;
}

// usergroups declares 100 elements and the stream ends after the count.
TEST(ModelPartialDecode, SecuritySessionKeepsGroupsAndWhatFollows) {
  SecuritySession s;
  s.usergroups.length(1);
  s.usergroups[0] = group(42);
  s.clientType = 42;
  expect_decode_fails(wide("u") + u32(5) + u32(1) + u32(6) + bytes({{2, 0, 0, 0}, "t", {0}}) +
                          bytes({{7, 0}}) + u32(9) + u32(100),
                      s);
  EXPECT_EQ(ws(s.userName), L"u");
  EXPECT_EQ(s.sessionID, 5);
  EXPECT_EQ(s.state, LOCK);
  EXPECT_EQ(s.sessionStartDateTime, 6);
  EXPECT_EQ(ns(s.TerminalID), "t");
  EXPECT_EQ(s.TerminalType, 7);
  EXPECT_EQ(s.userTP, 9u);  // beyond UNKNOWN, stored as read
  ASSERT_EQ(s.usergroups.length(), 1u);
  EXPECT_EQ(s.usergroups[0].groupid, 42);
  EXPECT_EQ(s.clientType, 42);
}

// The password declares 5 octets and 2 follow.
TEST(ModelPartialDecode, NEUserKeepsItsPasswordAndDescription) {
  NEUser u;
  u.password.length(1);
  u.password[0] = 9;
  u.UserDesc = L"old";
  expect_decode_fails(u32(1) + u32(0) + wide("c") + bytes({{1, 0, 0, 0}}) +
                          bytes({{2, 0, 0, 0}, "o", {0}, {0, 0}}) +
                          bytes({{2, 0, 0, 0}, "x", {0}, {0, 0}}) + wide("n") + u32(5) +
                          bytes({{1, 2}}),
                      u);
  EXPECT_EQ(u.NEUserid, 1);
  EXPECT_EQ(u.NE.classType, MANAGED_OBJECT);
  EXPECT_EQ(ws(u.NE.objectClassName), L"c");
  EXPECT_TRUE(u.NE.attachDomainFlag);
  EXPECT_EQ(ns(u.NE.objectID), "o");
  EXPECT_EQ(ns(u.UserType), "x");
  EXPECT_EQ(ws(u.NEUserName), L"n");
  ASSERT_EQ(u.password.length(), 1u);
  EXPECT_EQ(u.password[0], 9);
  EXPECT_EQ(ws(u.UserDesc), L"old");
}

// The one relation's oprSetIDs declares 3 numbers and 1 follows.
TEST(ModelPartialDecode, DevOprAccStructKeepsItsRelations) {
  DevOprAccStruct d;
  d.oprDevRelations.length(1);
  d.oprDevRelations[0].devSetID = 99;
  expect_decode_fails(
      u32(1) + u32(1) + u32(2) + u32(2) + u32(3) + u32(1) + u32(4) + u32(3) + u32(7), d);
  ASSERT_EQ(d.devSetIDs.length(), 1u);
  EXPECT_EQ(d.devSetIDs[0], 1);
  ASSERT_EQ(d.oprSetIDs.length(), 2u);
  EXPECT_EQ(d.oprSetIDs[1], 3);
  ASSERT_EQ(d.oprDevRelations.length(), 1u);
  EXPECT_EQ(d.oprDevRelations[0].devSetID, 99);
  EXPECT_EQ(d.oprDevRelations[0].oprSetIDs.length(), 0u);
}

// The second access-bit record ends after its segment.
TEST(ModelPartialDecode, AuthRecKeepsItsAccessBits) {
  AuthRec r;
  r.OID = "old";
  r.accBits.length(1);
  r.accBits[0].segment = 42;
  expect_decode_fails(
      bytes({{3, 0, 0, 0}, "id", {0}, {0}}) + u32(2) + u32(1) + u32(1) + u32(5) + u32(2), r);
  EXPECT_EQ(ns(r.OID), "id");
  ASSERT_EQ(r.accBits.length(), 1u);
  EXPECT_EQ(r.accBits[0].segment, 42);
}

// The parameter list fails in its first parameter's value: the users are
// decoded, the list is as it was.
TEST(ModelPartialDecode, ChangeUserEventInfoKeepsItsParameters) {
  ChangeUserEventInfo e;
  e.params.length(1);
  e.params[0].name = "old";
  expect_decode_fails(u32(1) + u32(1) + wide("a") + u32(1) +
                          bytes({{2, 0, 0, 0}, "k", {0}, {0, 0}, {9, 0, 0, 0}, "v"}),
                      e);
  ASSERT_EQ(e.users.length(), 1u);
  EXPECT_EQ(e.users[0].userid, 1);
  EXPECT_EQ(ws(e.users[0].user), L"a");
  ASSERT_EQ(e.params.length(), 1u);
  EXPECT_EQ(ns(e.params[0].name), "old");
}

}  // namespace
