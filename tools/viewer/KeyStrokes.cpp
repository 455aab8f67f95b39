#include <X11/keysym.h>

#include <initializer_list>
#include <vector>

#include "WindowInput.h"

namespace {

std::vector<KeyStroke> makeTable() {
    std::vector<KeyStroke> table = {
        {13, XK_Return, 36, '\r'}, {9, XK_Tab, 48, '\t'},     {8, XK_BackSpace, 51, 0}, {27, XK_Escape, 53, 0x1B},
        {47, XK_Help, 114, 0},     {36, XK_Home, 115, 0},     {33, XK_Prior, 116, 0},   {46, XK_Delete, 117, 0},
        {35, XK_End, 119, 0},      {34, XK_Next, 121, 0},     {37, XK_Left, 123, 0},    {39, XK_Right, 124, 0},
        {40, XK_Down, 125, 0},     {38, XK_Up, 126, 0},       {32, XK_space, 49, ' '},
    };
    // Letters and digits, on an ANSI keyboard.
    const unsigned short letterCodes[26] = {0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46,
                                            45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,  16, 6};
    for (int i = 0; i < 26; ++i)
        table.push_back({'A' + i, XK_a + unsigned(i), letterCodes[i], char('a' + i)});
    const unsigned short digitCodes[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
    for (int i = 0; i < 10; ++i) table.push_back({'0' + i, XK_0 + unsigned(i), digitCodes[i], char('0' + i)});
    const unsigned short functionCodes[12] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    for (int i = 0; i < 12; ++i) table.push_back({112 + i, XK_F1 + unsigned(i), functionCodes[i], 0});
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
