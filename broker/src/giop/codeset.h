// Code-set negotiation for char and wchar data, and the translators that
// carry the negotiated transmission code sets on a connection's streams.
#pragma once

#include "broker/cdr.h"
#include "giop/message.h"
#include "iiop/profile.h"

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {

constexpr CORBA::ULong kCodeSetIso8859_1 = 0x00010001;
constexpr CORBA::ULong kCodeSetUtf8 = 0x05010001;
constexpr CORBA::ULong kCodeSetUtf16 = 0x00010109;

// The transmission code sets chosen for one connection.
struct Code_Set_Choice {
  CORBA::ULong tcs_c = kCodeSetIso8859_1;
  CORBA::ULong tcs_w = 0;                                  // 0: wide characters cannot be sent
  bool send_context = false;                               // the server published its code sets
  ACE_Char_Codeset_Translator *char_translator = nullptr;  // null: native ISO 8859-1
  ACE_WChar_Codeset_Translator *wchar_translator = nullptr;
};

// Chooses the code sets for a profile (the native char set ISO 8859-1, with
// UTF-8 as conversion; the native wchar set UTF-16). False when the server
// takes no char code set we can produce.
bool negotiate_code_sets(const IIOP_Profile &profile, Code_Set_Choice &choice);

// The CodeSets service context for a choice.
Service_Context code_set_context(const Code_Set_Choice &choice);

// Puts the choice's translators on a stream of the connection.
// Only the broker's own streams take them, since they record why they fail.
void install_translators(const Code_Set_Choice &choice, TAO_OutputCDR &cdr);
void install_translators(const Code_Set_Choice &choice, TAO_InputCDR &cdr);

// Refuses every wide character (for GIOP 1.0, which has none, and servers
// without a wchar code set), failing the stream with no_wchar_code_set. For
// install_translators only: it records the reason on the broker's streams.
ACE_WChar_Codeset_Translator *no_wchar_translator();

}  // namespace detail
}  // namespace broker

BROKER_NAMESPACE_END
