#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"

namespace norta::db {
class TeamStore;
}

// Which store this computer opens: its own file or the team's server. The choice is kept in the
// computer's own file (never on the server), as the address without any password and the name
// the member is shown by to the others.
namespace norta::gui {

// The local file's app_state keys of the choice.
inline constexpr const char* TEAM_ADDRESS_KEY = "store.team_address";
inline constexpr const char* MEMBER_KEY = "store.member";

inline constexpr int DEFAULT_TEAM_PORT = 5432;

// The parts of a team store's address as データ管理 shows them.
struct TeamFields {
  QString host;
  int port = DEFAULT_TEAM_PORT;
  QString database;
  QString user;
  QString ca_file;  // becomes sslrootcert; empty: libpq's own place
  // Other settings of a kept address (sslmode, options ...), carried along as they were.
  QList<QPair<QString, QString>> other;
};

// The "postgresql://user@host:port/database?sslrootcert=..." address of the fields, each part
// percent-encoded. Throws db::TeamAddressError when the host or the database is missing; the
// store's own rules are read_team_address's.
std::string team_address_of(const TeamFields& fields);
// The fields of a kept address; empty fields (and the default port) for one that cannot be read.
TeamFields team_fields_of(const std::string& address);

// The name of the computer's user: the default of the member's name.
QString default_member_name();

struct StoreChoice {
  std::string team_address;  // empty: this computer's own file
  std::string member;
};
// Reads the choice from the local file of `store`; a member not named yet is the computer's
// user. Throws DatabaseError when the file cannot be read.
StoreChoice read_store_choice(const db::Store& store);
void save_store_choice(const db::Store& store, const StoreChoice& choice);

// The team store of `address`, for the member of that name. Throws db::TeamAddressError.
std::shared_ptr<db::TeamStore> open_team_store(const std::string& address,
                                               const std::string& member);

// The store of this start: the team store of --store when given, else the one the local file of
// `store` keeps; an empty address when there is none (or the file cannot be read yet, as at the
// first start).
StoreChoice store_choice_for_start(const std::optional<std::string>& from_option,
                                   const db::Store& store);

}  // namespace norta::gui
