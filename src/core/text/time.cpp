/*
 * Formats instants in the machine's local time zone through the C library. Each call converts to
 * time_t, fills a std::tm with the platform's reentrant localtime variant, and formats the result
 * with strftime.
 */
#include "text/time.h"

#include <fmt/format.h>
#include <ctime>

namespace norta::text {

namespace {
std::tm local_tm(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}
}  // namespace

std::string local_iso_timestamp(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(tp);
  // The part below the whole second; e.g. 250 ms gives 250000 and a ".250000" suffix.
  const auto micros = duration_cast<microseconds>(tp - secs).count();
  const std::tm tm = local_tm(system_clock::to_time_t(secs));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  if (micros == 0) return buf;
  return fmt::format("{}.{:06d}", buf, micros);
}

std::string local_time_text(std::chrono::system_clock::time_point tp, const char* pattern) {
  const std::tm tm = local_tm(std::chrono::system_clock::to_time_t(tp));
  char buf[128];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  // strftime returns 0 when the text would not fit in 128 bytes, so an overlong result comes back
  // empty.
  return std::string(buf, n);
}

}  // namespace norta::text
