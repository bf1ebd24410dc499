#include "db/team_failure.h"

#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace norta::db {

namespace {

struct Cause {
  std::array<std::string_view, 3> signs;  // any of them in the message, lower-cased; "" unused
  std::string_view words;
};

// The causes a member can act on, by the words of libpq and of the server (English, as a
// server without a translation of its own answers); the first that fits is told.
constexpr std::array<Cause, 12> CAUSES = {{
    {{"does not match host name", "", ""},
     "サーバーの証明書が、指定したホストのものではありません。ホストはサーバーの証明書にある名前で"
     "指定してください。"},
    {{"certificate verify failed", "root certificate", "certificate"},
     "サーバーの証明書を確かめられませんでした。管理者から受け取った CA "
     "証明書のファイルを指定してください。"},
    {{"server does not support ssl", "", ""},
     "サーバーが暗号化した接続（TLS）に対応していません。サーバーの TLS "
     "の設定を管理者に依頼してください。"},
    {{"connection refused", "", ""},
     "サーバーが接続を受け付けませんでした。ホストとポートが正しいか、サーバーが動いているかを確か"
     "め"
     "てください。"},
    {{"could not translate host name", "name or service not known", "no such host"},
     "ホストが見つかりません。ホストの綴りと、ネットワークにつながっているかを確かめてください。"},
    {{"timeout expired", "timed out", ""},
     "サーバーから時間内に応答がありませんでした。ネットワークにつながっているか、ファイアウォール"
     "がポートを通すかを確かめてください。"},
    {{"no route to host", "network is unreachable", ""},
     "サーバーまでネットワークがつながっていません。ネットワークへの接続を確かめてください。"},
    {{"password authentication failed", "no password supplied", "authentication failed"},
     "ユーザーかパスワードが受け付けられませんでした。パスワードは PostgreSQL "
     "のパスワードファイル（.pgpass）に、ホスト・ポート・データベース・ユーザーが一致する行で置いて"
     "ください。"},
    {{"no pg_hba.conf entry", "", ""},
     "サーバーがこのパソコンからの接続を許可していません。pg_hba.conf "
     "の設定を管理者に依頼してください。"},
    {{"database \"", "", ""},  // 'database "x" does not exist'
     "データベースが見つかりません。データベースの名前を確かめてください。"},
    {{"role \"", "", ""},  // 'role "x" does not exist'
     "ユーザーがサーバーに登録されていません。ユーザーの名前を確かめるか、登録を管理者に依頼して"
     "ください。"},
    {{"too many connections", "starting up", "shutting down"},
     "サーバーが今は接続を受け付けていません。しばらくしてからもう一度お試しください。"},
}};

bool ascii_only(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string describe_team_failure(std::string_view message) {
  const std::string raw(text::trim_view(message));
  if (!ascii_only(raw)) return raw;
  const std::string lower = lower_ascii(raw);
  std::string_view words = "チームのサーバーに接続できませんでした。";
  for (const Cause& cause : CAUSES) {
    const bool fits = std::any_of(cause.signs.begin(), cause.signs.end(), [&](std::string_view s) {
      return !s.empty() && lower.find(s) != std::string::npos;
    });
    if (fits) {
      words = cause.words;
      break;
    }
  }
  std::string out(words);
  if (!raw.empty()) out += "\n\n詳細：" + raw;
  return out;
}

}  // namespace norta::db
