/*
 * Supplies the instrument and the helpers shared by the panel tests. SetUp sends the instrument's
 * parameter-change, gesture-start and gesture-end callbacks into one reports list, so their
 * relative order is kept. open joins the toolkit sources with the test's panel, puts every
 * parameter back to its default, opens the editor, and clears the reports, so a test sees only
 * what its own actions cause. eval runs a script expression on the editor's virtual machine and
 * answers it as text. takeReports drains the reports list, and ticks and click feed the editor
 * time and presses.
 */
#include "PanelFixture.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "squirrel.h"

// The order of these calls fixes the indices the reports carry: volume 0, tone 1, mode 2, drive 3.
void PanelInstrument::init() {
    addParameter(&volume, "volume", "Volume", nullptr, 0.0f, 1.0f, 1.0f);
    addParameter(&tone, "tone", "Tone", nullptr, 0.0f, 1.0f, 1.0f);
    addParameter(&mode, "mode", "Mode", nullptr, 0.0f, 1.0f, 1.0f);
    addParameter(&drive, "drive", "Drive", nullptr, 0.0f, 1.0f, 1.0f);
}

namespace {

int recordReport(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    auto* reports = static_cast<std::vector<std::string>*>(context);
    char text[64] = "";
    if (payload && size == sizeof(ParameterChange)) {
        ParameterChange change;
        // memcpy reads the struct without assuming the payload pointer is aligned for
        // ParameterChange.
        memcpy(&change, payload, sizeof change);
        snprintf(text, sizeof text, "change %d %.4f", change.index, change.value);
    }
    reports->push_back(text);
    return 1;
}

// An automation gesture's start or end: "start I" or "end I".
template <const char* what>
int recordGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    int index = 0;
    // The index stays 0 unless the payload is exactly four bytes.
    if (payload && size == 4) memcpy(&index, payload, 4);
    static_cast<std::vector<std::string>*>(context)->push_back(what + (" " + std::to_string(index)));
    return 1;
}
// These are namespace-scope constexpr arrays with static storage, so they can serve as the
// template's pointer argument.
constexpr char gestureStart[] = "start";
constexpr char gestureEnd[] = "end";

}  // namespace

// A file that cannot be opened only fails the current expectation, and the answer is then empty.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string toolkitSource() {
    // Each line directive restarts line numbering under the unit's own name, so a script error
    // points into the right toolkit file.
    return "#line 1 \"../toolkit/scripts/cairo\"\n" + readText(ZELVANE_TOOLKIT_SCRIPTS "/cairo.nut") +
           "#line 1 \"../toolkit/scripts/toolkitx\"\n" + readText(ZELVANE_TOOLKIT_SCRIPTS "/toolkitx.nut");
}

void PanelTest::SetUp() {
    instrument.setCallback(CALLBACK_PARAMETER_CHANGED, recordReport, &reports);
    instrument.setCallback(CALLBACK_AUTOMATE_START, recordGesture<gestureStart>, &reports);
    instrument.setCallback(CALLBACK_AUTOMATE_END, recordGesture<gestureEnd>, &reports);
}

AudioPluginEditor& PanelTest::open(const std::string& panel) {
    useScript(toolkitSource() + "#line 1 \"panel\"\n" + panel);
    // Tests that open several editors in a row each start from the defaults again, not from what
    // the previous editor left.
    for (int i = 0; i < instrument.getParameterCount(); ++i)
        instrument.setParameter(i, instrument.getParameterDefault(i));
    openEditor(&instrument, &view);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // Drops the reports that the resets and the opening produced.
    reports.clear();
    return *editor;
}

AudioPluginEditor& PanelTest::openProbe() { return open(readText(ZELVANE_TEST_PANELS "/probe.nut")); }

std::string PanelTest::eval(const std::string& expression) {
    HSQUIRRELVM v = editor->vm;
    SQInteger top = sq_gettop(v);
    // Wrapping the expression in a return leaves its value on the stack after the call.
    std::string body = "return (" + expression + ")";
    std::string result = "error: does not compile";
    if (SQ_SUCCEEDED(sq_compilebuffer(v, body.c_str(), static_cast<SQInteger>(body.size()), "eval", SQFalse))) {
        sq_pushroottable(v);
        // The root table is pushed as the one argument, which is the call's this; SQTrue keeps the
        // return value on the stack.
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) {
            // sq_tostring converts any value, so booleans read "true" or "false" and floats read
            // as e.g. "0.6".
            sq_tostring(v, -1);
            const SQChar* text = "";
            sq_getstring(v, -1, &text);
            result = text;
        } else {
            sq_getlasterror(v);
            sq_tostring(v, -1);
            const SQChar* text = "";
            sq_getstring(v, -1, &text);
            result = std::string("error: ") + text;
        }
    }
    // Putting the top back drops the closure, the root table, the result and its string, on
    // success and on failure alike.
    sq_settop(v, top);
    return result;
}

std::string PanelTest::takeReports() {
    std::string text;
    for (const std::string& r : reports) text += (text.empty() ? "" : "; ") + r;
    reports.clear();
    return text;
}

void PanelTest::ticks(int count) {
    for (int i = 0; i < count; ++i) editor->tick();
}

void PanelTest::click(int x, int y, int button) {
    editor->mouseDown(x, y, button);
    editor->mouseUp(x, y, button);
}
