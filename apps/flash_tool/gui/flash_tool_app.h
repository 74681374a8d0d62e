// The flash tool's application: the main window, or one of the command-line modes.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FlashToolApp : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "VQ4400 Flash Tool"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;

    class Window : public juce::DocumentWindow {
    public:
        Window();
        void closeButtonPressed() override;
    };

private:
    std::unique_ptr<Window> mainWindow;
};
