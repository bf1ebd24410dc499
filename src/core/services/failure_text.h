#pragma once
#include <exception>
#include <string>

// The text a caught failure is reported with: its kind name, ": " and its message. The kind
// name is the failure's class name without namespaces ("DatabaseError", "runtime_error"), the
// same on every compiler.
namespace norta::services {

std::string failure_kind_name(const std::exception& e);
std::string failure_text(const std::exception& e);

// For use inside a catch block: the text of the failure being handled, also when it is not a
// std::exception.
std::string current_failure_text();

}  // namespace norta::services
