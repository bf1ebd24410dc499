#pragma once
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace norta::testing {

// The bytes of a file of tests/data.
inline std::string fixture_bytes(const std::string& name) {
  std::ifstream in(test_data(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace norta::testing
