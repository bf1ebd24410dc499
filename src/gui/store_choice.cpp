#include "store_choice.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>
#include <exception>

#include "db/team_store.h"
#include "text_convert.h"

namespace norta::gui {

namespace {

constexpr const char* CA_FILE_SETTING = "sslrootcert";

QString encoded(const QString& part) {
  return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

// A host as an address names it: an IPv6 address in brackets, a name or IPv4 address as it is,
// anything else (a socket folder) percent-encoded.
QString host_part(const QString& host) {
  // Example: "::1" becomes "[::1]", "db.example.jp" passes through unchanged, and "/run/pg"
  // becomes "%2Frun%2Fpg".
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) return host;
  if (host.contains(QLatin1Char(':'))) return QLatin1Char('[') + host + QLatin1Char(']');
  return encoded(host);
}

}  // namespace

std::string team_address_of(const TeamFields& fields) {
  const QString host = fields.host.trimmed();
  const QString database = fields.database.trimmed();
  if (host.isEmpty() || database.isEmpty()) {
    throw db::TeamAddressError("チームのサーバーのホストとデータベースを入力してください");
  }
  QString address = QStringLiteral("postgresql://");
  const QString user = fields.user.trimmed();
  if (!user.isEmpty()) address += encoded(user) + QLatin1Char('@');
  address += host_part(host) + QLatin1Char(':') + QString::number(fields.port);
  address += QLatin1Char('/') + encoded(database);
  QStringList settings;
  const QString ca_file = fields.ca_file.trimmed();
  if (!ca_file.isEmpty()) {
    settings << QString::fromLatin1(CA_FILE_SETTING) + QLatin1Char('=') + encoded(ca_file);
  }
  for (const auto& [key, value] : fields.other) {
    if (key == QLatin1String(CA_FILE_SETTING)) continue;
    settings << encoded(key) + QLatin1Char('=') + encoded(value);
  }
  if (!settings.isEmpty()) address += QLatin1Char('?') + settings.join(QLatin1Char('&'));
  return to_utf8(address);
}

TeamFields team_fields_of(const std::string& address) {
  TeamFields fields;
  const QUrl url(to_qstring(address), QUrl::StrictMode);
  const QString scheme = url.scheme();
  // Anything but a valid postgresql or postgres URL returns default fields: blank texts and port
  // 5432.
  if (!url.isValid() ||
      (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
    return fields;
  }
  fields.host = url.host(QUrl::FullyDecoded);
  fields.port = url.port(DEFAULT_TEAM_PORT);
  fields.database = url.path(QUrl::FullyDecoded);
  // The path keeps its leading slash, so "/d" becomes "d".
  if (fields.database.startsWith(QLatin1Char('/'))) fields.database.remove(0, 1);
  fields.user = url.userName(QUrl::FullyDecoded);
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (key == QLatin1String(CA_FILE_SETTING)) {
      fields.ca_file = value;
    } else {
      fields.other.append({key, value});
    }
  }
  return fields;
}

QString default_member_name() {
  // The first non-blank of these variables wins; with none set, the home folder's name is used.
  for (const char* variable : {"USERNAME", "USER", "LOGNAME"}) {
    const QString name = qEnvironmentVariable(variable).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QDir::home().dirName();
}

StoreChoice read_store_choice(const db::Store& store) {
  const db::Store local = store.local();
  StoreChoice choice;
  choice.team_address = db::get_app_state(local, TEAM_ADDRESS_KEY);
  choice.member = db::get_app_state(local, MEMBER_KEY);
  if (choice.member.empty()) choice.member = to_utf8(default_member_name());
  return choice;
}

void save_store_choice(const db::Store& store, const StoreChoice& choice) {
  const std::pair<std::string, std::string> values[] = {{TEAM_ADDRESS_KEY, choice.team_address},
                                                        {MEMBER_KEY, choice.member}};
  // Both keys are written by a single set_app_states call, always to the local file.
  db::set_app_states(store.local(), values);
}

std::shared_ptr<db::TeamStore> open_team_store(const std::string& address,
                                               const std::string& member) {
  auto team = std::make_shared<db::TeamStore>(address);
  // The store records who changed what under this name; none kept: the computer's user name.
  if (!member.empty()) team->set_member(member);
  return team;
}

StoreChoice store_choice_for_start(const std::optional<std::string>& from_option,
                                   const db::Store& store) {
  StoreChoice choice;
  try {
    choice = read_store_choice(store);
  } catch (const std::exception&) {
    // A first start has no file yet, and a damaged one is dealt with when the window opens it:
    // either way this computer's own store is opened, unless --store names another.
    choice = {{}, to_utf8(default_member_name())};
  }
  // The option replaces only the address; the member stays the kept or default name.
  if (from_option) choice.team_address = *from_option;
  return choice;
}

}  // namespace norta::gui
