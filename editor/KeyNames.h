// The key name table behind getKeyName.
#pragma once

#include <cstdint>

struct KeyName {
    int32_t code;      // Windows virtual-key code
    const char* name;  // null in the row that ends the table
};

// The 132 named rows in search order, then the all-zero end row.
const KeyName* keyNameTable();
