// The in-window file chooser's rules.
#include "apps/emulator/gui/file_browser.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace {

// Keeps the state behind a file chooser: an absolute folder, its filtered listing, a typed name
// and the outcome. Folder and filter changes end in refresh(), which rebuilds the listing.
// accept() judges the typed name and either sets m_chosen, parks the path in m_pending until
// confirmOverwrite(), or leaves a message. File system queries report through error codes, so a
// failed one becomes a message or a shorter listing.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<FileFilter> syxFileFilters() { return {{"SysEx (*.syx)", "syx"}, {"All files", ""}}; }

FileBrowser::FileBrowser(Mode mode, fs::path folder, std::vector<FileFilter> filters, std::string defaultExtension)
    : m_mode(mode), m_filters(std::move(filters)), m_defaultExtension(std::move(defaultExtension)) {
    // shows() indexes m_filters unchecked, so the list must hold at least one filter for the
    // initial index 0.
    if (m_filters.empty()) m_filters.push_back({"All files", ""});
    std::error_code ec;
    if (folder.empty()) folder = fs::current_path(ec);
    // An unusable start folder falls back to the current one, and that second call clears the
    // message left by the first.
    if (!setFolder(folder)) setFolder(fs::current_path(ec));
}

bool FileBrowser::shows(const fs::path& file) const {
    const std::string& ext = m_filters[static_cast<std::size_t>(m_filter)].extension;
    if (ext.empty()) return true;
    // extension() keeps its dot and gives only the last part, so "A.SYX" matches the filter "syx".
    return lower(file.extension().string()) == "." + lower(ext);
}

void FileBrowser::refresh() {
    m_entries.clear();
    std::error_code ec;
    std::vector<Entry> folders, files;
    for (fs::directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // A separate error code keeps one unreadable entry from ending the loop; that entry is
        // then handled as a file.
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            folders.push_back({name, true});
        } else if (shows(it->path())) {
            files.push_back({name, false});
        }
    }
    auto byName = [](const Entry& a, const Entry& b) { return lower(a.name) < lower(b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    m_entries = std::move(folders);
    m_entries.insert(m_entries.end(), files.begin(), files.end());
}

bool FileBrowser::setFolder(const fs::path& folder) {
    std::error_code ec;
    // Resolving ".." and links first lets up() work by cutting off the last part. m_folder changes
    // only after the checks, so a refused folder leaves the old listing in place.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || !fs::is_directory(absolute, ec)) {
        m_message = "Not a folder: " + folder.string();
        return false;
    }
    m_folder = absolute;
    m_message.clear();
    refresh();
    return true;
}

bool FileBrowser::enter(const std::string& name) { return name == ".." ? up() : setFolder(m_folder / name); }

bool FileBrowser::up() { return m_folder.has_parent_path() && setFolder(m_folder.parent_path()); }

void FileBrowser::setFilter(int index) {
    if (index < 0 || index >= static_cast<int>(m_filters.size())) return;
    m_filter = index;
    refresh();
}

void FileBrowser::select(const Entry& entry) {
    if (!entry.folder) m_fileName = entry.name;
}

// With the default extension "syx", "song" becomes "song.syx" while "song.mid" stays as typed.
fs::path FileBrowser::candidate() const {
    fs::path typed(m_fileName);
    if (!typed.has_extension() && !m_defaultExtension.empty()) typed += "." + m_defaultExtension;
    return typed.is_absolute() ? typed : m_folder / typed;
}

FileBrowser::Verdict FileBrowser::accept() {
    // Earlier results go first, so a rejected attempt cannot be followed by confirming an older
    // path.
    m_chosen.clear();
    m_pending.clear();
    if (m_fileName.empty()) {
        m_message = "Type or pick a file name.";
        return Verdict::Rejected;
    }
    std::error_code ec;
    // Tested without the default extension: typing "banks" opens an existing folder of that name
    // before "banks.syx" is considered.
    const fs::path typed = fs::path(m_fileName).is_absolute() ? fs::path(m_fileName) : m_folder / m_fileName;
    if (fs::is_directory(typed, ec)) {  // a folder name opens the folder, as in the system dialogs
        setFolder(typed);
        m_fileName.clear();
        return Verdict::Rejected;
    }
    const fs::path path = candidate();
    const fs::file_status status = fs::status(path, ec);
    if (m_mode == Mode::Open) {
        if (!fs::is_regular_file(status)) {
            m_message = "File not found: " + path.filename().string();
            return Verdict::Rejected;
        }
        m_chosen = path;
        m_message.clear();
        return Verdict::Accepted;
    }
    if (!fs::is_directory(path.parent_path(), ec)) {
        m_message = "Folder not found: " + path.parent_path().string();
        return Verdict::Rejected;
    }
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            m_message = "Not a file: " + path.filename().string();
            return Verdict::Rejected;
        }
        // m_chosen stays empty until confirmOverwrite() moves the path over, which works once per
        // question.
        m_pending = path;
        m_message = path.filename().string() + " already exists. Replace it?";
        return Verdict::ConfirmOverwrite;
    }
    m_chosen = path;
    m_message.clear();
    return Verdict::Accepted;
}

FileBrowser::Verdict FileBrowser::confirmOverwrite() {
    if (m_pending.empty()) return Verdict::Rejected;
    m_chosen = m_pending;
    m_pending.clear();
    m_message.clear();
    return Verdict::Accepted;
}
