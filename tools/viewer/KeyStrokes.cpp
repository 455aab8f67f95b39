/*
 * Maps the events file's virtual-key codes to X keysyms and unshifted characters through one table
 * built on first use and searched linearly; codes not in it get null.
 */
#include <X11/keysym.h>

#include <initializer_list>
#include <vector>

#include "WindowInput.h"

namespace {

std::vector<KeyStroke> makeTable() {
    std::vector<KeyStroke> table = {
        {13, XK_Return, '\r'}, {9, XK_Tab, '\t'},   {8, XK_BackSpace, 0}, {27, XK_Escape, 0x1B}, {47, XK_Help, 0},
        {36, XK_Home, 0},      {33, XK_Prior, 0},   {46, XK_Delete, 0},   {35, XK_End, 0},       {34, XK_Next, 0},
        {37, XK_Left, 0},      {39, XK_Right, 0},   {40, XK_Down, 0},     {38, XK_Up, 0},        {32, XK_space, ' '},
    };
    // Letters are keyed by their uppercase codes but type lowercase; codes 112 to 123 map to F1 to
    // F12 and type nothing.
    for (int i = 0; i < 26; ++i) table.push_back({'A' + i, XK_a + unsigned(i), char('a' + i)});
    for (int i = 0; i < 10; ++i) table.push_back({'0' + i, XK_0 + unsigned(i), char('0' + i)});
    for (int i = 0; i < 12; ++i) table.push_back({112 + i, XK_F1 + unsigned(i), 0});
    return table;
}

}  // namespace

const KeyStroke* keyStrokeFor(int virtualKey) {
    static const std::vector<KeyStroke> table = makeTable();
    for (const KeyStroke& key : table) {
        if (key.virtualKey == virtualKey) return &key;
    }
    return nullptr;
}
