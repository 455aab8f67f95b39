// The little of AppKit the unit touches before any view exists.
#pragma once

// Makes the application's Cocoa machinery usable from a host that may not
// have loaded it; harmless to call again.
bool NSApplicationLoad();
// How often NSApplicationLoad was called in this process.
int NSApplicationLoadCallCount();
