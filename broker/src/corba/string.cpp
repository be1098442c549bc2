/*
 * Allocates, copies and frees narrow and wide CORBA strings with nothrow new[], so that exhausted
 * memory shows as a null result, while the two shared static empty strings pass through the free
 * functions untouched.
 */
#include "broker/string.h"

#include <cstring>
#include <cwchar>
#include <new>

BROKER_NAMESPACE_BEGIN

namespace broker {
namespace detail {
char shared_empty_string[1] = {0};
CORBA::WChar shared_empty_wstring[1] = {0};
}  // namespace detail
}  // namespace broker

namespace CORBA {

// len leaves out the terminator. Widening it before adding 1 keeps 0xFFFFFFFF from wrapping to 0
// where size_t has 64 bits.
char *string_alloc(ULong len) { return new (std::nothrow) char[static_cast<size_t>(len) + 1]; }

char *string_dup(const char *s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::strlen(s);
  char *p = new (std::nothrow) char[n + 1];
  if (p != nullptr) std::memcpy(p, s, n + 1);
  return p;
}

void string_free(char *s) {
  if (s != broker::detail::shared_empty_string) delete[] s;
}

WChar *wstring_alloc(ULong len) {
  WChar *p = new (std::nothrow) WChar[static_cast<size_t>(len) + 1];
  if (p != nullptr) p[0] = 0;
  return p;
}

WChar *wstring_dup(const WChar *s) {
  if (s == nullptr) return nullptr;
  const size_t n = std::wcslen(s);
  WChar *p = new (std::nothrow) WChar[n + 1];
  if (p != nullptr) std::wmemcpy(p, s, n + 1);
  return p;
}

void wstring_free(WChar *s) {
  if (s != broker::detail::shared_empty_wstring) delete[] s;
}

}  // namespace CORBA

BROKER_NAMESPACE_END
