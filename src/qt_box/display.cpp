#include "qt_box/display.h"

#include <QtGui/qguiapplication_platform.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "box/description.h"
#include "box_program/box_program.h"

namespace quivo::qt_box {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Qt finds a platform's plugin by its name in any case: "XCB" is xcb.
std::string PluginKey(std::string_view platform) {
  std::string key(platform.substr(0, platform.find(':')));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Platforms that draw where nobody sees: a box there would wait for an
// answer nobody can give, so it counts as not shown.
bool DrawsOnNoScreen(std::string_view key) {
  return key == "offscreen" || key == "minimal";
}

bool Wayland(std::string_view platform) {
  return platform == "wayland" || platform.starts_with("wayland-");
}

// Whether Qt has the plugin for `platform` in one of the folders it loads
// plugins from: Qt ends the process when the one it is told to use is not
// there, as when its display is missing.
bool Installed(std::string_view platform) {
  // The plugin's file is named after its platform, but for Wayland's
  // generic one.
  const QString file =
      QStringLiteral("/platforms/libq") +
      (platform == "wayland"
           ? QStringLiteral("wayland-generic")
           : QString::fromUtf8(platform.data(), static_cast<qsizetype>(platform.size()))) +
      QStringLiteral(".so");
  QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'));
  folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
  for (const QString& folder : folders) {
    if (!folder.isEmpty() && QFileInfo::exists(folder + file)) return true;
  }
  return false;
}

// One connection of our own, dropped at once: Qt opens its own.
bool DisplayOpens(std::string_view platform) {
  if (platform == "xcb") {
    if (Env("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
  }
  if (Wayland(platform)) {
    if (Env("WAYLAND_DISPLAY").empty()) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    // A socket that takes the connection and then drops it is no display.
    const bool answers = wl_display_roundtrip(display) >= 0;
    wl_display_disconnect(display);
    return answers;
  }
  // vnc and the like: a user's own choice, drawn where someone looks, with
  // no display to look for.
  return true;
}

std::vector<std::string> Candidates(bool topmost) {
  std::vector<std::string> names;
  const std::string chosen = Env("QT_QPA_PLATFORM");
  if (!chosen.empty()) {
    for (std::size_t from = 0; from <= chosen.size();) {
      std::size_t end = chosen.find(';', from);
      if (end == std::string::npos) end = chosen.size();
      if (end > from) names.push_back(chosen.substr(from, end - from));
      from = end + 1;
    }
    return names;
  }
  if (topmost) return {"xcb", "wayland"};
  return {"wayland", "xcb"};
}

QtMessageHandler qtHandler = nullptr;
// What the box's program says when the box goes.
const box::Description* described = nullptr;

// What Qt's X11 and Wayland platforms say just before they end the process
// with 1, which would read as No, because the display went away.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Without a session bus Qt's Plasma theme warns that it will not follow
  // changes of the desktop's settings, which a box that lives for seconds
  // never needs; a script's standard error is no place for it.
  if (type != QtFatalMsg && context.category != nullptr &&
      std::string_view(context.category) == "qt.qpa.theme.dbus") {
    return;
  }
  qtHandler(type, context, message);
  if (message.contains(QLatin1String("connection broke"))) {
    box_program::ReportLost(described->displayLost);
  }
}

constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGABRT};
// Made before Qt starts: a crash is no time to translate, nor to allocate.
const box_program::PreparedReport* lostWhileStarting = nullptr;
// Above every descriptor open before Qt started.
int firstNewFd = 0;

// Whether a socket opened since Qt started has been hung up on. Only calls
// that are safe in a signal handler.
bool NewSocketHungUp() {
  for (int fd = firstNewFd; fd < firstNewFd + 64; ++fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
      return true;
    }
  }
  return false;
}

void OnCrashWhileStarting(int number) {
  if (lostWhileStarting != nullptr && NewSocketHungUp()) lostWhileStarting->Send();
  // The fault happens again, or abort raises again, and ends the process as
  // it would have.
  signal(number, SIG_DFL);
}

}  // namespace

StartWatch::StartWatch(const box::Description& description) : lost_(description.displayLost) {
  lostWhileStarting = &lost_;
  firstNewFd = dup(STDIN_FILENO);
  if (firstNewFd >= 0) close(firstNewFd);
  for (int number : kCrashes) signal(number, OnCrashWhileStarting);
}

StartWatch::~StartWatch() {
  for (int number : kCrashes) signal(number, SIG_DFL);
  lostWhileStarting = nullptr;
}

std::optional<std::string> ChoosePlatform(bool topmost) {
  for (const std::string& platform : Candidates(topmost)) {
    // A platform's options follow its name after a colon, and go to Qt with it.
    const std::string key = PluginKey(platform);
    if (DrawsOnNoScreen(key) || !Installed(key)) continue;
    if (DisplayOpens(key)) return platform;
  }
  return std::nullopt;
}

bool CanKeepOnTop(const std::string& platform, const std::string& note) {
  // On a Wayland session an X11 window is XWayland's, which the compositor
  // stacks as it likes: sway and KWin put a fullscreen window with the focus
  // above it, whatever it asks for.
  if (!Wayland(PluginKey(platform)) && Env("WAYLAND_DISPLAY").empty()) return true;
  if (write(STDERR_FILENO, note.data(), note.size()) < 0) {
    // Nothing more to say it with.
  }
  return false;
}

void KeepAboveFullscreen(QWidget* box) {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return;
  // Qt's own connection, so that the change comes after the type Qt wrote
  // as it showed the window.
  xcb_connection_t* connection = x11->connection();
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
  };
  xcb_atom_t types[std::size(box::kTopmostWindowTypes)];
  for (std::size_t i = 0; i < std::size(types); ++i) types[i] = atom(box::kTopmostWindowTypes[i]);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(box->winId()),
                      atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(std::size(types)), types);
  xcb_flush(connection);
}

void WatchForLoss(const box::Description& description) {
  described = &description;
  qtHandler = qInstallMessageHandler(OnQtMessage);
}

class WindowWatch::Filter : public QAbstractNativeEventFilter {
 public:
  explicit Filter(xcb_window_t window) : window_(window) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that another client sent.
    if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
        reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window_) {
      box_program::ReportLost(described->windowDestroyed);
    }
    return false;
  }

 private:
  xcb_window_t window_;
};

WindowWatch::WindowWatch(QWidget* box) {
  if (QCoreApplication::instance() == nullptr) return;
  filter_ = new Filter(static_cast<xcb_window_t>(box->winId()));
  QCoreApplication::instance()->installNativeEventFilter(filter_);
}

WindowWatch::~WindowWatch() {
  if (filter_ == nullptr) return;
  QCoreApplication::instance()->removeNativeEventFilter(filter_);
  delete filter_;
}

}  // namespace quivo::qt_box
