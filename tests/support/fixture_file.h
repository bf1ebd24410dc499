#pragma once
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace norta::testing {

// The bytes of a file in tests/data.
inline std::string read_test_data(const std::string& name) {
  std::ifstream in(test_data(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace norta::testing
