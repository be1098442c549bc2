// A test suite sharing one ORB, made before its first test and destroyed
// after its last.
#pragma once

#include <gtest/gtest.h>

#include "zOLTsm/SMCommon.h"

class Orb_Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
  }
  static void TearDownTestSuite() {
    orb_->destroy();
    CORBA::release(orb_);
    orb_ = nullptr;
  }
  static CORBA::ORB_ptr orb() { return orb_; }

 private:
  static inline CORBA::ORB_ptr orb_ = nullptr;
};
