// An in-window file chooser with the rules of the system's common file dialogs: an open
// needs an existing file, a save asks before replacing one, a typed name without an
// extension gets the default one, and the program's working folder never changes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct FileFilter {
    std::string label;      // "SysEx (*.syx)"
    std::string extension;  // "syx"; empty: all files
};

class FileBrowser {
public:
    enum class Mode { Open, Save };
    enum class Verdict { Accepted, ConfirmOverwrite, Rejected };

    struct Entry {
        std::string name;
        bool folder = false;
    };

    FileBrowser(Mode mode, std::filesystem::path folder, std::vector<FileFilter> filters, std::string defaultExtension);

    Mode mode() const { return m_mode; }
    const std::filesystem::path& folder() const { return m_folder; }
    // Sub-folders first, then the files the current filter shows, each sorted by name
    // without regard to case; names starting with "." are left out.
    const std::vector<Entry>& entries() const { return m_entries; }
    const std::vector<FileFilter>& filters() const { return m_filters; }
    int filter() const { return m_filter; }
    const std::string& fileName() const { return m_fileName; }
    // Why the last action failed ("" when it did not).
    const std::string& message() const { return m_message; }

    void setFilter(int index);
    void setFileName(std::string name) { m_fileName = std::move(name); }
    bool setFolder(const std::filesystem::path& folder);
    bool enter(const std::string& name);  // a sub-folder of the current one, or ".."
    bool up();
    void refresh();
    // An entry clicked once: a file name goes into the name field.
    void select(const Entry& entry);

    // Tries to finish with the typed name (relative to the folder, or absolute).
    Verdict accept();
    // After ConfirmOverwrite: the user agreed to replace the file.
    Verdict confirmOverwrite();
    // The chosen file once accept or confirmOverwrite answered Accepted.
    const std::filesystem::path& chosen() const { return m_chosen; }

private:
    std::filesystem::path candidate() const;
    bool shows(const std::filesystem::path& file) const;

    Mode m_mode;
    std::filesystem::path m_folder;
    std::vector<FileFilter> m_filters;
    std::string m_defaultExtension;
    int m_filter = 0;
    std::vector<Entry> m_entries;
    std::string m_fileName;
    std::string m_message;
    std::filesystem::path m_pending;
    std::filesystem::path m_chosen;
};

// The program files' filters: "SysEx (*.syx)" and "All files".
std::vector<FileFilter> syxFileFilters();
