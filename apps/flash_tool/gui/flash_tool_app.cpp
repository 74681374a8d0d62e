/*
 * Turns the command line into either a single command that ends the program with its exit code or
 * the main window. Parsing errors are handled first, then the modes that need no window, and only
 * then is a display required. The window lives in mainWindow from initialise until shutdown.
 */
#include "apps/flash_tool/gui/flash_tool_app.h"

#include <iostream>

#include "apps/flash_tool/gui/main_component.h"
#include "apps/flash_tool/gui/test_modes.h"

namespace {

std::vector<std::string> argumentsOf(const juce::StringArray& parameters) {
    std::vector<std::string> tokens;
    for (const juce::String& p : parameters) tokens.push_back(p.toStdString());
    return tokens;
}

bool haveDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

}  // namespace

void FlashToolApp::initialise(const juce::String&) {
    // The arguments as the program was given them (the joined command line would have to be
    // split again, and quotes inside a name would be lost).
    const vq4kipl::ToolCommand command = vq4kipl::parseToolCommandLine(argumentsOf(getCommandLineParameterArray()));
    // quit() only asks the message loop to end and does return, so each use is followed by leaving
    // initialise. The streams are flushed and the return value set before that.
    auto end = [this](int code) {
        std::cout.flush();
        std::cerr.flush();
        setApplicationReturnValue(code);
        quit();
    };
    if (!command.error.empty()) {
        std::cerr << "VQ4400 Flash Tool: " << command.error << " (see --help)\n";
        return end(vq4kipl::kToolExitRefused);
    }
    // Help, Test and Shot return from here, ahead of the display check, so only Window goes on
    // below.
    switch (command.mode) {
        case vq4kipl::ToolCommand::Mode::Help:
            std::cout << vq4kipl::toolUsageText(midiInputNames(), midiOutputNames());
            return end(vq4kipl::kToolExitOk);
        case vq4kipl::ToolCommand::Mode::Test: return end(runTestMode(command, std::cerr));
        case vq4kipl::ToolCommand::Mode::Shot: return end(runSnapshotMode(command, std::cerr));
        case vq4kipl::ToolCommand::Mode::Window: break;
    }
    if (!haveDisplay()) {
        std::cerr << "VQ4400 Flash Tool: no display to open the window on (is DISPLAY set?); --test runs without "
                     "one (see --help)\n";
        return end(vq4kipl::kToolExitRefused);
    }
    mainWindow = std::make_unique<Window>();
}

// Destroys the window while JUCE is still running. After a command-line mode the pointer is empty
// and this does nothing.
void FlashToolApp::shutdown() { mainWindow.reset(); }

FlashToolApp::Window::Window()
    : juce::DocumentWindow("VQ4400 Flash Tool (VQ4400 / VQ4400R only)", MainComponent::backgroundColour(),
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton) {
    setUsingNativeTitleBar(true);
    // The window takes ownership of the component, and true makes it fit itself to the component's
    // size. That size is what getWidth and getHeight give to the centring below.
    setContentOwned(new MainComponent(), true);
    setResizable(false, false);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

// Only asks the application to quit; the window is destroyed later in shutdown, not inside its own
// callback.
void FlashToolApp::Window::closeButtonPressed() { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
