#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace norta::testing {

// Sets or unsets one environment variable for the lifetime of the object and puts back what
// was there before, so a test never leaks its environment into the tests after it.
class ScopedEnv final {
 public:
  // `value` empty (std::nullopt) unsets the variable.
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = std::string(old);
    assign(value);
  }
  ~ScopedEnv() { assign(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void assign(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // An empty value removes the variable on Windows, as unsetting does elsewhere.
    ::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace norta::testing
