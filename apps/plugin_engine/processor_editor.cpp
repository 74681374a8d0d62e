// The processor's editor, in a file of its own: builds without a window (the fuzz target of
// the state path) leave it out.
#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/vq4k_processor.h"

juce::AudioProcessorEditor* Vq4kProcessor::createEditor() { return new vq4keditor::Vq4kEditor(*this); }
