// The flash tool's window content: the warning, the risk check box, the MIDI port choice,
// the buttons of the three jobs, the progress bar and the log. The jobs run on a worker
// thread (FlashJobs); this component only starts them, shows what they report and enables
// the buttons that may be pressed.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/flash_tool/gui/juce_transport.h"
#include "apps/flash_tool/jobs/flash_jobs.h"

class MainComponent : public juce::Component, private juce::Timer {
public:
    static constexpr int kWidth = 820;
    static constexpr int kHeight = 660;
    static juce::Colour backgroundColour() { return juce::Colour(32, 36, 42); }

    MainComponent();
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void refreshPorts();
    bool openSelectedPorts();
    // Adds one line to the log; callable from any thread.
    void appendLog(const std::string& line);
    // The enabling rule.
    void updateEnabledStates();

    // For the tests: the controls and the job state.
    juce::ToggleButton& risk() { return riskToggle; }
    juce::Button& button(const juce::String& text);
    juce::ComboBox& inputs() { return inputCombo; }
    juce::ComboBox& outputs() { return outputCombo; }
    juce::TextEditor& log() { return logEditor; }
    juce::Label& fileLabel() { return systemFileLabel; }
    vq4kipl::FlashJobs& flashJobs() { return jobs; }
    JuceTransport& midiTransport() { return transport; }
    void acceptSystemFileBytes(const std::vector<uint8_t>& bytes);
    bool hasFlashDumpImage() const { return !flashDumpImage.empty(); }
    bool hasSystemFile() const { return !systemFile.empty(); }

private:
    void timerCallback() override;
    void checkUnit();
    void chooseSystemFile();
    void loadSystemFile(const juce::FileChooser& chooser);
    void confirmAndInstall(bool flashDump);
    void chooseDumpFile();

    JuceTransport transport;
    vq4kipl::FlashJobs jobs;
    juce::Component::SafePointer<MainComponent> self;
    std::vector<uint8_t> systemFile;
    std::vector<uint8_t> flashDumpImage;
    double progressShown = 0.0;
    juce::Array<juce::MidiDeviceInfo> inputDevices, outputDevices;
    std::unique_ptr<juce::FileChooser> systemFileChooser, dumpFileChooser;

    juce::Label warningLabel;
    juce::ToggleButton riskToggle;
    juce::Label portsHint;
    juce::ComboBox inputCombo, outputCombo;
    juce::TextButton refreshButton;
    juce::Label updateModeHint;
    juce::TextButton checkButton;
    juce::TextButton chooseButton;
    juce::Label systemFileLabel;
    juce::TextButton installButton;
    juce::TextButton restoreButton;
    juce::TextButton readButton;
    juce::TextButton stopButton;
    juce::ProgressBar progressBar{progressShown};
    juce::TextEditor logEditor;
};
