// The file and message dialogs a window runs for its page.
#include "base/glib_handle.h"
#include "platform/gtk/gtk_shell.h"

namespace mendrel::platform {
namespace {

// Frees the names along with the list; GlibHandle needs a function of one argument for this.
void free_file_names(GSList* names) {
  g_slist_free_full(names, g_free);
}
using FileNamesHandle = base::GlibHandle<GSList, free_file_names>;

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    // The new filter has a floating reference that the chooser takes over when it is added, so
    // nothing is freed here.
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Extensions match in any letter case, as "md" and "MD" are one type.
      std::string pattern = "*.";
      for (char c : extension) {
        if (g_ascii_isalpha(c)) {
          // "md" becomes "*.[mM][dD]" and "mp3" becomes "*.[mM][pP]3".
          pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(file_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
}

// An existing folder is opened as it is. Anything else is split into folder and name, and the name
// need not exist yet, which suits a suggested file name.
void set_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const base::TextHandle folder(g_path_get_dirname(path.c_str()));
  const base::TextHandle name(g_path_get_basename(path.c_str()));
  // A bare "notes.md" has the dirname ".", which would point at the process's working directory;
  // the chooser's own starting folder is kept instead.
  if (std::string_view(folder.get()) != "." && g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder.get());
  }
  if (saving) gtk_file_chooser_set_current_name(chooser, name.get());
}

}  // namespace

// Cancelling gives no value at all, which callers can tell from a list of names. Saving wins over
// `directory` when both are set, and it also rules out choosing several files.
std::optional<std::vector<std::string>> GtkShellWindow::choose_files(
    const FileDialogRequest& request) {
  const GtkFileChooserAction action = request.saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const base::ObjectHandle<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), window_,
                                  action, request.saving ? "_Save" : "_Open", "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_select_multiple(chooser, !request.saving && request.multiple);
  if (request.saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request.filters);
  set_default_path(chooser, request.default_path, request.saving);

  std::optional<std::vector<std::string>> chosen;
  // Blocks in a nested main loop until the user answers, so other events are still handled
  // meanwhile.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    // The list and its strings belong to this caller; each name is copied before the handle frees
    // them.
    const FileNamesHandle files(gtk_file_chooser_get_filenames(chooser));
    for (GSList* item = files.get(); item != nullptr; item = item->next) {
      chosen->emplace_back(static_cast<char*>(item->data));
    }
  }
  return chosen;
}

void GtkShellWindow::show_message(const std::string& title, const std::string& message) {
  // The message goes in through "%s", so a "%" in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  // GTK keeps a top-level window alive after its dialog has answered, so it has to be destroyed
  // here.
  gtk_widget_destroy(dialog);
}

}  // namespace mendrel::platform
