// The events file of the snapshot tool: one PluginGui operation per line, its
// name and its arguments separated by spaces; '#' at the start of a line or
// after a space begins a comment (textInput takes the rest of its line as is).
// Integers are decimal, or hexadecimal after 0x ("010" is ten).
#pragma once

#include <string>
#include <vector>

class PluginGuiInterface;

struct GuiEvent {
    enum class Kind {
        MouseDown, MouseUp, MouseMove, MouseWheel, KeyDown, KeyUp, TextInput,
        SetModifiers, Tick, UpdateParams, Paint, ParamAt,
    };
    Kind kind = Kind::Paint;
    int line = 0;
    int x = 0, y = 0, value = 0;  // value: button, key code, mask or tick count
    float dx = 0, dy = 0;
    std::string text;
};

// Parses the whole file; on a malformed line answers false with a one-line
// message that names the line.
bool parseEvents(const std::string& content, std::vector<GuiEvent>& events, std::string& error);

// Runs the events on the editor, printing to standard output what the
// operations answer ("NAME -> true|false", "paramAt X Y -> N").
void replayEvents(PluginGuiInterface* gui, const std::vector<GuiEvent>& events);
