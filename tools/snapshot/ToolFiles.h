// The files the editor tools are given: read whole, refused with one line
// that names the file when they cannot serve (a folder, a missing or an
// empty file, binary data where text belongs, a script the editor cannot load).
#pragma once

#include <string>

// Reads the regular file at path, which must not be empty. `what` names the
// file's role in the message ("the script", "the events file").
bool readToolFile(const std::string& path, const std::string& what, std::string& content, std::string& error);

// Whether the bytes can be text: binary data holds NUL bytes.
bool holdsText(const std::string& content);

// Whether the editor can load the script: a compiled script (it starts with
// FA FA) the interpreter reads, or source text that compiles. Runs none of
// it. On failure says why, after the file's name.
bool checkEditorScript(const std::string& path, const std::string& script, std::string& error);
