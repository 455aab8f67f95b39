// The `sq` shell: runs a script (source or closure stream) with the standard
// libraries, compiles scripts to closure streams, or reads statements from
// standard input when no script is named. Everything it reports goes through
// one print function to standard output, in order.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "sqstdlib.h"

namespace {

// Installed as the VM's print function; it ignores the VM argument, which lets the shell also call
// it for its own error and result lines.
void printToStdout(HSQUIRRELVM, const SQChar *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void printVersion()
{
    // The bit count comes from the size of SQInteger, showing whether script integers are 32 or 64
    // bits wide.
    std::printf("%s %s (%d bits)\n", SQUIRREL_VERSION, SQUIRREL_COPYRIGHT,
                static_cast<int>(sizeof(SQInteger) * 8));
}

void printUsage()
{
    std::printf("usage: sq [options] [script [arguments]]\n"
                "  -c        compile the script to a closure stream only\n"
                "  -o file   where -c writes the stream (default out.cnut)\n"
                "  -d        emit debug information (line events for the debug hook)\n"
                "  -v        print the version\n"
                "  -h        print this help\n"
                "without a script, statements are read from standard input\n");
}

struct Options {
    bool compileOnly = false;
    bool debugInfo = false;
    const char *output = "out.cnut";
    int script = 0;  // index of the script's path in argv; 0 = none
};

// Done means -v or -h already answered and main exits with 0; Failed means a bad option or a
// missing -o name, and main exits with -1.
enum class ParseResult { Run, Done, Failed };

ParseResult parseOptions(int argc, char **argv, Options &options)
{
    int i = 1;
    // Options end at the first argument without a leading '-': it names the script and the rest go
    // to ARGS. For example, `sq -d a.nut -c` runs a.nut with ARGS holding "-c".
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char *option = argv[i];
        if (std::strcmp(option, "-c") == 0) {
            options.compileOnly = true;
        } else if (std::strcmp(option, "-d") == 0) {
            options.debugInfo = true;
        } else if (std::strcmp(option, "-o") == 0) {
            if (i + 1 >= argc) {
                std::printf("-o needs a file name\n");
                printUsage();
                return ParseResult::Failed;
            }
            options.output = argv[++i];
        } else if (std::strcmp(option, "-v") == 0) {
            printVersion();
            return ParseResult::Done;
        } else if (std::strcmp(option, "-h") == 0) {
            printVersion();
            printUsage();
            return ParseResult::Done;
        } else {
            printVersion();
            std::printf("unknown option '%s'\n", option);
            printUsage();
            return ParseResult::Failed;
        }
    }
    if (i < argc)
        options.script = i;
    return ParseResult::Run;
}

// Prints the interpreter's last error the way a failed run ends.
void reportLastError(HSQUIRRELVM v)
{
    // sq_getlasterror pushes the error; a non-string error prints nothing, and the pop keeps the
    // stack balanced either way.
    sq_getlasterror(v);
    const SQChar *message = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &message)))
        printToStdout(v, "Error [%s]\n", message);
    sq_pop(v, 1);
}

// The script's arguments, as strings in the root array ARGS.
void publishArguments(HSQUIRRELVM v, int argc, char **argv, int first)
{
    sq_pushroottable(v);
    sq_pushstring(v, "ARGS", -1);
    sq_newarray(v, 0);
    for (int i = first; i < argc; ++i) {
        sq_pushstring(v, argv[i], -1);
        // The stack holds root table, key and array, so the array is at -2 here; sq_newslot then
        // stores key and array into the root table at -3, and the final pop drops the table.
        sq_arrayappend(v, -2);
    }
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

void runScript(HSQUIRRELVM v, const Options &options, int argc, char **argv)
{
    const char *path = argv[options.script];
    // Saving the top lets every path discard the closure and anything else pushed with one
    // sq_settop.
    const SQInteger top = sq_gettop(v);
    if (options.compileOnly) {
        // With -c the loaded closure is written to the output file and never run; ARGS is not
        // published on this path.
        if (SQ_FAILED(sqstd_loadfile(v, path, SQTrue)) ||
            SQ_FAILED(sqstd_writeclosuretofile(v, options.output)))
            reportLastError(v);
        sq_settop(v, top);
        return;
    }
    // ARGS holds only the arguments after the script path, and is set before the script runs.
    publishArguments(v, argc, argv, options.script + 1);
    if (SQ_FAILED(sqstd_loadfile(v, path, SQTrue))) {
        reportLastError(v);
    } else {
        sq_pushroottable(v);
        // The root table is the call's single parameter; no return value is kept.
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)))
            reportLastError(v);
    }
    sq_settop(v, top);
}

// A line ending in a backslash continues on the next one; a statement that
// starts with '=' prints the value of the expression after it.
void runInteractive(HSQUIRRELVM v)
{
    printVersion();
    std::string statement;
    std::string text;
    for (;;) {
        std::printf(statement.empty() ? "\nsq>" : "sq>");
        std::fflush(stdout);
        if (!std::getline(std::cin, text))
            break;
        // Dropping a trailing carriage return lets CRLF input still end in a continuation
        // backslash.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (!text.empty() && text.back() == '\\') {
            // The backslash becomes a newline and the text waits until a line without one
            // completes the statement.
            text.back() = '\n';
            statement += text;
            continue;
        }
        statement += text;
        if (statement.empty())
            continue;
        bool showResult = statement[0] == '=';
        // For example, "=1+2" compiles as "return (1+2)"; the call then keeps the return value,
        // and sq_tostring turns it into the printed "3".
        std::string source = showResult ? "return (" + statement.substr(1) + ")" : statement;
        statement.clear();
        const SQInteger top = sq_gettop(v);
        if (SQ_SUCCEEDED(sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()),
                                          "interactive console", SQTrue))) {
            sq_pushroottable(v);
            if (SQ_SUCCEEDED(sq_call(v, 1, showResult, SQTrue)) && showResult) {
                sq_tostring(v, -1);
                const SQChar *shown = nullptr;
                sq_getstring(v, -1, &shown);
                printToStdout(v, "%s\n", shown ? shown : "");
            }
        }
        // Restoring the top drops the closure, the result and its string form, whether or not a
        // step failed.
        sq_settop(v, top);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    switch (parseOptions(argc, argv, options)) {
    case ParseResult::Done: return 0;
    case ParseResult::Failed: return -1;
    case ParseResult::Run: break;
    }

    HSQUIRRELVM v = sq_open(1024);
    // Set before any script runs, so everything the VM prints goes through printToStdout to
    // standard output.
    sq_setprintfunc(v, printToStdout);
    if (options.debugInfo)
        sq_enabledebuginfo(v, SQTrue);
    // The libraries register into the table on top of the stack, so the root table is pushed for
    // them and popped after.
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    sqstd_seterrorhandlers(v);

    if (options.script)
        runScript(v, options, argc, argv);
    else
        runInteractive(v);
    std::fflush(stdout);
    sq_close(v);
    // a failed run still ends with status 0, as scripts and their callers expect
    return 0;
}
