/*
 * Turns a line-based text script of editor interactions into GuiEvent records and replays them
 * against a PluginGuiInterface. The operations table maps each name to an event kind and a string
 * whose letters say how the following words parse; parseLine checks counts and types against it,
 * then fills x, y, dx, dy, value or text by kind. parseEvents stops at the first bad line, keeping
 * the events already appended. replayEvents calls the matching method for each event and prints
 * its answer.
 */
#include "EventScript.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "editor/PluginGui.h"

namespace {

struct Operation {
    const char* name;
    GuiEvent::Kind kind;
    const char* arguments;  // i integer, f number, t the rest of the line, c an optional count
};

constexpr Operation operations[] = {
    {"mouseDown", GuiEvent::Kind::MouseDown, "iii"},  {"mouseUp", GuiEvent::Kind::MouseUp, "iii"},
    {"mouseMove", GuiEvent::Kind::MouseMove, "ii"},   {"mouseWheel", GuiEvent::Kind::MouseWheel, "iiff"},
    {"keyDown", GuiEvent::Kind::KeyDown, "i"},        {"keyUp", GuiEvent::Kind::KeyUp, "i"},
    {"textInput", GuiEvent::Kind::TextInput, "t"},    {"setModifiers", GuiEvent::Kind::SetModifiers, "i"},
    {"tick", GuiEvent::Kind::Tick, "c"},              {"updateParams", GuiEvent::Kind::UpdateParams, ""},
    {"paint", GuiEvent::Kind::Paint, ""},             {"paramAt", GuiEvent::Kind::ParamAt, "ii"},
};

// Decimal, or hexadecimal after 0x; a leading 0 makes no octal number.
bool parseInteger(const std::string& word, int& value) {
    // Skips one sign before testing for the prefix, so "-0x10" reads as -16 and "010" as 10.
    const size_t digits = word[0] == '-' || word[0] == '+' ? 1 : 0;
    const bool hexadecimal = word.compare(digits, 2, "0x") == 0 || word.compare(digits, 2, "0X") == 0;
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, hexadecimal ? 16 : 10);
    // The errno and range checks catch values that overflow long or do not fit 32 bits where long
    // is wider.
    if (end == word.c_str() || *end || errno || number < INT32_MIN || number > INT32_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

// A word of the file fit for a one-line message: bytes outside printable
// ASCII escaped, and cut short when long.
std::string quoted(const std::string& word) {
    constexpr size_t kLongest = 40;
    std::string out = "'";
    // E.g. a tab becomes \x09; a word over 40 bytes shows its first 40 followed by "...".
    for (size_t i = 0; i < word.size() && i < kLongest; ++i) {
        const auto byte = static_cast<unsigned char>(word[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += char(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    if (word.size() > kLongest) out += "...";
    return out + "'";
}

bool parseNumber(const std::string& word, float& value) {
    char* end = nullptr;
    value = std::strtof(word.c_str(), &end);
    // Trailing characters, empty words and infinite or NaN results fail; "1e40" overflows float to
    // infinity and is refused.
    return !word.empty() && !*end && std::isfinite(value);
}

std::string withoutComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

bool parseLine(const std::string& raw, int number, std::vector<GuiEvent>& events, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    if (raw.find('\0') != std::string::npos) return fail("a NUL byte: this is no text");
    std::istringstream words(withoutComment(raw));
    std::string name;
    // Blank and comment-only lines succeed without adding an event.
    if (!(words >> name)) return true;
    const Operation* operation = nullptr;
    for (const Operation& o : operations)
        if (name == o.name) operation = &o;
    if (!operation) return fail("unknown operation " + quoted(name));

    GuiEvent event;
    event.kind = operation->kind;
    event.line = number;
    // This 1 is the tick count when none is given.
    event.value = 1;
    std::string argumentsText = operation->arguments;
    if (argumentsText == "t") {
        // Text is cut from the raw line, so a " #" inside it is kept; one space after the name is
        // dropped, and a trailing carriage return from CRLF files is removed.
        size_t start = raw.find(name) + name.size();
        if (start < raw.size() && raw[start] == ' ') ++start;
        event.text = raw.substr(start);
        if (!event.text.empty() && event.text.back() == '\r') event.text.pop_back();
        events.push_back(event);
        return true;
    }
    std::vector<std::string> given;
    for (std::string word; words >> word;) given.push_back(word);
    // "c" allows zero or one word: "tick" keeps value 1, "tick 5" gives 5, "tick 1 2" fails.
    size_t required = argumentsText == "c" ? 0 : argumentsText.size();
    if (given.size() < required || given.size() > argumentsText.size())
        return fail(name + " takes " + (argumentsText == "c" ? "at most one count" :
                                        std::to_string(argumentsText.size()) + " arguments"));
    int integers[3] = {};
    float numbers[2] = {};
    int integerCount = 0, numberCount = 0;
    // Letters i and c both parse as integers into the next free slot; no operation has more than
    // three i or two f, which the arrays hold.
    for (size_t i = 0; i < given.size(); ++i) {
        bool ok = argumentsText[i] == 'f' ? parseNumber(given[i], numbers[numberCount++])
                                           : parseInteger(given[i], integers[integerCount++]);
        if (!ok) return fail(quoted(given[i]) + " is not a valid argument of " + name);
    }
    switch (event.kind) {
    case GuiEvent::Kind::MouseDown:
    // The third integer of mouseDown and mouseUp goes to value; dx and dy stay 0 except for
    // mouseWheel.
    case GuiEvent::Kind::MouseUp: event.value = integers[2]; [[fallthrough]];
    case GuiEvent::Kind::MouseMove:
    case GuiEvent::Kind::ParamAt:
    case GuiEvent::Kind::MouseWheel:
        event.x = integers[0];
        event.y = integers[1];
        event.dx = numbers[0];
        event.dy = numbers[1];
        break;
    case GuiEvent::Kind::Tick:
        if (!given.empty()) event.value = integers[0];
        // Zero is allowed and replays no ticks.
        if (event.value < 0) return fail("tick count must not be negative");
        break;
    // keyDown, keyUp and setModifiers take their one integer; updateParams and paint have none and
    // get 0.
    default: event.value = integers[0]; break;
    }
    events.push_back(event);
    return true;
}

void printAnswer(const char* name, bool answer) { std::printf("%s -> %s\n", name, answer ? "true" : "false"); }

}  // namespace

bool parseEvents(const std::string& content, std::vector<GuiEvent>& events, std::string& error) {
    std::istringstream lines(content);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        if (!parseLine(line, number, events, error)) return false;
    return true;
}

void replayEvents(PluginGuiInterface* gui, const std::vector<GuiEvent>& events) {
    for (const GuiEvent& e : events) {
        switch (e.kind) {
        case GuiEvent::Kind::MouseDown: printAnswer("mouseDown", gui->mouseDown(e.x, e.y, e.value)); break;
        case GuiEvent::Kind::MouseUp: printAnswer("mouseUp", gui->mouseUp(e.x, e.y, e.value)); break;
        case GuiEvent::Kind::MouseMove: printAnswer("mouseMove", gui->mouseMove(e.x, e.y)); break;
        case GuiEvent::Kind::MouseWheel: printAnswer("mouseWheel", gui->mouseWheel(e.x, e.y, e.dx, e.dy)); break;
        case GuiEvent::Kind::KeyDown: printAnswer("keyDown", gui->keyDown(e.value)); break;
        case GuiEvent::Kind::KeyUp: printAnswer("keyUp", gui->keyUp(e.value)); break;
        case GuiEvent::Kind::TextInput: printAnswer("textInput", gui->textInput(e.text.c_str())); break;
        case GuiEvent::Kind::SetModifiers: printAnswer("setModifiers", gui->setModifiers(e.value)); break;
        // tick, updateParams and paint print nothing; paramAt prints the integer it returns.
        case GuiEvent::Kind::Tick:
            for (int i = 0; i < e.value; ++i) gui->tick();
            break;
        case GuiEvent::Kind::UpdateParams: gui->updateParams(); break;
        case GuiEvent::Kind::Paint: gui->paint(); break;
        case GuiEvent::Kind::ParamAt: std::printf("paramAt %d %d -> %d\n", e.x, e.y, gui->paramAt(e.x, e.y)); break;
        }
        // Flushed after each event so every answer is written before the next GUI call.
        std::fflush(stdout);
    }
}
