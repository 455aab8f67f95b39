// The plug-in library's own translation unit; everything else comes from the
// subsystem libraries it links whole.
