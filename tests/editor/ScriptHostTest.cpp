// The script host: the load paths of the script image, the unpacking of the
// built-in image, and what the plug-in natives ask of the instrument.
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "../script/support/ScriptRun.h"
#include "EditorFixture.h"
#include "editor/PluginPresets.h"
#include "editor/ScriptHost.h"
#include "toolkit/AudioPluginBase.h"

namespace {

// The closure stream of source, as the build writes it.
std::string compiled(const std::string& source) {
    // A throwaway interpreter compiles the source and is closed before returning; only the written
    // stream is kept.
    HSQUIRRELVM v = sq_open(1024);
    std::string stream;
    // On a compile error nothing is written, and the empty result is caught by the size check in
    // the caller.
    if (SQ_SUCCEEDED(sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), "unit", SQTrue)))
        sq_writeclosure(
            v,
            [](SQUserPointer out, SQUserPointer data, SQInteger size) -> SQInteger {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<size_t>(size));
                // Returning the full size tells the interpreter every byte was taken.
                return size;
            },
            &stream);
    sq_close(v);
    return stream;
}

class LoadPaths : public EditorTest {};

// Loading runs the main body first and then init, so a good load prints "main body" followed by
// "init".
const char* const panel = "print(\"main body\\n\");\nfunction init() { print(\"init\\n\"); }\n";

TEST_F(LoadPaths, EachImageKindLoadsOrFailsAsItShould) {
    std::string stream = compiled(panel);
    ASSERT_GE(stream.size(), 2u);
    // Each case holds an image, the start of what it prints, whether the host reports a script
    // error and, where set, the exact error text of a direct load.
    struct Case {
        const char* what;
        std::string image;
        const char* printed;  // standard output begins with this
        bool scriptError;
        const char* error;  // the interpreter's last error right after the load
    } cases[] = {
        {"source text", panel, "main body\ninit\n", false, nullptr},
        {"closure stream", stream, "main body\ninit\n", false, nullptr},
        {"UTF-8 byte-order mark", std::string("\xEF\xBB\xBF") + panel,
         "\nAN ERROR HAS OCCURED [the index 'init' does not exist]\n", true, "Unrecognized encoding"},
        {"one byte, compiled as source", ";", "\nAN ERROR HAS OCCURED [the index 'init' does not exist]\n", false,
         nullptr},
        {"stream cut short", stream.substr(0, stream.size() / 2),
         "\nAN ERROR HAS OCCURED [the index 'init' does not exist]\n", true,
         "io error, read function failure, the origin stream could be corrupted/trucated"},
        {"stream tag alone", "\xFA\xFA", "", true, nullptr},
        {"compile error", "function init() { print(\"init\\n\"); }\nvar = ;", "buffer line = (2)", true, nullptr},
        {"main body raises after init is defined", "function init() { print(\"init\\n\"); }\nthrow \"stop\";",
         "\nAN ERROR HAS OCCURED [stop]", true, nullptr},
        {"empty image", "", "\nAN ERROR HAS OCCURED [the index 'init' does not exist]\n", false, nullptr},
    };
    // Every case gets a fresh editor that is closed again before the next, so output and
    // interpreter state never carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioPluginEditor& e = open(c.image, {0, 0, 2, 2});
        // Only the start of the output is compared; what follows the first message is not pinned
        // down.
        EXPECT_EQ(out.compare(0, strlen(c.printed), c.printed), 0) << out;
        // "script error" goes to standard error for the byte-order mark, the cut stream, the lone
        // tag and the raising scripts; a clean compile that merely lacks init is not counted.
        EXPECT_EQ(err, c.scriptError ? "script error\n" : "");
        // Whatever happened, the interpreter stays and one paint was made.
        EXPECT_NE(e.vm, nullptr);
        EXPECT_EQ(e.width, 2);
        // A stack depth of 1 shows that no path, failed or not, left values behind.
        EXPECT_EQ(sq_gettop(e.vm), 1);  // the root table alone
        closeEditor();

        // Only cases with a pinned error text are loaded a second time, straight into a bare
        // interpreter, to read the error the loader left.
        if (!c.error) continue;
        HSQUIRRELVM v = openEditorInterpreter();
        capture([&] {
            // The loader reports failure by returning false rather than raising.
            EXPECT_FALSE(loadEditorScript(v, reinterpret_cast<const unsigned char*>(c.image.data()),
                                          static_cast<int32_t>(c.image.size())));
        });
        EXPECT_EQ(scriptrun::lastError(v), c.error);
        sq_close(v);
    }
}

TEST_F(LoadPaths, InitRunsAfterTheMainBodyAndThePaint) {
    // Each stage appends to a list; paint returns null, and the list is read after open has
    // returned.
    open("order := [];\n"
         "function init() { order.append(\"init\"); }\n"
         "function paint() { order.append(\"paint\"); return null; }\n"
         "order.append(\"main\");\n");
    EXPECT_EQ(run("foreach (step in order) print(step + \" \");"), "main init paint ");
}

TEST_F(LoadPaths, InitScriptAgainStartsAFreshInterpreter) {
    AudioPluginEditor& e = open("counter := 0; function tick() { counter += 1; }");
    // tick raises counter to 1 in the first interpreter.
    e.tick();
    e.redraw = false;
    // initScript discards that interpreter and loads the script anew, so counter reads 0 again and
    // a redraw is requested.
    capture([&] { e.initScript(); });
    EXPECT_TRUE(e.redraw);
    EXPECT_EQ(run("print(counter);"), "0");
}

// Before any editor opens, the buffer holds exactly what the packed image
// unpacks to, and unpacking again changes nothing.
TEST(ScriptImage, TheBuiltInImageIsUnpackedWhenTheProgramLoads) {
    // The image is a single process-wide object; packedFlag 0 shows it was unpacked before any
    // test ran.
    EditorScriptImage& image = editorScriptImage();
    EXPECT_EQ(image.packedFlag, 0);
    ASSERT_GE(image.unpackedLength, 2u);
    // One spare byte lets an image that unpacks longer than unpackedLength show up as a length
    // mismatch.
    std::vector<unsigned char> expected(image.unpackedLength + 1);
    uLongf length = expected.size();
    ASSERT_EQ(uncompress(expected.data(), &length, image.packed, image.packedSize), Z_OK);
    ASSERT_EQ(length, image.unpackedLength);
    expected.resize(length);
    // The unpacked image starts with the same two bytes the load cases use as a lone
    // closure-stream tag.
    EXPECT_EQ(expected[0], 0xFA);
    EXPECT_EQ(expected[1], 0xFA);
    EXPECT_EQ(std::vector<unsigned char>(image.buffer, image.buffer + image.unpackedLength), expected);

    // A second unpack with the flag already 0 leaves flag and buffer unchanged.
    inflateEditorScript();
    EXPECT_EQ(image.packedFlag, 0);
    EXPECT_EQ(std::vector<unsigned char>(image.buffer, image.buffer + image.unpackedLength), expected);
}

TEST(ScriptImage, ADamagedImageThrowsError) {
    const std::string text = "function init() {}";
    // compressBound gives the most room compress can need for this input, so compress cannot run
    // out of space.
    std::vector<unsigned char> packed(compressBound(text.size()));
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    // The buffer has 8 bytes past the text, more than the largest claimed length (text plus 4), so
    // no case writes past it.
    std::vector<unsigned char> buffer(text.size() + 8);

    struct Case {
        const char* what;
        size_t packedBytes;
        uint32_t unpackedLength;
        bool damaged;
    } cases[] = {
        {"whole", packedSize, static_cast<uint32_t>(text.size()), false},
        {"cut short", packedSize - 3, static_cast<uint32_t>(text.size()), true},
        {"longer than the buffer", packedSize, static_cast<uint32_t>(text.size() - 1), true},
        {"shorter than the length it claims", packedSize, static_cast<uint32_t>(text.size() + 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fields run packed data, packed size, destination, claimed length and flag; 1 marks
        // the image as still packed.
        EditorScriptImage image{packed.data(), static_cast<uint32_t>(c.packedBytes), buffer.data(), c.unpackedLength, 1};
        if (c.damaged) {
            try {
                inflateEditorScript(image);
                ADD_FAILURE() << "no exception";
            } catch (const char* what) {
                EXPECT_STREQ(what, "Error");
            }
            // A failed unpack leaves the flag at 1, so the image still counts as packed.
            EXPECT_EQ(image.packedFlag, 1);
        } else {
            inflateEditorScript(image);
            EXPECT_EQ(image.packedFlag, 0);
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + text.size()), text);
            // With the flag now 0, the second call returns without unpacking again.
            inflateEditorScript(image);  // idempotent
        }
    }
}

class DamagedImage : public EditorTest {};

TEST_F(DamagedImage, IsAFailedLoadNotACrash) {
    const unsigned char garbage[] = {1, 2, 3, 4, 5};
    std::vector<unsigned char> buffer(64);
    // Five bytes that are not a packed stream, with the flag set, so opening must try to unpack
    // them and fail.
    EditorScriptImage image{garbage, sizeof garbage, buffer.data(), 64, 1};
    useEditorScriptImage(&image);
    // The unpack failure ends as a reported script error, yet the interpreter is still created and
    // the editor takes the given width.
    openEditor(&instrument, nullptr, {0, 0, 3, 3});
    EXPECT_EQ(err, "script error\n");
    EXPECT_NE(editor->vm, nullptr);
    EXPECT_EQ(editor->width, 3);
}

// The natives against the recording instrument.
class Natives : public EditorTest {
protected:
    // Opening makes extension calls of its own, so they are cleared before a test records its
    // calls.
    void SetUp() override {
        open("function init() {}");
        instrument.extensions.clear();
    }
    // Copies the words in the machine's byte order, the layout the natives' payloads are compared
    // against.
    std::vector<unsigned char> bytesOf(std::initializer_list<int32_t> words) {
        std::vector<unsigned char> bytes(words.size() * 4);
        memcpy(bytes.data(), words.begin(), bytes.size());
        return bytes;
    }
    // The four raw bytes of a float, for comparing float fields of a payload.
    static std::vector<unsigned char> floatBytes(float f) {
        std::vector<unsigned char> bytes(4);
        memcpy(bytes.data(), &f, 4);
        return bytes;
    }
};

TEST_F(Natives, ExtensionPayloadsAndFlags) {
    struct Case {
        const char* call;
        const char* name;
        int size;
        std::vector<unsigned char> payload;  // the first bytes the instrument received
        std::string answerRefused;
        std::string answerHandled;
        RecordingInstrument::ExtensionHandler handler;
    };
    // Appends b to a copy of a and returns the copy.
    auto cat = [](std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Each case runs refused and handled. getMeter(3.7) sends the int 3 and the handler's 0.25 at
    // offset 0 becomes the answer; getCustom sends 2 and 0.5 and reads its answer from offset 4;
    // extension sends 1, -2, 3.5, 4.5 and reads offset 8, where 9 replaces 3.5. A refused call
    // answers 0, or "" for a string.
    Case cases[] = {
        {"getMeter(3.7)", "meter", 4, bytesOf({3}), "0", "0.25",
         [](void* b, int) {
             float f = 0.25f;
             memcpy(b, &f, 4);
             return 1;
         }},
        {"getCustom(2, 0.5)", "custom", 8, cat(bytesOf({2}), floatBytes(0.5f)), "0", "0.75",
         [](void* b, int) {
             float f = 0.75f;
             memcpy(static_cast<char*>(b) + 4, &f, 4);
             return 1;
         }},
        {"extension(\"own\", 1, -2, 3.5, 4.5)", "own", 16,
         cat(cat(bytesOf({1, -2}), floatBytes(3.5f)), floatBytes(4.5f)), "0", "9",
         [](void* b, int) {
             float f = 9.0f;
             memcpy(static_cast<char*>(b) + 8, &f, 4);
             return 1;
         }},
        {"extensionString(\"vendor\")", "vendor", 1024, std::vector<unsigned char>(1024, 0), "", "Zelvane",
         [](void* b, int) {
             strcpy(static_cast<char*>(b), "Zelvane");
             return 1;
         }},
        {"extensionString(\"long\")", "long", 1024, std::vector<unsigned char>(1024, 0), "", std::string(1024, 'z'),
         [](void* b, int size) {
             // The handler fills all 1024 bytes with no terminator, and the answer still holds
             // exactly 1024 characters.
             memset(b, 'z', static_cast<size_t>(size));
             return 1;
         }},
        {"hasCustomGui()", "hasCustomGui", 0, {}, "0", "1", [](void*, int) { return 1; }},
    };
    for (Case& c : cases) {
        for (bool handled : {false, true}) {
            SCOPED_TRACE(std::string(c.call) + (handled ? " handled" : " refused"));
            // Both records are cleared so each run sees only its own call and its own handler.
            instrument.extensions.clear();
            instrument.handlers.clear();
            if (handled) instrument.handlers[c.name] = c.handler;
            std::string answer = run(std::string("print(") + c.call + ");");
            EXPECT_EQ(answer, handled ? c.answerHandled : c.answerRefused);
            // The instrument is asked exactly once per call, whether or not it handles it.
            ASSERT_EQ(instrument.extensions.size(), 1u);
            const auto& call = instrument.extensions[0];
            EXPECT_EQ(call.name, c.name);
            EXPECT_EQ(call.size, c.size);
            // A call with a payload carries flags 3 and a buffer; hasCustomGui, of size 0, carries
            // flags 0 and no buffer.
            EXPECT_EQ(call.flags, c.size ? 3 : 0);
            EXPECT_EQ(call.buffer == nullptr, c.size == 0);
            // The recorded bytes are what was sent, before any handler wrote its answer, which is
            // why the string cases show all zeros.
            EXPECT_EQ(call.bytes, c.payload);
        }
    }
}

TEST_F(Natives, GraphAndKeyboardPassTheScriptsBuffer) {
    // The handler writes the count 5 at offset 8 of the keyboard payload, and getKeyboard answers
    // it.
    instrument.handlers["keyboard"] = [](void* b, int) {
        int32_t count = 5;
        memcpy(static_cast<char*>(b) + 8, &count, 4);
        return 1;
    };
    // buf is a 64-byte buffer owned by the script and freed through autodelete.
    run("buf := cairo_byteptr_create(64); autodelete(buf, \"byteptr\");");
    EXPECT_EQ(run("print(getGraph(1, 2, buf) == null); print(getKeyboard(buf));"), "true5");
    ASSERT_EQ(instrument.extensions.size(), 2u);
    const auto& graph = instrument.extensions[0];
    const auto& keyboard = instrument.extensions[1];
    EXPECT_EQ(graph.name, "graph");
    // The graph payload is 16 bytes: the two int32 arguments, then the 8-byte address of the
    // script's buffer.
    EXPECT_EQ(graph.size, 16);
    EXPECT_EQ(graph.flags, 3);
    void* graphBuffer;
    memcpy(&graphBuffer, graph.bytes.data() + 8, 8);
    EXPECT_EQ(std::vector<unsigned char>(graph.bytes.begin(), graph.bytes.begin() + 8), bytesOf({1, 2}));
    EXPECT_EQ(keyboard.name, "keyboard");
    EXPECT_EQ(keyboard.size, 16);
    void* keyboardBuffer;
    // The keyboard payload is the reverse: the buffer's address first, then two int32 words sent
    // as zero.
    memcpy(&keyboardBuffer, keyboard.bytes.data(), 8);
    // Both natives pass the address of the same script buffer.
    EXPECT_EQ(keyboardBuffer, graphBuffer);
    EXPECT_EQ(std::vector<unsigned char>(keyboard.bytes.begin() + 8, keyboard.bytes.end()), bytesOf({0, 0}));
    EXPECT_NE(graphBuffer, nullptr);
}

TEST_F(Natives, HandlesOfTheWrongKindAreRefused) {
    // surface and doubles are userdata of kinds other than the byte buffer these natives take.
    run("surface := cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2); autodelete(surface, \"cairo_surface_t\");"
        "doubles := cairo_doubleptr_create(2); autodelete(doubles, \"doubleptr\");");
    const char* calls[] = {"getGraph(1, 2, surface)", "getKeyboard(surface)", "loadState(surface)",
                           "loadState(doubles)", "loadState(userdata_ptr(doubles))"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // A refused argument raises an error the script can catch; printing "accepted" would mean
        // the native ran.
        std::string printed = run(std::string("try { ") + call + "; print(\"accepted\"); } catch (e) { print(e); }");
        EXPECT_EQ(printed.find("accepted"), std::string::npos) << printed;
        EXPECT_NE(printed.find("parameter"), std::string::npos) << printed;
    }
    // Nothing reaches the instrument, so each refusal happens before the native would call it.
    EXPECT_TRUE(instrument.extensions.empty());
    EXPECT_TRUE(instrument.loaded.empty());
}

TEST_F(Natives, ParametersAndTheirTexts) {
    struct Case {
        const char* call;
        const char* printed;
    } cases[] = {
        {"print(getParameter(3))", "0.25"},
        {"print(getParameter(3.9))", "0.25"},
        {"print(getParameterDefault(3))", "0.5"},
        {"print(getParamToEdit(7))", "text 7"},
        {"print(getParamString(2))", "text 2"},
        {"print(getParamIndexFromId(\"gain\"))", "3"},
        {"print(getParamIndexFromId(\"none\"))", "-1"},
        {"print(getParamFromId(\"gain\"))", "0.25"},
        {"print(getParamFromId(\"none\"))", "0"},
        {"print(getRate())", "48000"},
    };
    // getParameter(3.9) answers as index 3, and an unknown id gives index -1 and value 0.
    for (const Case& c : cases) EXPECT_EQ(run(c.call), c.printed) << c.call;

    // setParameter(1.9, 1) sets index 1. Only four calls reach the instrument: "7" sets 0.75 and
    // "zero" sets 0, while "bad", "nan" and "below" set nothing.
    run("setParameter(2, 0.5); setParameter(1.9, 1); setParamFromEdit(4, \"7\"); setParamFromEdit(5, \"bad\");"
        "setParamFromEdit(6, \"zero\"); setParamFromEdit(7, \"nan\"); setParamFromEdit(8, \"below\");");
    EXPECT_EQ(instrument.parameterSets,
              (std::vector<std::pair<int, float>>{{2, 0.5f}, {1, 1.0f}, {4, 0.75f}, {6, 0.0f}}));
}

TEST_F(Natives, ParameterTextIsTerminatedInsideItsBuffer) {
    // The instrument writes 256 bytes with no terminator; both natives return 255 characters, so
    // the string ends inside the 256 bytes.
    instrument.writeParamText = [](int, char* text) { memset(text, 'x', 256); };
    EXPECT_EQ(run("print(getParamString(0))"), std::string(255, 'x'));
    EXPECT_EQ(run("print(getParamToEdit(0))"), std::string(255, 'x'));
}

TEST_F(Natives, AutomationGesturesReachTheHostCallbacks) {
    // automateEnd(7.8) truncates to 7, so both gestures carry the same payload.
    run("automateStart(7); automateEnd(7.8);");
    ASSERT_EQ(instrument.callbacks.size(), 2u);
    int ids[] = {CALLBACK_AUTOMATE_START, CALLBACK_AUTOMATE_END};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(instrument.callbacks[i].id, ids[i]);
        EXPECT_EQ(instrument.callbacks[i].name, "");
        EXPECT_EQ(instrument.callbacks[i].payload, bytesOf({7}));
        // Gestures go through the host callbacks, not extensions, with an empty name and flags 5.
        EXPECT_EQ(instrument.callbacks[i].flags, 5);
    }
}

TEST_F(Natives, UpdateAndSetModalReachTheEditorAndTheView) {
    // Cleared first so a true value can only come from update.
    editor->redraw = false;
    run("update();");
    EXPECT_TRUE(editor->redraw);

    struct Case {
        bool withView;
        int answer;
        const char* printed;
    } cases[] = {{false, 1, "null"}, {true, 0, "null"}, {true, 1, "true"}};
    for (const Case& c : cases) {
        editor->os = c.withView ? &view : nullptr;
        view.modalAnswer = c.answer;
        EXPECT_EQ(run("var m = setModal(true); print(m == null ? \"null\" : m);"), c.printed);
    }
    EXPECT_EQ(run("print(setModal(false));"), "false");
}

TEST_F(Natives, StateTravelsAsAByteBufferBothWays) {
    // The 20 bytes the recording instrument hands out as its state.
    instrument.chunk = {0x0C, 0, 0, 0x81, 'g', 'a', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x80};
    // saveState copies the chunk into a byteptr of its size, and loadState passes the same bytes
    // back and answers true.
    EXPECT_EQ(run("state := saveState(); print(cairo_byteptr_size(state) + \" \" + loadState(state));"), "20 true");
    ASSERT_EQ(instrument.loaded.size(), 1u);
    EXPECT_EQ(instrument.loaded[0], instrument.chunk);
    // An empty buffer makes loadState answer false.
    EXPECT_EQ(run("var empty = cairo_byteptr_create(0); autodelete(empty, \"byteptr\"); print(loadState(empty));"),
              "false");
}

// A coroutine's natives reach the same editor, instrument and view as the
// main thread's.
TEST_F(Natives, AnswerTheSameInsideACoroutine) {
    // A five-byte chunk gives saveState a size to compare across threads.
    instrument.chunk = {1, 2, 3, 4, 5};
    const char* calls[] = {
        "getParameter(3)", "getParameterDefault(3)", "getParamString(2)", "getParamIndexFromId(\"gain\")",
        "getRate()",       "cairo_byteptr_size(saveState())",  "setModal(true)",
    };
    editor->os = &view;
    view.modalAnswer = 1;
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // Each call is answered on the main thread first; a fresh coroutine and one resumed after
        // suspend must print the same.
        std::string main = run(std::string("print(") + call + ")");
        EXPECT_EQ(run(std::string("print(newthread(function() { return ") + call + " }).call())"), main);
        EXPECT_EQ(run(std::string("var t = newthread(function() { suspend(); return ") + call +
                      " }); t.call(); print(t.wakeup())"),
                  main);
    }
    // setModal runs three times, once on the main thread and twice in coroutines, and each run
    // asks the view.
    EXPECT_EQ(view.modalAsked.size(), 3u);
    editor->redraw = false;
    instrument.parameterSets.clear();
    // Calls with effects also reach the editor, the instrument and the host callbacks from a
    // coroutine.
    run("newthread(function() { update(); setParameter(2, 0.5); automateStart(2); }).call()");
    EXPECT_TRUE(editor->redraw);
    EXPECT_EQ(instrument.parameterSets, (std::vector<std::pair<int, float>>{{2, 0.5f}}));
    ASSERT_EQ(instrument.callbacks.size(), 1u);
    EXPECT_EQ(instrument.callbacks[0].id, CALLBACK_AUTOMATE_START);
}

class RealInstrumentState : public ScriptedEditorTest {};

TEST_F(RealInstrumentState, SavesTheEndWordAndLoadsItBack) {
    // A real toolkit plug-in replaces the recording instrument; it is destroyed only after the
    // editor closes.
    PluginInterface* plugin = createToolkitPlugin();
    ASSERT_NE(plugin, nullptr);
    // The state is saved by the script's main body while the editor opens.
    useScript("state := saveState();");
    openEditor(static_cast<PluginInterfaceExt*>(plugin), nullptr);
    std::string printed = run("print(cairo_byteptr_size(state) + \" \" + loadState(state));");
    // The real state is 4 bytes and loads back; a substring is checked since other output may
    // precede it.
    EXPECT_NE(printed.find("4 true"), std::string::npos) << printed;
    closeEditor();
    plugin->destroy();
}

// Each native and preset method as the script sees it: its parameter count
// (this included) and type mask, written out here rather than read from the
// tables they are registered from. A call with exactly the arguments the
// mask asks for passes the interpreter's check; one more or one fewer, or one
// argument of another type, is refused before the native runs.
TEST_F(Natives, EachTakesExactlyItsParameters) {
    struct Case {
        const char* callee;  // a root-table native, or a method of the preset store `store`
        int count;
        const char* mask;
    } cases[] = {
        {"setParameter", 3, ".nn"},        {"setParamFromEdit", 3, ".ns"},     {"getParameter", 2, ".n"},
        {"getParameterDefault", 2, ".n"},  {"getParamToEdit", 2, ".n"},        {"getParamString", 2, ".n"},
        {"getParamIndexFromId", 2, ".s"},  {"getParamFromId", 2, ".s"},        {"getMeter", 2, ".n"},
        {"getCustom", 3, ".nn"},           {"getGraph", 4, ".nnu"},            {"getKeyboard", 2, ".u"},
        {"getRate", 1, "."},               {"extension", 6, ".snnnn"},         {"extensionString", 2, ".s"},
        {"hasCustomGui", 1, "."},          {"update", 1, "."},                 {"setModal", 2, ".b"},
        {"loadState", 2, ".u"},            {"saveState", 1, "."},              {"automateStart", 2, ".n"},
        {"automateEnd", 2, ".n"},          {"PluginPresets", 4, "xsun"},       {"store.systemPresets", 1, "x"},
        {"store.userPresets", 1, "x"},     {"store.savePreset", 3, "xsu"},     {"store.deletePreset", 2, "xs"},
        {"store.loadUserPreset", 2, "xs"}, {"store.loadSystemPreset", 2, "xs"},
    };
    size_t count = 0;
    // 22 is the number of root-table natives listed above PluginPresets, so a native added to the
    // table without a case here breaks the count.
    pluginNatives(&count);
    EXPECT_EQ(count, 22u);
    // The store's calls that pass the check write below a root of the test's own.
    char pattern[] = "/tmp/zelvane-natives-XXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    setPresetRoot(root.string() + "/");
    // The destructor restores the default preset root and deletes the directory even when an
    // assertion ends the test early.
    struct RootBack {
        std::filesystem::path root;
        ~RootBack() {
            setPresetRoot("/Shared Items/");
            std::filesystem::remove_all(root);
        }
    } rootBack{root};
    run("buf := cairo_byteptr_create(16); autodelete(buf, \"byteptr\");"
        "store := PluginPresets(\"Keys\", buf, 0);");
    // Gives a value of the mask letter's type or, when right is false, one of another type; '.'
    // and other letters get null.
    auto argument = [](char type, bool right) -> std::string {
        switch (type) {
        case 'n': return right ? "1" : "\"1\"";
        case 's': return right ? "\"gain\"" : "1";
        case 'u': return right ? "buf" : "1";
        case 'b': return right ? "false" : "1";
        default: return "null";
        }
    };
    // Builds a call with the given number of arguments, typed from the mask and '.' past its end;
    // the argument at wrongAt gets the wrong type. For getGraph (".nnu"), attempt(c, 3, 0) calls
    // getGraph(1, 1, buf), attempt(c, 4, 0) adds a null, and wrongAt 3 turns buf into 1.
    auto attempt = [&](const Case& c, int arguments, int wrongAt) {
        std::string call = std::string("try { ") + c.callee + "(";
        for (int k = 1; k <= arguments; ++k) {
            char type = k < c.count ? c.mask[k] : '.';
            call += (k > 1 ? ", " : "") + argument(type, k != wrongAt);
        }
        return run(call + "); print(\"passed\"); } catch (e) { print(e); }");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callee);
        std::string printed = attempt(c, c.count - 1, 0);
        // A passing call may print first, so only the last six characters are compared.
        EXPECT_EQ(printed.substr(printed.size() - 6), "passed") << printed;
        EXPECT_EQ(attempt(c, c.count, 0), "wrong number of parameters");
        if (c.count > 1) EXPECT_EQ(attempt(c, c.count - 2, 0), "wrong number of parameters");
        for (int k = 1; k < c.count; ++k) {
            // '.' accepts any type, so there is no wrong value to try.
            if (c.mask[k] == '.') continue;
            std::string refused = attempt(c, c.count - 1, k);  // `this` counts as parameter 0
            EXPECT_EQ(refused.rfind("parameter " + std::to_string(k) + " has an invalid type", 0), 0u) << refused;
        }
    }
}

TEST_F(Natives, ThePluginIsOfferedTheInterpreterAfterExtensionString) {
    // The fixture's editor is closed so that a fresh open, with the handler installed, records the
    // offer.
    closeEditor();
    std::vector<std::string> seen;
    HSQUIRRELVM offered = nullptr;
    instrument.handlers["registerSquirrel"] = [&](void* buffer, int) {
        offered = static_cast<HSQUIRRELVM>(buffer);
        // At the offer, of these three names only extensionString is already in the root table.
        for (const char* name : {"extensionString", "hasCustomGui", "PluginPresets"}) {
            sq_pushroottable(offered);
            sq_pushstring(offered, name, -1);
            if (SQ_SUCCEEDED(sq_get(offered, -2))) seen.push_back(name);
            // Cuts the offered stack back to one slot after each lookup.
            sq_settop(offered, 1);
        }
        // Natives of the plug-in's own: one under a free name, one the host replaces.
        for (const char* name : {"pluginOwn", "update"}) {
            sq_pushroottable(offered);
            sq_pushstring(offered, name, -1);
            sq_newclosure(offered, [](HSQUIRRELVM v) -> SQInteger {
                sq_pushstring(v, "plugin's", -1);
                return 1;
            }, 0);
            // The root table sits at -3 below the name and the closure, so each name becomes a new
            // root slot.
            sq_newslot(offered, -3, SQFalse);
            sq_pop(offered, 1);
        }
        return 1;
    };
    AudioPluginEditor& e = open("function init() {}");
    ASSERT_EQ(instrument.extensions.size(), 1u);
    const auto& call = instrument.extensions[0];
    EXPECT_EQ(call.name, "registerSquirrel");
    // The interpreter itself is passed as the buffer, with size 8 and flags 65.
    EXPECT_EQ(call.buffer, e.vm);
    EXPECT_EQ(call.size, 8);
    EXPECT_EQ(call.flags, 65);
    EXPECT_EQ(seen, std::vector<std::string>{"extensionString"});
    // pluginOwn keeps the plug-in's closure, while update answers null rather than the plug-in's
    // string, so the host's update is the one that stays.
    EXPECT_EQ(run("print(pluginOwn()); print(update() == null);"), "plugin'strue");

    closeEditor();
    instrument.extensions.clear();
    instrument.extensions_ = false;  // a plug-in without extensions is not offered it
    open("function init() {}");
    // With extensions_ false, no extension call is made at all.
    EXPECT_TRUE(instrument.extensions.empty());
}

}  // namespace
