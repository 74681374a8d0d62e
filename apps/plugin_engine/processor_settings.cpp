// The global settings file shared by every instance, and the machine-folder search. Both
// files live together in the folder "VQ4400R" of the user's application-data folder.
#include <cstdlib>

#include "apps/plugin_engine/machine_folder.h"
#include "apps/plugin_engine/platform/user_folders.h"
#include "apps/plugin_engine/vq4k_processor.h"

namespace {
constexpr int kMinEditorWidth = 700;
constexpr int kMaxEditorWidth = 3840;

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

// Both callers open the file by the explicit path from settingsFile, so the name and folder given
// here do not choose the location; the storage format decides how the values are written.
juce::PropertiesFile::Options Vq4kProcessor::getSettingsFileOptions() {
    juce::PropertiesFile::Options o;
    o.applicationName = "VQ4400R";
    o.filenameSuffix = "settings";
    o.folderName = "VQ4400R";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

// An empty settings folder gives a default File, which loading and saving test for and then do
// nothing.
juce::File Vq4kProcessor::settingsFile() {
    const std::string folder = enginefolders::settingsFolder();
    if (folder.empty()) return {};
    return juce::File(folder).getChildFile("VQ4400R.settings");
}

juce::File Vq4kProcessor::homeTxtFile() {
    const std::string folder = enginefolders::settingsFolder();
    if (folder.empty()) return {};
    return juce::File(folder).getChildFile("home.txt");
}

// Each current value is passed as the fallback, so a key absent from the file leaves its member
// unchanged. Without a file nothing changes at all.
void Vq4kProcessor::loadGlobalSettings() {
    const juce::File file = settingsFile();
    if (file == juce::File() || !file.existsAsFile()) return;
    juce::PropertiesFile props(file, getSettingsFileOptions());
    mic2 = props.getBoolValue("mic2", mic2);
    dac20 = props.getBoolValue("dac20", dac20);
    hostClock.store(props.getBoolValue("hostClock", hostClock.load()));
    transportMsgs.store(props.getBoolValue("transportMsgs", transportMsgs.load()));
    knobFollow.store(props.getBoolValue("knobFollow", knobFollow.load()));
    dspThread.store(props.getBoolValue("dspThread", dspThread.load()));
    sysexOut.store(props.getBoolValue("sysexOut", sysexOut.load()));
    powerSwitch.store(props.getBoolValue("powerSwitch", powerSwitch.load()));
    // Clamped because the file can hold any integer: 20 becomes 12 and -3 becomes 0.
    boostDb.store(std::clamp(props.getIntValue("boostDb", boostDb.load()), 0, 12));
    // A width beyond the editor's limits would make the editor allocate a giant image.
    const int w = props.getIntValue("editorW", 0);
    // An out-of-range width is dropped, not clamped: 5000 gives 0, the same as a missing key.
    settingsEditorW = w >= 0 && w <= kMaxEditorWidth ? w : 0;
}

void Vq4kProcessor::saveGlobalSettings() {
    const juce::File file = settingsFile();
    if (file == juce::File()) return;
    // Opening reads the existing file first, so keys not set below keep their stored values.
    juce::PropertiesFile props(file, getSettingsFileOptions());
    props.setValue("mic2", mic2);
    props.setValue("dac20", dac20);
    props.setValue("hostClock", hostClock.load());
    props.setValue("transportMsgs", transportMsgs.load());
    props.setValue("knobFollow", knobFollow.load());
    props.setValue("dspThread", dspThread.load());
    props.setValue("sysexOut", sysexOut.load());
    props.setValue("powerSwitch", powerSwitch.load());
    props.setValue("boostDb", boostDb.load());
    // A width under 700, including the 0 that means none, is not written, and an earlier stored
    // width survives. 5000 is written as 3840.
    if (settingsEditorW >= kMinEditorWidth) props.setValue("editorW", std::min(settingsEditorW, kMaxEditorWidth));
    props.saveIfNeeded();  // a failed save is ignored
}

// Only gathers the inputs; machinefolder::searchMachineFolder does the choosing. An unset variable
// arrives as an empty string, and so does the home.txt path when there is no settings folder.
machinefolder::SearchResult Vq4kProcessor::searchMachineFolders() const {
    machinefolder::SearchInputs in;
    in.homeVariable = environment("VQ4K_HOME");
    const juce::File home = homeTxtFile();
    if (home != juce::File()) in.homeTxtPath = home.getFullPathName().toStdString();
    in.documentsFolder =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName().toStdString();
    in.pluginBinary = environment("VQ4K_PLUGIN_BINARY");
    // The environment variable wins; the path of the loaded module is used only when it is unset
    // or empty.
    if (in.pluginBinary.empty()) in.pluginBinary = enginefolders::thisModulePath();
    return machinefolder::searchMachineFolder(in);
}

std::string Vq4kProcessor::findMachineFolderCandidates() const { return searchMachineFolders().found; }
