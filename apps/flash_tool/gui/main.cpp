// Entry point of the flash tool.
#include "apps/flash_tool/gui/flash_tool_app.h"

START_JUCE_APPLICATION(FlashToolApp)
