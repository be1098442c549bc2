/*
 * Turns the text after "corbaname:" into an object reference. The parsed URL first yields a naming
 * context, taken either from the ORB's initial references or from a stub built on the URL's own
 * context, and a name in the URL is then resolved there. Failures to parse or to resolve are
 * raised as BAD_PARAM with a cause text, while other exceptions from the call pass through
 * unchanged.
 */
#include "naming/resolve.h"

#include <string>

#include "naming/corbaname.h"
#include "naming/names.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

namespace {

constexpr CORBA::ULong kNotResolved = 10;

[[noreturn]] void bad_param(CORBA::ULong minor, const std::string &cause) {
  CORBA::BAD_PARAM e(CORBA::OMGVMCID | minor, CORBA::COMPLETED_NO);
  e._tao_cause(cause.c_str());
  throw e;
}

const char *reason(CosNaming::NamingContext::NotFoundReason why) {
  switch (why) {
    case CosNaming::NamingContext::missing_node:
      return "missing_node";
    case CosNaming::NamingContext::not_context:
      return "not_context";
    case CosNaming::NamingContext::not_object:
      return "not_object";
  }
  return "unknown reason";
}

}  // namespace

CORBA::Object_ptr url_initial_reference(CORBA::ORB_ptr orb, const char *key) {
  try {
    return orb->resolve_initial_references(key);
  } catch (const CORBA::ORB::InvalidName &) {
    bad_param(kNotResolved, std::string("no initial reference named ") + key);
  }
}

CORBA::Object_ptr resolve_corbaname(CORBA::ORB_ptr orb, const char *rest) {
  Corbaname url;
  const CORBA::ULong minor = parse_corbaname(rest, url);
  if (minor != 0) bad_param(minor, "malformed corbaname: URL");
  CORBA::Object_var context = url.rir
                                  ? url_initial_reference(orb, url.rir_key.c_str())
                                  : new CORBA::Object(new TAO_Stub(url.context, orb->orb_core()));
  // Without a name the context itself is the answer, so a nil reference is returned here, ahead of
  // the nil check.
  if (url.name.empty()) return context._retn();
  if (CORBA::is_nil(context.in())) bad_param(kNotResolved, "the naming context is nil");

  const CosNaming::Name name = to_name(url.name);
  // The unchecked narrow does not ask the object for its type, so a wrong type shows only when
  // resolve is called.
  CosNaming::NamingContext_var naming = CosNaming::NamingContext::_unchecked_narrow(context.in());
  if (CORBA::is_nil(naming.in())) throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  // Built before the call because all three handlers append it to their cause.
  const std::string where = " resolving " + to_text(name);
  try {
    return naming->resolve(name);
  } catch (const CosNaming::NamingContext::NotFound &e) {
    bad_param(kNotResolved, "NotFound (" + std::string(reason(e.why)) + ", rest of name " +
                                to_text(e.rest_of_name) + ")" + where);
  } catch (const CosNaming::NamingContext::CannotProceed &e) {
    bad_param(kNotResolved, "CannotProceed (rest of name " + to_text(e.rest_of_name) + ")" + where);
  } catch (const CosNaming::NamingContext::InvalidName &) {
    bad_param(kNotResolved, "InvalidName" + where);
  }
}

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
