/*
 * Writes an ORB's log lines through an ACE logger of its own. The constructor fixes the
 * destination and, for the fullest format, the host name; write then drops lines above the level
 * and formats the rest one at a time under the lock.
 */
#include "corba/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "corba/core_state.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

Log::Log(std::string orb_id, int level, const std::string &file, int verbosity)
    : orb_id_(orb_id.empty() ? "default" : std::move(orb_id)),
      level_(level),
      verbosity_(verbosity) {
  if (!file.empty()) {
    file_.reset(new std::ofstream(file, std::ios::app));
    if (!*file_)
      raise_with_cause(CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO),
                       "cannot open log file " + file + ": " + std::strerror(errno));
  }
  if (verbosity_ >= 2) {
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname
    // truncates it.
    char name[256] = "";
    ::gethostname(name, sizeof name - 1);
    host_ = name;
  }
  // A logger of our own: the application's settings of ACE's logger stay as they are.
  logger_.clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::SYSLOG | ACE_Log_Msg::LOGGER |
                    ACE_Log_Msg::VERBOSE | ACE_Log_Msg::VERBOSE_LITE | ACE_Log_Msg::SILENT);
  logger_.set_flags(ACE_Log_Msg::OSTREAM);
  // The false leaves ownership of the stream outside the logger: file_ owns the file, and
  // std::cerr must not be deleted.
  if (file_)
    logger_.msg_ostream(file_.get(), false);
  else
    logger_.msg_ostream(&std::cerr, false);
}

Log::~Log() { logger_.msg_ostream(nullptr, false); }

void Log::write(int level, const char *message) {
  if (!enabled(level)) return;
  std::lock_guard<std::mutex> guard(lock_);
  switch (verbosity_) {
    case 0:
      logger_.log(LM_DEBUG, ACE_TEXT("%T broker[%P:%t] orb %C: %C\n"), orb_id_.c_str(), message);
      break;
    case 1:
      logger_.log(LM_DEBUG, ACE_TEXT("%D broker[%P:%t] orb %C debug %d: %C\n"), orb_id_.c_str(),
                  level, message);
      break;
    default:
      logger_.log(LM_DEBUG, ACE_TEXT("%D %C %C broker[%P:%t] orb %C debug %d: %C\n"), host_.c_str(),
                  program_invocation_short_name, orb_id_.c_str(), level, message);
      break;
  }
  // Flushed per line, so that the last lines survive a crash.
  if (file_) file_->flush();
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
