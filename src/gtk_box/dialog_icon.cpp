// The theme answers once; its answer (the icon's file) is kept in the user's
// cache folder together with a digest of everything the answer depended on:
// the icon and GTK theme names, the size, the text direction, GTK's version,
// the icon search path, and the state of every theme folder on it. The kept
// file is used only while that digest still matches, so an installed,
// removed or updated theme, icon or icon cache, another theme, a HiDPI
// screen or a change while the box is up all go back to the theme itself.
#include "gtk_box/dialog_icon.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr GtkIconSize kIconSize = GTK_ICON_SIZE_DIALOG;
constexpr const char* kIconNameKey = "quivo-icon-name";

int IconPixels() {
  int width = 0, height = 0;
  gtk_icon_size_lookup(kIconSize, &width, &height);
  return std::min(width, height);
}

std::string Path(const std::string& folder, const char* name) {
  gchar* path = g_build_filename(folder.c_str(), name, nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

// The icon theme's default search path, in its order. Compared with the
// theme's own before an answer is kept, so a GTK that looks elsewhere only
// ever loses the shortcut.
std::vector<std::string> SearchPath() {
  std::vector<std::string> path{Path(g_get_user_data_dir(), "icons"),
                                Path(g_get_home_dir(), ".icons")};
  const gchar* const* system = g_get_system_data_dirs();
  for (const gchar* const* folder = system; *folder != nullptr; ++folder) {
    path.push_back(Path(*folder, "icons"));
  }
  for (const gchar* const* folder = system; *folder != nullptr; ++folder) {
    path.push_back(Path(*folder, "pixmaps"));
  }
  return path;
}

bool SameSearchPath(GtkIconTheme* theme, const std::vector<std::string>& ours) {
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  bool same = count >= 0 && static_cast<std::size_t>(count) == ours.size();
  for (gint i = 0; same && i < count; ++i) same = ours[static_cast<std::size_t>(i)] == path[i];
  g_strfreev(path);
  return same;
}

// One line for `path`: its modification time to the nanosecond and its
// size, or that it is missing.
bool AddStatus(std::string& stamp, const std::string& path, struct stat* status = nullptr) {
  struct stat own;
  struct stat& info = status != nullptr ? *status : own;
  stamp += path;
  if (stat(path.c_str(), &info) != 0) {
    stamp += " -\n";
    return false;
  }
  stamp += ' ' + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) +
           ' ' + std::to_string(info.st_size) + '\n';
  return true;
}

std::vector<std::string> SubFolders(const std::string& folder) {
  std::vector<std::string> folders;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return folders;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    const std::string path = Path(folder, name.c_str());
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) folders.push_back(path);
  }
  closedir(dir);
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The folders below a theme folder, which GTK reads one by one when the
// theme has no current icon-theme.cache: an icon added to any of them
// changes its time. Icon folders sit two levels down ("48x48/status").
void AddTree(std::string& stamp, const std::string& folder, int depth) {
  for (const std::string& sub : SubFolders(folder)) {
    AddStatus(stamp, sub);
    if (depth > 1) AddTree(stamp, sub, depth - 1);
  }
}

// Every theme folder on the search path: a theme added or removed changes
// its parent's time; a theme with a current icon-theme.cache is read through
// that cache, which GTK trusts only while it is newer than the folder.
void AddThemeFolders(std::string& stamp, const std::vector<std::string>& searchPath) {
  for (const std::string& base : searchPath) {
    if (!AddStatus(stamp, base)) continue;
    for (const std::string& theme : SubFolders(base)) {
      struct stat folder, cache;
      AddStatus(stamp, theme, &folder);
      AddStatus(stamp, Path(theme, "index.theme"));
      const bool cached = AddStatus(stamp, Path(theme, "icon-theme.cache"), &cache);
      const bool current = cached && (cache.st_mtim.tv_sec > folder.st_mtim.tv_sec ||
                                      (cache.st_mtim.tv_sec == folder.st_mtim.tv_sec &&
                                       cache.st_mtim.tv_nsec >= folder.st_mtim.tv_nsec));
      if (!current) AddTree(stamp, theme, 3);
    }
  }
}

gchar* Setting(GtkImage* image, const char* name) {
  gchar* value = nullptr;
  g_object_get(gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(image))), name, &value,
               nullptr);
  return value;
}

// Where the shortcut may stand in for the theme; false where only the
// theme knows. GTK's own CSS themes leave icons as named, whereas another
// theme or the user's gtk.css may ask for symbolic icons instead, which
// nothing outside GTK can read back. GTK_THEME overrides the setting.
bool Shortcut(GtkImage* image) {
  if (gtk_widget_get_scale_factor(GTK_WIDGET(image)) != 1) return false;
  const std::string userCss = Path(Path(g_get_user_config_dir(), "gtk-3.0"), "gtk.css");
  if (g_file_test(userCss.c_str(), G_FILE_TEST_EXISTS)) return false;
  std::string theme;
  if (const char* forced = g_getenv("GTK_THEME"); forced != nullptr && *forced != '\0') {
    theme = forced;
    theme.resize(std::min(theme.size(), theme.find(':')));
  } else {
    gchar* name = Setting(image, "gtk-theme-name");
    theme = name != nullptr ? name : "";
    g_free(name);
  }
  const std::string builtIn = "/org/gtk/libgtk/theme/" + theme + "/gtk.css";
  return !theme.empty() && g_resources_get_info(builtIn.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                nullptr, nullptr, nullptr);
}

// The digest of everything but the file itself.
std::string Stamp(GtkImage* image, const char* name, const std::vector<std::string>& searchPath) {
  gchar* iconTheme = Setting(image, "gtk-icon-theme-name");
  std::string stamp =
      std::string("icon ") + name + '\n' + "icon theme " + (iconTheme != nullptr ? iconTheme : "") +
      '\n' + "size " + std::to_string(IconPixels()) + '\n' + "direction " +
      (gtk_widget_get_direction(GTK_WIDGET(image)) == GTK_TEXT_DIR_RTL ? "rtl" : "ltr") + '\n' +
      "gtk " + std::to_string(gtk_get_major_version()) + '.' +
      std::to_string(gtk_get_minor_version()) + '.' + std::to_string(gtk_get_micro_version()) +
      '\n';
  g_free(iconTheme);
  AddThemeFolders(stamp, searchPath);
  return stamp;
}

std::string Digest(std::string stamp, const std::string& file) {
  AddStatus(stamp, file);
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, stamp.data(),
                                                static_cast<gssize>(stamp.size()));
  std::string result(digest);
  g_free(digest);
  return result;
}

std::string CacheFile() {
  return Path(Path(g_get_user_cache_dir(), "quivo"), "icons");
}

bool InSearchPath(const std::string& file, const std::vector<std::string>& searchPath) {
  return std::any_of(searchPath.begin(), searchPath.end(), [&file](const std::string& base) {
    return file.compare(0, base.size() + 1, base + '/') == 0;
  });
}

// A PNG named as such: the pixels GTK's own load gives, without guessing
// the file's type from the MIME database first.
GdkPixbuf* LoadPng(const char* file) {
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file, &data, &length, nullptr)) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (loader != nullptr) {
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data), length, nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      if (pixbuf != nullptr) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
  }
  g_free(data);
  return pixbuf;
}

// The kept file's pixels, when the kept answer still holds.
GdkPixbuf* KeptIcon(const char* name, const std::string& stamp,
                    const std::vector<std::string>& searchPath) {
  GKeyFile* cache = g_key_file_new();
  GdkPixbuf* pixbuf = nullptr;
  if (g_key_file_load_from_file(cache, CacheFile().c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* file = g_key_file_get_string(cache, name, "file", nullptr);
    gchar* digest = g_key_file_get_string(cache, name, "digest", nullptr);
    if (file != nullptr && digest != nullptr && InSearchPath(file, searchPath) &&
        Digest(stamp, file) == digest) {
      pixbuf = LoadPng(file);
    }
    g_free(file);
    g_free(digest);
  }
  g_key_file_free(cache);
  const int pixels = IconPixels();
  if (pixbuf != nullptr &&
      (gdk_pixbuf_get_width(pixbuf) != pixels || gdk_pixbuf_get_height(pixbuf) != pixels)) {
    g_clear_object(&pixbuf);
  }
  return pixbuf;
}

// Asks the theme as the image will, and keeps the answer when a plain load
// of the file gives the very pixels GTK would draw: a PNG of exactly the
// asked size, from a folder of that size, not recoloured as symbolic.
void KeepThemeAnswer(GtkImage* image, const char* name, const std::string& stamp,
                     const std::vector<std::string>& searchPath) {
  GtkIconTheme* theme = gtk_icon_theme_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(image)));
  if (!SameSearchPath(theme, searchPath)) return;
  const int pixels = IconPixels();
  const GtkIconLookupFlags flags = static_cast<GtkIconLookupFlags>(
      GTK_ICON_LOOKUP_USE_BUILTIN |
      (gtk_widget_get_direction(GTK_WIDGET(image)) == GTK_TEXT_DIR_RTL ? GTK_ICON_LOOKUP_DIR_RTL
                                                                       : GTK_ICON_LOOKUP_DIR_LTR));
  GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(theme, name, pixels, 1, flags);
  if (info == nullptr) return;
  const gchar* found = gtk_icon_info_get_filename(info);
  const std::string file = found != nullptr ? found : "";
  int width = 0, height = 0;
  const bool plain =
      !file.empty() && g_str_has_suffix(file.c_str(), ".png") && !gtk_icon_info_is_symbolic(info) &&
      gtk_icon_info_get_base_size(info) == pixels && gtk_icon_info_get_base_scale(info) == 1 &&
      gdk_pixbuf_get_file_info(file.c_str(), &width, &height) != nullptr && width == pixels &&
      height == pixels && InSearchPath(file, searchPath);
  g_object_unref(info);
  if (!plain) return;

  // Other icons' answers stay; a cache that cannot be written only costs
  // the next box the theme's lookup.
  const std::string path = CacheFile();
  GKeyFile* cache = g_key_file_new();
  g_key_file_load_from_file(cache, path.c_str(), G_KEY_FILE_NONE, nullptr);
  g_key_file_set_string(cache, name, "file", file.c_str());
  g_key_file_set_string(cache, name, "digest", Digest(stamp, file).c_str());
  gchar* folder = g_path_get_dirname(path.c_str());
  if (g_mkdir_with_parents(folder, 0700) == 0) {
    g_key_file_save_to_file(cache, path.c_str(), nullptr);
  }
  g_free(folder);
  g_key_file_free(cache);
}

// A change of theme or screen scale while the box is up: the theme decides
// again, as it would for any GTK image.
void AskTheme(GtkImage* image) {
  const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(image), kIconNameKey));
  if (gtk_image_get_storage_type(image) == GTK_IMAGE_PIXBUF) {
    gtk_image_set_from_icon_name(image, name, kIconSize);
  }
}

}  // namespace

void SetDialogIcon(GtkImage* image, const char* name) {
  gtk_image_set_from_icon_name(image, name, kIconSize);
  if (!Shortcut(image)) return;
  const std::vector<std::string> searchPath = SearchPath();
  const std::string stamp = Stamp(image, name, searchPath);
  GdkPixbuf* pixbuf = KeptIcon(name, stamp, searchPath);
  if (pixbuf == nullptr) {
    KeepThemeAnswer(image, name, stamp, searchPath);
    return;
  }
  // Screen readers hear the icon's name ("Question" and the like, in the
  // user's language), which GTK gives only to an image set by name.
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(image));
  const std::string spoken = atk_object_get_name(accessible) ? atk_object_get_name(accessible) : "";
  gtk_image_set_from_pixbuf(image, pixbuf);
  g_object_unref(pixbuf);
  if (!spoken.empty()) atk_object_set_name(accessible, spoken.c_str());

  g_object_set_data(G_OBJECT(image), kIconNameKey, const_cast<char*>(name));
  GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(image)));
  for (const char* signal : {"notify::gtk-icon-theme-name", "notify::gtk-theme-name"}) {
    g_signal_connect_object(settings, signal, G_CALLBACK(AskTheme), image, G_CONNECT_SWAPPED);
  }
  g_signal_connect(image, "notify::scale-factor", G_CALLBACK(AskTheme), nullptr);
}
