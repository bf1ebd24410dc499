/*
 * Gives the folder of the running executable by asking each platform for the executable's own path
 * and taking its parent; any failure gives an empty path.
 */
#include "resources/program_dir.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <cstdint>

#include <mach-o/dyld.h>
#endif

namespace norta::resources {

std::filesystem::path program_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef _WIN32
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return fs::path(buf.substr(0, n)).parent_path();
    // A path that fills the whole buffer may have been cut short, so the buffer doubles and the
    // call is repeated.
    buf.resize(buf.size() * 2);
  }
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  // Called with no buffer, it only reports the size needed.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
  const fs::path self = fs::canonical(buf.c_str(), ec);
  return ec ? fs::path() : self.parent_path();
#else
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
#endif
}

}  // namespace norta::resources
