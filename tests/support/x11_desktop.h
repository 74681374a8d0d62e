// The X11 environment a test gives the windows it opens (plug-in editors in the test host and
// in the editor's own tests), as a desktop host's would be.
//
// Under Xvfb there is no window manager, so the window-manager atoms (WM_PROTOCOLS and its
// protocols, WM_STATE) have never been interned. JUCE looks those up only if they exist and
// then sets WM_PROTOCOLS on every window it creates with the atom None, which the server
// answers with BadAtom. A JUCE that is not a stand-alone JUCE application (a plug-in, or a
// host built from JUCE's hosting classes) installs no X error handler, so Xlib's default
// handler ends the process on that error. A desktop host runs under a window manager and
// installs its own handler; a test does both for itself:
// - Xlib is made thread-safe before any connection opens (a plug-in's JUCE may run its own
//   event loop on another thread);
// - the atoms a window manager provides are interned, so that the windows get their
//   protocols and no BadAtom arises;
// - an error handler prints and counts every X error instead of ending the process, so that
//   a test can fail on it.
// Compile tests/support/x11_desktop.cpp into the test and link X11::X11.
#pragma once

namespace vq4k_test {

// Call once, before JUCE opens its display (first in main, or from a static initialiser).
// False when no display can be opened.
bool prepareX11();

// The X errors seen since prepareX11.
int x11ErrorCount();

}  // namespace vq4k_test
