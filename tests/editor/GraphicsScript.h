// An interpreter with the graphics bindings registered, for tests that run
// snippets of script against the natives.
#pragma once

#include <cairo.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../script/support/ScriptRun.h"
#include "PngFixtures.h"
#include "editor/CairoBindings.h"
#include "squirrel.h"

class GraphicsScript : public ::testing::Test {
protected:
    HSQUIRRELVM v = nullptr;

    void SetUp() override {
        v = sq_open(1024);
        sq_setprintfunc(v, collectPrint);
        sq_setcompilererrorhandler(v, collectCompileError);
        registerCairoBindings(v);
    }
    void TearDown() override { sq_close(v); }

    // Runs source; answers what it printed, or "error: <message>" when it
    // raised (what it printed before is dropped).
    std::string run(const std::string& source) {
        SQInteger top = sq_gettop(v);
        if (!compileAndCall(source, SQFalse)) return failure(top);
        sq_settop(v, top);
        return printed();
    }

    // Runs source with the current directory set to dir, made afresh with the
    // checker image as checker.png for `embed` literals to read. The folder
    // stays for the caller to read.
    std::string runBesideChecker(const std::filesystem::path& dir, const std::string& source) {
        namespace fs = std::filesystem;
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path previous = fs::current_path();
        fs::current_path(dir);
        cairo_surface_t* checker = checkerSurface();
        cairo_surface_write_to_png(checker, "checker.png");
        cairo_surface_destroy(checker);
        std::string output = run(source);
        fs::current_path(previous);
        return output;
    }

    // Runs source and leaves the value it returns on the stack.
    void evaluate(const std::string& source) {
        SQInteger top = sq_gettop(v);
        if (!compileAndCall(source, SQTrue)) {
            ADD_FAILURE() << source << ": " << failure(top);
            sq_pushnull(v);
        }
    }

    // The pointer the handle at idx holds.
    void* held(SQInteger idx) {
        SQUserPointer payload = nullptr;
        if (SQ_FAILED(sq_getuserdata(v, idx, &payload, nullptr))) return nullptr;
        void* pointer;
        memcpy(&pointer, payload, sizeof pointer);
        return pointer;
    }

    // Puts a userdata holding bytes, as an `embed` literal does, in the root
    // table under name.
    void setUserdata(const char* name, const std::vector<unsigned char>& bytes) {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        void* payload = sq_newuserdata(v, bytes.size());
        if (!bytes.empty()) memcpy(payload, bytes.data(), bytes.size());
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    struct Snippet {
        const char* source;
        std::string output;
    };
    // Runs each case's source between before and after.
    template <size_t N>
    void expectOutputs(const Snippet (&cases)[N], const std::string& before = "", const std::string& after = "") {
        for (const Snippet& c : cases) EXPECT_EQ(run(before + c.source + after), c.output) << c.source;
    }

private:
    static std::string& output() {
        static std::string text;
        return text;
    }
    static void collectPrint(HSQUIRRELVM, const SQChar* format, ...) {
        char buffer[2048];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        output() += buffer;
    }
    static void collectCompileError(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line,
                                    SQInteger) {
        output() = "compile error: " + std::string(source) + ":" + std::to_string(line) + ": " + description;
    }
    std::string printed() {
        std::string text = output();
        output().clear();
        return text;
    }

    bool compileAndCall(const std::string& source, SQBool keepResult) {
        output().clear();
        if (!scriptrun::run(v, source, SQTrue)) return false;
        if (!keepResult) sq_pop(v, 1);
        return true;
    }

    std::string failure(SQInteger top) {
        std::string text = printed();
        if (text.rfind("compile error: ", 0) != 0) text = "error: " + scriptrun::lastError(v);
        sq_settop(v, top);
        return text;
    }
};
