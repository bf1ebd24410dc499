/*
 * Keeps one running program per data folder, using a local socket whose name is derived from that
 * folder. hand_over and listen are the two ends of it. hand_over sends a single show line to
 * whichever program holds the name. listen takes the name for this program and turns each show
 * line it receives into show_requested. The server is created as a child of this object and is
 * closed in the destructor.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <utility>

#include "text/utf8.h"

namespace norta::gui {

namespace {
constexpr int CONNECT_WAIT_MS = 1000;
const QByteArray SHOW_REQUEST = QByteArrayLiteral("show\n");
}  // namespace

QString SingleInstance::server_name(const std::filesystem::path& data_root) {
  std::error_code ec;
  // Resolving the path first lets relative and absolute spellings of one folder give one name.
  // When resolution fails, the path as given is hashed instead.
  const std::filesystem::path absolute = std::filesystem::weakly_canonical(data_root, ec);
  const std::string key = text::path_to_utf8(ec ? data_root : absolute);
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
  // Keeps only the first 24 hex digits (96 bits of the SHA-256) so the socket name stays short.
  return QStringLiteral("quorvix-norta-") + QString::fromLatin1(hash.toHex().left(24));
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
  if (server_ != nullptr) server_->close();
}

bool SingleInstance::hand_over() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  // Fails within CONNECT_WAIT_MS when no program holds the name, as on the first start.
  if (!socket.waitForConnected(CONNECT_WAIT_MS)) return false;
  socket.write(SHOW_REQUEST);
  const bool written = socket.waitForBytesWritten(CONNECT_WAIT_MS);
  socket.disconnectFromServer();
  // True means the line left this side; no reply from the running program is awaited.
  return written;
}

bool SingleInstance::listen() {
  server_ = new QLocalServer(this);
  // Only this user's programs may ask for the window.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // Drains every pending connection, because one newConnection signal can stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Matching the trimmed word accepts "show" with or without its newline.
        if (socket->readAll().contains(SHOW_REQUEST.trimmed())) emit show_requested();
      });
    }
  });
  if (server_->listen(name_)) return true;
  // A socket file left by a program that ended without closing it; nobody answered hand_over.
  QLocalServer::removeServer(name_);
  // A second failure is returned as false.
  return server_->listen(name_);
}

}  // namespace norta::gui
