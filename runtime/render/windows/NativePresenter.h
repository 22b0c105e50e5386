#pragma once
// The presenter that shows window surfaces in the platform layer's native windows (SDL windows with a
// display, the in-memory window table headless).

// Installs it for the process once; later calls do nothing.
void installNativePresenter();
