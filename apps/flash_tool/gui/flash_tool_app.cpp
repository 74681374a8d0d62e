#include "apps/flash_tool/gui/flash_tool_app.h"

#include "apps/flash_tool/gui/main_component.h"
#include "apps/flash_tool/gui/test_modes.h"

void FlashToolApp::initialise(const juce::String& commandLine) {
    if (commandLine.contains("--test")) {
        runTestMode(commandLine);
        quit();
        return;
    }
    if (commandLine.contains("--shot")) {
        runSnapshotMode(commandLine);
        quit();
        return;
    }
    mainWindow = std::make_unique<Window>();
}

void FlashToolApp::shutdown() { mainWindow.reset(); }

FlashToolApp::Window::Window()
    : juce::DocumentWindow("VQ4400 Flash Tool (VQ4400 / VQ4400R only)", MainComponent::backgroundColour(),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton) {
    setUsingNativeTitleBar(true);
    setContentOwned(new MainComponent(), true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

void FlashToolApp::Window::closeButtonPressed() { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
