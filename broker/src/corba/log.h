// The log of one ORB: lines through ACE's logger, each with the time, the
// process and thread, and the ORB id, to standard error or -ORBLogFile.
//
// -ORBDebugLevel says what is logged:
//   0  nothing (the default)
//   1  the ORB's life and its connections: opened, refused, closed and why
//   2  also every request and reply: operation, request id, reply status, size
//   3  also every GIOP message the connections read
// No level logs a request or reply body, a token or a password.
#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include <ace/Log_Msg.h>

#include "broker/export.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

class Log {
 public:
  // Opens file for appending when it is not empty; throws CORBA::BAD_PARAM
  // (with the cause) when it cannot. verbosity: 0 time, process and thread;
  // 1 also the date and the level; 2 also the host and the program.
  Log(std::string orb_id, int level, const std::string &file, int verbosity);
  ~Log();

  bool enabled(int level) const { return level <= level_; }
  // One line; message holds no newline.
  void write(int level, const char *message);

  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;

 private:
  std::string orb_id_;
  int level_;
  int verbosity_;
  std::string host_;
  std::unique_ptr<std::ofstream> file_;
  std::mutex lock_;  // ACE_Log_Msg formats in the object itself
  ACE_Log_Msg logger_;
};

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
