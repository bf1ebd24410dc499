/*
 * Builds the text a caught failure is reported with, taken from the exception's dynamic type and
 * its message. On GCC and Clang the type name is demangled, and on any compiler a leading "class
 * "/"struct " and every namespace qualifier before the first '<' are removed.
 */
#include "services/failure_text.h"

#include <memory>
#include <string_view>
#include <typeinfo>

#if defined(__GNUG__) || defined(__clang__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace norta::services {

namespace {

std::string demangle(const char* name) {
#if defined(__GNUG__) || defined(__clang__)
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free; on a nonzero status the
  // mangled name is returned as it is.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  if (status == 0 && out) return out.get();
#endif
  return name;
}

// "class norta::db::DatabaseError" (MSVC) and "norta::db::DatabaseError" both become
// "DatabaseError"; template arguments, should a failure class have any, are left alone.
std::string strip_qualifiers(std::string name) {
  for (std::string_view prefix : {"class ", "struct "}) {
    if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  }
  const std::size_t angle = name.find('<');
  // The search for "::" is bounded by the first '<', so "a::B<c::D>" becomes "B<c::D>"; with no
  // '<' the whole name is searched.
  const std::size_t last = name.rfind("::", angle);
  if (last != std::string::npos && (angle == std::string::npos || last < angle)) {
    name.erase(0, last + 2);
  }
  return name;
}

}  // namespace

std::string failure_kind_name(const std::exception& e) {
  return strip_qualifiers(demangle(typeid(e).name()));
}

std::string failure_text(const std::exception& e) {
  return failure_kind_name(e) + ": " + e.what();
}

std::string current_failure_text() {
  try {
    // Rethrows the exception currently being handled so its type can be caught; a non-standard
    // exception gets the fixed text.
    throw;
  } catch (const std::exception& e) {
    return failure_text(e);
  } catch (...) {
    return "UnknownError: 詳細不明の例外";
  }
}

}  // namespace norta::services
