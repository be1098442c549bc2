// The omniORB peer: serves interop::Echo on 127.0.0.1 and prints, one per line,
// "<name> <reference>" for every object in IOR and corbaloc form, then "ready".
// It exits when its standard input closes or on SIGTERM / SIGINT / SIGHUP.
// With --tls-cert FILE --tls-key FILE [--tls-ca FILE] it serves over TLS too
// (given a giop:ssl endpoint); the references then offer the TLS endpoint.
//
// Objects:
//   echo       the echo service (object key "Echo")
//   forward       answers every request with LOCATION_FORWARD to echo
//   forward_perm  answers with LOCATION_FORWARD_PERM to echo (GIOP 1.2; plain
//                 LOCATION_FORWARD on older versions)
#include <omniORB4/CORBA.h>
#include <omniORB4/IIOP.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "echo.hh"
#include "omni_tls.h"

namespace {

class Echo_impl : public POA_interop::Echo {
 public:
  void ping() override {}

#define ECHO_BASIC(IDLT, NAME, CXXT)                       \
  CXXT echo_##NAME(CXXT a, CXXT b, CXXT &b_out) override { \
    b_out = b;                                             \
    return a;                                              \
  }
#include "echo_basic.def"
#undef ECHO_BASIC

  char *echo_string(const char *s) override { return CORBA::string_dup(s); }
  CORBA::WChar *echo_wstring(const CORBA::WChar *s) override { return CORBA::wstring_dup(s); }
  interop::Octets *echo_octets(const interop::Octets &o) override { return new interop::Octets(o); }
  CORBA::Any *echo_any(const CORBA::Any &a) override { return new CORBA::Any(a); }

  interop::Strings *make_strings(CORBA::ULong count, CORBA::ULong length) override {
    interop::Strings_var out = new interop::Strings(count);
    out->length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
      std::string s = std::to_string(i) + ":";
      if (s.size() < length) s.append(length - s.size(), static_cast<char>('a' + i % 26));
      out[i] = s.c_str();
    }
    return out._retn();
  }

  void raise_user(CORBA::Long code, const char *reason) override {
    throw interop::Failure(code, reason);
  }
  void raise_system(CORBA::ULong minor) override {
    throw CORBA::BAD_PARAM(minor, CORBA::COMPLETED_YES);
  }
  void sleep_ms(CORBA::ULong ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void add(CORBA::Long n) override { total_ += n; }
  CORBA::LongLong counted() override { return total_.load(); }

 private:
  std::atomic<CORBA::LongLong> total_{0};
};

// Sends every request on its POA elsewhere, for a while (ForwardRequest).
class Forwarder : public PortableServer::ServantLocator {
 public:
  explicit Forwarder(CORBA::Object_ptr target) : target_(CORBA::Object::_duplicate(target)) {}

  PortableServer::Servant preinvoke(const PortableServer::ObjectId &, PortableServer::POA_ptr,
                                    const char *,
                                    PortableServer::ServantLocator::Cookie &) override {
    throw PortableServer::ForwardRequest(target_);
  }
  void postinvoke(const PortableServer::ObjectId &, PortableServer::POA_ptr, const char *,
                  PortableServer::ServantLocator::Cookie, PortableServer::Servant) override {}

 private:
  CORBA::Object_var target_;
};

// Sends every request elsewhere for good (LOCATION_FORWARD_PERM on GIOP 1.2).
// omniORB takes a permanent forward only from an upcall, not from a locator.
class Permanent_Forwarder : public PortableServer::DynamicImplementation {
 public:
  explicit Permanent_Forwarder(CORBA::Object_ptr target)
      : target_(CORBA::Object::_duplicate(target)) {}

  void invoke(CORBA::ServerRequest_ptr) override {
    throw omniORB::LOCATION_FORWARD(CORBA::Object::_duplicate(target_), 1);
  }
  char *_primary_interface(const PortableServer::ObjectId &, PortableServer::POA_ptr) override {
    return CORBA::string_dup("IDL:interop/Echo:1.0");
  }

 private:
  CORBA::Object_var target_;
};

// "corbaloc::host:port/key" for the first IIOP profile of obj, with every key
// octet outside the unreserved set %-escaped.
std::string corbaloc_of(CORBA::Object_ptr obj) {
  omniIOR *ior = obj->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList &profiles = ior->iopProfiles();
  std::string loc;
  for (CORBA::ULong i = 0; i < profiles.length() && loc.empty(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    loc = "corbaloc::" + std::string(body.address.host) + ":" + std::to_string(body.address.port) +
          "/";
    static const char hex[] = "0123456789ABCDEF";
    for (CORBA::ULong k = 0; k < body.object_key.length(); ++k) {
      unsigned char c = body.object_key[k];
      if (std::isalnum(c) || (c != 0 && std::strchr(";/:?@&=+$,-_.!~*'()", c) != nullptr)) {
        loc += static_cast<char>(c);
      } else {
        loc += '%';
        loc += hex[c >> 4];
        loc += hex[c & 15];
      }
    }
  }
  ior->release();
  return loc;
}

// Takes the --tls-* options out of argv and installs the TLS context they name.
void take_tls_options(int &argc, char **argv) {
  omni_tls::Files files;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string *value = arg == "--tls-cert"  ? &files.cert
                         : arg == "--tls-key" ? &files.key
                         : arg == "--tls-ca"  ? &files.ca
                                              : nullptr;
    if (value != nullptr && i + 1 < argc) {
      *value = argv[++i];
    } else if (arg == "--tls-require-client-cert") {
      files.require_client_cert = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  omni_tls::install(files);
}

void publish(CORBA::ORB_ptr orb, const char *name, CORBA::Object_ptr obj) {
  CORBA::String_var ior = orb->object_to_string(obj);
  std::printf("%s %s\n%s.corbaloc %s\n", name, ior.in(), name, corbaloc_of(obj).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  // Signals are taken by sigwait below; every ORB thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, s);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // Replies of several MiB must pass: raise omniORB's 2 MiB message limit.
  const char *options[][2] = {{"giopMaxMsgSize", "268435456"}, {nullptr, nullptr}};
  take_tls_options(argc, argv);
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  {
    CORBA::Object_var obj = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var ins = PortableServer::POA::_narrow(obj);
    obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj);

    Echo_impl *echo = new Echo_impl;
    PortableServer::ObjectId_var echo_id = PortableServer::string_to_ObjectId("Echo");
    ins->activate_object_with_id(echo_id, echo);
    CORBA::Object_var echo_ref = ins->id_to_reference(echo_id);
    echo->_remove_ref();

    CORBA::PolicyList policies;
    policies.length(2);
    policies[0] = root->create_request_processing_policy(PortableServer::USE_SERVANT_MANAGER);
    policies[1] = root->create_servant_retention_policy(PortableServer::NON_RETAIN);
    PortableServer::POA_var fwd_poa =
        root->create_POA("forward", PortableServer::POAManager::_nil(), policies);
    PortableServer::ServantLocator_var forwarder = new Forwarder(echo_ref);
    fwd_poa->set_servant_manager(forwarder);

    PortableServer::ObjectId_var fwd_id = PortableServer::string_to_ObjectId("temp");
    CORBA::Object_var fwd = fwd_poa->create_reference_with_id(fwd_id, "IDL:interop/Echo:1.0");

    Permanent_Forwarder *perm = new Permanent_Forwarder(echo_ref);
    PortableServer::ObjectId_var perm_id = root->activate_object(perm);
    CORBA::Object_var fwd_perm = root->id_to_reference(perm_id);
    perm->_remove_ref();

    PortableServer::POAManager_var(ins->the_POAManager())->activate();
    PortableServer::POAManager_var(root->the_POAManager())->activate();
    PortableServer::POAManager_var(fwd_poa->the_POAManager())->activate();

    publish(orb, "echo", echo_ref);
    publish(orb, "forward", fwd);
    publish(orb, "forward_perm", fwd_perm);
  }
  std::printf("ready\n");
  std::fflush(stdout);

  // The end of standard input stops the server like a signal does.
  std::thread([] {
    char buf[256];
    while (read(0, buf, sizeof buf) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop, &sig);
  orb->destroy();
  return 0;
}
