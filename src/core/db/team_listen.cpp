/*
 * Turns the team store's change notices into TeamChange values and keeps one listening connection
 * alive across losses. The constructor connects at once. wait() then loops in slices of at most
 * SLICE, reopens a missing connection no sooner than RETRY_AFTER after the last attempt, reads
 * notices and returns as soon as any of them parse. lost_ records that a connection existed and
 * went, so the first reconnect after a loss returns every kind at once instead of waiting for new
 * notices.
 */
#include "db/team_listen.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <thread>

#include "log/logging.h"

namespace norta::db {

namespace {

constexpr auto SLICE = std::chrono::milliseconds(50);
constexpr auto RETRY_AFTER = std::chrono::seconds(1);

}  // namespace

std::optional<TeamChange> read_team_change(std::string_view payload) {
  if (payload == "articles") return TeamChange{TeamChange::Kind::articles, 0};
  if (payload == "keywords") return TeamChange{TeamChange::Kind::keywords, 0};
  if (payload == "lease") return TeamChange{TeamChange::Kind::lease, 0};
  constexpr std::string_view ARTICLE_PREFIX = "article:";
  if (payload.substr(0, ARTICLE_PREFIX.size()) != ARTICLE_PREFIX) return std::nullopt;
  const std::string_view digits = payload.substr(ARTICLE_PREFIX.size());
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // An empty number, trailing characters or a number past the int64 range give none: "article:42"
  // gives article 42, while "article:" and "article:42x" give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return TeamChange{TeamChange::Kind::article, id};
}

TeamListener::TeamListener(std::string_view address) : address_(read_team_address(address)) {
  connect();
}

bool TeamListener::connect() {
  // Set before the attempt, so a failed attempt still makes wait() hold off a full RETRY_AFTER
  // before trying again.
  next_attempt_ = std::chrono::steady_clock::now() + RETRY_AFTER;
  try {
    auto conn = std::make_unique<pg::Connection>(address_.parameters);
    conn->exec(std::string("LISTEN ") + TEAM_CHANGES_CHANNEL);
    conn_ = std::move(conn);
    return true;
  } catch (const DatabaseError& e) {
    conn_.reset();
    log::get_logger("database")->warn("チームの変更の通知を受け取れません: {}", e.what());
    return false;
  }
}

std::vector<TeamChange> TeamListener::wait(std::chrono::milliseconds timeout,
                                           const std::atomic<bool>& stop) {
  std::vector<TeamChange> out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!stop.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (!connected()) {
      // Only a connection that was held and went unusable marks a loss; one that never opened
      // leaves lost_ as it was.
      if (conn_ != nullptr) lost_ = true;
      conn_.reset();
      if (now >= next_attempt_ && connect()) {
        if (lost_) {
          log::get_logger("database")->info("チームの変更の通知を受け取り直します");
          lost_ = false;
          return {TeamChange{TeamChange::Kind::articles, 0},
                  TeamChange{TeamChange::Kind::keywords, 0},
                  TeamChange{TeamChange::Kind::lease, 0}};
        }
        continue;
      }
    }
    if (now >= deadline) break;
    // The slice is the smaller of SLICE and the time left. With 120 ms left it is 50 ms; with 30
    // ms left it is 30 ms, so the deadline is never overrun by a whole slice.
    const auto slice = std::min<std::chrono::milliseconds>(
        SLICE, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (conn_ == nullptr) {
      std::this_thread::sleep_for(slice);
      continue;
    }
    const auto payloads =
        conn_->receive_notifications(TEAM_CHANGES_CHANNEL, static_cast<int>(slice.count()));
    if (!payloads) {
      lost_ = true;
      conn_.reset();
      log::get_logger("database")->warn("チームの変更の通知の接続が切れました");
      continue;
    }
    for (const std::string& p : *payloads) {
      if (auto change = read_team_change(p)) out.push_back(*change);
    }
    // Returns on the first batch holding a known notice. Payloads that none of the kinds match are
    // dropped, and the wait goes on until the deadline.
    if (!out.empty()) break;
  }
  return out;
}

}  // namespace norta::db
