// model-peer: omniORB's view of every type of the module, served over GIOP for
// wire-compatibility tests.
//
// It serves one ModelPeer::Peer object on 127.0.0.1 at a port the system
// picks, prints the object's IOR as the only line on standard output and runs
// until standard input is closed or SIGTERM or SIGINT arrives. Every operation
// looks the type up by name in one table (omni_types.h) and applies the
// table's generic operations; nothing here is specific to a type.

#include <signal.h>
#include <unistd.h>
#include <model_peer.hh>

#include <cerrno>
#include <iostream>
#include <string>
#include <thread>

#include "omni_types.h"

namespace {

const char kProgram[] = "model-peer";

const omni_types::Entry &Lookup(const char *type_name) {
  const omni_types::Entry *entry = omni_types::Find(type_name);
  if (entry == nullptr) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  return *entry;
}

class Peer final : public POA_ModelPeer::Peer {
 public:
  ModelPeer::Encoding *encode(const char *type_name, CORBA::ULong variant) override {
    const omni_types::Entry &entry = Lookup(type_name);
    cdrMemoryStream stream(0, true);
    stream.setByteSwapFlag(true);  // little-endian on every host
    entry.encode(variant, stream);
    return omni_types::Contents<ModelPeer::Encoding>(stream);
  }

  // The decoded value is compared with the canonical one member by member
  // (model_values::equal): every number, enumerator, string character and
  // sequence length is checked, which is equality of the logical value. Equal
  // bytes would prove less here, since two correct encoders may legally write
  // a wide string differently. All bytes must be consumed.
  CORBA::Boolean decode_equals(const char *type_name, CORBA::ULong variant,
                               const ModelPeer::Encoding &bytes, CORBA::String_out why) override {
    const omni_types::Entry &entry = Lookup(type_name);
    std::string reason;
    bool same = false;
    try {
      cdrMemoryStream stream;
      stream.setByteSwapFlag(true);
      omni_types::Load(stream, bytes.get_buffer(), bytes.length());
      const CORBA::ULong start = stream.currentInputPtr();
      same = entry.decode_equals(variant, stream, &reason);
      const CORBA::ULong used = stream.currentInputPtr() - start;
      if (same && used != bytes.length()) {
        same = false;
        reason = std::to_string(bytes.length() - used) + " bytes left after the value";
      }
    } catch (const CORBA::SystemException &e) {
      reason = std::string("omniORB cannot decode the bytes: ") + e._name() + " minor " +
               std::to_string(e.minor());
    }
    why = CORBA::string_dup(reason.c_str());
    return same;
  }

  CORBA::TypeCode_ptr type_code(const char *type_name) override {
    return CORBA::TypeCode::_duplicate(*Lookup(type_name).tc);
  }

  CORBA::Boolean tc_equal(const char *type_name, CORBA::TypeCode_ptr tc) override {
    const omni_types::Entry &entry = Lookup(type_name);
    return !CORBA::is_nil(tc) && tc->equal(*entry.tc);
  }

  CORBA::Any *value(const char *type_name, CORBA::ULong variant) override {
    CORBA::Any_var result = new CORBA::Any;
    Lookup(type_name).value(variant, result.inout());
    return result._retn();
  }

  CORBA::Any *echo(const CORBA::Any &value, const char *type_name,
                   CORBA::Boolean &extracted) override {
    const omni_types::Entry &entry = Lookup(type_name);
    CORBA::Any_var result = new CORBA::Any;
    extracted = entry.echo(value, result.inout());
    if (!extracted) result = new CORBA::Any;
    return result._retn();
  }
};

// Returns once standard input reaches its end or a stop signal arrives. The
// signals are blocked in every thread (the mask is set before the ORB starts
// its own), so that sigwait alone receives them.
void WaitForStop(const sigset_t &stop) {
  std::thread([] {
    char buffer[256];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int signo = 0;
  sigwait(&stop, &signo);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 1) {
    std::cerr << kProgram << ": takes no arguments; prints its IOR, stops at end of input\n";
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  for (int signo : {SIGTERM, SIGINT}) sigaddset(&stop, signo);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    // Trace level 0: higher levels would dump bodies, and a body may hold a
    // token or a password.
    const char *orb_args[] = {kProgram, "-ORBendPoint", "giop:tcp:127.0.0.1:0", "-ORBtraceLevel",
                              "0"};
    int orb_argc = sizeof orb_args / sizeof orb_args[0];
    CORBA::ORB_var orb = CORBA::ORB_init(orb_argc, const_cast<char **>(orb_args));
    CORBA::Object_var poa_obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poa_obj);
    Peer *servant = new Peer;
    PortableServer::ObjectId_var id = poa->activate_object(servant);
    servant->_remove_ref();
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    CORBA::Object_var ref = poa->id_to_reference(id);
    CORBA::String_var ior = orb->object_to_string(ref);
    std::cout << ior.in() << std::endl;

    WaitForStop(stop);
    orb->destroy();
    return 0;
  } catch (const CORBA::Exception &e) {
    std::cerr << kProgram << ": " << e._name() << "\n";
  }
  return 1;
}
