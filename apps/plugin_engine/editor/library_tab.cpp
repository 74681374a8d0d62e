// The Library tab: the programs of one .syx file in a list; a click sends a program into the
// instrument's edit buffer.
#include <algorithm>

#include "apps/emulator/library/file_name.h"
#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/program_library.h"
#include "apps/plugin_engine/vq4k_processor.h"

namespace vq4keditor {

namespace {

// The number of programs in a full bank, eight groups of 16.
constexpr int kBankSize = 128;
const juce::Colour kNumberColour{150, 170, 178};

std::unique_ptr<juce::Label> makeLibraryLabel() {
    auto label = std::make_unique<juce::Label>();
    label->setColour(juce::Label::textColourId, kTextColour);
    label->setJustificationType(juce::Justification::centredLeft);
    return label;
}

}  // namespace

// In a full bank, row 0 is A01, row 17 is B02 (17 / 16 = 1, 17 % 16 + 1 = 2) and row 127 is H16.
// With any other number of programs the rows count from 1, so row 17 is 18.
juce::String libraryRowNumber(int row, int programCount) {
    if (programCount == kBankSize)
        return juce::String::charToString('A' + row / 16) + juce::String(row % 16 + 1).paddedLeft('0', 2);
    return juce::String(row + 1);
}

// Creates the tab's four components, hidden until setLibraryVisible(true). It must run before
// setLibraryVisible() and layoutLibraryTab(), which use the pointers without a check.
void Vq4kEditor::buildLibraryTab() {
    m_openSyxButton = std::make_unique<juce::TextButton>("Open .syx...");
    m_openSyxButton->onClick = [this] {
        launchChooser(std::make_unique<juce::FileChooser>("A .syx with VQ4400 programs",
                                                          juce::File(juce::String(m_processor.libraryPath)), "*.syx"),
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                      [this](const juce::FileChooser& fc) {
                          const juce::File f = fc.getResult();
                          // A cancelled chooser gives an empty file, which does not exist, so the
                          // open library stays.
                          if (f.existsAsFile()) openLibrary(f.getFullPathName().toStdString());
                      });
    };
    addChildComponent(*m_openSyxButton);
    m_pathLabel = makeLibraryLabel();
    addChildComponent(*m_pathLabel);
    // The editor itself is the list's model: the list asks getNumRows() and paintListBoxItem()
    // below, which read m_library.
    m_programList = std::make_unique<juce::ListBox>("programs", this);
    m_programList->setRowHeight(22);
    m_programList->setColour(juce::ListBox::backgroundColourId, kListBackground);
    addChildComponent(*m_programList);
    m_libraryStatus = makeLibraryLabel();
    addChildComponent(*m_libraryStatus);
}

void Vq4kEditor::setLibraryVisible(bool visible) {
    for (juce::Component* c : std::initializer_list<juce::Component*>{m_openSyxButton.get(), m_pathLabel.get(),
                                                                      m_programList.get(), m_libraryStatus.get()})
        c->setVisible(visible);
}

// Cuts strips off the area in turn, and the list gets what is left. An area of 800 x 600 shrinks
// to 752 x 576; less 30 for the top row, 26 for the status and 8 for the gap, the list is 512
// high, room for 23 full rows of 22.
void Vq4kEditor::layoutLibraryTab(juce::Rectangle<int> area) {
    area = area.reduced(24, 12);
    juce::Rectangle<int> top = area.removeFromTop(std::min(30, area.getHeight()));
    m_openSyxButton->setBounds(top.removeFromLeft(std::min(150, top.getWidth())));
    top.removeFromLeft(std::min(12, top.getWidth()));
    m_pathLabel->setBounds(top);
    m_libraryStatus->setBounds(area.removeFromBottom(std::min(26, area.getHeight())));
    area.removeFromTop(std::min(8, area.getHeight()));
    m_programList->setBounds(area);
}

// Parses into a local list, so a file that cannot be used changes only the path label, which then
// shows the error. The old programs stay in the list and can still be sent.
void Vq4kEditor::openLibrary(const std::string& path) {
    std::vector<LibraryProgram> programs;
    std::string error;
    if (!vq4kplugin::parseSyxPrograms(path, programs, error)) {
        m_pathLabel->setText(juce::String(error), juce::dontSendNotification);
        return;
    }
    m_library = std::move(programs);
    // Kept in the processor, where the file chooser takes its starting place from.
    m_processor.libraryPath = path;
    m_pathLabel->setText(juce::String(fileNameOf(path)) + "  -  " + juce::String(static_cast<int>(m_library.size())) +
                             " programs. Click one: it goes into the edit buffer (the memory is not changed; WRITE "
                             "stores it).",
                         juce::dontSendNotification);
    // The list learns the new row count only through this call, so it must follow the change of
    // m_library. The repaint shows the new names even when the count is the same.
    m_programList->updateContent();
    m_programList->repaint();
}

int Vq4kEditor::getNumRows() { return static_cast<int>(m_library.size()); }

void Vq4kEditor::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    // Keeps a row outside the library from indexing m_library.
    if (row < 0 || row >= getNumRows()) return;
    if (selected) g.fillAll(kTabBackground);
    g.setColour(kNumberColour);
    g.setFont(juce::Font(15.0f));
    g.drawText(libraryRowNumber(row, getNumRows()), 8, 0, 44, height, juce::Justification::centredLeft, true);
    g.setColour(kTextColour);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    // The name starts at 56, right of the number column, and its width of width - 60 leaves 4 free
    // at the right edge.
    g.drawText(juce::String(m_library[static_cast<size_t>(row)].name), 56, 0, width - 60, height,
               juce::Justification::centredLeft, true);
}

void Vq4kEditor::listBoxItemClicked(int row, const juce::MouseEvent&) {
    if (row < 0 || row >= getNumRows()) return;
    const LibraryProgram& program = m_library[static_cast<size_t>(row)];
    // A refused program is not queued here: the user has to click again once the transfer is over.
    if (!vq4kplugin::sendLibraryProgram(m_processor.librarian, program.data, program.name))
        m_libraryStatus->setText("Busy - wait for the transfer in progress", juce::dontSendNotification);
}

}  // namespace vq4keditor
