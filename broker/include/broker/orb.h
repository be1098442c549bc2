// The ORB: initialisation from the command line, stringified references,
// initial references, and the core that invocations run on.
#pragma once

#include <atomic>
#include <memory>

#include "broker/object.h"
#include "broker/sequence.h"
#include "broker/var.h"

BROKER_NAMESPACE_BEGIN

// What the ORB core tells decoders about its buffers.
class BROKER_EXPORT TAO_Resource_Factory {
 public:
  virtual ~TAO_Resource_Factory();
  // 1: the input streams of replies own their buffers (no don't-delete flag),
  // and decoders may keep references to them.
  virtual int input_cdr_allocator_type_locked();
};

// The shared state of one ORB: its options, initial references and connections.
class BROKER_EXPORT TAO_ORB_Core {
 public:
  TAO_Resource_Factory *resource_factory();
  CORBA::ORB_ptr orb() const { return orb_; }
  const char *orbid() const;

  TAO_ORB_Core(const TAO_ORB_Core &) = delete;
  TAO_ORB_Core &operator=(const TAO_ORB_Core &) = delete;

  // What the core holds; defined and used inside the broker only.
  class State;

 private:
  friend class CORBA::ORB;                          // makes its core
  friend struct std::default_delete<TAO_ORB_Core>;  // and owns it
  TAO_ORB_Core(CORBA::ORB_ptr orb, std::unique_ptr<State> state);
  ~TAO_ORB_Core();

  CORBA::ORB_ptr orb_;  // the ORB that owns this core
  std::unique_ptr<State> state_;
};

namespace CORBA {

typedef char *ORBid;

class BROKER_EXPORT ORB {
 public:
  // Raised by resolve_initial_references for a name it does not know.
  class BROKER_EXPORT InvalidName : public UserException {
   public:
    InvalidName();
    void _raise() const override;
    CORBA::TypeCode_ptr _tao_type() const override;
    void _tao_encode(TAO_OutputCDR &cdr) const override;
    void _tao_decode(TAO_InputCDR &cdr) override;
    Exception *_tao_duplicate() const override;
    static InvalidName *_downcast(Exception *e) { return dynamic_cast<InvalidName *>(e); }
  };

  static ORB_ptr _duplicate(ORB_ptr orb);
  static ORB_ptr _nil() { return nullptr; }

  typedef TAO::unbounded_string_sequence ObjectIdList;
  typedef ObjectIdList *ObjectIdList_ptr;
  typedef TAO_VarSeq_Var_T<ObjectIdList> ObjectIdList_var;

  // IOR:, corbaloc:, corbaname: and file:// forms; BAD_PARAM for others. A
  // corbaname: URL is resolved here, through its naming context: BAD_PARAM
  // (minor 10) when the name does not resolve there, and the failure of the
  // call (TRANSIENT, TIMEOUT, ...) when the naming service cannot be reached.
  Object_ptr string_to_object(const char *str);
  // "IOR:" and the hexadecimal encapsulation of the reference.
  char *object_to_string(Object_ptr obj);
  // From -ORBInitRef, then -ORBDefaultInitRef; "NameService" without either
  // is corbaloc::localhost:2809/NameService. InvalidName otherwise; BAD_PARAM
  // (minor 10) when the references name one another in a loop.
  Object_ptr resolve_initial_references(const char *identifier);
  // The names resolve_initial_references knows without -ORBDefaultInitRef,
  // in order; the caller owns the list.
  ObjectIdList_ptr list_initial_services();
  // Closes every connection; later calls on the ORB raise OBJECT_NOT_EXIST.
  void destroy();
  // No servants here: shutdown only marks the ORB as shut down. After it,
  // only destroy, id and shutdown itself may be called on the ORB; other
  // operations, and invocations on its references, raise BAD_INV_ORDER
  // (minor 4).
  void shutdown(Boolean wait_for_completion = false);
  char *id();

  void _add_ref();
  void _remove_ref();

  TAO_ORB_Core *orb_core() const { return core_.get(); }

  ORB(const ORB &) = delete;
  ORB &operator=(const ORB &) = delete;

 private:
  friend BROKER_EXPORT ORB_ptr ORB_init(int &argc, char *argv[], const char *orb_id);
  explicit ORB(std::unique_ptr<TAO_ORB_Core::State> state);
  ~ORB();
  void check_alive() const;

  std::atomic<ULong> refcount_;
  std::unique_ptr<TAO_ORB_Core> core_;
};

// Consumes the -ORB options it knows from argv (and lowers argc); an unknown
// -ORB option or a bad value raises BAD_PARAM and leaves argc and argv as
// they were. The same orb_id gives the same ORB until it is destroyed.
BROKER_EXPORT ORB_ptr ORB_init(int &argc, char *argv[], const char *orb_id = nullptr);

BROKER_EXPORT Boolean is_nil(ORB_ptr orb);
BROKER_EXPORT void release(ORB_ptr orb);

}  // namespace CORBA

namespace TAO {
template <>
struct Objref_Traits<CORBA::ORB> : Objref_Counting<CORBA::ORB> {
  // An ORB does not travel.
  static CORBA::Boolean marshal(const CORBA::ORB_ptr, TAO_OutputCDR &) { return false; }
};
}  // namespace TAO

namespace CORBA {
typedef TAO::Objref_Var_T<ORB> ORB_var;
typedef TAO::Objref_Out_T<ORB> ORB_out;
}  // namespace CORBA

BROKER_NAMESPACE_END
